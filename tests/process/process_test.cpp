/*
 * Tests the process layer through three entry points: run_capture runs a child to its end and
 * returns its exit code with standard output and error captured apart; start_process returns a
 * handle with wait, try_wait, exit_code, id and move operations; find_program looks up a bare
 * name. The checks show that arguments and environment edits pass through without shell
 * interpretation, and that any text holding a NUL is refused before a child starts. They also show
 * that children are reaped and never left as zombies, whether the handle waited on them or was
 * dropped or replaced. reaped() relies on /proc entries.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace kelvoran::platform;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// True when the process is gone: no zombie of it is left for its parent to reap.
bool reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Sets only program and arguments; working folder and environment edits keep their defaults.
ProcessSpec spec_of(std::string program, std::vector<std::string> args) {
  ProcessSpec s;
  s.program = std::move(program);
  s.args = std::move(args);
  return s;
}

}  // namespace

TEST(Process, ArgumentsReachTheChildUnchanged) {
  // Shell metacharacters must arrive as plain text: nothing is interpreted.
  std::vector<std::string> args{"a b", "it's", "\"q\"", "$(echo no)", "; rm -rf x", "", "Привет"};
  // printf reuses the format "%s|" for every remaining argument, so each argument comes out
  // followed by a bar; the empty argument shows as "||" in the expected text.
  std::vector<std::string> printf_args{"%s|"};
  printf_args.insert(printf_args.end(), args.begin(), args.end());
  auto run = run_capture(spec_of("printf", printf_args));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, "a b|it's|\"q\"|$(echo no)|; rm -rf x||Привет|");
}

TEST(Process, ExitCodesAndStandardError) {
  // Exit status 7 is passed through as is, and the separate out and err fields show that the two
  // streams are not merged.
  auto run = run_capture(spec_of("/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "err\n");

  // "false" exits with 1; after wait, both exit_code and try_wait report the same stored code
  // again, so a finished handle can be asked more than once.
  auto p = start_process(spec_of("false", {}));
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->wait().value(), 1);
  EXPECT_EQ(p->exit_code(), 1);
  EXPECT_EQ(p->try_wait().value(), std::optional<int>(1));
}

TEST(Process, EnvironmentEditsAndWorkingFolder) {
  // The overwrite flag 1 fixes these values whatever the test process inherited.
  setenv("KL_TEST_DROP", "1", 1);
  setenv("KL_TEST_KEEP", "kept", 1);
  setenv("KL_TEST_REPLACE", "old", 1);
  auto dir = fs::temp_directory_path() / ("kl-proc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // ${KL_TEST_DROP-unset} prints "unset" only when the variable is absent, not merely empty, so it
  // proves the removal.
  auto s = spec_of("/bin/sh", {"-c", "pwd; echo ${KL_TEST_DROP-unset} $KL_TEST_KEEP $KL_TEST_REPLACE $KL_TEST_NEW"});
  s.working_dir = dir;
  s.env_remove = {"KL_TEST_DROP"};
  // The value "x=y" holds an equals sign and must arrive whole.
  s.env_set = {{"KL_TEST_REPLACE", "new"}, {"KL_TEST_NEW", "x=y"}};
  auto run = run_capture(s);
  ASSERT_TRUE(run.has_value()) << run.error();
  // pwd prints the resolved folder, so the expectation canonicalises it, which matters where the
  // temporary folder is reached through a symlink.
  EXPECT_EQ(run->out, fs::canonical(dir).string() + "\nunset kept new x=y\n");
  fs::remove_all(dir);
}

TEST(Process, MissingProgramFailsToStart) {
  // A bare name not found and an absolute path that does not exist are both start failures, not a
  // child that exits with an error code.
  EXPECT_FALSE(start_process(spec_of("kl-no-such-program-xyz", {})).has_value());
  EXPECT_FALSE(run_capture(spec_of("/nonexistent/prog", {})).has_value());
  EXPECT_FALSE(find_program("kl-no-such-program-xyz").has_value());
  EXPECT_EQ(find_program("sh").value().filename(), "sh");
}

TEST(Process, TextsHoldingNulAreRefusedBeforeAnythingStarts) {
  using namespace std::string_literals;
  // The pid in the name keeps parallel runs apart; removing it first means a leftover from an
  // earlier run cannot fail the final check.
  const fs::path marker = fs::temp_directory_path() / ("kl-nul-" + std::to_string(::getpid()));
  fs::remove(marker);
  // Cut at the NUL, each of these would run "touch marker".
  std::vector<ProcessSpec> specs;
  // The "s" suffix keeps the embedded NUL inside the std::string; as a plain C string the text
  // would end there.
  specs.push_back(spec_of("/bin/sh", {"-c", "touch '" + marker.string() + "'\0; exit 0"s}));
  specs.push_back(spec_of("/usr/bin/touch\0/javaw.exe"s, {marker.string()}));
  specs.push_back(spec_of("/usr/bin/touch", {marker.string()}));
  specs.back().working_dir = "/tmp\0/x"s;
  specs.push_back(spec_of("/usr/bin/touch", {marker.string()}));
  specs.back().env_set = {{"KL_X", "a\0b"s}};
  // Each spec goes through both entry points, so both must check for NUL before anything is
  // spawned.
  for (const auto& spec : specs) {
    EXPECT_FALSE(start_process(spec).has_value());
    EXPECT_FALSE(run_capture(spec).has_value());
  }
  // The marker would exist if any of the cut texts had been run.
  EXPECT_FALSE(fs::exists(marker));
}

// A child ended and seen to end, or released and ended later, must not stay a zombie.
TEST(Process, AnEndedChildIsReapedOnceSeenToEnd) {
  auto p = start_process(spec_of("true", {}));
  ASSERT_TRUE(p.has_value()) << p.error();
  const auto pid = static_cast<pid_t>(p->id());
  std::optional<int> code;
  // Polls at most 3000 times 10 ms, about 30 seconds, and stops as soon as try_wait returns a
  // code.
  for (int i = 0; i < 3000 && !code; ++i) {
    code = p->try_wait().value();
    if (!code) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(code, 0);
  // Seeing the exit through try_wait must also have reaped the child, so no /proc entry is left
  // for it.
  EXPECT_TRUE(reaped(pid));
}

TEST(Process, ZeroTimeWaitAndDropDoesNotKillAndTheChildIsReapedWhenItEnds) {
  // sleep 30 outlives these checks, so the child is still running when its handle is dropped.
  auto p = start_process(spec_of("sleep", {"30"}));
  ASSERT_TRUE(p.has_value()) << p.error();
  auto pid = static_cast<pid_t>(p->id());
  // While the child runs, try_wait returns nullopt at once instead of blocking.
  EXPECT_EQ(p->try_wait().value(), std::nullopt);
  {
    // The handle is moved into a scoped local, so the owning handle's destructor runs at the
    // closing brace; *p is left moved-from.
    Process moved = std::move(*p);
    EXPECT_TRUE(moved.valid());
  }
  // Dropped handle: the child still runs.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGTERM);
  // Someone must still reap the released child after SIGTERM; polling /proc for about 30 seconds
  // shows whether that happens.
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = reaped(pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the released child stays a zombie";

  // A handle replaced by another one is released the same way.
  auto first = start_process(spec_of("sleep", {"30"}));
  auto second = start_process(spec_of("true", {}));
  ASSERT_TRUE(first && second);
  const auto first_pid = static_cast<pid_t>(first->id());
  *first = std::move(*second);
  EXPECT_EQ(first->wait().value(), 0);
  ::kill(first_pid, SIGTERM);
  gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = reaped(first_pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the replaced child stays a zombie";
}

TEST(Process, SignalDeathGivesShellStyleCode) {
  auto p = start_process(spec_of("sleep", {"30"}));
  ASSERT_TRUE(p.has_value());
  ::kill(static_cast<pid_t>(p->id()), SIGKILL);
  // wait maps a death by signal N to 128 + N, as shells do, instead of returning an error.
  EXPECT_EQ(p->wait().value(), 128 + SIGKILL);
}
