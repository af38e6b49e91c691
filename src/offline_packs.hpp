// The pack list kept on disk under the game-data root ("offline-mode"): the
// cached list read at start and each pack's information file.
#pragma once

#include "core/api.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view OFFLINE_FOLDER = "offline-mode";
inline constexpr std::string_view OFFLINE_PROFILES_FILE = "profiles.json";
inline constexpr std::string_view PACK_INFO_FILE = "profileInfo.json";

// The two texts a pack's information file may give, as written (untrimmed).
struct PackInfoImages {
  std::optional<std::string> background;  // "background"
  std::optional<std::string> icon_base64;  // "iconBase64"
};

// Reads <root>/offline-mode/<pack>/profileInfo.json: its "data" object when the
// top level is an object holding "data", else the top level. None when the pack
// name is not one plain folder name or the file is missing, not UTF-8 or not JSON.
std::optional<PackInfoImages> read_pack_info(const std::filesystem::path& root, std::string_view pack_name);

// A background or icon text is usable when its trimmed text is not empty (and,
// for a background, does not end with "/").
bool usable_background(std::string_view text);
bool usable_icon(std::string_view text);

// The cached pack list under the default data root, each pack's missing icon
// and background filled from its information file. None when there is no
// usable list (missing, unreadable, not UTF-8, unparsable, null or empty).
std::optional<std::vector<ProfileItemDto>> load_cached_pack_list();
std::optional<std::vector<ProfileItemDto>> load_cached_pack_list_from(const std::filesystem::path& root);

}  // namespace kelvoran
