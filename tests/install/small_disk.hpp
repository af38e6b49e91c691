// A small separate disk for the tests: a size-limited tmpfs mounted on a
// folder. Mounting needs root; tests skip when it is refused (always on
// Windows, which has no such mount).
#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cstddef>
#include <filesystem>
#include <string>

namespace kelvoran::test {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directories(where_);
#ifndef _WIN32
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void)bytes;
#endif
  }
  ~SmallDisk() {
#ifndef _WIN32
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return where_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace kelvoran::test
