// ToolkitContext over GLFW, Dear ImGui and OpenGL.
#pragma once

#include "app/texture_registry.hpp"
#include "core/toolkit.hpp"

#include <chrono>

struct GLFWwindow;

namespace kelvoran::ui {

// Needs a current ImGui context for the whole of its life (repaint requests go
// to that context's scheduler).
class GlToolkit final : public ToolkitContext {
 public:
  explicit GlToolkit(GLFWwindow* window) : window_(window) {}

  Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) override;
  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds after) override;
  bool pointer_button_down() const override;
  bool close_requested() const override { return close_requested_; }

  void set_close_requested(bool v) { close_requested_ = v; }
  // Seconds until the next requested frame, at most 0.2 (0 when one is due);
  // then forgets the requests.
  double take_wait_seconds();
  TextureRegistry& textures() { return textures_; }

 private:
  GLFWwindow* window_;
  TextureRegistry textures_;
  bool close_requested_ = false;
};

}  // namespace kelvoran::ui
