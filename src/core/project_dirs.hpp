// Where the launcher keeps its own files and the game files.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvoran {

struct LauncherSettings;

// The folder of the packs' game folders under the game-data root.
inline constexpr std::string_view GAME_DATA_FOLDER = "game data";

// The launcher data folder (local application data, "Kelvoran", "Launcher", "data"),
// or none when the local or the roaming application-data folder cannot be resolved.
// Creates nothing.
std::optional<std::filesystem::path> project_dirs();

// The user's chosen game-data folder when set and not blank, else roaming
// application data + "Kelvoran" (profile, roaming and local folders all needed),
// else the relative "Kelvoran". Creates nothing.
std::filesystem::path game_data_root(const LauncherSettings& settings);

// The game-data root without the user's chosen folder.
std::filesystem::path default_game_data_root();

// A pack's game folder: root, "game data", pack id; none for a pack id that is
// not one plain folder name.
std::optional<std::filesystem::path> game_data_path(const LauncherSettings& settings, std::string_view pack_id);

// True for a non-empty name that is not "." or "..", with no slash, backslash,
// colon or NUL: a name that stays inside the folder it is joined to.
bool is_plain_folder_name(std::string_view name);

// True when the UTF-8 text holds nothing but Unicode white space.
bool is_blank_text(std::string_view text);

}  // namespace kelvoran
