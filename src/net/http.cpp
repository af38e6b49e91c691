/*
 * Runs every HTTP request of the process on one detached engine thread that drives libcurl's multi
 * interface, and hands each result back to the awaiting coroutine. http_send wraps the request in
 * a shared Transfer, and StartTransfer wires asio cancellation and result posting before
 * Engine::submit queues it. Each pass of the engine loop starts queued transfers, aborts cancelled
 * ones, lets libcurl progress, and finishes completed ones. While a transfer runs, the libcurl
 * callbacks on_header, on_write and on_progress fill its response and set its abort flags. finish
 * turns those flags or the CURLcode into an HttpError, and complete frees the handles and invokes
 * the posted completion.
 */
#include "net/http.hpp"

#include "net/net_config.hpp"
#include "util/text_case.hpp"

#include <curl/curl.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kelvoran {
namespace {

using Clock = std::chrono::steady_clock;

// Only spaces and tabs are stripped in front, but CR and LF are also stripped at the end, because
// libcurl hands over header lines with their line ending: "  text/html\r\n" becomes "text/html".
std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// State of one request. libcurl gets its address as user data, and the shared_ptr held in
// Engine::active_ keeps it alive while its easy handle is in the multi handle. Only asio_cancelled
// and req.cancel are written from other threads.
struct Transfer {
  explicit Transfer(HttpRequest r) : req(std::move(r)) {}

  HttpRequest req;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // libcurl writes a detailed message here on failure; finish prefers it over curl_easy_strerror
  // when it is non-empty.
  char errbuf[CURL_ERROR_SIZE] = {};

  // The header block being received (interim and redirect heads are dropped).
  HttpHeaders block_headers;
  // Set by a Location header in the current block, so that on_header can tell a redirect head that
  // libcurl will follow from a final 3xx.
  bool block_has_location = false;
  // Set once take_final_head has run, so on_write and finish take the head at most once.
  bool head_final = false;
  HttpResponse resp;

  bool aborted = false;    // the caller's callbacks or cancel stopped it
  bool too_large = false;  // buffered body over the limit
  bool stalled = false;    // no byte moved for stall_timeout
  bool too_slow = false;   // the average rate fell below min_average_rate
  Clock::time_point started = Clock::now();
  // Body bytes received by each instant, oldest first: the front starts the rate window.
  struct RateSample {
    Clock::time_point at;
    curl_off_t bytes;
  };
  std::deque<RateSample> rate_samples;
  std::atomic<bool> asio_cancelled{false};
  // Starts at -1 so the first progress call always counts as movement and restarts the stall
  // clock.
  curl_off_t last_bytes = -1;
  Clock::time_point last_progress = Clock::now();

  // Set by StartTransfer before submit; Engine::complete moves it out and calls it exactly once.
  std::move_only_function<void(HttpResult)> complete;

  bool cancel_requested() const {
    return asio_cancelled.load(std::memory_order_relaxed) ||
           (req.cancel && req.cancel->load(std::memory_order_relaxed));
  }
};

// URL and protocol errors are blamed on the redirect once a redirect was followed, for example a
// Location to an ftp address (CURLE_UNSUPPORTED_PROTOCOL with redirects 1 gives Redirect).
// Unlisted codes fall to Transfer, which counts as a fail-over error.
HttpFailureKind classify(CURLcode rc, long redirects) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return redirects > 0 ? HttpFailureKind::Redirect : HttpFailureKind::Build;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailureKind::Redirect;
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return HttpFailureKind::Build;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpFailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::Timeout;
    default:
      return HttpFailureKind::Transfer;
  }
}

// The caller's callbacks run inside libcurl: an exception must not cross it.
template <class F>
bool guarded(F f) {
  // Any exception from the callback goes to panic_from_exception instead of unwinding through
  // libcurl's C frames.
  try {
    return f();
  } catch (...) {
    panic_from_exception(std::current_exception());
  }
}

