// Whether a panic is a failed start of the launcher (see runtime.hpp's panic).
#pragma once

namespace kelvoran {

// While on, a panic is a failed start of the launcher: besides the log, the
// player is told in a system message box (Windows), naming the log. The
// launcher turns it on as it starts and off once its window shows a frame.
void set_panic_tells_player(bool on);

}  // namespace kelvoran
