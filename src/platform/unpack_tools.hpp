// The system's own unpackers, used when the built-in ZIP reader fails:
// first the tar program, then the shell's archive command.
#pragma once

#include "platform/process.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelvoran::platform {

struct UnpackTool {
  std::string label;                  // program name for messages
  std::filesystem::path target;       // the folder it unpacks into
  ProcessSpec extract;                // unpacks the archive into the target; exit code 0 means success
  std::optional<ProcessSpec> list;    // prints one entry name per line, when the tool can
};

// "tar.exe -xf <archive> -C <target>" on Windows; bsdtar stands in elsewhere.
UnpackTool tar_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target);

// PowerShell's Expand-Archive on Windows; unzip stands in elsewhere.
UnpackTool shell_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target);

// Adds the execute bits of an archive entry's Unix mode to an unpacked file,
// so that a runtime's programs can be started. Windows has no such bits: nothing.
std::error_code apply_execute_bits(const std::filesystem::path& file, std::uint32_t unix_mode);

}  // namespace kelvoran::platform
