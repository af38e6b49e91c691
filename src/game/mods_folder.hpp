// Helpers about mod files: which server files lie in a mods folder, listing a
// folder tree, moving a file aside without overwriting anything, and the key
// of an optional mod.
#pragma once

#include "core/api.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kelvoran {

// For a relative path with a component "mods" (ASCII case ignored) that is not
// the last: (head up to and including that component, tail after it), joined
// with "/". Splits at the first such component.
std::optional<std::pair<std::string, std::string>> split_mods_path(std::string_view relative);

struct CollectedFile {
  std::filesystem::path path;  // full path of the entry
  std::string rel_name;        // path below the listed folder, "/"-joined, UTF-8 (U+FFFD for non-Unicode parts)
  bool is_link = false;        // symbolic link or junction: listed, never entered
};

// Deepest folder nesting below the listed folder (depth 0) whose entries are listed.
inline constexpr std::size_t COLLECT_MAX_DEPTH = 12;

// Appends every file below `folder` to `out`; what cannot be read is not listed.
void collect_files_recursive(const std::filesystem::path& folder, std::string_view prefix, std::size_t depth,
                             std::vector<CollectedFile>& out);

// Moves `file` into `target_folder` under its relative name flattened ("/" to
// "_"), prefixed "1-", "2-", ... while that name is taken. Never replaces
// anything. Returns the new path or the first file-system error.
std::expected<std::filesystem::path, std::error_code> move_into_folder(const std::filesystem::path& target_folder,
                                                                       const std::filesystem::path& file,
                                                                       std::string_view rel_name);

// The key of an optional mod: the last component of `directory` without its
// trailing ".disabled" and ".jar" endings.
std::string optional_mod_key(const ProfileFileDto& file);

}  // namespace kelvoran
