// Pointer cursors of the window, set from ImGui's wanted cursor each frame.
// GLFW 3.3 has no diagonal resize cursors: those two are drawn here.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

struct GLFWwindow;
struct GLFWcursor;

namespace kelvoran::ui {

// The 16 x 16 RGBA image of a diagonal double arrow: from top-left to
// bottom-right (`nwse`) or from top-right to bottom-left.
std::vector<std::uint8_t> diagonal_cursor_image(bool nwse);
inline constexpr int DIAGONAL_CURSOR_SIZE = 16;

class Cursors {
 public:
  // Needs an initialised GLFW. Makes ImGui leave the cursor shape to us.
  explicit Cursors(GLFWwindow* window);
  ~Cursors();
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  // Shows the cursor ImGui asks for in this frame (a change only when it differs).
  void apply(ImGuiMouseCursor wanted);
  GLFWcursor* cursor_for(ImGuiMouseCursor c) const;

 private:
  GLFWwindow* window_;
  std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
  ImGuiMouseCursor shown_ = -2;
};

}  // namespace kelvoran::ui
