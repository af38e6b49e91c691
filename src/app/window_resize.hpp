// Resizing the borderless window from its resize zones (GlfwWindowCommands).
// Where the system has a sizing loop of its own (Windows) it takes over;
// elsewhere GLFW 3.3 offers none, so the window follows the pointer in screen
// coordinates until the button is released.
#pragma once

#include "app/window_commands.hpp"

struct GLFWwindow;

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

// Hands the resize to the system's own sizing loop; false where there is none.
bool begin_system_resize(GLFWwindow* window, ResizeDirection direction);

}  // namespace kelvoran::ui
