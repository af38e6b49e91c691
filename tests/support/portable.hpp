// Small things tests need from the operating system, spelled once for POSIX and Windows:
// environment edits, the process id, the PATH separator, a runnable copy of a program.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelvoran::test {

#ifdef _WIN32
inline std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}
inline std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}
#endif

// A variable of this process as UTF-8, or none when it is unset.
inline std::optional<std::string> get_env(const char* name) {
#ifdef _WIN32
  if (const wchar_t* v = _wgetenv(wide(name).c_str())) return narrow(v);
#else
  if (const char* v = std::getenv(name)) return std::string(v);
#endif
  return std::nullopt;
}

// Sets a variable of this process (inherited by children); the value is UTF-8.
inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  // The C library keeps its own copy of the environment: _wputenv updates both.
  _wputenv((wide(name) + L"=" + wide(value)).c_str());
  // An empty value would remove the variable through _wputenv.
  if (value.empty()) SetEnvironmentVariableW(wide(name).c_str(), L"");
#else
  ::setenv(name, value.c_str(), 1);
#endif
}
inline void set_env(const char* name, const std::filesystem::path& value) {
  const auto text = value.u8string();
  set_env(name, std::string(text.begin(), text.end()));
}
inline void set_env(const char* name, const char* value) { set_env(name, std::string(value)); }

inline void unset_env(const char* name) {
#ifdef _WIN32
  _wputenv((wide(name) + L"=").c_str());
#else
  ::unsetenv(name);
#endif
}

// Sets (or removes, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    old_ = get_env(name);
    if (value)
      set_env(name, *value);
    else
      unset_env(name);
  }
  ~ScopedEnv() {
    if (old_)
      set_env(name_.c_str(), *old_);
    else
      unset_env(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::uint32_t process_id() {
#ifdef _WIN32
  return static_cast<std::uint32_t>(::_getpid());
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

// A path as UTF-8 text (what libzip and the launcher's own texts take on every system).
inline std::string utf8_path(const std::filesystem::path& p) {
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

// A path from UTF-8 text (a narrow string is read in the ANSI code page on Windows).
inline std::filesystem::path u8path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A file name that is not Unicode: on Windows (UTF-16 names) one with an unpaired
// surrogate, elsewhere one with a byte that is no UTF-8. wine's file system takes
// no such name: a test checks that the file it wrote exists.
inline std::filesystem::path non_unicode_name(const std::string& stem, const std::string& extension) {
#ifdef _WIN32
  return std::filesystem::path(wide(stem) + wchar_t(0xD800) + wide(extension));
#else
  return std::filesystem::path(stem + "\xFF" + extension);
#endif
}

// The path as text with the system's own separators (what the launcher reports).
inline std::string native_text(std::filesystem::path p) { return p.make_preferred().string(); }

// Sets a file's or folder's modification time to the millisecond, also before
// 1970 (MinGW's std::filesystem sets whole seconds from 1970 on, and no folders).
inline void set_modified(const std::filesystem::path& p, std::filesystem::file_time_type when) {
#ifdef _WIN32
  using namespace std::chrono;
  using ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;  // FILETIME's unit, from 1601
  const std::int64_t since_1601 =
      duration_cast<ticks>(file_clock::to_sys(when).time_since_epoch()).count() + 116'444'736'000'000'000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(since_1601 & 0xffffffff);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(since_1601) >> 32);
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool set = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &ft);
  const DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!set)
    throw std::filesystem::filesystem_error("cannot set file time", p,
                                            std::error_code(static_cast<int>(error), std::system_category()));
#else
  std::filesystem::last_write_time(p, when);
#endif
}

// True inside wine, which lacks some of Windows' programs (tar.exe) or has only
// stubs of them (PowerShell, where.exe).
inline bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The separator of the folders in PATH.
#ifdef _WIN32
inline constexpr const char* PATH_LIST_SEPARATOR = ";";
#else
inline constexpr const char* PATH_LIST_SEPARATOR = ":";
#endif

}  // namespace kelvoran::test
