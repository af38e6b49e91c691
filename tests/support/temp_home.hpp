// Points the user's known folders at a fresh temporary folder for one test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace kelvoran::test {

class TempHome {
 public:
  TempHome() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("kl-home-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "home" / "local");
    set("XDG_CONFIG_HOME", root_ / "home" / "roaming");
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path local() const { return root_ / "home" / "local"; }
  std::filesystem::path roaming() const { return root_ / "home" / "roaming"; }
  static void set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }
  static void unset(const char* name) { ::unsetenv(name); }

 private:
  std::filesystem::path root_;
};

}  // namespace kelvoran::test
