// ToolkitContext over GLFW, Dear ImGui and OpenGL.
#pragma once

#include "core/toolkit.hpp"

#include <chrono>

struct GLFWwindow;

namespace kelvoran::ui {

class GlToolkit final : public ToolkitContext {
 public:
  explicit GlToolkit(GLFWwindow* window) : window_(window) {}

  Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) override;
  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds after) override;
  bool pointer_button_down() const override;
  bool close_requested() const override { return close_requested_; }

  void set_close_requested(bool v) { close_requested_ = v; }
  // Seconds until the next requested frame (0 when one is due); then forgets the request.
  double take_wait_seconds();

 private:
  GLFWwindow* window_;
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::time_point::max();
  bool close_requested_ = false;
};

}  // namespace kelvoran::ui
