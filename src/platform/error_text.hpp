// Text of an error code for messages the player reads.
#pragma once

#include <string>
#include <system_error>

namespace kelvoran::platform {

// The error's description as UTF-8. On Windows the system's own text comes from the
// wide-character API: std::error_code::message() gives it in the ANSI code page there.
std::string error_text(const std::error_code& ec);

}  // namespace kelvoran::platform
