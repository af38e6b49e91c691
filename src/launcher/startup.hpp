// Program start: clean-up of what a self-update left behind.
#pragma once

#include <filesystem>

namespace kelvoran {

// The name a self-update moves the replaced executable to: the executable's
// extension replaced by "exe.old" (X.exe -> X.exe.old; without an extension,
// kelvoran-launcher -> kelvoran-launcher.exe.old).
std::filesystem::path update_leftover_path(const std::filesystem::path& executable);

// Deletes the running executable's leftover when there is one; every failure
// (unknown executable path, locked or undeletable file) is ignored.
void remove_update_leftover();

}  // namespace kelvoran
