// Wall time of the launcher's font atlas bake: register_fonts plus the RGBA
// texture data the GL backend uploads, each run in a fresh toolkit context.
//   build/bench/fonts/bench_font_atlas [runs]
#include "app/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<double> ms, reg_ms;
  int w = 0, h = 0, fonts = 0;
  for (int i = 0; i < runs; ++i) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    const auto t0 = std::chrono::steady_clock::now();
    kelvoran::ui::register_fonts(io);
    const auto t_reg = std::chrono::steady_clock::now();
    unsigned char* pixels = nullptr;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const auto t1 = std::chrono::steady_clock::now();
    if (!pixels) {
      std::fprintf(stderr, "atlas not built\n");
      return 1;
    }
    fonts = io.Fonts->Fonts.Size;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    reg_ms.push_back(std::chrono::duration<double, std::milli>(t_reg - t0).count());
    ImGui::DestroyContext(ctx);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(reg_ms.begin(), reg_ms.end());
  std::printf("font atlas: %d fonts, %d x %d texels\n", fonts, w, h);
  std::printf("register_fonts + RGBA data: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n", ms[ms.size() / 2],
              ms.front(), ms.back(), runs);
  std::printf("  of which register_fonts: median %.1f ms\n", reg_ms[reg_ms.size() / 2]);
  return 0;
}
