/*
 * Gives no native handle on this platform; every call returns null whatever window is passed.
 */
#include "app/native_window.hpp"

namespace kelvoran::ui {

void* native_window_handle(GLFWwindow*) { return nullptr; }

}  // namespace kelvoran::ui
