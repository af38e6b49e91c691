/*
 * Maps each ImGui cursor shape to a GLFW cursor that is created in the constructor and destroyed
 * with the object. apply() runs every frame but calls GLFW only when the wanted shape changes. The
 * two diagonal resize arrows are rasterised here.
 */
#include "app/cursors.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

// Distance from p to the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  // t is the projection of p onto a-b, clamped to [0, 1] so the nearest point stays on the
  // segment.
  float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
  float ex = ax + t * dx - px, ey = ay + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

// Inside the double arrow from (2, 2) to (13, 13): the shaft and two heads.
bool in_arrow(float x, float y) {
  if (segment_distance(x, y, 3.f, 3.f, 12.f, 12.f) <= 1.1f) return true;
  bool head1 = x >= 2.f && y >= 2.f && x + y <= 9.f;
  bool head2 = x <= 13.f && y <= 13.f && x + y >= 17.f;
  return head1 || head2;
}

}  // namespace

std::vector<std::uint8_t> diagonal_cursor_image(bool nwse) {
  const int n = DIAGONAL_CURSOR_SIZE;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4, 0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // For the other direction x is mirrored to n - 1 - x, so one arrow test serves both images.
      float fx = nwse ? float(x) : float(n - 1 - x), fy = float(y);
      bool inside = in_arrow(fx, fy);
      bool edge = false;
      // A pixel outside the arrow with a neighbour inside becomes the opaque black outline. For
      // example, (1, 1) misses the arrow, but its neighbour (2, 2) lies in the first head. All
      // other pixels stay transparent from the zero fill.
      for (int oy = -1; oy <= 1 && !inside && !edge; ++oy)
        for (int ox = -1; ox <= 1 && !edge; ++ox) edge = in_arrow(fx + float(ox), fy + float(oy));
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
      if (inside) {
        p[0] = p[1] = p[2] = 255, p[3] = 255;
      } else if (edge) {
        p[0] = p[1] = p[2] = 0, p[3] = 255;
      }
    }
  }
  return px;
}

Cursors::Cursors(GLFWwindow* window) : window_(window) {
  // This flag keeps the platform backend from changing the shape, so only apply() sets it.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
  cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
  for (bool nwse : {true, false}) {
    std::vector<std::uint8_t> px = diagonal_cursor_image(nwse);
    GLFWimage img{DIAGONAL_CURSOR_SIZE, DIAGONAL_CURSOR_SIZE, px.data()};
    // The hot spot is at (8, 8), the middle of the arrow.
    const int hot = DIAGONAL_CURSOR_SIZE / 2;
    cursors_[nwse ? ImGuiMouseCursor_ResizeNWSE : ImGuiMouseCursor_ResizeNESW] = glfwCreateCursor(&img, hot, hot);
  }
}

Cursors::~Cursors() {
  // The window's cursor is reset first, so the window never points at a destroyed cursor.
  if (window_) glfwSetCursor(window_, nullptr);
  for (GLFWcursor* c : cursors_)
    if (c) glfwDestroyCursor(c);
}

GLFWcursor* Cursors::cursor_for(ImGuiMouseCursor c) const {
  // ImGuiMouseCursor_None, out-of-range values and shapes that got no cursor all fall back to the
  // arrow.
  if (c < 0 || c >= ImGuiMouseCursor_COUNT) return cursors_[ImGuiMouseCursor_Arrow];
  return cursors_[c] ? cursors_[c] : cursors_[ImGuiMouseCursor_Arrow];
}

void Cursors::apply(ImGuiMouseCursor wanted) {
  // shown_ starts at -2, which is no cursor value, so the first call always takes effect.
  if (wanted == shown_ || !window_) return;
  shown_ = wanted;
  if (wanted == ImGuiMouseCursor_None) {
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return;
  }
  glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  glfwSetCursor(window_, cursor_for(wanted));
}

}  // namespace kelvoran::ui
