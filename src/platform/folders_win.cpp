/*
 * Resolves folders on Windows: the temporary folder, the path of the running executable, and three
 * known per-user folders. Each one comes from a single system call. A failure gives "." for the
 * temporary folder and nothing for the others.
 */
#include "platform/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace kelvoran::platform {

// A return of 0 means failure. A return larger than the buffer means the path did not fit. Both
// cases fall back to the current folder.
std::filesystem::path temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L".");
  return std::filesystem::path(std::wstring(buf, n));
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // A truncated path fills the whole buffer and returns its size, so n equal to buf.size()
    // doubles the buffer (260, 520, 1040 ...) and tries again. Only n below the size is a complete
    // path.
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::LocalAppData: id = &FOLDERID_LocalAppData; break;
    case KnownFolder::RoamingAppData: id = &FOLDERID_RoamingAppData; break;
    case KnownFolder::Profile: id = &FOLDERID_Profile; break;
  }
  // An enumerator missing from the switch leaves id null and gives nothing.
  if (id == nullptr) return std::nullopt;
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && raw != nullptr) result = std::filesystem::path(std::wstring(raw));
  // The buffer is released whether or not the call succeeded.
  CoTaskMemFree(raw);
  return result;
}

}  // namespace kelvoran::platform
