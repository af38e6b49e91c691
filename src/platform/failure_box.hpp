// A failure that ends the program before its window has shown anything. The
// Windows program has no console, so what it writes to standard error reaches
// nobody: there the text is also shown in a system message box, which waits for
// the player. Elsewhere standard error is all there is.
#pragma once

#include <string_view>

namespace kelvoran::platform {

// Tests set this variable to a file: the text is appended to it (one line per
// box, line breaks as "\n") instead of a box waiting for a click.
inline constexpr const char* FAILURE_BOX_RECORD_ENV = "KELVORAN_FAILURE_BOX_RECORD";

// Shows the text (UTF-8) and returns when the player has closed the box.
void show_failure_box(std::string_view text);

}  // namespace kelvoran::platform
