// Pixels under Xvfb: a hidden GLFW window with a GL 3.3 core context, the
// headless ImGui harness rendered by the real GL backend into an offscreen
// framebuffer, read back with glReadPixels and written as PNG.
#pragma once

#include "headless_ui.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace kelvoran::ui::testing {

struct Rgba {
  std::uint8_t r, g, b, a;
};

class GlHarness {
 public:
  explicit GlHarness(int width = 1000, int height = 640, bool launcher_fonts = true);
  ~GlHarness();
  GlHarness(const GlHarness&) = delete;
  GlHarness& operator=(const GlHarness&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  HeadlessUi& ui() { return *ui_; }
  GLFWwindow* window() const { return window_; }
  // Brings the hidden window's context to the front; Xvfb has no window
  // manager that would focus it.
  void focus();

  // One frame drawn, rendered over `clear` and read back (rows top-down)
  // unless `read_back` is false.
  void render(const std::function<void()>& draw, Rgba clear = {0, 0, 0, 255}, bool read_back = true);
  Rgba pixel(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }
  bool save_png(const std::string& path) const;

 private:
  int width_, height_;
  std::string error_;
  GLFWwindow* window_ = nullptr;
  unsigned fbo_ = 0, colour_ = 0;
  std::unique_ptr<HeadlessUi> ui_;
  std::vector<std::uint8_t> pixels_;  // RGBA, top row first
};

}  // namespace kelvoran::ui::testing
