// Wall time of the launcher's font atlas bake: register_fonts plus the RGBA
// texture data the GL backend uploads. Each run is a fresh process, as at the
// launcher's start: most of the memory the bake touches is touched first there.
// Also the growth of the peak resident memory over the bake.
//   build/bench/fonts/bench_font_atlas [runs]
#include "app/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Peak resident memory of this process, in MiB.
double peak_rss_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

int one_bake() {
  const double rss_before = peak_rss_mib();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  const auto t0 = std::chrono::steady_clock::now();
  kelvoran::ui::register_fonts(io);
  const auto t1 = std::chrono::steady_clock::now();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  const auto t2 = std::chrono::steady_clock::now();
  if (!pixels) return 1;
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.2f %.2f %.1f %d %d %d\n", ms(t2 - t0), ms(t1 - t0), peak_rss_mib() - rss_before, io.Fonts->Fonts.Size,
              w, h);
  ImGui::DestroyContext();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--once") return one_bake();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<double> total, registered, rss;
  int fonts = 0, w = 0, h = 0;
  for (int i = 0; i < runs; ++i) {
    const std::string cmd = std::string(argv[0]) + " --once";
    FILE* p = popen(cmd.c_str(), "r");
    char line[128] = {};
    double t = 0, r = 0, m = 0;
    if (p && std::fgets(line, sizeof line, p) &&
        std::sscanf(line, "%lf %lf %lf %d %d %d", &t, &r, &m, &fonts, &w, &h) == 6) {
      total.push_back(t);
      registered.push_back(r);
      rss.push_back(m);
    }
    if (p) pclose(p);
  }
  if (total.empty()) {
    std::fprintf(stderr, "no bake finished\n");
    return 1;
  }
  std::sort(total.begin(), total.end());
  std::sort(registered.begin(), registered.end());
  std::sort(rss.begin(), rss.end());
  std::printf("font atlas: %d fonts, %d x %d texels\n", fonts, w, h);
  std::printf("register_fonts + RGBA data, fresh process: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
              total[total.size() / 2], total.front(), total.back(), total.size());
  std::printf("  of which register_fonts: median %.1f ms\n", registered[registered.size() / 2]);
  std::printf("peak resident memory growth of the bake: median %.1f MiB\n", rss[rss.size() / 2]);
  return 0;
}