// libcurl reports an unknown Content-Length as -1, which becomes nullopt here. When libcurl gives
// no effective URL, the request URL is used. Clearing after the move leaves block_headers in a
// known empty state.
void take_final_head(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  char* url = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
  t.resp.status = static_cast<int>(code);
  t.resp.headers = std::move(t.block_headers);
  t.block_headers.clear();
  t.resp.content_length = length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt;
  t.resp.effective_url = url ? url : t.req.url;
  t.head_final = true;
}

// A buffered body whose declared length is over the limit is refused before it is read;
// one within it gets its whole buffer at once instead of growing by doubling.
bool admit_body(Transfer& t) {
  // Streamed bodies, HEAD, and bodies of unknown length pass unchecked; an unknown length is
  // checked chunk by chunk in on_write. For example, with a 64 MiB limit a Content-Length of 100
  // MiB sets too_large, and returning 0 makes libcurl abort before any body byte arrives.
  if (t.req.on_body || t.req.method == "HEAD" || !t.resp.content_length) return true;
  if (*t.resp.content_length > t.req.max_body_bytes) {
    t.too_large = true;
    return false;
  }
  t.resp.body.reserve(static_cast<size_t>(*t.resp.content_length));
  return true;
}

// A buffered body of unknown length grows by doubling, but never past the limit: once the
// next buffer would pass half the limit it takes the whole limit, so that last copy moves
// at most half of it.
void grow_body(Transfer& t, size_t need) {
  // Example with a 64 MiB limit: capacity 16 MiB and need 16.1 MiB give 32 MiB, which is not over
  // the half-limit of 32 MiB, so it stays. A later need of 32.1 MiB gives 64 MiB, over half, so it
  // takes the whole limit.
  const auto limit = static_cast<size_t>(t.req.max_body_bytes);
  size_t next = std::max(need, 2 * t.resp.body.capacity());
  if (next > limit / 2) next = limit;
  t.resp.body.reserve(next);
}

// libcurl calls this for every header line of every head, including interim 1xx and redirect
// heads; proxy CONNECT heads are suppressed in start. A status line opens a new block, and a blank
// line closes it. Only a head that is neither interim nor a redirect that will be followed (3xx
// other than 304 with Location) becomes final. Returning anything other than len aborts the
// transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t.block_headers.clear();
    t.block_has_location = false;
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return len;  // interim head
    if (code >= 300 && code < 400 && code != 304 && t.block_has_location) return len;  // will be followed
    take_final_head(t);
    if (!admit_body(t)) return 0;
    if (t.req.on_head && !guarded([&] { return t.req.on_head(t.resp); })) {
      t.aborted = true;
      return 0;
    }
    return len;
  }
  // Lines without a colon are ignored.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto name = trim_blank(line.substr(0, colon));
    auto value = trim_blank(line.substr(colon + 1));
    if (iequals_ascii(name, "location")) t.block_has_location = true;
    t.block_headers.emplace_back(std::string(name), std::string(value));
  }
  return len;
}

// Takes the head here when on_header has not, so the size check still runs before the first byte.
// Cancellation is checked at every chunk.
size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!t.head_final) {
    take_final_head(t);
    if (!admit_body(t)) return 0;
  }
  if (t.cancel_requested()) {
    t.aborted = true;
    return 0;
  }
  t.resp.body_bytes += len;
  if (t.req.on_body) {
    if (!guarded([&] { return t.req.on_body(std::span<const char>(data, len)); })) {
      t.aborted = true;
      return 0;
    }
    return len;
  }
  // Checked before appending, so a buffered body never exceeds the limit: with limit 10, a body of
  // 8 and a chunk of 4 give need 12, so the transfer fails with too_large.
  const size_t need = t.resp.body.size() + len;
  if (need > t.req.max_body_bytes) {
    t.too_large = true;
    return 0;
  }
  if (need > t.resp.body.capacity()) grow_body(t, need);
  t.resp.body.append(data, len);
  return len;
}

