// A loopback mod catalogue: version and project routes answering from tables,
// icons under /icons/, and the base pointed at it for the test's duration.
// The demo peer serves one on a fixed port.
#pragma once

#include "net/net_config.hpp"
#include "support/test_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

class FakeCatalogue {
 public:
  // Port 0: an ephemeral one (tests).
  explicit FakeCatalogue(std::chrono::milliseconds version_delay = std::chrono::milliseconds{0}, int port = 0)
      : server(false, port) {
    server.on("POST", "/version_files", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto body = nlohmann::json::parse(req.body);
      nlohmann::json answer = nlohmann::json::object();
      for (const auto& h : body.at("hashes")) {
        auto it = versions.find(h.get<std::string>());
        if (it != versions.end()) answer[it->first] = {{"project_id", it->second}, {"id", "v-" + it->first}};
      }
      res.set_content(answer.dump(), "application/json");
    }, version_delay);
    server.on("GET", "/projects", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      auto ids = nlohmann::json::parse(req.get_param_value("ids"));
      nlohmann::json answer = nlohmann::json::array();
      for (const auto& id : ids)
        if (auto it = projects.find(id.get<std::string>()); it != projects.end()) answer.push_back(it->second);
      res.set_content(answer.dump(), "application/json");
    });
    NetConfig cfg = loopback_net_config();
    cfg.modrinth_api_base = server.base();
    set_net_config(cfg);
  }
  ~FakeCatalogue() { set_net_config(loopback_net_config()); }

  // A project known under these hashes; icon_url as given (JSON null when none).
  void add_project(const std::string& id, const std::vector<std::string>& hashes, std::string title,
                   std::optional<std::string> icon_url = std::nullopt, std::vector<std::string> categories = {}) {
    std::lock_guard lock(mutex);
    for (const auto& h : hashes) versions[h] = id;
    projects[id] = {{"id", id},
                    {"slug", id},
                    {"title", std::move(title)},
                    {"description", "описание " + id},
                    {"categories", std::move(categories)},
                    {"icon_url", icon_url ? nlohmann::json(*icon_url) : nlohmann::json(nullptr)},
                    {"downloads", 7}};
  }

  std::vector<LoggedRequest> requests_to(std::string_view path) const {
    std::vector<LoggedRequest> out;
    for (auto& r : server.log())
      if (r.path == path) out.push_back(r);
    return out;
  }

  std::mutex mutex;
  std::map<std::string, std::string> versions;     // hash -> project id
  std::map<std::string, nlohmann::json> projects;  // id -> record
  TestServer server;                               // last: stops before the tables go
};

// 40 hex digits made from a number, lower case.
inline std::string hash_no(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040x", n);
  return buf;
}

}  // namespace kelvoran::test
