// Well-known places of the operating system.
#pragma once

#include <filesystem>
#include <optional>

namespace kelvoran::platform {

// The system temporary folder (never fails; falls back to the current folder).
std::filesystem::path temp_dir();

// Path of the running executable, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

}  // namespace kelvoran::platform
