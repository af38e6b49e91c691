#include "app/gl_toolkit.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>

namespace kelvoran::ui {

Texture GlToolkit::load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool sized = image.pixels.size() >= std::size_t(image.width) * image.height * 4;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sized ? GLsizei(image.width) : 0, sized ? GLsizei(image.height) : 0, 0,
               GL_RGBA, GL_UNSIGNED_BYTE, sized ? image.pixels.data() : nullptr);
  return Texture(tex, image.width, image.height, std::string(name), [](std::uint64_t id) {
    GLuint t = static_cast<GLuint>(id);
    glDeleteTextures(1, &t);
  });
}

void GlToolkit::request_repaint() { next_frame_ = std::chrono::steady_clock::now(); }

void GlToolkit::request_repaint_after(std::chrono::milliseconds after) {
  next_frame_ = std::min(next_frame_, std::chrono::steady_clock::now() + after);
}

bool GlToolkit::pointer_button_down() const {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseDown), std::begin(io.MouseDown) + 5, [](bool b) { return b; });
}

double GlToolkit::take_wait_seconds() {
  auto now = std::chrono::steady_clock::now();
  double s = next_frame_ == std::chrono::steady_clock::time_point::max()
                 ? 0.2
                 : std::chrono::duration<double>(next_frame_ - now).count();
  next_frame_ = std::chrono::steady_clock::time_point::max();
  return std::max(0.0, s);
}

}  // namespace kelvoran::ui
