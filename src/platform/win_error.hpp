// Windows side only: the system's own text for an error code, as UTF-8.
#pragma once

#include <windows.h>

#include <string>

namespace kelvoran::platform {

// FormatMessage text without the trailing line break; "error N" when the system has none.
std::string system_error_text(DWORD code);

}  // namespace kelvoran::platform
