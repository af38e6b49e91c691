// What the main window's title bar asks of the native window: minimise,
// maximise or restore, close, and moving the borderless window with the
// pointer. GLFW 3.3 has no system move, so the GLFW side follows the pointer
// in screen coordinates from the start of the drag until the button is released.
#pragma once

#include <optional>

struct GLFWwindow;

namespace kelvoran::ui {

class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  // A window that cannot tell counts as not maximized.
  virtual bool is_maximized() const = 0;
  virtual void minimize() = 0;
  // true maximizes, false restores.
  virtual void set_maximized(bool maximized) = 0;
  virtual void close() = 0;
  // Starts moving the window with the pointer; the move ends when the primary
  // button is released.
  virtual void begin_move() = 0;
};

class GlfwWindowCommands final : public WindowCommands {
 public:
  explicit GlfwWindowCommands(GLFWwindow* window) : window_(window) {}

  bool is_maximized() const override;
  void minimize() override;
  void set_maximized(bool maximized) override;
  void close() override;
  void begin_move() override;

  // Once per frame after the events are polled: places the window under the
  // pointer while a move runs. True while it runs.
  bool track();
  bool moving() const { return move_.has_value(); }

 private:
  struct Move {
    int window_x, window_y;
    double anchor_x, anchor_y;  // the pointer in screen coordinates when the move began
  };
  bool pointer_on_screen(double& x, double& y) const;

  GLFWwindow* window_;
  std::optional<Move> move_;
};

}  // namespace kelvoran::ui
