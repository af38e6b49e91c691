/*
 * Returns the Win32 HWND behind a GLFW window through glfwGetWin32Window from GLFW's native
 * header.
 */
#include "app/native_window.hpp"

#include <windows.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

namespace kelvoran::ui {

void* native_window_handle(GLFWwindow* window) { return glfwGetWin32Window(window); }

}  // namespace kelvoran::ui
