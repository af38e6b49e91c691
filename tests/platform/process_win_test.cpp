// Windows side of the child-process layer: the test binary starts itself as the
// child (one test case that only acts when KL_PROCESS_CHILD is set).
#include "platform/file_copy.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/process_list.hpp"
#include "support/portable.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>

using namespace kelvoran::platform;
using kelvoran::test::narrow;

namespace {

ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec s;
  s.program = executable_path().value();
  s.args = {"--gtest_filter=ProcessChild.Echo"};
  s.args.insert(s.args.end(), args.begin(), args.end());
  s.env_set = {{"KL_PROCESS_CHILD", "1"}};
  return s;
}

}  // namespace

// The child: prints its own arguments (as the system splits them), two
// variables and its folder after a marker, then exits with code 7.
TEST(ProcessChild, Echo) {
  if (!std::getenv("KL_PROCESS_CHILD")) GTEST_SKIP();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string out = "@@";
  for (int i = 2; i < argc; ++i) out += narrow(argv[i]) + "|";
  LocalFree(argv);
  const char* drop = std::getenv("KL_DROP");
  out += std::string("drop=") + (drop ? "set" : "unset");
  wchar_t cwd[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
  out += " cwd=" + narrow(std::wstring(cwd, n));
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(7);
}

TEST(ProcessWin, ArgumentsEnvironmentFolderAndExitCode) {
  SetEnvironmentVariableW(L"KL_DROP", L"1");
  auto spec = child({"a b", "it's", "\"q\"", "back\\\\", "tail\\", "", "Привет"});
  spec.env_remove = {"kl_drop"};  // names are case-insensitive here
  spec.working_dir = temp_dir();
  auto run = run_capture(spec);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 7);
  auto at = run->out.find("@@");
  ASSERT_NE(at, std::string::npos) << run->out;
  std::wstring dir = temp_dir().wstring();
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  EXPECT_EQ(run->out.substr(at + 2),
            "a b|it's|\"q\"|back\\\\|tail\\||Привет|drop=unset cwd=" + narrow(dir));
}

TEST(ProcessWin, ZeroTimeWaitThenExitCode) {
  auto p = start_process(child({}));
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->wait().value(), 7);
  EXPECT_EQ(p->try_wait().value(), std::optional<int>(7));
  ProcessSpec missing;
  missing.program = "kl-no-such-program.exe";
  EXPECT_FALSE(start_process(missing).has_value());
  EXPECT_TRUE(find_program("cmd").has_value());
  EXPECT_FALSE(environment_variable("KL_SURELY_UNSET_VARIABLE").has_value());
}

