// Start-up cost of the embedded artwork, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/artwork/bench_artwork [runs]
// 1. decoding each picture alone on one thread;
// 2. decoding all nine as start-up does (ArtworkDecode: one thread per picture), wall time;
// 3. uploading the nine textures through the texture registry (GL 3.3 core, Mesa), to glFinish;
// 4. the start-up path: decoding starts, the GL window is made meanwhile, then the
//    UI thread waits for what is still decoding and uploads: that wait plus the
//    upload is what the artwork adds to the first frame.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/artwork.hpp"
#include "app/texture_registry.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<EmbeddedPicture> all(embedded_pictures().begin(), embedded_pictures().end());
  all.push_back(background_picture());

  std::printf("%-22s %11s %8s %12s\n", "picture", "pixels", "bytes", "decode (ms)");
  double serial_total = 0;
  for (const EmbeddedPicture& p : all) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      auto image = decode_image(p.bytes);
      t.push_back(ms_since(t0));
      if (!image) return 1;
    }
    serial_total += median(t);
    std::printf("%-22s %5u x %-4u %8zu %12.1f\n", std::string(p.texture_name).c_str(), p.width, p.height,
                p.bytes.size(), median(t));
  }
  std::printf("all nine, one after another: %.1f ms\n", serial_total);

  std::vector<double> parallel;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    ArtworkDecode decode;
    for (std::size_t i = 0; i < 8; ++i) (void)decode.picture(i);
    (void)decode.background();
    parallel.push_back(ms_since(t0));
  }
  std::printf("all nine as start-up decodes them (thread per picture): median %.1f ms\n", median(parallel));

  if (!glfwInit()) return 1;
  auto hints = [] {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  };
  std::vector<double> window_ms, wait_ms, path_upload_ms;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    ArtworkDecode decode;
    hints();
    GLFWwindow* w = glfwCreateWindow(1440, 960, "bench", nullptr, nullptr);
    if (!w) return 1;
    glfwMakeContextCurrent(w);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();  // the context is really up
    window_ms.push_back(ms_since(t0));
    auto t1 = Clock::now();
    for (std::size_t i = 0; i < 8; ++i) (void)decode.picture(i);
    (void)decode.background();
    wait_ms.push_back(ms_since(t1));
    auto t2 = Clock::now();
    {
      TextureRegistry registry;
      std::vector<Texture> keep;
      for (std::size_t i = 0; i < 8; ++i) keep.push_back(registry.load(all[i].texture_name, *decode.picture(i), all[i].filter));
      keep.push_back(registry.load("bg_artwork", *decode.background(), TextureFilter::Linear));
      glFinish();
      path_upload_ms.push_back(ms_since(t2));
    }
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(w);
  }
  std::printf("start-up path: GL window %.1f ms (decoding meanwhile), then waiting for pictures %.1f ms, upload %.1f ms\n",
              median(window_ms), median(wait_ms), median(path_upload_ms));

  hints();
  GLFWwindow* window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  std::vector<RgbaImage> images;
  for (const EmbeddedPicture& p : all) images.push_back(*decode_image(p.bytes));
  std::vector<double> upload;
  for (int r = 0; r < runs; ++r) {
    TextureRegistry registry;
    std::vector<Texture> keep;
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < all.size(); ++i) keep.push_back(registry.load(all[i].texture_name, images[i], all[i].filter));
    glFinish();
    upload.push_back(ms_since(t0));
  }
  std::printf("upload of the nine textures: median %.1f ms\n", median(upload));
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