// Whether the body fell below the request's average-rate floor: the bytes since the window's
// start must cover min_average_rate for the part of that span after the grace.
bool below_rate_floor(Transfer& t, curl_off_t dlnow, Clock::time_point now) {
  // Without a window only the start sample exists, so the floor covers everything after the grace.
  // With a window a sample is added every window/16, and the front is dropped while the next
  // sample is already at or before the window's start. Example without a window: grace 10 s, rate
  // 100 kB/s, 30 s elapsed gives owed = 20 s × 100 kB = 2 MB, so fewer than 2 MB received fails.
  const HttpRequest& r = t.req;
  auto& samples = t.rate_samples;
  // libcurl counts a followed redirect's body afresh.
  if (!samples.empty() && dlnow < samples.back().bytes) samples.clear();
  if (samples.empty()) samples.push_back({t.started, 0});
  if (r.rate_window.count() > 0) {
    // A sample every sixteenth of a window keeps the window's start close and the list short.
    if (now - samples.back().at >= r.rate_window / 16) samples.push_back({now, dlnow});
    while (samples.size() > 1 && samples[1].at <= now - r.rate_window) samples.pop_front();
  }
  const Clock::time_point from = std::max(samples.front().at, t.started + r.rate_grace);
  if (now <= from) return false;
  const double owed = std::chrono::duration<double>(now - from).count() * static_cast<double>(r.min_average_rate);
  return static_cast<double>(dlnow - samples.front().bytes) < owed;
}

// libcurl calls this about once a second even while idle, and also as data moves. A non-zero
// return aborts with CURLE_ABORTED_BY_CALLBACK, and the flag set here tells finish which failure
// it was. The stall check counts upload and download bytes, so a slow upload is not a stall; the
// rate floor counts download bytes only.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel_requested()) {
    t.aborted = true;
    return 1;
  }
  if (t.req.stall_timeout.count() > 0) {
    auto now = Clock::now();
    curl_off_t moved = dlnow + ulnow;
    if (moved != t.last_bytes) {
      t.last_bytes = moved;
      t.last_progress = now;
    } else if (now - t.last_progress >= t.req.stall_timeout) {
      t.stalled = true;
      return 1;
    }
  }
  if (t.req.min_average_rate > 0 && below_rate_floor(t, dlnow, Clock::now())) {
    t.too_slow = true;
    return 1;
  }
  return 0;
}

