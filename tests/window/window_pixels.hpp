// The real window's back buffer read back for the window tests, and saved as a PNG to look at.
#pragma once

#include <epoxy/gl.h>
#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvoran::test {

// RGB rows bottom-up, as GL gives them.
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

inline WindowPixels read_window_pixels(GLFWwindow* window) {
  WindowPixels p;
  glfwGetFramebufferSize(window, &p.width, &p.height);
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
  return p;
}

inline void save_window_png(const WindowPixels& p, const std::string& file) {
  stbi_flip_vertically_on_write(1);
  stbi_write_png(file.c_str(), p.width, p.height, 3, p.rgb.data(), p.width * 3);
}

inline void save_window_png(GLFWwindow* window, const std::string& file) {
  save_window_png(read_window_pixels(window), file);
}

}  // namespace kelvoran::test
