/*
 * Renders the headless ImGui harness through ImGui's real OpenGL 3 backend. It uses a hidden GLFW
 * window whose GL 3.3 core context draws into an offscreen framebuffer with an RGBA8 texture. The
 * constructor stops at the first failure and leaves the reason in error_, so callers must check
 * ok() before using ui() or render(). render() runs one HeadlessUi frame, clears the framebuffer,
 * draws the frame's draw data and, if asked, reads the pixels back into a top-down copy. pixel()
 * and save_png() work from that copy.
 */
#include "gl_harness.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>

namespace kelvoran::ui::testing {
namespace {

// A function-local static holds the latest GLFW error text so constructor failures can quote it.
std::string& last_glfw_error() {
  static std::string e;
  return e;
}

// GLFW is started once per process and ended at exit: starting it again after
// glfwTerminate reconnects to the X server each time, which a busy Xvfb may refuse.
bool glfw_started() {
  static const bool ok = [] {
    glfwSetErrorCallback([](int code, const char* text) {
      // Each error overwrites the previous text, so only the most recent one is kept.
      last_glfw_error() = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
    });
    if (!glfwInit()) return false;
    // Terminates GLFW once, at process exit.
    std::atexit(glfwTerminate);
    return true;
  }();
  return ok;
}

}  // namespace

// Each failure returns early, leaving later members at null or zero; the destructor checks ui_ and
// window_ for this reason.
GlHarness::GlHarness(int width, int height, bool launcher_fonts) : width_(width), height_(height) {
  if (!glfw_started()) {
    error_ = "glfwInit failed (is DISPLAY set? run under xvfb-run): " + last_glfw_error();
    return;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // Zero samples turns multisampling off, so edges are not blended.
  glfwWindowHint(GLFW_SAMPLES, 0);
  window_ = glfwCreateWindow(width, height, "ui-harness", nullptr, nullptr);
  if (!window_) {
    error_ = "cannot create a hidden GL 3.3 window: " + last_glfw_error();
    return;
  }
  glfwMakeContextCurrent(window_);

  glGenFramebuffers(1, &fbo_);
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  // The colour texture is allocated without initial data; every render clears it first.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "offscreen framebuffer incomplete";
    return;
  }

  HeadlessOptions opts;
  opts.display = ImVec2(float(width), float(height));
  opts.launcher_fonts = launcher_fonts;
  ui_ = std::make_unique<HeadlessUi>(opts);
  ImGui::GetIO().Fonts->SetTexID(nullptr);  // the GL backend uploads the atlas itself
  // The shader version string matches the 3.3 context requested above.
  if (!ImGui_ImplOpenGL3_Init("#version 330")) error_ = "ImGui GL3 backend failed to start";
}

GlHarness::~GlHarness() {
  if (ui_) {
    // The backend shuts down inside the harness's own ImGui context, before that context is
    // destroyed with ui_.
    ImGui::SetCurrentContext(ui_->context());
    ImGui_ImplOpenGL3_Shutdown();
    ui_.reset();
  }
  if (window_) {
    // The framebuffer and texture are deleted while the window, and so its context, still exists.
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &colour_);
    glfwDestroyWindow(window_);
  }
}

void GlHarness::focus() {
  if (window_) glfwFocusWindow(window_);
}

void GlHarness::render(const std::function<void()>& draw, Rgba clear, bool read_back) {
  // Both the GL context and the ImGui context are made current on every call, since another
  // harness may have switched either.
  glfwMakeContextCurrent(window_);
  ImGui::SetCurrentContext(ui_->context());
  // The backend's frame setup runs before the ImGui frame it will render.
  ImGui_ImplOpenGL3_NewFrame();
  ui_->frame(draw);
  // Binding the offscreen framebuffer before clearing makes both the clear and the draw land
  // there, not in the window.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  glClearColor(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, clear.a / 255.f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (!read_back) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width_) * height_ * 4);
  // Packing alignment 1 gives rows of exactly width × 4 bytes with no padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  pixels_.resize(raw.size());
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)  // GL rows run bottom-up
    std::copy_n(&raw[static_cast<std::size_t>(height_ - 1 - y) * row], row, &pixels_[static_cast<std::size_t>(y) * row]);
}

Rgba GlHarness::pixel(int x, int y) const {
  // Coordinates off the image, or a call before any read-back, give transparent black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return {0, 0, 0, 0};
  const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool GlHarness::save_png(const std::string& path) const {
  if (pixels_.empty()) return false;
  // pixels_ is already top-down, so it is written unflipped.
  stbi_flip_vertically_on_write(0);
  return stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4) != 0;
}

}  // namespace kelvoran::ui::testing
