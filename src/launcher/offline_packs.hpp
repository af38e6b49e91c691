// The pack list kept on disk under the game-data root ("offline-mode"): the
// cached list read at start and each pack's information file.
#pragma once

#include "core/api.hpp"

#include <cstdint>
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

// What the pack card shows of a pack's information file: the game version
// (untrimmed, only when not blank) and the number of mod files it lists.
struct PackInfoFacts {
  std::optional<std::string> version;  // "minecraftVersion"
  std::uint64_t mod_files = 0;         // entries of "files" that are mods
};

// The card's facts from <root>/offline-mode/<pack>/profileInfo.json; a pack name
// that is not one plain folder name, a missing, oversized, unreadable or
// malformed file all give empty facts. Never writes.
PackInfoFacts read_pack_info_facts(const std::filesystem::path& root, std::string_view pack_name);

// Whether a manifest entry of the information file is a mod file.
bool is_manifest_mod_file(std::string_view directory, std::string_view name);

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
