#include "app/window_commands.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

namespace kelvoran::ui {

bool GlfwWindowCommands::is_maximized() const {
  return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
}

void GlfwWindowCommands::minimize() { glfwIconifyWindow(window_); }

void GlfwWindowCommands::set_maximized(bool maximized) {
  move_.reset();
  if (maximized)
    glfwMaximizeWindow(window_);
  else
    glfwRestoreWindow(window_);
}

void GlfwWindowCommands::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

bool GlfwWindowCommands::pointer_on_screen(double& x, double& y) const {
  int wx = 0, wy = 0;
  glfwGetWindowPos(window_, &wx, &wy);
  double cx = 0, cy = 0;
  glfwGetCursorPos(window_, &cx, &cy);
  if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
  x = wx + cx;
  y = wy + cy;
  return true;
}

void GlfwWindowCommands::begin_move() {
  if (move_ || is_maximized()) return;
  Move m{};
  glfwGetWindowPos(window_, &m.window_x, &m.window_y);
  if (!pointer_on_screen(m.anchor_x, m.anchor_y)) return;
  move_ = m;
}

bool GlfwWindowCommands::track() {
  if (!move_) return false;
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
    move_.reset();
    return false;
  }
  double x = 0, y = 0;
  if (!pointer_on_screen(x, y)) return true;
  const int nx = move_->window_x + static_cast<int>(std::lround(x - move_->anchor_x));
  const int ny = move_->window_y + static_cast<int>(std::lround(y - move_->anchor_y));
  int cx = 0, cy = 0;
  glfwGetWindowPos(window_, &cx, &cy);
  if (nx != cx || ny != cy) glfwSetWindowPos(window_, nx, ny);
  return true;
}

}  // namespace kelvoran::ui
