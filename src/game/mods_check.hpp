// The check of a pack's mods folders before the game starts.
#pragma once

#include "core/api.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {


inline constexpr std::string_view REMOVED_MODS_FOLDER = "removed-mods";
inline constexpr int MOD_WALK_MAX_DEPTH = 12;

struct ModsCheckResult {
  std::vector<std::string> removed;  // foreign files moved aside, byte order
  std::vector<std::string> changed;  // known files with another hash, moved aside, byte order
  std::optional<std::string> move_failure;
};

// Makes every mods folder named by the server's file list (and its "coremods"
// sibling) hold only the server's mods, unchanged: foreign mod files and links
// and changed known files are moved into "removed-mods" under the root.
ModsCheckResult check_mods_folders(const std::filesystem::path& game_data_root,
                                   const std::vector<ProfileFileDto>& files);

// The user-facing outcome: nothing when the game may start, else the text for
// `last_error`. Writes the diagnostic line to standard output.
std::optional<std::string> mods_check_verdict(const ModsCheckResult& result);

}  // namespace kelvoran
