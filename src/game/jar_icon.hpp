// Icons of mod jars: the picture a mod names in its loader metadata (Forge and
// NeoForge "mods.toml", Fabric "fabric.mod.json") or keeps under a
// conventional name, read with hard caps on every entry and decode, scaled to
// fit a 64 x 64 square. Silent: a jar without a usable picture gives nothing.
#pragma once

#include "core/oneshot.hpp"
#include "core/rgba_image.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct zip;

namespace kelvoran {

namespace json {
class Cursor;
}

inline constexpr std::size_t JAR_METADATA_MAX_BYTES = 131072;
inline constexpr std::size_t JAR_IMAGE_MAX_BYTES = 4194304;
inline constexpr std::uint32_t MOD_ICON_SIZE = 64;
// Largest width, and largest height, of an icon picture that is decoded (16 MiB
// of RGBA at most); a larger one is refused from its header.
inline constexpr std::uint32_t ICON_IMAGE_MAX_SIDE = 2048;

// The `icon` value of "fabric.mod.json": one path, or paths by pixel size
// (keys as written, in document order).
struct FabricIcon {
  std::variant<std::string, std::vector<std::pair<std::string, std::string>>> value;

  // The JSON reader's hook: string or object of strings, anything else fails.
  static std::expected<FabricIcon, std::string> deserialize(json::Cursor cursor);
};

// The entry's bytes when it exists under exactly this name, is a regular file
// (no folder, no link), declares at most `cap` bytes and reads back whole with
// its CRC intact; at most cap + 1 bytes are ever taken.
std::optional<std::string> read_zip_entry_capped(zip* archive, std::string_view name, std::size_t cap);

// The entry names worth trying for an icon, in order of preference.
std::vector<std::string> jar_icon_candidates(zip* archive);

// Paths of a Fabric size map in the order they are tried: sizes of at least
// MOD_ICON_SIZE smallest first, then the smaller ones largest first; keys that
// are not unsigned 32-bit decimals are dropped.
std::vector<std::string> fabric_size_order(const std::vector<std::pair<std::string, std::string>>& sizes);

// Candidate names read from the metadata documents alone (exposed for tests).
std::vector<std::string> forge_toml_candidates(std::string_view text);
std::optional<std::vector<std::string>> fabric_json_candidates(std::string_view text);

// w x h brought to fit MOD_ICON_SIZE square, aspect kept, halves rounded away
// from zero, never below 1.
std::pair<std::uint32_t, std::uint32_t> icon_fit_size(std::uint32_t w, std::uint32_t h);
// Area-averaging resize (bilinear when enlarging) of an RGBA image. Reads the
// picture as it is: the only float buffers are the resized ones.
RgbaImage resize_rgba(const RgbaImage& image, std::uint32_t w, std::uint32_t h);

// Icon bytes (format from the content, at most `max_input_bytes`) decoded and
// scaled to fit MOD_ICON_SIZE; none when they do not decode or the header
// declares a side over ICON_IMAGE_MAX_SIDE (refused before any pixel buffer).
std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> bytes, std::size_t max_input_bytes);

// The first candidate of the jar that decodes, scaled to fit 64 x 64. Blocking.
std::optional<RgbaImage> read_jar_icon(const std::filesystem::path& jar);

// (mod key, icon) pairs, only for the mods whose icon was found.
using JarIcons = std::vector<std::pair<std::string, RgbaImage>>;
// (mod key, path where the list last saw its file).
using JarIconRequests = std::vector<std::pair<std::string, std::filesystem::path>>;

// Reads the icons one jar after the other and sends them in one answer; stops
// without sending when the receiver goes away. `repaint` (safe from any
// thread) runs after a delivered answer. Runs on the blocking pool.
void load_mod_icons_task(JarIconRequests items, OneShotSender<JarIcons> sender, std::function<void()> repaint);

}  // namespace kelvoran
