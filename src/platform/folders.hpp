// Well-known places of the operating system.
#pragma once

#include <filesystem>
#include <optional>

namespace kelvoran::platform {

// The system temporary folder (never fails; falls back to the current folder).
std::filesystem::path temp_dir();

// Path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// The user's known folders. On POSIX: LocalAppData is $XDG_DATA_HOME or
// ~/.local/share, RoamingAppData is $XDG_CONFIG_HOME or ~/.config, Profile is $HOME.
enum class KnownFolder { LocalAppData, RoamingAppData, Profile };

// None when the system cannot resolve the folder.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace kelvoran::platform
