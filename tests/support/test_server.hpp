// Loopback HTTP(S) server for tests: scripted routes, a request log, a counter
// of requests in flight, and the misbehaving modes (refuse, hang, slow body,
// no Content-Length, endless body, 5xx). Plus run_sync to await a task from a
// test body and loopback_net_config to point NetConfig at test servers.
#pragma once

#include "core/runtime.hpp"
#include "net/net_config.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kelvoran::test {

struct LoggedRequest {
  std::string method;
  std::string path;    // decoded path, no query
  std::string target;  // as sent: path and query (a proxy sees the absolute URL)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Starts listening on 127.0.0.1 at once, on `port` or (0) an ephemeral one.
  explicit TestServer(bool tls = false, int port = 0);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" (no trailing slash).
  std::string base() const;
  std::string url(std::string_view path) const { return base() + std::string(path); }

  // Routes. method "*" matches every method; a path ending in "*" matches by
  // prefix. A later route for the same request wins. Unrouted requests get 404.
  // `delay` is slept inside the handler (so in-flight counts overlap).
  void on(std::string method, std::string path, Handler handler,
          std::chrono::milliseconds delay = std::chrono::milliseconds{0});
  void reply(std::string method, std::string path, int status, std::string body,
             std::string content_type = "application/json",
             std::chrono::milliseconds delay = std::chrono::milliseconds{0});
  // Mode: the request is never answered (until stop()).
  void hang(std::string method, std::string path);
  // Mode: the body comes in chunks with a pause before each (Content-Length set);
  // with stall_after set, the body stops after that many bytes and hangs.
  void slow_body(std::string method, std::string path, std::string body, size_t chunk,
                 std::chrono::milliseconds pause, std::optional<size_t> stall_after = std::nullopt);
  // Mode: the body is delimited by closing the connection (no Content-Length).
  void no_content_length(std::string method, std::string path, std::string body);
  // Mode: a body without end (until the client leaves or stop()).
  void endless_body(std::string method, std::string path);
  // Bytes of endless bodies handed to the connection so far.
  std::uint64_t endless_bytes_sent() const { return endless_sent_.load(); }
  // Mode: Content-Length promises more than is sent, then the connection closes.
  void short_body(std::string method, std::string path, std::string body, size_t promised);

  std::vector<LoggedRequest> log() const;
  size_t count(std::string_view path) const;  // logged requests to that path
  void clear_log();
  int in_flight() const { return in_flight_.load(); }
  int max_in_flight() const { return max_in_flight_.load(); }

  // Keep-alive is off by default so that stop() never waits on idle connections.
  void set_keep_alive(bool on);
  void stop();

  // PEM file of the self-signed certificate (CN localhost, SAN localhost and
  // 127.0.0.1) that every TLS test server uses; generated once per process.
  static std::string ca_file();
  // A loopback port with nothing listening: connections are refused.
  static int closed_port();
  static std::string refused_base();

  bool stopping() const { return stopping_.load(); }
  // Sleeps up to `d`, returning early when the server stops.
  void nap(std::chrono::milliseconds d) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
    std::chrono::milliseconds delay;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);

  bool tls_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Route> routes_;
  std::vector<LoggedRequest> log_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<std::uint64_t> endless_sent_{0};
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
};

// Starts the runtime (once) and waits on the calling thread for the task.
template <class T>
T run_sync(Task<T> task) {
  start_runtime(4);
  return asio::co_spawn(runtime_context(), std::move(task), asio::use_future).get();
}
inline void run_sync(Task<void> task) {
  start_runtime(4);
  asio::co_spawn(runtime_context(), std::move(task), asio::use_future).get();
}

// A NetConfig for tests: no proxy, the test CA, short time-outs, and every base
// pointing at a refusing port unless set afterwards.
NetConfig loopback_net_config();

}  // namespace kelvoran::test
