// Points the user's known folders at a fresh temporary folder for one test.
// On POSIX through the variables the folders are read from; on Windows through
// the user's shell-folder values in the registry. There the process first gets
// a private view of the user's registry holding just those values, so tests in
// parallel processes do not disturb each other; where the system still answers
// with the real folders, the user's own values are changed instead, under a
// system-wide lock held for the TempHome's lifetime, so such tests take turns.
#pragma once

#include "support/portable.hpp"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#endif

namespace kelvoran::test {

#ifdef _WIN32
namespace detail {

inline constexpr const wchar_t* SHELL_FOLDERS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// One shell-folder value, set for the scope and put back after.
class ShellFolderValue {
 public:
  ShellFolderValue(const wchar_t* name, const std::filesystem::path& value) : name_(name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      if (RegQueryValueExW(key, name, nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS) {
        old_.resize(size);
        had_ = true;
      }
    }
    const std::wstring text = value.wstring();
    RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~ShellFolderValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (had_)
      RegSetValueExW(key, name_, 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueW(key, name_);
    RegCloseKey(key);
  }
  ShellFolderValue(const ShellFolderValue&) = delete;
  ShellFolderValue& operator=(const ShellFolderValue&) = delete;

 private:
  const wchar_t* name_;
  DWORD type_ = REG_EXPAND_SZ;
  std::vector<BYTE> old_;
  bool had_ = false;
};

// This process's HKEY_CURRENT_USER moved to a private key that holds only the
// two shell-folder values; other processes keep the real one. (Not a volatile
// key: the system must be able to create keys of its own under it.)
class PrivateUserKey {
 public:
  PrivateUserKey(const std::filesystem::path& local, const std::filesystem::path& roaming) {
    static int serial = 0;
    name_ = L"Software\\Kelvoran Tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    HKEY folders = nullptr;
    const std::wstring folders_name = name_ + L"\\" + SHELL_FOLDERS_KEY;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, folders_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &folders, nullptr) != ERROR_SUCCESS)
      return;
    set_text(folders, L"Local AppData", local.wstring());
    set_text(folders, L"AppData", roaming.wstring());
    RegCloseKey(folders);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, KEY_ALL_ACCESS, &root_) != ERROR_SUCCESS) {
      root_ = nullptr;
      return;
    }
    active_ = RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
  }
  ~PrivateUserKey() {
    if (active_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root_ != nullptr) RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  PrivateUserKey(const PrivateUserKey&) = delete;
  PrivateUserKey& operator=(const PrivateUserKey&) = delete;

  bool active() const { return active_; }

 private:
  static void set_text(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring name_;
  HKEY root_ = nullptr;
  bool active_ = false;
};

// The folder the system gives for a known folder, empty when none.
inline std::filesystem::path known_folder_now(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr) result = raw;
  CoTaskMemFree(raw);
  return result;
}

class SystemLock {
 public:
  explicit SystemLock(const wchar_t* name) : handle_(CreateMutexW(nullptr, FALSE, name)) {
    // An abandoned lock (its holder crashed) is taken over as it is.
    if (handle_ != nullptr) WaitForSingleObject(handle_, INFINITE);
  }
  ~SystemLock() {
    if (handle_ == nullptr) return;
    ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
  SystemLock(const SystemLock&) = delete;
  SystemLock& operator=(const SystemLock&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace detail
#endif

class TempHome {
 public:
  TempHome() : root_(make_root()) {
    std::filesystem::create_directories(root_);
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", local());
    set("XDG_CONFIG_HOME", roaming());
#ifdef _WIN32
    // The system resolves a known folder only when it exists.
    std::filesystem::create_directories(local());
    std::filesystem::create_directories(roaming());
    private_key_.emplace(local(), roaming());
    if (!private_key_->active() || detail::known_folder_now(FOLDERID_LocalAppData) != local() ||
        detail::known_folder_now(FOLDERID_RoamingAppData) != roaming()) {
      private_key_.reset();
      lock_.emplace(L"Local\\kelvoran-test-known-folders");
      local_value_.emplace(L"Local AppData", local());
      roaming_value_.emplace(L"AppData", roaming());
    }
#endif
  }
  ~TempHome() {
#ifdef _WIN32
    private_key_.reset();
    local_value_.reset();
    roaming_value_.reset();
    lock_.reset();
#endif
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path local() const { return root_ / "home" / "local"; }
  std::filesystem::path roaming() const { return root_ / "home" / "roaming"; }
  static void set(const char* name, const std::filesystem::path& value) { set_env(name, value); }
  static void unset(const char* name) { unset_env(name); }

 private:
  static std::filesystem::path make_root() {
    std::random_device rd;
    return std::filesystem::temp_directory_path() / ("kl-home-" + std::to_string(rd()) + std::to_string(rd()));
  }

#ifdef _WIN32
  std::optional<detail::PrivateUserKey> private_key_;
  std::optional<detail::SystemLock> lock_;
  std::optional<detail::ShellFolderValue> local_value_;
  std::optional<detail::ShellFolderValue> roaming_value_;
#endif
  std::filesystem::path root_;
};

}  // namespace kelvoran::test
