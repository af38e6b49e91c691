#include "app/window_resize.hpp"

namespace kelvoran::ui {

// X11 and Wayland have no sizing loop that GLFW 3.3 can start.
bool begin_system_resize(GLFWwindow*, ResizeDirection) { return false; }

}  // namespace kelvoran::ui
