/*
 * Fetches player skin pictures over HTTP and reports them as events. site_skin_client serves the
 * session check's lookup and texture download, and skin_client with its own time-outs serves
 * fetch_skin. Each lookup tries site_skin_addresses in order and keeps the first body that passes
 * its own test. The tasks decode that body and send SkinLoaded or SkinFetched.
 */
#include "net/skin_fetch.hpp"

#include "core/skin_head.hpp"
#include "net/api_client.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/net_config.hpp"
#include "net/url.hpp"

namespace kelvoran {
namespace {

// Bodies this short are error stubs of the skin service, not pictures.
constexpr size_t MIN_SKIN_BODY_BYTES = 100;
// A skin picture, high-resolution ones included.
constexpr uint64_t SKIN_MAX_BYTES = 2 * 1024 * 1024;

// No User-Agent of its own; the skin time-out bounds each request, the site
// connect time-out each connection.
HttpClient skin_client() {
  auto cfg = net_config();
  return HttpClient{{}, cfg->site_connect_timeout, cfg->skin_total_timeout, SKIN_MAX_BYTES};
}

HttpClient site_skin_client() {
  HttpClient client = site_http_client();
  client.max_body_bytes = SKIN_MAX_BYTES;
  return client;
}

}  // namespace

std::vector<std::string> site_skin_addresses(std::string_view name) {
  // The name is encoded once and appended to every base.
  const std::string segment = encode_path_segment(name);
  std::vector<std::string> out;
  for (const std::string& base : site_bases_with_storage()) out.push_back(base + std::string(SKIN_API_PATH) + segment);
  return out;
}

Task<std::optional<std::vector<std::uint8_t>>> lookup_site_skin(std::string name) {
  const HttpClient client = site_skin_client();
  const std::vector<std::string> addresses = site_skin_addresses(name);
  for (const std::string& address : addresses) {
    HttpResult result = co_await client.get(address);
    if (!result) continue;
    // Failures, non-success statuses and bodies of 100 bytes or fewer are skipped; a 101-byte body
    // is taken without checking it is a picture.
    if (!result->is_success() || result->body_error) continue;
    if (result->body.size() <= MIN_SKIN_BODY_BYTES) continue;
    co_return std::vector<std::uint8_t>(result->body.begin(), result->body.end());
  }
  co_return std::nullopt;
}

Task<std::optional<std::vector<std::uint8_t>>> fetch_texture_bytes(std::string url) {
  const HttpClient client = site_skin_client();
  HttpResult result = co_await client.get(url);
  // The status is not checked, so an error page comes back as bytes and decoding decides.
  if (!result || result->body_error) co_return std::nullopt;
  co_return std::vector<std::uint8_t>(result->body.begin(), result->body.end());
}

Task<std::optional<std::vector<std::uint8_t>>> fetch_skin(std::string name, std::optional<std::string> texture_url) {
  const HttpClient client = skin_client();
  std::optional<std::string> texture;
  // A texture address that is not an absolute http or https address is dropped, leaving only the
  // site addresses.
  if (texture_url) texture = absolute_http_url(*texture_url);
  co_await select_gateway();
  std::vector<std::string> addresses = site_skin_addresses(name);
  if (texture) addresses.push_back(std::move(*texture));
  for (const std::string& address : addresses) {
    HttpResult result = co_await client.get(address);
    if (!result || result->body_error) continue;
    // Unlike lookup_site_skin there is no size minimum: 4xx and 5xx answers are skipped, and a
    // body counts only if skin_head_avatar accepts it.
    if (result->status >= 400 && result->status <= 599) continue;
    std::vector<std::uint8_t> bytes(result->body.begin(), result->body.end());
    if (!skin_head_avatar(bytes)) continue;
    co_return bytes;
  }
  co_return std::nullopt;
}

Task<void> skin_load_task(std::string name, std::optional<std::string> texture_url, EventSender tx) {
  std::optional<std::vector<std::uint8_t>> skin = co_await fetch_skin(std::move(name), std::move(texture_url));
  // Nothing is sent when no skin was found.
  if (!skin) co_return;
  std::optional<DecodedSkin> decoded = decode_received_skin(*skin);
  AppEvent event{event::SkinLoaded{std::move(*skin), std::move(decoded)}};
  co_await tx.send(std::move(event));
}

Task<void> skin_refresh_task(std::string name, std::string uuid, std::optional<std::string> texture_url,
                             EventSender tx) {
  std::optional<std::vector<std::uint8_t>> skin = co_await fetch_skin(std::move(name), std::move(texture_url));
  std::optional<DecodedSkin> decoded;
  if (skin) decoded = decode_received_skin(*skin);
  // Sent even without a skin, so the profile page always learns its refresh ended; decoded is then
  // empty.
  AppEvent event{event::SkinFetched{std::move(uuid), std::move(skin), std::move(decoded)}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
