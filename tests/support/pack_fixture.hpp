// A pack served from loopback: the gateway (probe, manifest, file store) and the
// site (base-package archive), with files generated in memory. Used by the PLAY
// end-to-end test, the PLAY benchmark and the demo peer.
#pragma once

#include "game/sha1.hpp"
#include "support/portable.hpp"
#include "support/test_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvoran::test {

inline std::string sha1_hex(std::string_view s) {
  Sha1 h;
  h.update(s);
  return h.finalize_hex();
}

struct PackFile {
  std::string directory;  // as the manifest gives it
  std::string content;
};

// Pseudo-random bytes, the same for the same seed.
inline std::string generated_bytes(uint64_t seed, size_t size) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    std::memcpy(s.data() + i, &v, 8);
  }
  for (; i < size; ++i) s[i] = static_cast<char>(rng());
  return s;
}

// A ZIP archive holding the given entries (name -> content), built with libzip.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::filesystem::path& scratch) {
  int err = 0;
  zip_t* z = zip_open(utf8_path(scratch).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
      throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
  std::stringstream ss;
  {
    // Closed before the removal: Windows refuses to delete an open file.
    std::ifstream f(scratch, std::ios::binary);
    ss << f.rdbuf();
  }
  std::filesystem::remove(scratch);
  return ss.str();
}

class PackServers {
 public:
  // Ports 0: ephemeral ones (tests); fixed ports for the demo peer. The storage
  // site is the site itself unless it has a port of its own.
  explicit PackServers(std::string profile_name, int gateway_port = 0, int site_port = 0, int storage_port = 0)
      : gateway(false, gateway_port), site(false, site_port), profile_name_(std::move(profile_name)) {
    if (storage_port > 0 && storage_port != site_port) storage.emplace(false, storage_port);
    gateway.on("POST", "/api/v1/profiles/info", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = manifest_status_;
      res.set_content(manifest_status_ == 200 ? manifest_answer_locked() : std::string("{}"), "application/json");
    });
    gateway.on("GET", "/api/v1/file/*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string hash = req.path.substr(std::string("/api/v1/file/").size());
      std::string body;
      {
        std::lock_guard lock(mutex_);
        auto it = store_.find(hash);
        if (it == store_.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
      }
      file_requests.fetch_add(1);
      wait_while_held();
      if (file_delay.count() > 0) gateway.nap(file_delay);
      res.status = 200;
      res.set_content(std::move(body), "application/octet-stream");
    });
  }

  // The gateway's handlers use the members below: they end before those go.
  ~PackServers() {
    release_files();
    gateway.stop();
  }

  TestServer gateway;
  TestServer site;
  std::optional<TestServer> storage;  // the storage site's own server, when it has a port of its own
  std::atomic<int> file_requests{0};
  std::chrono::milliseconds file_delay{0};

  // The manifest's launch information (without `files`, which come from add_file).
  nlohmann::json info = nlohmann::json::object();

  void add_file(const std::string& directory, std::string content) {
    std::lock_guard lock(mutex_);
    std::string hash = sha1_hex(content);
    files_.push_back({directory, content.size(), hash});
    store_[hash] = std::move(content);
  }

  // While held, the file store takes requests but answers none (for at most a minute).
  void hold_files() {
    std::lock_guard lock(hold_mutex_);
    held_ = true;
  }
  void release_files() {
    {
      std::lock_guard lock(hold_mutex_);
      held_ = false;
    }
    hold_cv_.notify_all();
  }

  void set_manifest_status(int status) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
  }

  // The base-package archive on the storage site and on the site (the launcher's next address for it).
  void serve_base_package(const std::string& zip_bytes) {
    if (storage) storage->reply("GET", base_package_path(), 200, zip_bytes, "application/zip");
    site.reply("GET", base_package_path(), 200, zip_bytes, "application/zip");
  }

  // NetConfig pointing at these servers.
  NetConfig net_config() const {
    NetConfig c = loopback_net_config();
    c.gateway_bases = {gateway.base(), gateway.base()};
    c.site_bases = {site.base(), site.base()};
    c.storage_site_base = storage ? storage->base() : site.base();
    return c;
  }

  // Each served file's manifest path and SHA-1.
  std::vector<std::pair<std::string, std::string>> file_list() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : files_) out.emplace_back(e.directory, e.hash);
    return out;
  }

  size_t base_package_requests() const {
    return site.count(base_package_path()) + (storage ? storage->count(base_package_path()) : 0);
  }

 private:
  std::string base_package_path() const { return "/storage/packages/base-" + profile_name_ + "-windows-x64.zip"; }

  struct Entry {
    std::string directory;
    uint64_t size;
    std::string hash;
  };

  std::string manifest_answer_locked() const {
    nlohmann::json data = info;
    data["files"] = nlohmann::json::array();
    for (const auto& e : files_)
      data["files"].push_back({{"directory", e.directory},
                               {"name", std::filesystem::path(e.directory).filename().string()},
                               {"size", e.size},
                               {"hash", e.hash}});
    return nlohmann::json{{"data", data}, {"status", "ok"}, {"statusCode", 200}}.dump();
  }

  void wait_while_held() {
    std::unique_lock lock(hold_mutex_);
    hold_cv_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
  }

  std::string profile_name_;
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool held_ = false;
  mutable std::mutex mutex_;
  std::vector<Entry> files_;
  std::map<std::string, std::string> store_;
  int manifest_status_ = 200;
};

}  // namespace kelvoran::test
