// Panics on purpose; used only by the runtime tests.
#include "core/panic_notice.hpp"
#include "core/runtime.hpp"

#include <cstdio>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>

using namespace kelvoran;

int main(int argc, char** argv) {
  // With no argument the mode is empty, matches no branch, and the probe prints "no panic" and
  // exits 0.
  std::string_view mode = argc > 1 ? argv[1] : "";
  start_runtime(2);
  if (mode == "main") {
    panic("secret-message-main");
  } else if (mode == "start") {  // the launcher before its first frame
    set_panic_tells_player(true);
    panic("secret-message-start");
  } else if (mode == "started") {  // and after it
    set_panic_tells_player(true);
    // Turning the flag on and then off again models the launcher after its first frame.
    set_panic_tells_player(false);
    panic("secret-message-started");
  } else if (mode == "worker") {
    // The promise is never fulfilled, so main blocks forever and the process can only end through
    // the panic raised on a worker.
    std::promise<void> never;
    spawn([]() -> Task<void> {
      panic("secret-message-worker");
      co_return;
    }());
    never.get_future().wait();
  } else if (mode == "task-exception") {
    std::promise<void> never;
    spawn([]() -> Task<void> {
      throw std::runtime_error("secret-message-task");
      co_return;
    }());
    never.get_future().wait();
  } else if (mode == "thread-exception") {
    // The exception escapes the thread's function.
    std::thread([] { throw std::runtime_error("secret-message-thread"); }).join();
  } else if (mode == "blocking") {
    std::promise<void> never;
    asio::post(blocking_pool(), [] { panic("secret-message-blocking"); });
    never.get_future().wait();
  } else if (mode == "parallel") {
    parallel_for_index(64, [](std::size_t i) {
      // Only one of the 64 indices throws, inside the parallel loop.
      if (i == 37) throw std::runtime_error("secret-message-parallel");
    });
  }
  // Reached only when no mode ended the process.
  std::puts("no panic");
  return 0;
}
