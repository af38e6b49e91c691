// The system's own unpackers, used when the built-in ZIP reader fails:
// first the tar program, then the shell's archive command.
#pragma once

#include "platform/process.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvoran::platform {

struct UnpackTool {
  std::string label;                  // program name for messages
  ProcessSpec extract;                // unpacks the archive into the target; exit code 0 means success
  std::optional<ProcessSpec> list;    // prints one entry name per line, when the tool can
};

// "tar.exe -xf <archive> -C <target>" on Windows; bsdtar stands in elsewhere.
UnpackTool tar_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target);

// PowerShell's Expand-Archive on Windows; unzip stands in elsewhere.
UnpackTool shell_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace kelvoran::platform
