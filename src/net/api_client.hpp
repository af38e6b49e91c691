// The device identity, the client that every gateway call uses, and the
// file-store client of the downloads.
#pragma once

#include "net/http.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view DEVICE_FILE = "device.dat";

// The HTTP client and device id handed to a gateway task; copies share the
// engine and its connection cache.
struct ApiClient {
  HttpClient client;      // USER_AGENT, 10 s total per request (NetConfig)
  std::string device_id;  // sent as X-HWID and signed
};

// The gateway client settings: USER_AGENT and the API total time-out.
HttpClient api_http_client();

// A client for the site's pictures and lookups that would otherwise have no
// time-out: no User-Agent of its own, the site connect and total time-outs.
HttpClient site_http_client();

// What a new device id is derived from.
struct IdentitySources {
  std::string machine_guid;   // empty when unreadable
  std::string computer_name;  // COMPUTERNAME, then HOSTNAME, else "DESKTOP"
  std::string user_name;      // USER, then USERNAME, else "USER"
};
IdentitySources identity_sources();
// The three fields joined by "|".
std::string identity_text(const IdentitySources& sources);
// 32 hex digits of SHA-256 of the identity text, "-", a fresh UUIDv4 (simple form).
std::string generate_device_id(const IdentitySources& sources);

// The device id kept in `device.dat` in `data_dir` (reused when it is UTF-8 and
// at least 32 bytes after trimming), else a new one written there. No folder:
// a new id every call, nothing written. Never fails.
ApiClient device_identity_in(const std::optional<std::filesystem::path>& data_dir);
// The same in the launcher data folder (project_dirs).
ApiClient device_identity();

// A gateway base (no trailing "/") and the HTTP client that every transfer
// from its file store uses; cheap to copy.
struct FileStoreClient {
  std::string base;
  HttpClient client;
};

// The file-store client of a base: 15 s to connect, no overall time-out (the
// base-package archive takes minutes), no User-Agent of the launcher's own.
FileStoreClient make_api_client(std::string_view base);

}  // namespace kelvoran
