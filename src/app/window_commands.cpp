/*
 * Carries out the title bar's commands on a GLFW window and moves or resizes the borderless window
 * by hand. begin_move and begin_resize record the window's rectangle and the pointer's screen
 * position. Then track(), called once per frame after events, places the window from the pointer's
 * offset until the left button is released. Only one drag runs at a time: begin_move does nothing
 * while a move is recorded, begin_resize does nothing while either drag is recorded, and
 * set_maximized drops both.
 */
#include "app/window_commands.hpp"

#include "app/window_resize.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>

#include <cmath>

namespace kelvoran::ui {

bool GlfwWindowCommands::is_maximized() const {
  return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
}

void GlfwWindowCommands::minimize() { glfwIconifyWindow(window_); }

void GlfwWindowCommands::set_maximized(bool maximized) {
  // Dropping both drags first keeps track() from pushing the window back to its rectangle from
  // before it was maximized.
  move_.reset();
  resize_.reset();
  if (maximized)
    glfwMaximizeWindow(window_);
  else
    glfwRestoreWindow(window_);
}

void GlfwWindowCommands::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

// The screen position is the window's position plus the cursor's position inside it, e.g. a window
// at (100,50) and a cursor at (20,5) give (120,55). A non-finite cursor gives false and leaves x
// and y untouched.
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
  // A maximized window is never moved, and a move that is already recorded is kept.
  if (move_ || is_maximized()) return;
  Move m{};
  glfwGetWindowPos(window_, &m.window_x, &m.window_y);
  // If the pointer cannot be read, move_ stays empty and no move starts.
  if (!pointer_on_screen(m.anchor_x, m.anchor_y)) return;
  move_ = m;
}

void GlfwWindowCommands::begin_resize(ResizeDirection direction) {
  if (move_ || resize_ || is_maximized()) return;  // a running drag goes on in track()
  Resize r{direction, 0, 0, 0, 0, 0, 0};
  glfwGetWindowPos(window_, &r.x, &r.y);
  glfwGetWindowSize(window_, &r.width, &r.height);
  // The drag counts from where the button went down, not from where it passed
  // the drag threshold, so the edge stays under the pointer.
  const ImVec2 pressed = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  r.anchor_x = r.x + pressed.x;
  r.anchor_y = r.y + pressed.y;
  resize_ = r;
  // The first step is applied at once, so the frame that starts the drag already follows the
  // pointer's offset from the press.
  track_resize();
}

bool GlfwWindowCommands::track_resize() {
  // Releasing the button, or maximizing the window, ends the resize and reports that no drag runs.
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS || is_maximized()) {
    resize_.reset();
    return false;
  }
  double x = 0, y = 0;
  // A pointer that cannot be read keeps the drag going without changing the window.
  if (!pointer_on_screen(x, y)) return true;
  const WindowRect start{resize_->x, resize_->y, resize_->width, resize_->height};
  const WindowRect want =
      resized_rect(start, resize_->direction, static_cast<int>(std::lround(x - resize_->anchor_x)),
                   static_cast<int>(std::lround(y - resize_->anchor_y)), min_width_, min_height_);
  WindowRect now;
  glfwGetWindowPos(window_, &now.x, &now.y);
  glfwGetWindowSize(window_, &now.width, &now.height);
  // Only changed values are sent, so a pointer that stays still sends no requests to the window
  // system.
  if (want.x != now.x || want.y != now.y) glfwSetWindowPos(window_, want.x, want.y);
  if (want.width != now.width || want.height != now.height) glfwSetWindowSize(window_, want.width, want.height);
  return true;
}

bool GlfwWindowCommands::track() {
  if (resize_) return track_resize();
  if (!move_) return false;
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
    move_.reset();
    return false;
  }
  double x = 0, y = 0;
  if (!pointer_on_screen(x, y)) return true;
  // The new position is the start position plus the pointer's offset: a window that began at
  // (200,100) with the anchor at (250,110) and the pointer now at (300,130) goes to (250,120).
  const int nx = move_->window_x + static_cast<int>(std::lround(x - move_->anchor_x));
  const int ny = move_->window_y + static_cast<int>(std::lround(y - move_->anchor_y));
  int cx = 0, cy = 0;
  glfwGetWindowPos(window_, &cx, &cy);
  if (nx != cx || ny != cy) glfwSetWindowPos(window_, nx, ny);
  return true;
}

}  // namespace kelvoran::ui