TEST(ProcessWin, FileCopyOverwritesAndKeepsTime) {
  auto dir = temp_dir() / "kl-copy-test";
  std::error_code ec;
  SetFileAttributesW((dir / "b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "a.txt") << "hello"; }
  { std::ofstream(dir / "b.txt") << "old and longer"; }
  SetFileAttributesW((dir / "b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  auto old = std::filesystem::last_write_time(dir / "a.txt") - std::chrono::hours(100);
  std::filesystem::last_write_time(dir / "a.txt", old);
  ASSERT_TRUE(copy_file_with_attributes(dir / "a.txt", dir / "b.txt").has_value());
  std::ifstream in(dir / "b.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(std::filesystem::last_write_time(dir / "b.txt"), old);
  SetFileAttributesW((dir / "b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(dir, ec);
}

// A child that stays until it is ended, for the process listing.
TEST(ProcessChild, Linger) {
  if (!std::getenv("KL_PROCESS_LINGER")) GTEST_SKIP();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(0);
}

TEST(ProcessWin, ListingShowsNameCommandLineAndStartTime) {
  ProcessSpec s;
  s.program = executable_path().value();
  s.args = {"--gtest_filter=ProcessChild.Linger", "net.minecraft.client.main.Main", "a b", "Привет"};
  s.env_set = {{"KL_PROCESS_LINGER", "1"}};
  auto child = start_process(s);
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();

  auto all = list_processes();
  auto it = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == child->id(); });
  ASSERT_NE(it, all.end());
  const std::string own_name = executable_path().value().filename().string();
  EXPECT_EQ(it->name, own_name);
  ASSERT_EQ(it->args.size(), 5u);
  EXPECT_EQ(it->args[2], "net.minecraft.client.main.Main");
  EXPECT_EQ(it->args[3], "a b");
  EXPECT_EQ(it->args[4], "Привет");
  EXPECT_LE(std::abs(it->start_time - now), 5);

  auto self = std::find_if(all.begin(), all.end(),
                           [](const ProcessInfo& p) { return p.pid == GetCurrentProcessId(); });
  ASSERT_NE(self, all.end());
  EXPECT_FALSE(self->args.empty());

  // The filter sees every name and keeps only what it accepts.
  auto only = list_processes([&](std::string_view name) { return name == own_name; });
  EXPECT_FALSE(only.empty());
  for (const auto& p : only) EXPECT_EQ(p.name, own_name);

  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child->id());
  ASSERT_NE(h, nullptr);
  TerminateProcess(h, 1);
  WaitForSingleObject(h, 10000);
  CloseHandle(h);
  auto after = list_processes();
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const ProcessInfo& p) { return p.pid == child->id(); }));
}

// A child that leaves a marker file named by KL_PROCESS_TOUCH and exits.
TEST(ProcessChild, Touch) {
  const wchar_t* marker = _wgetenv(L"KL_PROCESS_TOUCH");
  if (!marker) GTEST_SKIP();
  std::ofstream(std::filesystem::path(marker)) << "ran";
  std::_Exit(0);
}

TEST(ProcessWin, TextsHoldingNulAreRefusedBeforeAnythingStarts) {
  using namespace std::string_literals;
  const auto marker = temp_dir() / ("kl-nul-" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  auto touching = [&] {
    ProcessSpec s;
    s.program = executable_path().value();
    s.args = {"--gtest_filter=ProcessChild.Touch"};
    s.env_set = {{"KL_PROCESS_TOUCH", marker.string()}};
    return s;
  };
  // Cut at the NUL, each of these would still start the child that leaves the marker.
  std::vector<ProcessSpec> specs(4, touching());
  specs[0].args.push_back("x\0y"s);
  specs[1].program = executable_path().value().wstring() + L'\0' + L"\\javaw.exe";
  specs[2].working_dir = temp_dir().wstring() + L'\0' + L"x";
  specs[3].env_set.push_back({"KL_X", "a\0b"s});
  for (const auto& spec : specs) {
    EXPECT_FALSE(start_process(spec).has_value());
    EXPECT_FALSE(run_capture(spec).has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The same child without the NUL does run.
  auto plain = start_process(touching());
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->wait().value(), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker, ec);
}

TEST(ProcessWin, DroppingTheHandleDoesNotEndTheChild) {
  ProcessSpec s;
  s.program = executable_path().value();
  s.args = {"--gtest_filter=ProcessChild.Linger"};
  s.env_set = {{"KL_PROCESS_LINGER", "1"}};
  auto child = start_process(s);
  ASSERT_TRUE(child.has_value()) << child.error();
  const DWORD pid = child->id();
  EXPECT_EQ(child->try_wait().value(), std::nullopt);
  {
    Process moved = std::move(*child);
    EXPECT_TRUE(moved.valid());
  }
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // still running
  TerminateProcess(h, 9);
  WaitForSingleObject(h, 10000);
  CloseHandle(h);
}

// Two starts overlapping: while one start's pipe is open (its write end
// inheritable, as run_capture makes it for its own child), another child is
// started. That child must not hold the pipe, or the first start's reader
// would see the end of its output only when the other child ends.
TEST(ProcessWin, AChildHoldsNoHandleOfAnOverlappingStart) {
  ProcessSpec s;
  s.program = executable_path().value();
  s.args = {"--gtest_filter=ProcessChild.Linger"};
  s.env_set = {{"KL_PROCESS_LINGER", "1"}};
  for (auto output : {ChildOutput::Discard, ChildOutput::Inherit}) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &sa, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    s.output = output;
    auto other = start_process(s);
    ASSERT_TRUE(other.has_value()) << other.error();
    // Once this process drops its write end, no writer may be left.
    CloseHandle(write_end);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
        << "the other child holds the pipe's write end";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // A captured run beside the other child still reads its output to the end.
    auto run = run_capture(child({"x"}));
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_code, 7);
    EXPECT_NE(run->out.find("@@x|"), std::string::npos) << run->out;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, other->id());
    ASSERT_NE(h, nullptr);
    TerminateProcess(h, 1);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
    CloseHandle(read_end);
  }
}
