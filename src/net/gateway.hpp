// The auth gateway's two bases, the one-time choice between them, the signed
// request with its single fail-over, and the answer envelope reader. Also the
// site bases in mirror order.
#pragma once

#include "core/api.hpp"
#include "net/http.hpp"
#include "util/json_read.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// The mirror flag: false selects gateway base 0 and the site order main, EU;
// true selects base 1 and EU, main. Advisory: relaxed loads and stores, the
// last writer wins. Never saved; false at every start.
inline std::atomic<bool> USE_EU_MIRROR{false};

// The bases come from NetConfig, so tests can point them at loopback servers.
struct GatewayBaseList {
  std::string operator[](size_t index) const;  // 0 primary, 1 EU mirror
  static constexpr size_t size() { return 2; }
};
inline constexpr GatewayBaseList GATEWAY_BASES{};

struct SiteBaseList {
  std::string operator[](size_t index) const;  // 0 main site, 1 EU site
  static constexpr size_t size() { return 2; }
};
inline constexpr SiteBaseList SITE_BASES{};

struct StorageSiteBase {
  std::string get() const;
  operator std::string() const { return get(); }
};
inline constexpr StorageSiteBase STORAGE_SITE_BASE{};

// Index of the current gateway base: 1 when USE_EU_MIRROR is set.
size_t mirror_index();
// The gateway base the flag names now (for the unsigned users: downloads,
// update check, the game's auth endpoint). No probe, no fail-over.
std::string current_gateway_base();
// SITE_BASES in mirror order.
std::array<std::string, 2> site_bases_in_mirror_order();
// SITE_BASES in mirror order, then STORAGE_SITE_BASE.
std::vector<std::string> site_bases_with_storage();
// The chat API base: the main site followed by "/api/v1/chat".
std::string chat_base();

inline constexpr std::string_view PROBE_PATH = "/api/v1/launcher";

// A one-time initialiser awaited by tasks: the first caller runs the
// initialisation, concurrent callers wait for it, later callers return at once.
class AsyncOnce {
 public:
  bool is_done() const { return done_.load(std::memory_order_acquire); }
  // True for the one caller that must run the initialisation and then finish().
  bool try_begin();
  // Completes once finish() has run (at once when it already has).
  Task<void> wait();
  void finish();
  // Only for tests: forget that it ran.
  void reset_for_tests();

 private:
  friend struct AsyncOnceWait;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  bool running_ = false;
  std::vector<std::move_only_function<void()>> waiters_;
};

// `GATEWAY_SELECTION`: made once per process; never reset (except by tests).
extern AsyncOnce& GATEWAY_SELECTION;

// True when the base answers GET PROBE_PATH with a status outside 500-599.
// A fresh client: USER_AGENT, 5 s connect and 10 s total (NetConfig). The body
// is not read.
Task<bool> probe_gateway(std::string base);

// Probes the primary and, when it is down, the EU mirror (setting the flag when
// that one is up). Runs once per process; every caller waits for that run.
Task<void> select_gateway();

// Fail-over test: the failure got no response for a connection, time-out or
// transport reason. Build and redirect failures and every HTTP status: false.
bool is_failover_error(const HttpError& error);

struct GatewayOutcome {
  HttpResult result;       // a response of any status, or the last send failure
  size_t base_index = 0;   // the base the exchange ended on
};

// The signed gateway request: waits for the selection, sends to the base the
// flag names, and when the send fails with a fail-over error probes the other
// base and, when it is up, resends there once with the same headers and body.
// Stores USE_EU_MIRROR := (base_index == 1) at the end, whatever the outcome.
// `headers` is the full set (signed_headers plus Authorization where needed),
// built once by the caller before this call.
Task<GatewayOutcome> send_gateway_request(HttpClient client, std::string method, std::string path,
                                          HttpHeaders headers, std::optional<std::string> body);
// The same operation under its other name.
inline Task<GatewayOutcome> send_with_failover(HttpClient client, std::string method, std::string path,
                                               HttpHeaders headers, std::optional<std::string> body) {
  return send_gateway_request(std::move(client), std::move(method), std::move(path), std::move(headers),
                              std::move(body));
}

// A payload that is never looked at: any JSON value is accepted (null: none).
struct AnyJsonValue {};

// Reads the answer envelope of a response strictly, from the body's bytes
// (json::read_bytes, within the item budget when one is given). The error is a
// short text for the caller's Russian message: the body's transport failure, or
// the JSON reader's description.
template <class T>
std::expected<ApiResponse<T>, std::string> read_api_response(const HttpResponse& response,
                                                             json::ItemBudget* items = nullptr);
template <class T>
std::expected<ApiResponse<T>, std::string> read_api_response(std::string_view body, json::ItemBudget* items = nullptr);

// The sign-in answer: the envelope with a PlayerAuthDto as `data`.
std::expected<ApiResponse<PlayerAuthDto>, std::string> read_auth_response(const HttpResponse& response);

}  // namespace kelvoran

// The envelope's reader for any payload type: `errors` may be absent (empty)
// but not null; in the array form the first four elements are required.
template <class T>
struct kelvoran::json::Record<kelvoran::ApiResponse<T>> {
  static constexpr std::string_view name = "ApiResponse";
  static auto fields() {
    using E = kelvoran::ApiResponse<T>;
    return std::tuple(json::field("data", &E::data), json::field("status", &E::status),
                      json::field("statusCode", &E::statusCode), json::field("message", &E::message),
                      json::defaulted("errors", &E::errors));
  }
};

template <>
struct kelvoran::json::Reader<kelvoran::AnyJsonValue> {
  static Result<kelvoran::AnyJsonValue> read(Cursor c) {
    c.skip_kept();
    return kelvoran::AnyJsonValue{};
  }
};

namespace kelvoran {

template <class T>
std::expected<ApiResponse<T>, std::string> read_api_response(std::string_view body, json::ItemBudget* items) {
  return json::read_bytes<ApiResponse<T>>(body, items);
}

template <class T>
std::expected<ApiResponse<T>, std::string> read_api_response(const HttpResponse& response, json::ItemBudget* items) {
  if (response.body_error) return std::unexpected(response.body_error->description);
  return read_api_response<T>(std::string_view(response.body), items);
}

}  // namespace kelvoran
