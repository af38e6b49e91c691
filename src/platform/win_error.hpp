// Windows side only: the system's own text for an error code, as UTF-8, and
// UTF-8 text for the system's wide-character calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelvoran::platform {

// FormatMessage text without the trailing line break; "error N" when the system has none.
std::string system_error_text(DWORD code);

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring widen_utf8(std::string_view utf8);

}  // namespace kelvoran::platform
