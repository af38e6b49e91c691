// The built-in ZIP reader: each input is written as an archive file and unpacked into a fresh
// folder. Beyond memory errors, anything left outside that folder is a finding.
#include "game/archive.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvoran;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("kl-fuzz-zip-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = scratch() / "in.zip";
  const fs::path target = scratch() / "out" / "target";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::create_directories(target);
  (void)extract_zip_archive(archive, target);
  // Only the target itself may sit beside it.
  for (const auto& entry : fs::directory_iterator(scratch() / "out"))
    if (entry.path() != target) __builtin_trap();
  for (const auto& entry : fs::directory_iterator(scratch()))
    if (entry.path() != archive && entry.path() != scratch() / "out") __builtin_trap();
  fs::remove_all(scratch() / "out");
  return 0;
}
