// The process ends cleanly while tasks still run: a child returns from main
// while two dozen tasks wait on the gateway selection or send requests, and the
// selection is finished during the exit. Before the runtime was stopped at exit
// this crashed in about one run of seventy, so the child runs many times with
// different waits before its exit.
#include <gtest/gtest.h>

#include "platform/process.hpp"

#include <string>

namespace kelvoran {
namespace {

TEST(ProcessExit, TasksStillRunningAtExitEndTheProcessCleanly) {
  for (int run = 0; run < 40; ++run) {
    platform::ProcessSpec spec;
    spec.program = KL_EXIT_PROBE;
    spec.args = {std::to_string((run % 10) * 1000)};
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child) << child.error();
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "run " << run;
  }
}

}  // namespace
}  // namespace kelvoran
