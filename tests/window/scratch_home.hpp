// Keeps the launcher's files out of the real home for one window test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvoran::test {

struct ScratchHome {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("kl-window-home-" + std::to_string(getpid()));
  ScratchHome() {
    std::filesystem::create_directories(root);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace kelvoran::test
