/*
 * Loads the pack list from the gateway. `fetch_pack_list` sends signed headers plus the bearer
 * token with a raised body cap, then maps the outcome to an error text in this order: transport
 * failure, 403, 401 (prefixed), body read error, parse failure. Null or missing data becomes an
 * empty list. `load_profiles` logs every failure, emits `SessionExpired` only for prefixed errors
 * and `ProfilesLoaded` only for a non-empty list.
 */
#include "net/profiles.hpp"

#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/security.hpp"
#include "util/diagnostic.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace kelvoran {
namespace {

constexpr std::string_view PROFILES_NETWORK_ERROR = "Ошибка загрузки профилей: {}";
constexpr std::string_view PROFILES_SESSION_DEAD = "Сессия устарела (401)";
constexpr std::string_view PROFILES_FORBIDDEN =
    "Сервер отказал в доступе (403). Обновите лаунчер до последней версии.";
constexpr std::string_view PROFILES_PARSE_ERROR = "Ошибка разбора профилей: {}";
constexpr std::string_view PROFILES_LOG = "Profiles fetch error: {}\n";
// A network lists tens of packs: a hundred with their icons is well under 1 MiB, so this
// leaves room for icons far larger than usual.
constexpr std::uint64_t PACK_LIST_MAX_ANSWER_BYTES = 8 * 1024 * 1024;
constexpr std::size_t PACK_LIST_MAX_ITEMS = 10'000;
// Pack icons in Base64 are the longest texts, tens of KiB: this holds a 3 MiB picture.
constexpr std::size_t PACK_LIST_MAX_STRING_BYTES = 4 * 1024 * 1024;

}  // namespace

json::Result<OfflineResponse> read_offline_response(std::string_view text) {
  return json::read<OfflineResponse>(text);
}

Task<std::expected<PackList, std::string>> fetch_pack_list(ApiClient api, std::string access_token) {
  HttpHeaders headers = signed_headers(api.device_id);
  std::string authorization = "Bearer " + access_token;
  // A token that cannot form a valid header value is left off, and the request goes without
  // Authorization instead of failing here.
  if (is_valid_header_value(authorization)) headers.emplace_back("Authorization", std::move(authorization));
  api.client.max_body_bytes = PACK_LIST_MAX_ANSWER_BYTES;
  GatewayOutcome outcome = co_await send_gateway_request(api.client, "GET", std::string(PROFILES_PATH),
                                                         std::move(headers), std::nullopt);
  HttpResult& result = outcome.result;
  if (!result) {
    co_return std::unexpected(fmt::format(fmt::runtime(PROFILES_NETWORK_ERROR), result.error().description));
  }
  const HttpResponse& response = *result;
  // Status is checked before the body error, so a 403 or 401 is reported even when reading the
  // body failed.
  if (response.status == 403) co_return std::unexpected(std::string(PROFILES_FORBIDDEN));
  if (response.status == 401) {
    // This prefix is what `load_profiles` looks for to tell a dead session from other failures.
    co_return std::unexpected(std::string(SESSION_DEAD_PREFIX) + std::string(PROFILES_SESSION_DEAD));
  }
  if (response.body_error)
    co_return std::unexpected(fmt::format(fmt::runtime(PROFILES_NETWORK_ERROR), response.body_error->description));
  // Only this reader sets a string cap, because Base64 icons are the longest texts.
  json::ItemBudget items{.limit = PACK_LIST_MAX_ITEMS,
                         .max_string_bytes = PACK_LIST_MAX_STRING_BYTES,
                         .max_number_chars = json::MAX_NUMBER_CHARS};
  auto envelope = read_api_response<PackList>(response, &items);
  if (!envelope) co_return std::unexpected(fmt::format(fmt::runtime(PROFILES_PARSE_ERROR), envelope.error()));
  // An empty list leads `load_profiles` to send no event.
  if (!envelope->data) co_return PackList{};
  co_return std::move(*envelope->data);
}

Task<void> load_profiles(ApiClient api, std::string access_token, EventSender tx) {
  auto packs = co_await fetch_pack_list(std::move(api), std::move(access_token));
  if (!packs) {
    print_diagnostic(stderr, PROFILES_LOG, packs.error());
    if (packs.error().starts_with(SESSION_DEAD_PREFIX)) {
      AppEvent event = AppEvent{event::SessionExpired{std::move(packs.error())}};
      co_await tx.send(std::move(event));
    }
    co_return;
  }
  // An empty list is not an error and is not announced either.
  if (packs->empty()) co_return;
  AppEvent event = AppEvent{event::ProfilesLoaded{std::move(*packs)}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
