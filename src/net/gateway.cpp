/*
 * Chooses which of two gateway bases to use and sends gateway requests with at most one failover.
 * select_gateway runs once through GATEWAY_SELECTION: the first caller probes base 0, and probes
 * base 1 only if base 0 is down, while concurrent callers wait in AsyncOnce until finish resumes
 * them. send_gateway_request awaits that choice, sends to the base USE_EU_MIRROR names, may retry
 * once on the other base, and stores the base it ended on back into USE_EU_MIRROR.
 */
#include "net/gateway.hpp"

#include "net/auth.hpp"
#include "net/net_config.hpp"
#include "net/user_agent.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <algorithm>

namespace kelvoran {

// Never destroyed: tasks may wait on it or finish it while the process exits.
AsyncOnce& GATEWAY_SELECTION = *new AsyncOnce;

// Each access re-reads net_config, and at() throws std::out_of_range for an index past the
// configured list.
std::string GatewayBaseList::operator[](size_t index) const { return net_config()->gateway_bases.at(index); }
std::string SiteBaseList::operator[](size_t index) const { return net_config()->site_bases.at(index); }
std::string StorageSiteBase::get() const { return net_config()->storage_site_base; }

size_t mirror_index() { return USE_EU_MIRROR.load(std::memory_order_relaxed) ? 1 : 0; }

std::string current_gateway_base() { return GATEWAY_BASES[mirror_index()]; }

std::array<std::string, 2> site_bases_in_mirror_order() {
  auto cfg = net_config();
  // With the mirror in use, the second site base comes first, giving {B, A} instead of {A, B}.
  if (USE_EU_MIRROR.load(std::memory_order_relaxed)) return {cfg->site_bases[1], cfg->site_bases[0]};
  return {cfg->site_bases[0], cfg->site_bases[1]};
}

std::vector<std::string> site_bases_with_storage() {
  auto order = site_bases_in_mirror_order();
  return {order[0], order[1], STORAGE_SITE_BASE.get()};
}

std::string chat_base() { return SITE_BASES[0] + "/api/v1/chat"; }

// ---------------------------------------------------------------- AsyncOnce

struct AsyncOnceWait {
  AsyncOnce* once;

  template <class Handler>
  void operator()(Handler handler) const {
    auto ex = asio::get_associated_executor(handler, runtime_context().get_executor());
    auto work = asio::make_work_guard(ex);
    std::move_only_function<void()> resume = [h = std::move(handler), work = std::move(work)]() mutable {
      auto target = work.get_executor();
      asio::post(target, [h = std::move(h), work = std::move(work)]() mutable { std::move(h)(); });
    };
    {
      std::lock_guard lock(once->mutex_);
      // done_ is checked under the same mutex that finish takes, so a waiter either lands in
      // waiters_ before the swap or sees done_ and resumes at once; no waiter is left behind.
      if (!once->done_.load(std::memory_order_acquire)) {
        once->waiters_.push_back(std::move(resume));
        return;
      }
    }
    resume();
  }
};

bool AsyncOnce::try_begin() {
  std::lock_guard lock(mutex_);
  if (done_.load(std::memory_order_acquire) || running_) return false;
  running_ = true;
  return true;
}

// Not a coroutine: the wait is registered when the caller awaits it.
Task<void> AsyncOnce::wait() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(AsyncOnceWait{this}, asio::use_awaitable);
}

void AsyncOnce::finish() {
  std::vector<std::move_only_function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    done_.store(true, std::memory_order_release);
    running_ = false;
    waiters.swap(waiters_);
  }
  for (auto& w : waiters) w();
}

void AsyncOnce::reset_for_tests() {
  std::lock_guard lock(mutex_);
  done_.store(false, std::memory_order_release);
  running_ = false;
}

// ---------------------------------------------------------------- selection

Task<bool> probe_gateway(std::string base) {
  auto cfg = net_config();
  HttpClient client{USER_AGENT.get(), cfg->probe_connect_timeout, cfg->probe_total_timeout};
  HttpRequest request;
  request.url = base + std::string(PROBE_PATH);
  request.on_head = [](const HttpHead&) { return false; };  // the status is all we need
  HttpResult result = co_await client.send(std::move(request));
  if (!result) co_return false;
  // Any status outside 500 to 599 counts as up, so a 404 still marks the base reachable; only
  // transport failures and 5xx mark it down.
  co_return !(result->status >= 500 && result->status <= 599);
}

Task<void> select_gateway() {
  if (GATEWAY_SELECTION.is_done()) co_return;
  if (!GATEWAY_SELECTION.try_begin()) {
    co_await GATEWAY_SELECTION.wait();
    co_return;
  }
  bool primary_up = co_await probe_gateway(GATEWAY_BASES[0]);
  // If both bases are down, the flag is left as it was.
  if (!primary_up) {
    bool mirror_up = co_await probe_gateway(GATEWAY_BASES[1]);
    if (mirror_up) USE_EU_MIRROR.store(true, std::memory_order_relaxed);
  }
  GATEWAY_SELECTION.finish();
}

bool is_failover_error(const HttpError& error) { return error.is_failover(); }

Task<GatewayOutcome> send_gateway_request(HttpClient client, std::string method, std::string path,
                                          HttpHeaders headers, std::optional<std::string> body) {
  // Content-Type is added for a body only when no header of that name exists in any letter case;
  // for example, a caller's "Content-type: text/plain" is kept.
  if (body && std::none_of(headers.begin(), headers.end(), [](auto& h) {
        return h.first.size() == 12 && std::equal(h.first.begin(), h.first.end(), "content-type",
                                                  [](char a, char b) { return std::tolower(a) == b; });
      }))
    headers.emplace_back("Content-Type", "application/json");

  co_await select_gateway();
  const size_t index = mirror_index();

  HttpRequest first;
  first.method = method;
  first.url = GATEWAY_BASES[index] + path;
  first.headers = headers;
  first.body = body;
  // A signed request reaches each base at most once (its nonce is single-use).
  first.fresh_connection = true;
  HttpResult result = co_await client.send(std::move(first));
  size_t last = index;

  // Only failover errors get a second try, and only after a probe finds the other base up; an HTTP
  // status, even a 5xx, is returned as it is.
  if (!result && is_failover_error(result.error())) {
    const size_t other = 1 - index;
    bool other_up = co_await probe_gateway(GATEWAY_BASES[other]);
    if (other_up) {
      HttpRequest again;
      again.method = method;
      again.url = GATEWAY_BASES[other] + path;
      again.headers = headers;  // the very same timestamp, nonce and signature
      again.body = body;
      again.fresh_connection = true;
      result = co_await client.send(std::move(again));
      last = other;
    }
  }
  // The base last sent to becomes the current one: failing over from 0 to 1 sets the flag, and a
  // request answered by base 0 clears it.
  USE_EU_MIRROR.store(last == 1, std::memory_order_relaxed);
  co_return GatewayOutcome{std::move(result), last};
}

std::expected<ApiResponse<PlayerAuthDto>, std::string> read_auth_response(const HttpResponse& response) {
  return read_api_response<PlayerAuthDto>(response);
}

}  // namespace kelvoran
