/*
 * Builds paths from outside names so they stay under their root, and converts paths to UTF-8
 * exactly or not at all.
 */
#include "game/paths.hpp"

#include "util/utf8_lossy.hpp"

#include <system_error>

namespace kelvoran {

std::filesystem::path join_relative_path(const std::filesystem::path& root, std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  while (!relative.empty() && relative.front() == '\\') relative.remove_prefix(1);
  std::filesystem::path out = root;
  std::size_t start = 0;
  // Example: "/a\..\b//c" yields root/a/b/c. The `<=` lets the part after the final separator be
  // handled; a trailing separator yields an empty part that is skipped.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    // Only plain names: no empty, ".", ".." or drive/device prefixes ("C:", "\\?\").
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) continue;
    out /= path_from_utf8(part);
  }
  return out;
}

// Callers get none instead of a lossy name, so no other file is opened by mistake.
std::optional<std::string> exact_utf8_path(const std::filesystem::path& path) {
  try {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
  } catch (const std::system_error&) {  // what u8string() throws for such a Windows name
    return std::nullopt;
  }
}

}  // namespace kelvoran
