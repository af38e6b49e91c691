// The asynchronous runtime: worker threads running an io_context, detached
// coroutine tasks, the blocking pool, and the process-ending panic.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvoran {

template <class T = void>
using Task = asio::awaitable<T>;

// Name of the environment variable that overrides the worker count.
inline constexpr const char* WORKER_THREADS_ENV = "KELVORAN_WORKER_THREADS";

// Processors this process may run on (respects CPU affinity), at least 1.
unsigned available_processors();

// Worker count: the environment override when set, else available_processors().
// An unusable override yields the message for standard error.
std::expected<unsigned, std::string> runtime_worker_count();

// Starts the worker threads (idempotent). Tests and main call it once.
void start_runtime(unsigned workers);
void start_runtime();
// Stops the workers and waits for them; tasks not finished are abandoned. Also done
// at exit (waiting a few seconds at most), before the process-wide values die.
void shutdown_runtime();

asio::io_context& runtime_context();
asio::thread_pool& blocking_pool();

// Routes std::terminate (an uncaught exception on any thread) to panic().
// Idempotent; start_runtime installs it too.
void install_panic_handler();

// A broken invariant: writes the panic log and ends the process at once.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Path of the panic log ("kelvoran-launcher-panic.log" in the system temporary folder).
std::filesystem::path panic_log_path();

// Any exception escaping a task or a pool job is a broken invariant. The log
// says that the failure's location is unknown: where the exception was thrown
// is not recorded, and `where` (the handler that caught it) is not written.
[[noreturn]] void panic_from_exception(std::exception_ptr e,
                                       std::source_location where = std::source_location::current());

// Spawns a task detached on the runtime. An exception escaping it ends the process.
inline void spawn(Task<void> task) {
  asio::co_spawn(runtime_context(), std::move(task), [](std::exception_ptr e) {
    if (e) panic_from_exception(e);
  });
}

// Same for a callable returning Task<void>; the callable (and so a lambda's
// captures) is kept alive until the task ends. Prefer this over spawn(lambda()),
// whose captures die with the temporary lambda.
template <class F>
  requires std::is_same_v<std::invoke_result_t<F>, Task<void>>
void spawn(F&& f) {
  asio::co_spawn(runtime_context(), std::forward<F>(f), [](std::exception_ptr e) {
    if (e) panic_from_exception(e);
  });
}

// The data-parallel pool (oneTBB, sized by available_processors()): runs
// body(0..count-1) in parallel and returns when all are done. An exception
// escaping body is a broken invariant.
void parallel_for_index(std::size_t count, const std::function<void(std::size_t)>& body);

// Runs a blocking function on the blocking pool; the awaiting task resumes on
// its own executor with the result (exceptions propagate to it).
//
// GCC 12 may destroy temporaries of a co_await expression twice: keep objects
// with destructors (lambdas with captures, shared pointers) in named locals.
template <class F>
auto run_blocking(F f) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto job = [f = std::move(f)]() mutable -> Task<R> { co_return f(); };
  if constexpr (std::is_void_v<R>) {
    co_await asio::co_spawn(blocking_pool(), std::move(job), asio::use_awaitable);
  } else {
    R result = co_await asio::co_spawn(blocking_pool(), std::move(job), asio::use_awaitable);
    co_return result;
  }
}

}  // namespace kelvoran
