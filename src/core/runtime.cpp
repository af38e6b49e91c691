#include "core/runtime.hpp"

#include "core/panic_notice.hpp"
#include "platform/crypto.hpp"
#include "platform/failure_box.hpp"
#include "platform/folders.hpp"
#include "util/utf8_lossy.hpp"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvoran {
namespace {

struct Runtime {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::vector<std::thread> workers;
  std::once_flag started;
  // Workers still inside io.run(); the exit-time stop waits for it to reach zero.
  std::mutex running_mutex;
  std::condition_variable running_changed;
  unsigned running = 0;
  bool stopped = false;
};

// Set on the worker threads (a worker that calls exit() must not wait for itself).
thread_local bool on_worker = false;

// How long the exit-time stop waits for a worker busy in a handler.
constexpr std::chrono::seconds EXIT_WAIT{5};

Runtime& runtime() {
  static Runtime* r = new Runtime;  // never destroyed: tasks may outlive main's scope
  return *r;
}

// The file name written for a failure whose source location is not known.
constexpr std::string_view UNKNOWN_PANIC_LOCATION = "<unknown: an exception or std::terminate; the throw site is not recorded>";

[[noreturn]] void write_panic_log_and_exit(const std::source_location* where);

constexpr std::string_view PANIC_AT_START_TEXT =
    "Kelvoran Launcher аварийно завершил работу при запуске.\nПодробности записаны в файл: ";

std::atomic<bool> panic_tells_player{false};

}  // namespace

void set_panic_tells_player(bool on) { panic_tells_player = on; }

unsigned available_processors() {
  // TBB's default concurrency follows the affinity mask, unlike hardware_concurrency().
  int n = tbb::info::default_concurrency();
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::expected<unsigned, std::string> runtime_worker_count() {
  const char* v = std::getenv(WORKER_THREADS_ENV);
  if (!v) return available_processors();
  std::string s(v);
  unsigned long n = 0;
  size_t pos = 0;
  try {
    n = std::stoul(s, &pos);
  } catch (...) {
    pos = 0;
  }
  if (s.empty() || pos != s.size() || n == 0 || n > 4096)
    return std::unexpected(std::string(WORKER_THREADS_ENV) + " must be a positive integer, got \"" + s + "\"");
  return static_cast<unsigned>(n);
}

void install_panic_handler() {
  std::set_terminate([] { write_panic_log_and_exit(nullptr); });
}

namespace {

// Stops the workers: handlers not yet started never run (their tasks are abandoned,
// never destroyed), a handler already running finishes. Waits at most `limit` (no
// limit: nothing) for those; a worker that stays busy longer is left alone.
void stop_workers(std::optional<std::chrono::milliseconds> limit) {
  auto& r = runtime();
  std::unique_lock lock(r.running_mutex);
  if (r.stopped) return;
  r.stopped = true;
  r.guard.reset();
  r.io.stop();
  const unsigned self = on_worker ? 1 : 0;
  auto idle = [&] { return r.running <= self; };
  if (limit) {
    if (!r.running_changed.wait_for(lock, *limit, idle)) return;
  } else {
    r.running_changed.wait(lock, idle);
  }
  lock.unlock();
  for (auto& t : r.workers)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

// Runs before the destructors of the process-wide values made before the runtime
// started, so no task code runs while they are destroyed.
void stop_workers_at_exit() { stop_workers(EXIT_WAIT); }

}  // namespace

void start_runtime(unsigned workers) {
  install_panic_handler();
  auto& r = runtime();
  std::call_once(r.started, [&] {
    // Detached tasks may still sign or hash while the process exits.
    platform::keep_crypto_through_exit();
    r.guard.emplace(r.io.get_executor());
    if (workers == 0) workers = 1;
    r.running = workers;
    for (unsigned i = 0; i < workers; ++i) {
      r.workers.emplace_back([&r] {
        on_worker = true;
        try {
          r.io.run();
        } catch (...) {
          panic_from_exception(std::current_exception());
        }
        std::lock_guard lock(r.running_mutex);
        --r.running;
        r.running_changed.notify_all();
      });
    }
    std::atexit(stop_workers_at_exit);
  });
}

void start_runtime() {
  auto n = runtime_worker_count();
  start_runtime(n ? *n : available_processors());
}

void shutdown_runtime() { stop_workers(std::nullopt); }

asio::io_context& runtime_context() { return runtime().io; }

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(std::max(4u, available_processors()));
  return *pool;
}

void parallel_for_index(std::size_t count, const std::function<void(std::size_t)>& body) {
  static auto* arena = new tbb::task_arena(static_cast<int>(available_processors()));
  arena->execute([&] {
    try {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
      });
    } catch (...) {
      panic_from_exception(std::current_exception());
    }
  });
}

std::filesystem::path panic_log_path() { return platform::temp_dir() / "kelvoran-launcher-panic.log"; }

namespace {

// Writes the panic log and ends the process. `where` is the failure's source
// location, or nothing when it is not known.
[[noreturn]] void write_panic_log_and_exit(const std::source_location* where) {
  // A second failing thread must not interleave its text with the first one's.
  static std::atomic_flag busy;
  if (busy.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // The message is deliberately not written: it may carry user data.
  std::string text = "PanicHookInfo { payload: Any { .. }, location: Location { file: \"";
  if (where) {
    text += where->file_name();
    text += "\", line: " + std::to_string(where->line()) + ", col: " + std::to_string(where->column());
  } else {
    text += std::string(UNKNOWN_PANIC_LOCATION) + "\", line: 0, col: 0";
  }
  text += " }, can_unwind: true, force_no_backtrace: false }";
  std::filesystem::path log;
  try {
    log = panic_log_path();
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out << text;
  } catch (...) {
  }
  if (panic_tells_player) {
    try {
      platform::show_failure_box(std::string(PANIC_AT_START_TEXT) + path_to_utf8_lossy(log));
    } catch (...) {
    }
  }
  std::_Exit(101);
}

}  // namespace

void panic(std::string_view, std::source_location where) { write_panic_log_and_exit(&where); }

// Where an exception was thrown is not recorded, and the place that caught it
// (a task's or pool's handler) would only mislead: the log says it is unknown.
void panic_from_exception(std::exception_ptr, std::source_location) { write_panic_log_and_exit(nullptr); }

}  // namespace kelvoran
