// Platform facilities of this file's own: known folders, temporary folder,
// executable path, per-user data protection. Built natively and for Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/protect.hpp"

namespace kelvoran::platform {
namespace {

// Fixture for every test here. On POSIX each test gets its own HOME under the temp folder with
// both XDG variables unset, so the known folders and the key file resolve inside it. On Windows
// the fixture adds nothing.
class Platform : public ::testing::Test {
 protected:
#ifndef _WIN32
  // The POSIX key file lives under the local data folder: keep it in a scratch home.
  void SetUp() override {
    std::random_device rd;
    // The random number in the name keeps repeated or parallel runs from sharing a home; the
    // folder exists before HOME is pointed at it.
    home_ = std::filesystem::temp_directory_path() / ("kl-platform-" + std::to_string(rd()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path home_;
#endif
};

TEST_F(Platform, KnownFoldersResolveToAbsolutePaths) {
  for (auto f : {KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::Profile}) {
    auto p = known_folder(f);
    // The enumerator's integer value in the message tells which of the three folders failed to
    // resolve.
    ASSERT_TRUE(p) << static_cast<int>(f);
    EXPECT_TRUE(p->is_absolute()) << p->string();
  }
  // Local and roaming data must not resolve to one and the same folder.
  EXPECT_NE(*known_folder(KnownFolder::LocalAppData), *known_folder(KnownFolder::RoamingAppData));
}

TEST_F(Platform, TempFolderAndExecutableExist) {
  EXPECT_TRUE(std::filesystem::is_directory(temp_dir()));
  auto exe = executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(std::filesystem::is_regular_file(*exe)) << exe->string();
}

TEST_F(Platform, ProtectedTokenTurnsBack) {
  // The token mixes ASCII, Cyrillic bytes and a control byte with 300 filler characters, so the
  // round trip must keep non-text bytes and a length above 300.
  const std::string token = "eyJhbGciOi.токен.\x01\x00\xff" + std::string(300, 'x');
  auto sealed = protect_data(token);
  ASSERT_TRUE(sealed) << sealed.error();
  // The plain prefix must not appear in the sealed bytes, so sealing is no pass-through copy.
  EXPECT_EQ(sealed->find("eyJhbGciOi"), std::string::npos);
  auto opened = unprotect_data(*sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, token);
  auto empty = protect_data("");
  ASSERT_TRUE(empty);
  // Empty input must seal and open back to empty; value_or("?") turns a failure into a mismatch
  // instead of a bad access.
  EXPECT_EQ(unprotect_data(*empty).value_or("?"), "");
}

TEST_F(Platform, DamagedProtectedDataIsRefused) {
  auto sealed = protect_data("secret-token");
  ASSERT_TRUE(sealed);
#ifndef _WIN32
  // wine's DPAPI does not authenticate every byte; Windows and AES-GCM do.
  std::string damaged = *sealed;
  // XOR with 0x5a changes the middle byte whatever its value, so the sealed data differs in
  // exactly one byte.
  damaged[damaged.size() / 2] ^= 0x5a;
  EXPECT_FALSE(unprotect_data(damaged));
#endif
  // Text never produced by protect_data, and empty input, must both be refused rather than opened.
  EXPECT_FALSE(unprotect_data("plain text, never protected"));
  EXPECT_FALSE(unprotect_data(""));
}

// write_file_flushed and replace_durably return a value that is false on success, hence
// ASSERT_FALSE for the good paths and EXPECT_TRUE for the failures.
TEST_F(Platform, DurableWriteAndReplace) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("kl-durable-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Cyrillic file names check that non-ASCII paths work.
  const auto target = dir / "файл.json";
  const auto temp = dir / "файл.json.tmp";
  ASSERT_FALSE(write_file_flushed(target, "old"));
  ASSERT_FALSE(write_file_flushed(temp, "новое содержимое"));
  ASSERT_FALSE(write_file_flushed(temp, "new"));  // truncates
  EXPECT_EQ(read(temp), "new");
  ASSERT_FALSE(replace_durably(temp, target));
  EXPECT_EQ(read(target), "new");
  // The replace moves the temporary onto the target, so no copy of it stays behind.
  EXPECT_FALSE(std::filesystem::exists(temp));
  // A missing source or folder is the system's error; nothing changes.
  EXPECT_TRUE(replace_durably(dir / "missing", target));
  EXPECT_EQ(read(target), "new");
  // No parent folders are created: a write below folders that do not exist fails.
  EXPECT_TRUE(write_file_flushed(dir / "no" / "such" / "file", "x"));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace kelvoran::platform
