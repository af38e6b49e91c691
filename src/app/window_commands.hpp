// What the main window's title bar asks of the native window: minimise,
// maximise or restore, close, and moving the borderless window with the
// pointer. GLFW 3.3 has no system move, so the GLFW side follows the pointer
// in screen coordinates from the start of the drag until the button is released.
#pragma once

#include <optional>

struct GLFWwindow;

namespace kelvoran::ui {

// The directions of an interactive resize, named as the resize zones' ids.
enum class ResizeDirection { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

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
  // Starts resizing the window in a direction with the pointer; it ends when
  // the primary button is released. Asked again in every frame of the drag.
  virtual void begin_resize(ResizeDirection direction) = 0;
};

class GlfwWindowCommands final : public WindowCommands {
 public:
  // The size limits bound resizes (no window manager need enforce them).
  explicit GlfwWindowCommands(GLFWwindow* window, int min_width = 1, int min_height = 1)
      : window_(window), min_width_(min_width), min_height_(min_height) {}

  bool is_maximized() const override;
  void minimize() override;
  void set_maximized(bool maximized) override;
  void close() override;
  void begin_move() override;
  void begin_resize(ResizeDirection direction) override;

  // Once per frame after the events are polled: places the window under the
  // pointer while a move runs, or its dragged edges while a resize runs. True
  // while one runs.
  bool track();
  bool moving() const { return move_.has_value(); }
  bool resizing() const { return resize_.has_value(); }

 private:
  struct Move {
    int window_x, window_y;
    double anchor_x, anchor_y;  // the pointer in screen coordinates when the move began
  };
  struct Resize {
    ResizeDirection direction;
    int x, y, width, height;    // the window when the drag began
    double anchor_x, anchor_y;  // where the button went down, in screen coordinates
  };
  bool pointer_on_screen(double& x, double& y) const;
  bool track_resize();

  GLFWwindow* window_;
  int min_width_, min_height_;
  std::optional<Move> move_;
  std::optional<Resize> resize_;
};

}  // namespace kelvoran::ui
