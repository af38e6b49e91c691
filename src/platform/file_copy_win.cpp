#include "platform/file_copy.hpp"

#include <windows.h>

namespace kelvoran::platform {
namespace {

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    LocalFree(buf);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace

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
  return std::unexpected(error_text(err));
}

}  // namespace kelvoran::platform
