// Catalogue descriptions of a pack's optional mods: hashes the mod files,
// consults the disk cache `mod_meta.json`, asks the catalogue only about what
// the cache neither knows nor recently failed to find, records the answers,
// and loads each project's icon from `mod_icons` or from the network. Never
// fails: whatever goes wrong only makes the result smaller.
#pragma once

#include "core/mod_meta.hpp"
#include "core/rgba_image.hpp"
#include "core/runtime.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view MOD_META_FILE = "mod_meta.json";
inline constexpr std::string_view MOD_ICONS_FOLDER = "mod_icons";

// A miss younger than this many seconds is not looked up again.
inline constexpr std::uint64_t MOD_META_RETRY_SECS = 86400;

// Largest icon read from the catalogue or from the icon folder.
inline constexpr std::uint64_t MOD_ICON_MAX_BYTES = 4ull << 20;

// The content of `mod_meta.json`: recognised hashes with their description,
// and unrecognised ones with the Unix time of that lookup.
struct ModMetaDiskCache {
  std::map<std::string, ModMeta> hits;
  std::map<std::string, std::uint64_t> misses;
  bool operator==(const ModMetaDiskCache&) const = default;
};

// Reads the cache text: an object with "hits" and "misses" or an array of the
// two; hit records as objects or arrays of five values.
std::expected<ModMetaDiskCache, std::string> parse_mod_meta_cache(std::string_view text);
// Compact JSON, "hits" first, record keys in field order.
std::string serialize_mod_meta_cache(const ModMetaDiskCache& cache);

// A project id usable as an icon file name: ASCII letters, digits, "-", "_".
bool is_icon_file_name(std::string_view project_id);

// Decodes image bytes (format from the content) and scales them to fit
// MOD_ICON_SIZE; none when they are no decodable image.
std::optional<RgbaImage> icon_thumbnail(std::span<const std::uint8_t> bytes);

// Where and when a resolution runs; the launcher takes its data folder and
// the clock, tests give their own.
struct ModMetaRun {
  std::optional<std::filesystem::path> data_dir;
  std::uint64_t now = 0;  // Unix seconds
};

// Resolves the requests into descriptions by optional-mod key; keys whose hash
// neither the cache nor the catalogue knows are missing. Requests go out one
// at a time, the lookup first, then icons in request order.
Task<std::map<std::string, ResolvedModMeta>> resolve_mod_meta_in(std::vector<ModMetaRequest> requests, ModMetaRun run);

// The same in the launcher's data folder at the current time.
Task<std::map<std::string, ResolvedModMeta>> resolve_mod_meta(std::vector<ModMetaRequest> requests);

}  // namespace kelvoran
