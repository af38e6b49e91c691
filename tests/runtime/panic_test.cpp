#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kl-panic-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs the probe with TMPDIR pointing at `tmp`; returns its wait status.
int run_probe(const std::string& mode, const fs::path& tmp) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(KL_PANIC_PROBE, KL_PANIC_PROBE, mode.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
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
  int status = run_probe(GetParam(), tmp.path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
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
  int status = run_probe("worker", tmp.path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_directory(tmp.path / "kelvoran-launcher-panic.log"));
}

TEST(PanicLog, ProbeWithoutPanicExitsCleanly) {
  TempDir tmp;
  int status = run_probe("none", tmp.path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(tmp.path / "kelvoran-launcher-panic.log"));
}
