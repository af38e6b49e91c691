// Resizing the borderless window from its resize zones (GlfwWindowCommands):
// the window follows the pointer in screen coordinates until the button is
// released, on every system. GLFW 3.3 offers no sizing loop outside Windows, and
// the Windows one would hold the frame loop until the button is released, so the
// content would freeze or stretch while the player drags.
#pragma once

#include "app/window_commands.hpp"

namespace kelvoran::ui {

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

// The window after the pointer moved by (dx, dy) since the drag began: the
// dragged edges follow it, the opposite edges stay where they are, and the
// size never goes below the minimum.
WindowRect resized_rect(const WindowRect& start, ResizeDirection direction, int dx, int dy, int min_width,
                        int min_height);

}  // namespace kelvoran::ui
