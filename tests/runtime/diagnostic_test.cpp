// Diagnostic lines never end the launcher: a closed or full standard output or
// error makes the write fail, and the failure is ignored.
#include "game/launch.hpp"
#include "game/mods_check.hpp"
#include "util/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelvoran {
namespace {

#ifdef _WIN32
int dup_fd(int fd) { return ::_dup(fd); }
int dup2_fd(int from, int to) { return ::_dup2(from, to); }
int close_fd(int fd) { return ::_close(fd); }
#else
int dup_fd(int fd) { return ::dup(fd); }
int dup2_fd(int from, int to) { return ::dup2(from, to); }
int close_fd(int fd) { return ::close(fd); }
#endif

// Points standard output and error at another target (a full device, or
// nothing at all) and puts them back afterwards.
class BrokenStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup_fd(1);
    saved_err_ = dup_fd(2);
    ASSERT_GE(saved_out_, 0);
    ASSERT_GE(saved_err_, 0);
  }
  void TearDown() override {
    std::clearerr(stdout);
    std::clearerr(stderr);
    dup2_fd(saved_out_, 1);
    dup2_fd(saved_err_, 2);
    close_fd(saved_out_);
    close_fd(saved_err_);
    std::clearerr(stdout);
    std::clearerr(stderr);
  }
#ifndef _WIN32
  void point_at(const char* device) {
    const int fd = ::open(device, O_WRONLY);
    ASSERT_GE(fd, 0) << device;
    dup2_fd(fd, 1);
    dup2_fd(fd, 2);
    close_fd(fd);
  }
#endif
  void close_both() {
    close_fd(1);
    close_fd(2);
  }

  // Every place that prints a diagnostic line, with lines longer than a stream
  // buffer so that the write reaches the broken file at once.
  void print_everything() {
    const std::string long_name(20000, 'm');
    EXPECT_NO_THROW(print_diagnostic(stdout, "{} {}\n", long_name, 5));
    EXPECT_NO_THROW(write_diagnostic(stderr, long_name));
    ModsCheckResult removed;
    removed.removed = {long_name + ".jar", "b.jar"};
    EXPECT_NO_THROW(EXPECT_FALSE(mods_check_verdict(removed)));
    ModsCheckResult changed;
    changed.changed = {long_name + ".jar"};
    EXPECT_NO_THROW(EXPECT_TRUE(mods_check_verdict(changed)));
    ModsCheckResult failed;
    failed.move_failure = long_name;
    EXPECT_NO_THROW(EXPECT_TRUE(mods_check_verdict(failed)));
    EXPECT_NO_THROW(EXPECT_EQ(filter_custom_jvm_args("-Xmx2G -javaagent:" + long_name).size(), 1u));
  }

  int saved_out_ = -1;
  int saved_err_ = -1;
};

#ifndef _WIN32  // Windows has no device that is always full
TEST_F(BrokenStreams, FullDeviceIsIgnored) {
  point_at("/dev/full");
  print_everything();
}
#endif

TEST_F(BrokenStreams, ClosedStreamsAreIgnored) {
  close_both();
  print_everything();
}

TEST(Diagnostic, WritesTheFormattedLine) {
  ::testing::internal::CaptureStderr();
  print_diagnostic(stderr, "Ошибка {}: {}\n", 7, std::string("текст"));
  write_diagnostic(stderr, "plain {}\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Ошибка 7: текст\nplain {}\n");
}

}  // namespace
}  // namespace kelvoran
