#include "net/skin_fetch.hpp"

#include "net/api_client.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/net_config.hpp"

namespace kelvoran {
namespace {

// Bodies this short are error stubs of the skin service, not pictures.
constexpr size_t MIN_SKIN_BODY_BYTES = 100;

}  // namespace

std::vector<std::string> site_skin_addresses(std::string_view name) {
  const std::string segment = encode_path_segment(name);
  std::vector<std::string> out;
  for (const std::string& base : site_bases_with_storage()) out.push_back(base + std::string(SKIN_API_PATH) + segment);
  return out;
}

Task<std::optional<std::vector<std::uint8_t>>> lookup_site_skin(std::string name) {
  const HttpClient client = site_http_client();
  const std::vector<std::string> addresses = site_skin_addresses(name);
  for (const std::string& address : addresses) {
    HttpResult result = co_await client.get(address);
    if (!result) continue;
    if (!result->is_success() || result->body_error) continue;
    if (result->body.size() <= MIN_SKIN_BODY_BYTES) continue;
    co_return std::vector<std::uint8_t>(result->body.begin(), result->body.end());
  }
  co_return std::nullopt;
}

Task<std::optional<std::vector<std::uint8_t>>> fetch_texture_bytes(std::string url) {
  const HttpClient client = site_http_client();
  HttpResult result = co_await client.get(url);
  if (!result || result->body_error) co_return std::nullopt;
  co_return std::vector<std::uint8_t>(result->body.begin(), result->body.end());
}

}  // namespace kelvoran
