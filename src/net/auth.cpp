/*
 * Signs a player in at the gateway and turns the outcome into UI events. sign_in builds the JSON
 * body, signs the headers with the device id, sends through send_gateway_request and maps each
 * failure to a text. login_task and two_factor_task run it for the two screens. On success,
 * announce_signed_in delivers SignedIn before it starts the skin load. A first-step failure whose
 * text asks for the authenticator code becomes TwoFactorRequired rather than an Error.
 */
#include "net/auth.hpp"

#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/security.hpp"
#include "net/skin_fetch.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kelvoran {
namespace {

constexpr std::string_view SIGN_IN_NETWORK_ERROR = "Ошибка сети при входе: {}";
constexpr std::string_view SIGN_IN_FORBIDDEN = "Ошибка 403: Доступ заблокирован сервером.";
constexpr std::string_view SIGN_IN_PARSE_ERROR = "Ошибка разбора ответа: {}";
constexpr std::string_view SIGN_IN_REFUSED = "Неверный логин или пароль";

constexpr std::string_view TWO_FACTOR_MARK_UPPER = "2FA";
constexpr std::string_view TWO_FACTOR_MARK_LOWER = "2fa";
constexpr std::string_view TWO_FACTOR_MARK_TEXT = "код из приложения";

}  // namespace

std::string sign_in_body(std::string_view login, std::string_view password, std::string_view code) {
  // nlohmann keeps object keys in a std::map: ascending byte order, as the gateway expects.
  nlohmann::json body = nlohmann::json::object();
  body["2FACode"] = std::string(code);
  body["accessToken"] = "";
  body["login"] = std::string(login);
  body["password"] = std::string(password);
  // Indent -1 gives compact output; the replace handler writes U+FFFD for invalid UTF-8 in the
  // login or password instead of throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_two_factor_text(std::string_view text) {
  if (text.find(TWO_FACTOR_MARK_UPPER) != std::string_view::npos) return true;
  if (text.find(TWO_FACTOR_MARK_LOWER) != std::string_view::npos) return true;
  // Only the Russian phrase is compared case-insensitively; the Latin marks match in exactly these
  // two spellings, so a text holding only "2Fa" is not a two-factor text.
  return unicode_lower(text).find(TWO_FACTOR_MARK_TEXT) != std::string::npos;
}

Task<std::expected<PlayerAuthDto, std::string>> sign_in(ApiClient api, std::string login,
                                                        std::string password, std::string code) {
  // The cap is set on this task's own copy of the client, before the send.
  api.client.max_body_bytes = PLAYER_ANSWER_MAX_BYTES;
  std::string body = sign_in_body(login, password, code);
  HttpHeaders headers = signed_headers(api.device_id);
  GatewayOutcome outcome = co_await send_gateway_request(api.client, "POST", std::string(SIGN_IN_PATH),
                                                         std::move(headers), std::move(body));
  HttpResult& result = outcome.result;
  if (!result) co_return std::unexpected(fmt::format(fmt::runtime(SIGN_IN_NETWORK_ERROR), result.error().description));
  const HttpResponse& response = *result;
  // 403 is checked before the body error, so a forbidden answer with a cut-off body still reports
  // the block; every other status goes on to the envelope reader.
  if (response.status == 403) co_return std::unexpected(std::string(SIGN_IN_FORBIDDEN));
  // A body cut off by a time-out or a dropped connection is a failed request, not a bad answer.
  if (response.body_error)
    co_return std::unexpected(fmt::format(fmt::runtime(SIGN_IN_NETWORK_ERROR), response.body_error->description));
  auto envelope = read_auth_response(response);
  if (!envelope) co_return std::unexpected(fmt::format(fmt::runtime(SIGN_IN_PARSE_ERROR), envelope.error()));
  // When data is present it wins over message; an envelope with neither field gives the generic
  // refusal text.
  if (envelope->data) co_return std::move(*envelope->data);
  if (envelope->message) co_return std::unexpected(std::move(*envelope->message));
  co_return std::unexpected(std::string(SIGN_IN_REFUSED));
}

namespace {

// The account's skin is looked up once the sign-in has been delivered.
Task<void> announce_signed_in(PlayerAuthDto player, EventSender tx) {
  std::string name = player.name;
  std::optional<std::string> texture = player.textureSkinUrl;
  AppEvent event{event::SignedIn{std::move(player)}};
  co_await tx.send(std::move(event));
  // Spawned after the send, so SignedIn is queued before any skin event; the skin task is not
  // awaited.
  spawn(skin_load_task(std::move(name), std::move(texture), tx));
}

}  // namespace

Task<void> login_task(ApiClient api, std::string login, std::string password, EventSender tx) {
  // An empty code marks the first step.
  auto result = co_await sign_in(std::move(api), std::move(login), std::move(password), std::string());
  if (result) {
    co_await announce_signed_in(std::move(*result), tx);
    co_return;
  }
  AppEvent event = is_two_factor_text(result.error()) ? AppEvent{event::TwoFactorRequired{}}
                                                      : AppEvent{event::Error{std::move(result.error()), ErrorSource::SignIn}};
  co_await tx.send(std::move(event));
}

Task<void> two_factor_task(ApiClient api, std::string login, std::string password, std::string code,
                           EventSender tx) {
  auto result = co_await sign_in(std::move(api), std::move(login), std::move(password), std::move(code));
  if (result) {
    co_await announce_signed_in(std::move(*result), tx);
    co_return;
  }
  // Every second-step failure ends in TwoFactorFailed, including one whose text mentions 2FA.
  AppEvent event = AppEvent{event::TwoFactorFailed{std::move(result.error())}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
