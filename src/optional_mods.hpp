// The optional client mods of a pack as the mods view lists them. The list
// itself (folder scan, built-in catalogue, switching) comes with the mods view;
// the application core calls these operations at the points where the list
// must follow a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {

struct PackState;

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

}  // namespace kelvoran
