/*
 * Measures server latency by timing a TCP connect. `measure_ping_to` spawns `connect_timed` on a
 * new strand of the runtime context, so the resolver, sockets and timers all share that strand.
 * `connect_timed` resolves the host, then tries each endpoint with a timer that closes the socket
 * on expiry, and returns the elapsed milliseconds at the first success. `ping_server` sends
 * `ServerPing` only when a figure comes back.
 */
#include "net/ping.hpp"

#include "net/net_config.hpp"

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <memory>

namespace kelvoran {
namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

// Closes the socket when the timer expires, which ends a pending connect.
// A plain function, so the handler is never a temporary of a co_await.
void close_on_expiry(asio::steady_timer& timer, std::shared_ptr<asio::ip::tcp::socket> socket) {
  // The handler holds its own shared copy of the socket, so the socket outlives the loop iteration
  // until the wait completes.
  timer.async_wait([socket = std::move(socket)](const asio::error_code& ec) {
    // A cancelled or destroyed timer completes with an error and closes nothing.
    if (ec) return;
    asio::error_code ignored;
    socket->close(ignored);
  });
}

// Runs on one strand, so the timer's close never races the connect.
Task<std::optional<uint64_t>> connect_timed(Strand strand, std::string host, uint16_t port,
                                            std::chrono::milliseconds attempt_timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  asio::ip::tcp::resolver resolver(strand);
  asio::error_code ec;
  auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  for (const auto& entry : endpoints) {
    auto socket = std::make_shared<asio::ip::tcp::socket>(strand);
    asio::steady_timer timer(strand, attempt_timeout);
    close_on_expiry(timer, socket);
    co_await socket->async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, ec));
    timer.cancel();
    // A socket closed by the timer fails the connect, or is found closed here, and the next
    // address is tried.
    if (ec || !socket->is_open()) continue;
    asio::error_code ignored;
    socket->close(ignored);
    const Clock::time_point end = Clock::now();
    if (end <= start) co_return uint64_t{0};
    co_return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
  }
  co_return std::nullopt;
}

}  // namespace

Task<std::optional<uint64_t>> measure_ping_to(std::string host, uint16_t port,
                                              std::chrono::milliseconds attempt_timeout) {
  Strand strand = asio::make_strand(runtime_context());
  auto job = connect_timed(strand, std::move(host), port, attempt_timeout);
  std::optional<uint64_t> millis = co_await asio::co_spawn(strand, std::move(job), asio::use_awaitable);
  co_return millis;
}

Task<std::optional<uint64_t>> measure_ping() {
  auto cfg = net_config();
  // The host string is copied into the by-value parameter, so the snapshot may be released when
  // this returns.
  return measure_ping_to(cfg->game_server_host, cfg->game_server_port, cfg->site_connect_timeout);
}

Task<void> ping_server(EventSender tx) {
  std::optional<uint64_t> millis = co_await measure_ping();
  if (!millis) co_return;
  AppEvent event{event::ServerPing{*millis}};
  co_await tx.send(std::move(event));
}

}  // namespace kelvoran
