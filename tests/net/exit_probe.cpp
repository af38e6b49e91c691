// Returns from main while tasks are still waiting on the gateway selection,
// sending requests and resuming; the exit tests run it many times and expect a
// clean exit each time. The first argument is how long main waits, in
// microseconds, before it returns.
#include "core/runtime.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/net_config.hpp"
#include "net/user_agent.hpp"
#include "support/test_server.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace kelvoran;

int main(int argc, char** argv) {
  const long wait_us = argc > 1 ? std::atol(argv[1]) : 0;
  start_runtime(3);
  test::TestServer gateway;
  // The probe hangs until the server stops at the end of main, so every
  // waiter is still queued on the selection when the process begins to exit.
  gateway.hang("GET", std::string(PROBE_PATH));
  gateway.reply("*", "/api/*", 200, "{}", "application/json", std::chrono::milliseconds(1));
  NetConfig cfg = test::loopback_net_config();
  cfg.gateway_bases = {gateway.base(), gateway.base()};
  cfg.site_bases = {gateway.base(), gateway.base()};
  set_net_config(cfg);
  for (int i = 0; i < 24; ++i) {
    spawn([i]() -> Task<void> {
      co_await select_gateway();
      HttpClient client{USER_AGENT.get(), std::chrono::milliseconds(500), std::chrono::milliseconds(500)};
      for (int round = 0; round < 4; ++round) {
        auto url = (i % 2 ? current_gateway_base() : site_bases_in_mirror_order()[0]) + "/api/x";
        auto result = co_await client.get(std::move(url));
        (void)result;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
  return 0;
}
