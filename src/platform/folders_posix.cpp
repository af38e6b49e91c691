/*
 * Resolves the temporary folder, the running executable and the user's known folders on POSIX.
 * known_folder maps each KnownFolder to an XDG variable or to $HOME. It reads them through
 * env_path, which treats an unset or empty variable as absent.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace kelvoran::platform {

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  if (ec || p.empty()) return std::filesystem::path(".");
  return p;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // /proc/self/exe is a link to the running binary; where it cannot be read, nothing is returned.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

// An XDG variable counts only when it holds an absolute path; else $HOME/<fallback>.
std::optional<std::filesystem::path> xdg_or_home(const char* var, const char* below_home) {
  // A relative value such as XDG_DATA_HOME=data is ignored, and $HOME/.local/share is used
  // instead.
  if (auto p = env_path(var); p && p->is_absolute()) return p;
  auto home = env_path("HOME");
  if (!home) return std::nullopt;
  return *home / below_home;
}

}  // namespace

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::LocalAppData: return xdg_or_home("XDG_DATA_HOME", ".local/share");
    case KnownFolder::RoamingAppData: return xdg_or_home("XDG_CONFIG_HOME", ".config");
    case KnownFolder::Profile: return env_path("HOME");
  }
  // Reached only for a value outside the three enumerators.
  return std::nullopt;
}

}  // namespace kelvoran::platform
