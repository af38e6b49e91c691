/*
 * Checks that run_blocking resumes the awaiting task with the callable's result, including a void
 * callable, and that runtime_worker_count reads WORKER_THREADS_ENV: a number is used as given, a
 * non-number gives no value, and when unset the count is at least one.
 */
#include "core/runtime.hpp"
#include "support/portable.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kelvoran;

TEST(Runtime, RunBlockingResumesWithResult) {
  start_runtime(2);
  std::promise<int> done;
  spawn([&]() -> Task<void> {
    int v = co_await run_blocking([] { return 41 + 1; });
    co_await run_blocking([] {});
    done.set_value(v);
  });
  EXPECT_EQ(done.get_future().get(), 42);
}

TEST(Runtime, WorkerCountOverride) {
  test::set_env(WORKER_THREADS_ENV, "3");
  EXPECT_EQ(runtime_worker_count().value(), 3u);
  test::set_env(WORKER_THREADS_ENV, "x");
  EXPECT_FALSE(runtime_worker_count().has_value());
  test::unset_env(WORKER_THREADS_ENV);
  EXPECT_GE(runtime_worker_count().value(), 1u);
}
