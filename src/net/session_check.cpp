/*
 * Runs the start-up check of a remembered account: a skin lookup on the site, then the gateway's
 * verdict on the access token, each reported as events. check_token maps the gateway answer to the
 * player's data or to a failure text. Texts built by session_dead carry SESSION_DEAD_PREFIX, which
 * check_session tests to tell an ended session from other failures.
 */
#include "net/session_check.hpp"

#include "net/auth.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/security.hpp"
#include "net/skin_fetch.hpp"
#include "util/diagnostic.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace kelvoran {
namespace {

constexpr std::string_view TOKEN_CHECK_NETWORK_ERROR = "Сбой проверки токена: {}";
constexpr std::string_view SESSION_PARSE_ERROR = "Ошибка разбора ответа сессии: {}";
constexpr std::string_view SESSION_NO_DATA = "Сервер не вернул данные сессии";
constexpr std::string_view SESSION_DEAD = "Сессия недействительна (код {})";
constexpr std::string_view SESSION_REJECTED = "Сервер отклонил проверку сессии (код {})";
constexpr std::string_view SESSION_CHECK_LOG = "Session check error on startup: {}\n";

// The prefix lets callers recognise a dead session with starts_with, whichever status code
// produced it.
std::string session_dead(int status) {
  return std::string(SESSION_DEAD_PREFIX) + fmt::format(fmt::runtime(SESSION_DEAD), status);
}

}  // namespace

std::string token_check_body(std::string_view access_token) {
  nlohmann::json body = nlohmann::json::object();
  body["accessToken"] = std::string(access_token);
  // Compact output (indent -1); invalid UTF-8 in the token is replaced instead of making dump
  // throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Task<std::expected<PlayerAuthDto, std::string>> check_token(ApiClient api, std::string access_token) {
  api.client.max_body_bytes = PLAYER_ANSWER_MAX_BYTES;
  std::string body = token_check_body(access_token);
  HttpHeaders headers = signed_headers(api.device_id);
  GatewayOutcome outcome = co_await send_gateway_request(api.client, "POST", std::string(CHECK_TOKEN_PATH),
                                                         std::move(headers), std::move(body));
  HttpResult& result = outcome.result;
  if (!result) {
    co_return std::unexpected(fmt::format(fmt::runtime(TOKEN_CHECK_NETWORK_ERROR), result.error().description));
  }
  const HttpResponse& response = *result;
  // A success status with an unreadable body, an unparsable envelope or no data is still a
  // failure, but not a dead session.
  if (response.is_success()) {
    if (response.body_error)
      co_return std::unexpected(
          fmt::format(fmt::runtime(TOKEN_CHECK_NETWORK_ERROR), response.body_error->description));
    auto envelope = read_auth_response(response);
    if (!envelope) co_return std::unexpected(fmt::format(fmt::runtime(SESSION_PARSE_ERROR), envelope.error()));
    if (!envelope->data) co_return std::unexpected(std::string(SESSION_NO_DATA));
    co_return std::move(*envelope->data);
  }
  // A 401, or a 400 whose envelope reports statusCode 401, ends the session; any other status is a
  // rejection that keeps it.
  if (response.status == 401) co_return std::unexpected(session_dead(401));
  if (response.status == 400) {
    auto envelope = read_api_response<AnyJsonValue>(response);
    if (envelope && envelope->statusCode == 401) co_return std::unexpected(session_dead(400));
  }
  co_return std::unexpected(fmt::format(fmt::runtime(SESSION_REJECTED), response.status));
}

Task<void> check_session(std::string name, std::string access_token, std::string uuid, ApiClient api,
                         EventSender tx) {
  co_await select_gateway();

  bool skin_found = false;
  // The site skin is looked up before the token check, so SkinLoaded can arrive even when the
  // session proves dead.
  std::optional<std::vector<std::uint8_t>> skin = co_await lookup_site_skin(name);
  if (skin) {
    std::optional<DecodedSkin> decoded = decode_received_skin(*skin);
    AppEvent event{event::SkinLoaded{std::move(*skin), std::move(decoded)}};
    co_await tx.send(std::move(event));
    skin_found = true;
  }

  auto outcome = co_await check_token(std::move(api), std::move(access_token));
  if (!outcome) {
    print_diagnostic(stderr, SESSION_CHECK_LOG, outcome.error());
    // Only dead-session texts reach the interface as SessionExpired; network and parse failures
    // are only logged.
    if (outcome.error().starts_with(SESSION_DEAD_PREFIX)) {
      AppEvent event = AppEvent{event::SessionExpired{std::move(outcome.error())}};
      co_await tx.send(std::move(event));
    }
    co_return;
  }

  PlayerAuthDto& player = *outcome;
  // The remembered uuid fills in when the gateway returns an empty one.
  if (player.uuid.empty()) player.uuid = std::move(uuid);
  // Copied before player is moved into the event.
  std::optional<std::string> texture = player.textureSkinUrl;
  {
    AppEvent event{event::SignedIn{std::move(player)}};
    co_await tx.send(std::move(event));
  }
  // The texture is fetched only when the site had no skin.
  if (skin_found || !texture) co_return;
  std::optional<std::vector<std::uint8_t>> bytes = co_await fetch_texture_bytes(*texture);
  if (!bytes) co_return;
  std::optional<DecodedSkin> decoded = decode_received_skin(*bytes);
  AppEvent event{event::SkinLoaded{std::move(*bytes), std::move(decoded)}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
