// Loopback gateway, both site hosts and the storage host for the news, server
// status, chat and skin tests, with the event channel the tasks report to.
#pragma once

#include "core/events.hpp"
#include "net/api_client.hpp"
#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelvoran::test {

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    NetConfig cfg = loopback_net_config();
    cfg.gateway_bases = {gateway.base(), gateway_eu.base()};
    cfg.site_bases = {site.base(), site_eu.base()};
    cfg.storage_site_base = storage.base();
    set_net_config(cfg);
    gateway.reply("GET", "/api/v1/launcher", 200, "{}");
    gateway_eu.reply("GET", "/api/v1/launcher", 200, "{}");
  }
  void TearDown() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    set_net_config(loopback_net_config());
  }

  // Changes one setting of the configuration in force.
  template <class F>
  void configure(F change) {
    NetConfig cfg = *net_config();
    change(cfg);
    set_net_config(cfg);
  }

  ApiClient api() { return device_identity_in(data_dir.path()); }

  // Every event queued so far, in arrival order.
  std::vector<AppEvent> drain() {
    std::vector<AppEvent> out;
    while (auto e = channel.second.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  // Requests that reached the given path on each server, in the order asked.
  std::vector<std::string> asked(std::string_view path) {
    std::vector<std::pair<std::string, TestServer*>> servers = {
        {"gateway", &gateway}, {"gateway_eu", &gateway_eu}, {"site", &site}, {"site_eu", &site_eu}, {"storage", &storage}};
    std::vector<std::string> out;
    for (auto& [name, server] : servers)
      for (size_t i = 0; i < server->count(path); ++i) out.push_back(name);
    return out;
  }

  // Routes GET `path` on both sites and the storage host to `answer`; each request is noted in
  // `host_order` (the host's name and the request's target), in the order asked.
  void record_host_order(const std::string& path, std::function<void(httplib::Response&)> answer) {
    host_order = {};
    const std::vector<std::pair<std::string, TestServer*>> hosts = {
        {"site", &site}, {"site_eu", &site_eu}, {"storage", &storage}};
    for (const auto& [name, server] : hosts)
      server->on("GET", path, [this, name, answer](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard lock(host_order_mutex);
          host_order.hosts.push_back(name);
          host_order.targets.push_back(req.target);
        }
        answer(res);
      });
  }
  struct HostOrder {
    std::vector<std::string> hosts;
    std::vector<std::string> targets;
  };
  HostOrder host_order;
  std::mutex host_order_mutex;

  TestServer gateway;
  TestServer gateway_eu;
  TestServer site;
  TestServer site_eu;
  TestServer storage;
  TempDir data_dir;
  std::pair<EventSender, EventReceiver> channel = app_event_channel();
};

}  // namespace kelvoran::test
