// Diagnostic lines never end the launcher: a closed or full standard output or
// error makes the write fail, and the failure is ignored.
#include "game/launch.hpp"
#include "game/mods_check.hpp"
#include "util/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kelvoran {
namespace {

// Points standard output and error at another target (a full device, or
// nothing at all) and puts them back afterwards.
class BrokenStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    ASSERT_GE(saved_out_, 0);
    ASSERT_GE(saved_err_, 0);
  }
  void TearDown() override {
    std::clearerr(stdout);
    std::clearerr(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    std::clearerr(stdout);
    std::clearerr(stderr);
  }
  void point_at(const char* device) {
    const int fd = ::open(device, O_WRONLY);
    ASSERT_GE(fd, 0) << device;
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  void close_both() {
    ::close(1);
    ::close(2);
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

TEST_F(BrokenStreams, FullDeviceIsIgnored) {
  point_at("/dev/full");
  print_everything();
}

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
