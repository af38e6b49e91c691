/*
 * Opens addresses and folders on Windows through ShellExecuteW's open verb, converting the target
 * to UTF-16 and keeping a UTF-8 copy for error texts.
 */
#include "platform/shell_open.hpp"

#include "platform/win_error.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <system_error>

namespace kelvoran::platform {
namespace {

// Fills the two placeholders of OPEN_FAILED_TEXT in order by plain replacement: first the shown
// target, then the reason.
std::string format_failure(std::string_view shown, std::string_view why) {
  std::string text(OPEN_FAILED_TEXT);
  auto put = [&text](std::string_view value) {
    auto at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, value);
  };
  put(shown);
  put(why);
  return text;
}

// ShellExecuteW returns once the handler has taken the request (or refused it).
std::expected<void, std::string> shell_open(const std::wstring& target, std::string_view shown) {
  // COM is set up for the call because shell handlers may need it; it is undone only when the init
  // succeeded, which includes S_FALSE for an already initialized thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE r = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Read before CoUninitialize can overwrite the last error.
  DWORD err = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  // Values above 32 mean success; with no last error recorded, the reason falls back to the
  // file-not-found text.
  if (reinterpret_cast<INT_PTR>(r) > 32) return {};
  std::string why = std::system_category().message(static_cast<int>(err ? err : ERROR_FILE_NOT_FOUND));
  return std::unexpected(format_failure(shown, why));
}

}  // namespace

std::expected<void, std::string> SystemShellOpener::open_address(std::string_view address) {
  if (!is_openable_address(address)) {
    std::string text(ADDRESS_NOT_OPENABLE_TEXT);
    text.replace(text.find("{}"), 2, address);
    return std::unexpected(text);
  }
  return shell_open(widen_utf8(address), address);
}

std::expected<void, std::string> SystemShellOpener::open_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(folder, ec);
  if (ec) full = folder;
  const auto u8 = full.u8string();
  return shell_open(full.wstring(), std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

ShellOpener& system_shell_opener() {
  static SystemShellOpener opener;
  return opener;
}

}  // namespace kelvoran::platform
