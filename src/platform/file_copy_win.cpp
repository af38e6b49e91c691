#include "platform/file_copy.hpp"

#include "platform/win_error.hpp"

#include <windows.h>

namespace kelvoran::platform {

// CopyFileW copies the attributes and the modification time and follows links.
std::expected<void, std::string> copy_file_with_attributes(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) {
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return {};
  DWORD err = GetLastError();
  if (err == ERROR_ACCESS_DENIED) {
    // A read-only or hidden file in the way is still overwritten.
    DWORD attrs = GetFileAttributesW(to.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL) && CopyFileW(from.c_str(), to.c_str(), FALSE))
      return {};
  }
  return std::unexpected(system_error_text(err));
}

}  // namespace kelvoran::platform
