// Where this system keeps Java installations and how it finds programs on the path.
#pragma once

#include "platform/process.hpp"

#include <filesystem>
#include <vector>

namespace kelvoran::platform {

// The Java vendors' install folders, in search order.
std::vector<std::filesystem::path> java_vendor_dirs();

// The command that prints the path of "javaw.exe" found on the search path.
ProcessSpec where_javaw_command();

}  // namespace kelvoran::platform