// The only state shared with other threads is incoming_ under mutex_, plus the in_flight_ counter.
// active_, the multi handle and every easy handle are touched only on the engine thread.
class Engine {
 public:
  Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    // Only the engine thread touches the handles, so the share needs no locks.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Detached and looping forever: the engine is never destroyed.
    thread_ = std::thread([this] { run(); });
    thread_.detach();
  }

  // The counter rises here and falls in complete, so it also covers transfers still queued. The
  // wake makes curl_multi_poll return at once, so the transfer starts without waiting out the
  // poll.
  void submit(std::shared_ptr<Transfer> t) {
    in_flight_.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(t));
    }
    wake();
  }

  void wake() { curl_multi_wakeup(multi_); }

  size_t in_flight() const { return in_flight_.load(std::memory_order_relaxed); }

 private:
  // Swapping out the queue keeps the lock short. Cancelled transfers are collected first because
  // finish erases from active_, which would invalidate the loop over it. The 1000 ms poll bound is
  // why cancel flags are noticed within about a second.
  void run() {
    std::vector<std::shared_ptr<Transfer>> batch;
    std::vector<Transfer*> cancelled;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        batch.swap(incoming_);
      }
      for (auto& t : batch) start(std::move(t));
      batch.clear();

      for (auto& [easy, t] : active_)
        if (t->cancel_requested()) cancelled.push_back(t.get());
      for (auto* t : cancelled) {
        t->aborted = true;
        finish(t->easy, CURLE_ABORTED_BY_CALLBACK);
      }
      cancelled.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Every early failure goes through complete, so the easy handle is released and the caller
  // resumes. started is reset here so that time spent queued does not use up the rate grace. After
  // the first failing option ok stays false, and the && skips the remaining setopt calls.
  void start(std::shared_ptr<Transfer> tp) {
    Transfer& t = *tp;
    auto config = net_config();
    CURL* e = curl_easy_init();
    t.easy = e;
    if (!e) {
      complete(tp, std::unexpected(HttpError{HttpFailureKind::Build, "cannot create a transfer"}));
      return;
    }
    auto& r = t.req;
    if (r.max_body_bytes == 0) r.max_body_bytes = DEFAULT_MAX_BODY_BYTES;
    t.started = Clock::now();
    bool ok = true;
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, t.errbuf);
    set(CURLOPT_SHARE, share_);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, &on_write);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &t);
    // A larger receive buffer gives a streamed body fewer, larger chunks on the shared engine
    // thread.
    if (r.on_body) set(CURLOPT_BUFFERSIZE, 256L * 1024L);
    if (r.fresh_connection) set(CURLOPT_FRESH_CONNECT, 1L);
    if (r.connect_timeout.count() > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    if (r.total_timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout.count()));
    if (!config->ca_file.empty()) set(CURLOPT_CAINFO, config->ca_file.c_str());
    if (config->proxy) set(CURLOPT_PROXY, config->proxy->c_str());

    // A GET with a body takes the custom-request branch. POSTFIELDS points into r.body without
    // copying, which is why complete resets req only after the easy handle is cleaned up.
    if (r.method == "GET" && !r.body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (r.method == "POST") set(CURLOPT_POST, 1L);
      else set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
        set(CURLOPT_POSTFIELDS, r.body->data());
      } else if (r.method == "POST") {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        set(CURLOPT_POSTFIELDS, "");
      }
    }
    for (auto& [name, value] : r.headers) {
      // libcurl's "Name;" form sends a header with an empty value; "Name:" with nothing after it
      // would remove the header instead.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (r.body) t.header_list = curl_slist_append(t.header_list, "Expect:");
    if (t.header_list) set(CURLOPT_HTTPHEADER, t.header_list);

    if (!ok) {
      complete(tp, std::unexpected(HttpError{HttpFailureKind::Build, "invalid request options"}));
      return;
    }
    // A transfer cancelled while it waited in the queue never reaches the network.
    if (t.cancel_requested()) {
      complete(tp, std::unexpected(HttpError{HttpFailureKind::Cancelled, "cancelled"}));
      return;
    }
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      complete(tp, std::unexpected(HttpError{HttpFailureKind::Build, "cannot start the transfer"}));
      return;
    }
    active_.emplace(e, std::move(tp));
  }

  // Handles not in active_ are ignored. Failure reasons are ranked: aborted, too large, stalled,
  // too slow, then the classified code. Once a head was taken, the failure becomes the response's
  // body_error. For example, an on_body callback returning false yields the response with a
  // Cancelled body_error rather than an error result.
  void finish(CURL* e, CURLcode rc) {
    auto it = active_.find(e);
    if (it == active_.end()) return;
    auto tp = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, e);
    Transfer& t = *tp;

    if (rc == CURLE_OK) {
      if (!t.head_final) take_final_head(t);
      complete(tp, std::move(t.resp));
      return;
    }
    HttpError err;
    if (t.aborted) {
      err = {HttpFailureKind::Cancelled, "cancelled"};
    } else if (t.too_large) {
      err = {HttpFailureKind::TooLarge, fmt::format("response body exceeds {} bytes", t.req.max_body_bytes)};
    } else if (t.stalled) {
      err = {HttpFailureKind::Timeout,
             fmt::format("no data received for {} ms", t.req.stall_timeout.count())};
    } else if (t.too_slow) {
      err = {HttpFailureKind::Timeout,
             fmt::format("data arrived slower than {} bytes per second", t.req.min_average_rate), true};
    } else {
      long redirects = 0;
      curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
      err.kind = classify(rc, redirects);
      err.description = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(rc));
    }
    if (t.head_final) {
      t.resp.body_error = std::move(err);
      complete(tp, std::move(t.resp));
    } else {
      complete(tp, std::unexpected(std::move(err)));
    }
  }

  // The handles are freed before req is reset, because POSTFIELDS points into req.body. The
  // completion is moved out first because the reset does not cover it. The completion itself only
  // posts to the caller's executor.
  void complete(const std::shared_ptr<Transfer>& tp, HttpResult result) {
    Transfer& t = *tp;
    if (t.easy) curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (t.header_list) curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
    auto done = std::move(t.complete);
    t.req = HttpRequest{};  // drop the caller's callbacks before it resumes
    in_flight_.fetch_sub(1, std::memory_order_relaxed);
    done(std::move(result));
  }

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  std::atomic<size_t> in_flight_{0};
};

