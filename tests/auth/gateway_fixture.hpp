// A loopback auth gateway and site for the sign-in, session and pack-list tests.
// The gateway checks every signed request like the real one: a request whose
// X-Client-Signature does not verify with the build's key and tag gets 403.
#pragma once

#include "core/events.hpp"
#include "net/api_client.hpp"
#include "net/net_config.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

#include "support/signature_check.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvoran::test {

inline constexpr const char* TEST_LOGIN = "игрок \"q\" \\ 😀";
inline constexpr const char* TEST_PASSWORD = "pa\"ss\\wörd😀\tЖ";
inline constexpr const char* TEST_CODE = "123456";
inline constexpr const char* TEST_TOKEN = "tok-3f9c1e7a55d2";
inline constexpr const char* TWO_FACTOR_MESSAGE = "Требуется код 2FA из приложения";
inline constexpr const char* WRONG_CODE_MESSAGE = "Неверный код 2FA";

inline std::string player_json(const std::string& uuid = "u-1", const std::string& token = TEST_TOKEN) {
  nlohmann::json p = {{"uuid", uuid}, {"name", "Steve"}, {"accessToken", token}, {"textureSkinUrl", nullptr}};
  return nlohmann::json{{"data", p}}.dump();
}

inline std::string packs_json(const std::vector<std::string>& names) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& n : names) list.push_back({{"name", n}, {"display_name", "Pack " + n}});
  return nlohmann::json{{"data", list}}.dump();
}

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetConfig cfg = loopback_net_config();
    cfg.gateway_bases = {gateway.base(), TestServer::refused_base()};
    cfg.site_bases = {site.base(), site_eu.base()};
    cfg.storage_site_base = storage.base();
    set_net_config(cfg);
    gateway.reply("GET", "/api/v1/launcher", 200, "{}");
    // The default gateway: a two-factor account, the pack list for the token.
    on_signed("POST", "/api/v1/integrations/auth/signin", [](const httplib::Request& req, httplib::Response& res) {
      auto body = nlohmann::json::parse(req.body);
      if (body["login"] != TEST_LOGIN || body["password"] != TEST_PASSWORD) {
        res.set_content(R"({"data":null,"message":"Неверный логин или пароль"})", "application/json");
      } else if (body["2FACode"] == "") {
        res.set_content(nlohmann::json{{"data", nullptr}, {"message", TWO_FACTOR_MESSAGE}}.dump(), "application/json");
      } else if (body["2FACode"] == TEST_CODE) {
        res.set_content(player_json(), "application/json");
      } else {
        res.set_content(nlohmann::json{{"data", nullptr}, {"message", WRONG_CODE_MESSAGE}}.dump(), "application/json");
      }
    });
    on_signed("GET", "/api/v1/profiles", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization") != std::string("Bearer ") + TEST_TOKEN) {
        res.status = 401;
        return;
      }
      res.set_content(packs_json({"alpha", "beta"}), "application/json");
    });
  }

  // A route that answers 403 unless the request carries a valid signature.
  void on_signed(std::string method, std::string path, TestServer::Handler handler) {
    gateway.on(std::move(method), std::move(path), [this, handler](const httplib::Request& req, httplib::Response& res) {
      if (!signature_valid(req.get_header_value("X-Client-Signature"), req.get_header_value("X-HWID"))) {
        ++bad_signatures;
        res.status = 403;
        res.set_content(player_json(), "application/json");
        return;
      }
      handler(req, res);
    });
  }

  ApiClient api() { return device_identity_in(data_dir); }

  // Every event queued so far, in arrival order.
  std::vector<AppEvent> drain() {
    std::vector<AppEvent> out;
    while (auto e = channel.second.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  TestServer gateway;
  TestServer site;
  TestServer site_eu;
  TestServer storage;
  std::pair<EventSender, EventReceiver> channel = app_event_channel();
  std::atomic<int> bad_signatures{0};
  TempDir device_dir;  // the device identity's folder, removed with the test
  std::filesystem::path data_dir = device_dir.path();
};

}  // namespace kelvoran::test
