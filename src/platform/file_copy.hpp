// Copying one file the way the system does: contents, attributes and times.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kelvoran::platform {

// Copies `from` to `to`, overwriting an existing file. The copy keeps the
// source's attributes (permission bits on POSIX) and modification time; a
// symbolic link is copied as the file it points to. The error is the system's text.
std::expected<void, std::string> copy_file_with_attributes(const std::filesystem::path& from,
                                                           const std::filesystem::path& to);

}  // namespace kelvoran::platform
