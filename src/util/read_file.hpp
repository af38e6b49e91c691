// Whole-file reads with a size limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvoran {

// The file's bytes, or none when it is missing, not a regular file (a folder
// opened as a stream reads as empty on Linux), larger than `max_bytes` or
// unreadable.
std::optional<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace kelvoran
