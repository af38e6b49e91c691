#include "app/window_resize.hpp"

#include <windows.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

namespace kelvoran::ui {

// The same as pressing the mouse on a system border: Windows runs its own
// sizing loop until the button is released.
bool begin_system_resize(GLFWwindow* window, ResizeDirection direction) {
  HWND hwnd = glfwGetWin32Window(window);
  if (!hwnd) return false;
  WPARAM hit = HTBOTTOMRIGHT;
  switch (direction) {
    case ResizeDirection::North: hit = HTTOP; break;
    case ResizeDirection::South: hit = HTBOTTOM; break;
    case ResizeDirection::East: hit = HTRIGHT; break;
    case ResizeDirection::West: hit = HTLEFT; break;
    case ResizeDirection::NorthEast: hit = HTTOPRIGHT; break;
    case ResizeDirection::SouthEast: hit = HTBOTTOMRIGHT; break;
    case ResizeDirection::NorthWest: hit = HTTOPLEFT; break;
    case ResizeDirection::SouthWest: hit = HTBOTTOMLEFT; break;
  }
  POINT p{};
  GetCursorPos(&p);
  ReleaseCapture();
  // Returns when the user lets go; the sizing loop swallows that button-up, so
  // it is handed to GLFW afterwards or the drag would seem to go on.
  SendMessageW(hwnd, WM_NCLBUTTONDOWN, hit, MAKELPARAM(p.x, p.y));
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  return true;
}

}  // namespace kelvoran::ui
