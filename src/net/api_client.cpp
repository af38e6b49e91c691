/*
 * Builds the HTTP clients for the gateway, the site and the file store, and keeps a device id for
 * each install. device_identity_in reuses the id stored in DEVICE_FILE under the data folder when
 * read_device_file accepts it. Otherwise generate_device_id hashes the identity sources and
 * appends a nonce, and the new id is written back so later runs reuse it.
 */
#include "net/api_client.hpp"

#include "core/project_dirs.hpp"
#include "net/net_config.hpp"
#include "net/security.hpp"
#include "net/user_agent.hpp"
#include "platform/crypto.hpp"
#include "platform/process.hpp"
#include "platform/sysinfo.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <chrono>

#include <fstream>
#include <sstream>
#include <system_error>

namespace kelvoran {
namespace {

std::string first_env(const char* a, const char* b, const char* fallback) {
  if (auto v = platform::environment_variable(a)) return *v;
  if (auto v = platform::environment_variable(b)) return *v;
  return fallback;
}

// Returns the trimmed contents only when the file opens, reads without error, is valid UTF-8 and
// keeps at least 32 bytes after trimming; a 20-byte id or an empty file yields nullopt, and the
// caller then makes a fresh id.
std::optional<std::string> read_device_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = ss.str();
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string id(trim_unicode_white_space(text));
  if (id.size() < 32) return std::nullopt;
  return id;
}

}  // namespace

HttpClient api_http_client() {
  return HttpClient{USER_AGENT.get(), std::chrono::milliseconds{0}, net_config()->api_total_timeout};
}

HttpClient site_http_client() {
  auto cfg = net_config();
  HttpClient client;
  client.connect_timeout = cfg->site_connect_timeout;
  client.total_timeout = cfg->site_total_timeout;
  return client;
}

IdentitySources identity_sources() {
  return IdentitySources{platform::machine_guid(), first_env("COMPUTERNAME", "HOSTNAME", "DESKTOP"),
                         first_env("USER", "USERNAME", "USER")};
}

std::string identity_text(const IdentitySources& s) {
  return s.machine_guid + "|" + s.computer_name + "|" + s.user_name;
}

std::string generate_device_id(const IdentitySources& sources) {
  std::string text = identity_text(sources);
  // Hashes the bytes of a text such as "guid|PC|alice"; keeping the first 32 lower-case hex digits
  // keeps 128 of the digest's 256 bits.
  auto digest = platform::sha256({std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())});
  if (!digest) panic("SHA-256 is not available");
  return hex_lower(*digest).substr(0, 32) + "-" + new_nonce();
}

ApiClient device_identity_in(const std::optional<std::filesystem::path>& data_dir) {
  ApiClient api{api_http_client(), {}};
  if (data_dir) {
    if (auto id = read_device_file(*data_dir / DEVICE_FILE)) {
      api.device_id = std::move(*id);
      return api;
    }
  }
  api.device_id = generate_device_id(identity_sources());
  if (data_dir) {
    std::error_code ec;
    // Directory errors land in ec and are not checked; in that case the open below simply fails.
    std::filesystem::create_directories(*data_dir, ec);
    std::ofstream out(*data_dir / DEVICE_FILE, std::ios::binary | std::ios::trunc);
    if (out) out << api.device_id;  // a failed write is ignored: the id still serves this call
  }
  return api;
}

ApiClient device_identity() { return device_identity_in(project_dirs()); }

FileStoreClient make_api_client(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  FileStoreClient out;
  out.base = std::string(base);
  out.client.connect_timeout = std::chrono::seconds(15);
  out.client.total_timeout = std::chrono::milliseconds(0);
  return out;
}

}  // namespace kelvoran
