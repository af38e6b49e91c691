/*
 * Resolves the launcher's folders from the platform's known folders and the settings: a launcher
 * data path under local application data, a game-data root that prefers the user's chosen folder,
 * and per-pack folders beneath it, with two text checks applied to the chosen folder and to pack
 * ids. Nothing is created on disk.
 */
#include "core/project_dirs.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "core/settings.hpp"
#include "platform/folders.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran {

namespace {

constexpr const char* ORGANISATION_FOLDER = "Kelvoran";
constexpr const char* APPLICATION_FOLDER = "Launcher";
constexpr const char* DATA_FOLDER = "data";

}  // namespace

// Malformed UTF-8 decodes to a negative code point and counts as not blank; empty text is blank,
// so an empty chosen folder falls back to the default.
bool is_blank_text(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name)
    if (ch == '/' || ch == '\\' || ch == ':' || ch == '\0') return false;
  return true;
}

std::optional<std::filesystem::path> project_dirs() {
  auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  // The roaming folder is only required here; the path itself is built under the local folder.
  if (!local || !roaming) return std::nullopt;
  return *local / ORGANISATION_FOLDER / APPLICATION_FOLDER / DATA_FOLDER;
}

std::filesystem::path default_game_data_root() {
  auto profile = platform::known_folder(platform::KnownFolder::Profile);
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (profile && roaming && local) return *roaming / ORGANISATION_FOLDER;
  // The relative fallback resolves against the process's current directory.
  return std::filesystem::path(ORGANISATION_FOLDER);
}

std::filesystem::path game_data_root(const LauncherSettings& settings) {
  if (settings.custom_game_dir && !is_blank_text(*settings.custom_game_dir))
    return path_from_utf8(*settings.custom_game_dir);
  return default_game_data_root();
}

std::optional<std::filesystem::path> game_data_path(const LauncherSettings& settings, std::string_view pack_id) {
  // Checked first, so an id such as .. or a/b gives none instead of a path.
  if (!is_plain_folder_name(pack_id)) return std::nullopt;
  return game_data_root(settings) / GAME_DATA_FOLDER / path_from_utf8(pack_id);
}

}  // namespace kelvoran
