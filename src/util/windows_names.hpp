// Names that Windows does not keep as ordinary files in a folder.
#pragma once

#include <string_view>

namespace kelvoran {

// True when one path component (no separators) would not name a plain file in
// its folder on Windows: a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
// LPT0-LPT9 and COM/LPT with a superscript 1-3, any letter case, also with an
// extension such as "nul.txt"), a name ending in a dot or a space, which Windows stores under
// another name, or a name with ":" (a drive or a data stream). "." and ".." are
// not judged here.
bool is_windows_reserved_name(std::string_view component);

}  // namespace kelvoran
