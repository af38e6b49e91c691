// Points the user's known folders at a fresh temporary folder for one test.
// On POSIX through the variables the folders are read from; on Windows through
// the user's shell-folder values in the registry, which every process of the
// user shares: there a TempHome holds a system-wide lock for its lifetime, so
// tests of parallel processes take turns.
#pragma once

#include "support/portable.hpp"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
    local_value_.emplace(L"Local AppData", local());
    roaming_value_.emplace(L"AppData", roaming());
#endif
  }
  ~TempHome() {
#ifdef _WIN32
    local_value_.reset();
    roaming_value_.reset();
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
  detail::SystemLock lock_{L"Local\\kelvoran-test-known-folders"};
  std::optional<detail::ShellFolderValue> local_value_;
  std::optional<detail::ShellFolderValue> roaming_value_;
#endif
  std::filesystem::path root_;
};

}  // namespace kelvoran::test
