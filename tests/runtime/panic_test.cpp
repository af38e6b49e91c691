#include "core/runtime.hpp"
#include "platform/failure_box.hpp"
#include "platform/process.hpp"
#include "support/portable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    static int counter = 0;
    path = fs::temp_directory_path() /
           ("kl-panic-" + std::to_string(kelvoran::test::process_id()) + "-" + std::to_string(counter++));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs the probe with the temporary folder at `tmp`; returns its exit code
// (on POSIX a death by signal N gives 128 + N).
// The failure box's text is recorded in "box.txt" there instead of shown.
int run_probe(const std::string& mode, const fs::path& tmp) {
  kelvoran::platform::ProcessSpec spec;
  spec.program = KL_PANIC_PROBE;
  spec.args = {mode};
  const std::string folder = kelvoran::test::utf8_path(tmp);
  spec.env_set = {{"TMPDIR", folder}, {"TMP", folder}, {"TEMP", folder},
                  {kelvoran::platform::FAILURE_BOX_RECORD_ENV, kelvoran::test::utf8_path(tmp / "box.txt")}};
  auto child = kelvoran::platform::start_process(spec);
  if (!child) return -1;
  auto code = child->wait();
  return code ? *code : -1;
}

// Ended through its own exit, not killed by a signal or a crash.
bool exited(int code) {
#ifdef _WIN32
  return code >= 0 && code < 256;
#else
  return code >= 0 && code < 128;
#endif
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

class PanicOnAnyThread : public testing::TestWithParam<const char*> {};

TEST_P(PanicOnAnyThread, EndsProcessAndWritesLocationNotMessage) {
  TempDir tmp;
  int code = run_probe(GetParam(), tmp.path);
  ASSERT_TRUE(exited(code)) << code;
  EXPECT_NE(code, 0);
  std::string log = read_file(tmp.path / "kelvoran-launcher-panic.log");
  EXPECT_NE(log.find("file: \""), std::string::npos) << log;
  EXPECT_NE(log.find("line: "), std::string::npos) << log;
  EXPECT_NE(log.find("col: "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret-message"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, PanicOnAnyThread,
                         testing::Values("main", "worker", "task-exception", "thread-exception", "blocking",
                                         "parallel"));

// An exception's throw site is not known: the log must say so instead of naming
// the handler that caught it.
TEST(PanicLog, ExceptionsAndTerminateSayTheLocationIsUnknown) {
  for (const char* mode : {"task-exception", "thread-exception", "parallel"}) {
    SCOPED_TRACE(mode);
    TempDir tmp;
    run_probe(mode, tmp.path);
    std::string log = read_file(tmp.path / "kelvoran-launcher-panic.log");
    EXPECT_NE(log.find("location: Location { file: \"<unknown"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime."), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-message"), std::string::npos) << log;
  }
  TempDir tmp;
  run_probe("blocking", tmp.path);
  std::string log = read_file(tmp.path / "kelvoran-launcher-panic.log");
  EXPECT_NE(log.find("panic_probe.cpp\", line: "), std::string::npos) << log;
}

TEST(PanicLog, NextPanicOverwritesIt) {
  TempDir shared, fresh;
  run_probe("main", shared.path);
  std::string first = read_file(shared.path / "kelvoran-launcher-panic.log");
  ASSERT_NE(first.find("panic_probe.cpp"), std::string::npos) << first;

  run_probe("worker", shared.path);
  run_probe("worker", fresh.path);
  std::string second = read_file(shared.path / "kelvoran-launcher-panic.log");
  EXPECT_NE(second, first);
  EXPECT_EQ(second, read_file(fresh.path / "kelvoran-launcher-panic.log"));
}

TEST(PanicLog, UnwritableLogStillEndsTheProcess) {
  TempDir tmp;
  fs::create_directory(tmp.path / "kelvoran-launcher-panic.log");  // a folder where the file must go
  int code = run_probe("worker", tmp.path);
  ASSERT_TRUE(exited(code)) << code;
  EXPECT_NE(code, 0);
  EXPECT_TRUE(fs::is_directory(tmp.path / "kelvoran-launcher-panic.log"));
}

TEST(PanicLog, ProbeWithoutPanicExitsCleanly) {
  TempDir tmp;
  EXPECT_EQ(run_probe("none", tmp.path), 0);
  EXPECT_FALSE(fs::exists(tmp.path / "kelvoran-launcher-panic.log"));
}

// A panic before the launcher's first frame is also told to the player in a
// message box naming the log (Windows, which has no console); a panic later,
// or in a program that is not the launcher, only writes the log.
TEST(PanicLog, PanicAtTheStartIsToldInAMessageBoxNamingTheLog) {
  const struct {
    const char* mode;
    bool box;
  } cases[] = {{"start", true}, {"started", false}, {"main", false}, {"worker", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir tmp;
    int code = run_probe(c.mode, tmp.path);
    ASSERT_TRUE(exited(code)) << code;
    EXPECT_NE(code, 0);
    EXPECT_TRUE(fs::exists(tmp.path / "kelvoran-launcher-panic.log"));
#ifdef _WIN32
    const bool shown = c.box;
#else
    const bool shown = false;
#endif
    if (!shown) {
      EXPECT_FALSE(fs::exists(tmp.path / "box.txt"));
      continue;
    }
    EXPECT_EQ(read_file(tmp.path / "box.txt"),
              "Kelvoran Launcher аварийно завершил работу при запуске.\\nПодробности записаны в файл: " +
                  kelvoran::test::utf8_path(tmp.path / "kelvoran-launcher-panic.log") + "\n");
  }
}
