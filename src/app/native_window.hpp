// The system's own handle of the launcher's window, for system dialogs that
// must stay in front of it.
#pragma once

struct GLFWwindow;

namespace kelvoran::ui {

// The HWND on Windows; nothing elsewhere (the dialog helpers there take no owner).
void* native_window_handle(GLFWwindow* window);

}  // namespace kelvoran::ui
