// Small things tests need from the operating system, spelled once for POSIX and Windows:
// environment edits, the process id, the PATH separator, a runnable copy of a program.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

// The separator of the folders in PATH.
#ifdef _WIN32
inline constexpr const char* PATH_LIST_SEPARATOR = ";";
#else
inline constexpr const char* PATH_LIST_SEPARATOR = ":";
#endif

}  // namespace kelvoran::test
