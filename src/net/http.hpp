// The one HTTP engine of the launcher: libcurl's multi interface driven by one
// engine thread, awaited from coroutine tasks. A worker thread never blocks on
// the network; it suspends until the engine completes its request.
//
// Every request: http and https only (redirects too, at most 10), TLS
// verification on, the proxy environment honoured (NetConfig can override),
// one shared connection cache. A body is either buffered into the response or
// streamed chunk by chunk to a callback that can cancel.
#pragma once

#include "core/runtime.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Why a request got no response, or why its body could not be read to the end.
enum class HttpFailureKind {
  Build,     // invalid address, scheme other than http/https, bad options: no fail-over
  Redirect,  // too many redirects, or a redirect to a refused address: no fail-over
  Connect,   // name resolution, TCP connect, TLS handshake or certificate: fail-over
  Timeout,   // connect or total time-out, or the stall time-out: fail-over
  Transfer,  // sending, or receiving the response head failed (reset, closed early,
             // protocol error); during a body: the body failed
  Cancelled, // the caller's callback, cancel flag or asio cancellation stopped it
  TooLarge,  // a buffered body exceeded HttpRequest::max_body_bytes
};

struct HttpError {
  HttpFailureKind kind = HttpFailureKind::Transfer;
  std::string description;  // libcurl's words for the failure (English, short)
  // A Timeout given by the floor on the average rate (HttpRequest::min_average_rate).
  bool below_rate_floor = false;

  // True when the gateway fail-over applies: the request got no response
  // because of a connection, time-out or transport failure.
  bool is_failover() const;
};

// The final response head (after redirects).
struct HttpHead {
  int status = 0;
  HttpHeaders headers;              // names as received, values trimmed
  std::optional<uint64_t> content_length;
  std::string effective_url;        // after redirects

  // First header of that name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
  bool is_success() const { return status >= 200 && status < 300; }
};

struct HttpResponse : HttpHead {
  std::string body;                     // empty when the body was streamed
  uint64_t body_bytes = 0;              // bytes received (streamed or buffered)
  std::optional<HttpError> body_error;  // the head came, the body did not complete
};

// Either a response (any status) or "no response" with its failure class.
using HttpResult = std::expected<HttpResponse, HttpError>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, HEAD, PUT, DELETE ...
  std::string url;
  HttpHeaders headers;  // sent in this order; a "User-Agent" here wins over the client's
  std::optional<std::string> body;

  // Zero means none (libcurl's own connect default of 300 s then applies).
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  // Abort when no byte moved for this long (zero: never). Precise to about 1 s.
  std::chrono::milliseconds stall_timeout{0};

  // Called once on the engine thread when the final head arrives; false aborts
  // the transfer (the result is the response with a Cancelled body_error).
  std::function<bool(const HttpHead&)> on_head;
  // When set the body is streamed: each chunk is handed over on the engine
  // thread as it arrives and is not kept; false cancels (Cancelled body_error).
  // Keep it quick: every transfer of the process shares the engine thread.
  // An exception escaping either callback is a broken invariant (panic).
  std::function<bool(std::span<const char>)> on_body;
  // Checked about once a second and at every chunk; set means cancel.
  const std::atomic<bool>* cancel = nullptr;

  // Limit for a buffered body (zero: the client's); beyond it the body fails with TooLarge,
  // and a Content-Length beyond it fails at the head before any of the body is read.
  uint64_t max_body_bytes = 0;

  // A floor on the body's average rate in bytes a second (zero: none). Without a window: from
  // `rate_grace` after the start on, at least min_average_rate x (elapsed - rate_grace) bytes
  // must have arrived, so the whole transfer ends within rate_grace + size / min_average_rate,
  // the size being its Content-Length (or max_body_bytes). With a window, the bytes of the last
  // `rate_window` (the whole transfer while it is younger) must cover min_average_rate for the
  // part of that span after the grace: a fast start then buys no time for a trickle.
  // Checked about once a second and at every chunk; the failure is a Timeout below_rate_floor.
  uint64_t min_average_rate = 0;
  std::chrono::milliseconds rate_grace{0};
  std::chrono::milliseconds rate_window{0};

  // Send on a new connection. libcurl silently re-sends a request when a
  // reused keep-alive connection turns out dead; a request on a fresh
  // connection is never re-sent, so a signed request reaches its host once.
  bool fresh_connection = false;
};

// What a buffered body may reach when neither the request nor its client says less.
inline constexpr uint64_t DEFAULT_MAX_BODY_BYTES = 64ull << 20;

// Settings of an HTTP client: what every request sent through it gets unless
// the request says otherwise. Cheap to copy; all clients share one engine and
// its connection cache.
struct HttpClient {
  std::string user_agent;  // empty: libcurl sends none
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};
  uint64_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;

  Task<HttpResult> send(HttpRequest request) const;
  Task<HttpResult> get(std::string url, HttpHeaders headers = {}) const;
};

// Sends one request on the engine and waits for its completion. The awaiting
// task resumes on its own executor. Asio cancellation of the awaiting
// operation cancels the transfer.
Task<HttpResult> http_send(HttpRequest request);

// Percent-encodes a value as one URL path segment (RFC 3986 unreserved kept).
std::string encode_path_segment(std::string_view value);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(int status);
// "404 Not Found" style text for messages.
std::string status_text(int status);

// Transfers currently in the engine (for tests and diagnostics).
size_t http_transfers_in_flight();

}  // namespace kelvoran
