// One-time take-over of what the older launcher and the game left on disk.
#pragma once

#include "core/settings.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view LEGACY_DATA_FILE = "data.db";
inline constexpr std::string_view SURV10_PACK = "Surv10";
inline constexpr std::string_view AUTHLIB_LOG_FILE = "authlib-injector.log";

// The first account record in the older launcher's file: the bytes from the
// first `{"Name":` up to the next "}", read as that launcher's account record.
// None when there is no such record, it does not parse, or the name or the
// token is missing or blank. Reads the file in pieces: its size does not matter.
std::optional<SavedUser> read_legacy_account(const std::filesystem::path& data_file);

// Takes over the older launcher's remembered account (and saves the settings)
// unless an account is remembered, the player signed out, or the user's folders
// are not all known.
void migrate_legacy_session(LauncherSettings& settings);

// Sets the last launch of "Surv10" from the game's log file when the pack has
// no statistics yet. Does not save.
void migrate_surv10_last_launch(LauncherSettings& settings);

}  // namespace kelvoran
