// 1,000 small signed GETs with 8 in flight through the HTTP engine, against the
// same requests made by `curl --parallel --parallel-max 8` from a URL list.
// Both talk to one keep-alive loopback server in this process. Prints the
// median wall time of each over several rounds and their ratio.
#include "net/api_client.hpp"
#include "net/net_config.hpp"
#include "net/security.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvoran;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int REQUESTS = 1000;
constexpr int IN_FLIGHT = 8;
constexpr int ROUNDS = 5;

Task<void> worker(std::string base, std::atomic<int>& next, std::atomic<int>& failures) {
  HttpClient client = api_http_client();
  for (;;) {
    int i = next.fetch_add(1);
    if (i >= REQUESTS) co_return;
    HttpRequest r;
    r.url = base + "/small/" + std::to_string(i);
    r.headers = signed_headers("bench-device-0123456789abcdef0123456789");
    auto res = co_await client.send(std::move(r));
    if (!res || res->status != 200 || res->body_error) failures.fetch_add(1);
  }
}

double engine_round(const std::string& base) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  auto start = Clock::now();
  test::run_sync([&]() -> Task<void> {
    std::vector<std::future<void>> all;
    for (int w = 0; w < IN_FLIGHT; ++w)
      all.push_back(asio::co_spawn(runtime_context(), worker(base, next, failures), asio::use_future));
    for (auto& f : all) f.get();
    co_return;
  }());
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures.load()) std::fprintf(stderr, "engine: %d failed requests\n", failures.load());
  return s;
}

double curl_round(const std::filesystem::path& config) {
  std::string cmd = "curl --silent --show-error --no-progress-meter --parallel --parallel-max " + std::to_string(IN_FLIGHT) +
                    " --noproxy '*' -K '" + config.string() + "'";
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "curl exited with %d\n", rc);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  start_runtime();
  test::TestServer server;
  server.set_keep_alive(true);
  std::string body(120, 'x');
  body = "{\"data\":\"" + body + "\"}";
  server.reply("GET", "/small/*", 200, body);
  set_net_config(test::loopback_net_config());

  // The same requests for curl: URL, the signed header set's fields, output discarded.
  auto dir = std::filesystem::temp_directory_path() / ("kl-bench-http-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto config = dir / "urls.cfg";
  {
    std::ofstream out(config);
    // Headers in a curl config apply to every URL: given once.
    auto headers = signed_headers("bench-device-0123456789abcdef0123456789");
    for (auto& [n, v] : headers) out << "header = \"" << n << ": " << v << "\"\n";
    for (int i = 0; i < REQUESTS; ++i) {
      out << "url = \"" << server.url("/small/" + std::to_string(i)) << "\"\n";
      out << "output = \"/dev/null\"\n";
    }
  }

  engine_round(server.base());  // warm-up: connections, certificates of nothing, the User-Agent
  curl_round(config);
  std::vector<double> engine, curl;
  for (int r = 0; r < ROUNDS; ++r) {
    engine.push_back(engine_round(server.base()));
    curl.push_back(curl_round(config));
  }
  double e = median(engine), c = median(curl);
  std::printf("requests: %d, in flight: %d, rounds: %d\n", REQUESTS, IN_FLIGHT, ROUNDS);
  std::printf("engine (signed, awaited from tasks): median %.3f s\n", e);
  std::printf("curl --parallel --parallel-max 8:    median %.3f s\n", c);
  std::printf("ratio engine/curl: %.2f\n", e / c);
  server.stop();
  std::filesystem::remove_all(dir);
  std::fflush(stdout);
  std::_Exit(0);  // the engine and worker threads are not torn down
}
