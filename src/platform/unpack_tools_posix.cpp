/*
 * Fallback unpackers outside Windows: bsdtar and unzip commands built from native path strings,
 * plus a stat-and-chmod step that adds an archive entry's execute bits to an unpacked file.
 */
#include "platform/unpack_tools.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace kelvoran::platform {

UnpackTool tar_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.target = target;
  t.label = "bsdtar";
  t.extract.program = "bsdtar";
  t.extract.args = {"-xf", archive.string(), "-C", target.string()};
  ProcessSpec list;
  list.program = "bsdtar";
  list.args = {"-tf", archive.string()};
  t.list = list;
  return t;
}

UnpackTool shell_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.target = target;
  t.label = "unzip";
  t.extract.program = "unzip";
  // -q keeps unzip quiet and -o overwrites files already in the target without asking; -Z1 below
  // prints bare entry names, one per line.
  t.extract.args = {"-q", "-o", archive.string(), "-d", target.string()};
  ProcessSpec list;
  list.program = "unzip";
  list.args = {"-Z1", archive.string()};
  t.list = list;
  return t;
}

std::error_code apply_execute_bits(const std::filesystem::path& file, std::uint32_t unix_mode) {
  mode_t exec = static_cast<mode_t>(unix_mode) & (S_IXUSR | S_IXGRP | S_IXOTH);
  if (exec == 0) return {};
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {errno, std::generic_category()};
  // The file's current bits stay; e.g. a 0644 file whose entry mode is 0755 gets exec 0111 and
  // ends as 0755.
  if (::chmod(file.c_str(), (st.st_mode & 07777) | exec) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace kelvoran::platform
