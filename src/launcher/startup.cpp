/*
 * Deletes the executable a self-update moved aside, finding it through update_paths.
 */
#include "launcher/startup.hpp"

#include "game/updater.hpp"
#include "platform/folders.hpp"

#include <system_error>

namespace kelvoran {

std::filesystem::path update_leftover_path(const std::filesystem::path& executable) {
  return update_paths(executable).old;
}

void remove_update_leftover() {
  auto exe = platform::executable_path();
  if (!exe) return;
  auto leftover = update_leftover_path(*exe);
  std::error_code ec;
  // Only a file or symlink is removed, never a folder; the error_code makes failures return
  // quietly instead of throwing.
  if (std::filesystem::is_regular_file(leftover, ec) || std::filesystem::is_symlink(leftover, ec))
    std::filesystem::remove(leftover, ec);
}

}  // namespace kelvoran
