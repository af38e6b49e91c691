// The shell opener: which addresses are opened at all, and on POSIX that the
// address or folder reaches the opener as one untouched argument, that the
// call waits for the opener and reports its failure. A stand-in xdg-open on
// PATH records its arguments.
#include <gtest/gtest.h>

#include "platform/shell_open.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kelvoran::platform {
namespace {

// Only http and https addresses with a non-empty host are accepted; the scheme's case does not
// matter and a bracketed IPv6 host with a port passes. No host, a scheme without "//", a leading
// dash, a space, a newline or DEL each make the address refused.
TEST(ShellOpen, OnlyWebAddressesWithAHostAreOpenable) {
  struct Case {
    const char* address;
    bool openable;
  } cases[] = {
      {"https://kelvoran.example", true},
      {"http://kelvoran.example/support/tickets", true},
      {"HTTPS://Kelvoran.example/news?x=1#top", true},
      {"https://[::1]:8080/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://kelvoran.example", false},
      {"https://", false},
      {"https:///path", false},
      {"https:kelvoran.example", false},
      {"-https://kelvoran.example", false},
      {"https://kelvoran.example/a b", false},
      {"https://kelvoran.example/\nrm", false},
      {"https://kelvoran.example/\x7f", false},
      {"", false},
      {"/home/user", false},
      {"mailto:a@b.c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_address(c.address), c.openable) << c.address;
  // The length-taking string_view keeps the embedded NUL, so the check must look at all 11 bytes
  // rather than stop at the NUL.
  EXPECT_FALSE(is_openable_address(std::string_view("https://a\0b", 11)));
}

// The fake uses the same rule. Accepted addresses go to addresses even when fail_with makes the
// call fail, and refused ones go to refused: three calls give two accepted and one refused.
TEST(ShellOpen, RecordingFakeAppliesTheSameRule) {
  test::RecordingShellOpener fake;
  EXPECT_TRUE(fake.open_address("https://kelvoran.example"));
  EXPECT_FALSE(fake.open_address("file:///etc"));
  // From here on every accepted call returns this text as its error.
  fake.fail_with = "нет браузера";
  EXPECT_EQ(fake.open_address("http://x.example").error(), "нет браузера");
  EXPECT_EQ(fake.addresses, (std::vector<std::string>{"https://kelvoran.example", "http://x.example"}));
  EXPECT_EQ(fake.refused, (std::vector<std::string>{"file:///etc"}));
}

class SystemOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    record_ = dir_ / "record";
    const char* old = std::getenv("PATH");
    // An unset PATH is kept as empty, so TearDown always has a value to restore.
    old_path_ = old ? old : "";
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    ::setenv("KL_OPENER_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("KL_OPENER_RECORD");
  }
  // The stand-in opener: sleeps a little (the call must wait for it), writes
  // its arguments one per line, and exits with `code`.
  void install_opener(int code) {
    const auto script = bin_ / "xdg-open";
    // The script appends with >>, so several calls in one test add their lines in call order.
    test::write_file(script, "#!/bin/sh\nsleep 0.2\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$KL_OPENER_RECORD\"; done\n"
                             "exit " + std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
  }
  std::vector<std::string> recorded() const {
    std::ifstream in(record_);
    std::vector<std::string> lines;
    // One entry per line; a record file that was never written gives an empty list.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir dir_;
  std::filesystem::path bin_, record_;
  std::string old_path_;
};

TEST_F(SystemOpener, AddressIsOneArgumentAndTheCallWaitsForTheOpener) {
  install_opener(0);
  SystemShellOpener opener;
  const std::string address = "https://kelvoran.example/a;touch${IFS}x/$(id)?q='1'&r=\"2\"";
  ASSERT_TRUE(opener.open_address(address));
  // Written before the opener exited: present as soon as the call returns.
  EXPECT_EQ(recorded(), std::vector<std::string>{address});
  EXPECT_FALSE(std::filesystem::exists(bin_ / "x"));
}

TEST_F(SystemOpener, RefusedAddressStartsNothing) {
  install_opener(0);
  SystemShellOpener opener;
  auto r = opener.open_address("file:///etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("file:///etc/passwd"), std::string::npos);
  // A refused address never starts the opener, so nothing is recorded, and the error text names
  // the address.
  EXPECT_TRUE(recorded().empty());
}

TEST_F(SystemOpener, FolderGoesAsAnAbsolutePathEvenWhenItLooksLikeAnOption) {
  install_opener(0);
  SystemShellOpener opener;
  // Spaces, Cyrillic and shell syntax in the folder name must reach the opener unchanged.
  const auto folder = dir_ / "моды с пробелом;$(id)";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(opener.open_folder(folder));
  // The relative "--help" is made absolute before it is passed, so the opener gets a path
  // beginning with '/' and ending in "/--help", never an option.
  ASSERT_TRUE(opener.open_folder("--help"));
  auto lines = recorded();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], folder.string());
  EXPECT_EQ(lines[1].front(), '/');
  EXPECT_TRUE(lines[1].ends_with("/--help"));
}

TEST_F(SystemOpener, OpenerFailureAndMissingOpenerAreReported) {
  install_opener(3);
  SystemShellOpener opener;
  auto failed = opener.open_address("https://kelvoran.example");
  ASSERT_FALSE(failed);
  // The opener's exit code 3 must appear in the error text.
  EXPECT_NE(failed.error().find("3"), std::string::npos) << failed.error();

  // With the script removed and PATH holding only the bin folder, no xdg-open can be found, so the
  // call must report failure.
  std::filesystem::remove(bin_ / "xdg-open");
  ::setenv("PATH", bin_.c_str(), 1);
  EXPECT_FALSE(opener.open_folder(dir_.path()));
}

}  // namespace
}  // namespace kelvoran::platform
