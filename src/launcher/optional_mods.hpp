// The optional client mods of a pack as the mods view lists them: the scan of
// the mods folder and of the server's optional files, their descriptions from
// the built-in catalogue or the catalogue lookup, and switching a mod on and
// off by renaming its file or queueing its download. UI thread, blocking file
// calls; nothing here reports an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

struct PackState;

// The folder of a pack's mods, inside the pack folder.
inline constexpr std::string_view MODS_FOLDER = "mods";

// A file of the mods folder whose name contains this is an optional mod.
inline constexpr std::string_view OPTIONAL_MOD_MARK = "-optional-mod";

// The names of a key's file switched on ("{}.jar") and off ("{}.jar.disabled").
std::string enabled_file_name(std::string_view key);
std::string disabled_file_name(std::string_view key);

// Whether a mods-folder file name is a mod switched on (".jar") or off (".jar.disabled").
bool is_mod_file_name(std::string_view file_name);

// The key of a mods-folder file name when it names an optional mod (contains
// the mark and ends with ".jar" or ".jar.disabled", bytes compared).
std::optional<std::string> optional_mod_file_key(std::string_view file_name);

// The next entry's name of a folder listing as text, or none at the end.
// Entries that fail to read or whose name is not valid Unicode are skipped.
std::optional<std::string> next_file_name(std::filesystem::directory_iterator& listing);

// One optional mod of a pack's mods folder or of the server's list.
struct OptionalMod {
  std::optional<std::uint64_t> size;  // bytes; none when the local file cannot be read
  std::string file_name;              // current file name in the mods folder
  std::string key;                    // optional-mod key
  std::string name;                   // display name
  std::string description;
  std::string category;
  bool enabled = false;
  bool installed = false;  // the file is present in the mods folder

  bool operator==(const OptionalMod&) const = default;
};

// (name, description, category) of one mod.
struct ModDescription {
  std::string name;
  std::string description;
  std::string category;
};

// Rebuilds `optional_mods` from `mods_dir` and `optional_files`, abandons the
// jar icons and asks for a catalogue lookup.
void scan_optional_mods(PackState& state);

// The texts a mod is shown with, from the built-in catalogue or the pack's
// catalogue results.
ModDescription describe_optional_mod(const PackState& state, const std::string& key, bool installed);

// Makes repeated display names distinct and sorts by (category, name), stably.
void dedupe_and_sort_optional_mods(std::vector<OptionalMod>& mods);

// Switches the entry at `index` to `wanted`: renames an installed mod's file,
// or queues one download of a mod that is not installed. Does nothing when the
// index is outside the list, the state is already there, the new name is
// taken, the download is already queued or the server has no such file.
void toggle_optional_mod(PackState& state, std::size_t index, bool wanted);

}  // namespace kelvoran