Engine& engine() {
  // A function-local static, so the first caller from any thread creates the engine exactly once.
  static Engine* e = new Engine;  // never destroyed: transfers may be in flight at exit
  return *e;
}

}  // namespace

// Build, Redirect, Cancelled and TooLarge failures are not fail-over errors.
bool HttpError::is_failover() const {
  return kind == HttpFailureKind::Connect || kind == HttpFailureKind::Timeout ||
         kind == HttpFailureKind::Transfer;
}

// Linear scan: a repeated header yields its first occurrence.
std::optional<std::string_view> HttpHead::header(std::string_view name) const {
  for (auto& [n, v] : headers)
    if (iequals_ascii(n, name)) return std::string_view(v);
  return std::nullopt;
}

namespace {

struct StartTransfer {
  template <class Handler>
  void operator()(Handler handler, std::shared_ptr<Transfer> t) const {
    // Without an associated executor on the handler, the result goes to runtime_context's
    // executor. The work guard keeps that executor's context from running out of work until the
    // result is posted.
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto ex = asio::get_associated_executor(handler, runtime_context().get_executor());
    auto work = asio::make_work_guard(ex);
    if (slot.is_connected()) {
      // Holds only a weak_ptr, since a cancellation may arrive after the Transfer is gone. It sets
      // the flag and wakes the engine, which aborts the transfer on its next pass.
      slot.assign([w = std::weak_ptr<Transfer>(t)](asio::cancellation_type) {
        if (auto s = w.lock()) {
          s->asio_cancelled.store(true, std::memory_order_relaxed);
          engine().wake();
        }
      });
    }
    t->complete = [h = std::move(handler), work = std::move(work), slot](HttpResult r) mutable {
      auto target = work.get_executor();
      asio::post(target, [h = std::move(h), work = std::move(work), slot, r = std::move(r)]() mutable {
        // The slot is cleared before the handler runs, so a later cancellation finds no handler
        // that is already gone.
        if (slot.is_connected()) slot.clear();
        std::move(h)(std::move(r));
      });
    };
    engine().submit(std::move(t));
  }
};

}  // namespace

// Not a coroutine itself: the operation is initiated when the caller awaits it.
Task<HttpResult> http_send(HttpRequest request) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResult)>(
      StartTransfer{}, asio::use_awaitable, std::make_shared<Transfer>(std::move(request)));
}

Task<HttpResult> HttpClient::send(HttpRequest request) const {
  // Only fields left at zero take the client's values. The User-Agent is appended unless some
  // header has that name in any ASCII case.
  if (request.connect_timeout.count() == 0) request.connect_timeout = connect_timeout;
  if (request.total_timeout.count() == 0) request.total_timeout = total_timeout;
  if (request.max_body_bytes == 0) request.max_body_bytes = max_body_bytes;
  if (!user_agent.empty()) {
    bool has = std::any_of(request.headers.begin(), request.headers.end(),
                           [](auto& h) { return iequals_ascii(h.first, "user-agent"); });
    if (!has) request.headers.emplace_back("User-Agent", user_agent);
  }
  return http_send(std::move(request));
}

Task<HttpResult> HttpClient::get(std::string url, HttpHeaders headers) const {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(std::move(r));
}

// Unreserved bytes are kept and every other byte becomes %XX in upper-case hex: "a b/c" becomes
// "a%20b%2Fc".
std::string encode_path_segment(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// For example, 404 gives "404 Not Found", and 299 gives "299 <unknown status code>".
std::string status_text(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// A relaxed snapshot; transfers may start or finish while it is read.
size_t http_transfers_in_flight() { return engine().in_flight(); }

}  // namespace kelvoran
