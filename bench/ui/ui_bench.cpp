// Frame cost of a page-like frame (200 widgets, 50 Cyrillic labels), headless
// and rendered by Mesa under Xvfb, and the allocations of current_palette:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/ui/bench_ui
#include "app/design/interaction.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/fonts.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "support/frame_stats.hpp"
#include "headless_ui.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
// Total count of calls to the global operator new below; relaxed order is enough because only the
// running total is read.
std::atomic<long> g_allocations{0};
}

// Replaces global new so every allocation is counted; zero-byte requests become 1 byte so each
// call returns a distinct non-null pointer, and a failed malloc throws bad_alloc as operator new
// must.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms free with std::free to pair with the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::bench::Stats;
using kelvoran::bench::stats;
using kelvoran::bench::time_frames;

namespace {

// Cycled by index modulo 6 to fill the 50 labels.
const char* const LABELS[] = {"Сборка «Торнвейл» — выживание", "Игроков онлайн: 42 из 100", "Новости сервера",
                              "Обновление 1.20 — что нового", "Настройки запуска", "Память: 4096 МБ"};

// 150 hotspots with outlines and text, 50 stock widgets, 50 labels.
void page_frame(int& sink) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  SizedFont seven = find_font(GameFont::Seven, 14.f);
  for (int i = 0; i < 150; ++i) {
    // Six columns 230 px apart and rows 26 px apart: i = 149 lands in column 5, row 24, at x =
    // 1170, y = 644.
    float x = 20.f + float(i % 6) * 230.f, y = 20.f + float(i / 6) * 26.f;
    Response r = interact_hotspot(ImVec2(x, y), ImVec2(x + 220.f, y + 22.f), "card", i, "Карточка");
    dl->AddRectFilled(r.min, r.max, to_imgui(current_palette().widget));
    paint_hover_outline(dl, r, p.accent);
    dl->AddText(seven.font, seven.size, ImVec2(x + 6.f, y + 3.f), to_imgui(p.text), "Карточка сборки");
    // Folding results into sink keeps the frame's work observable, so it cannot be dropped as
    // unused.
    sink += r.clicked;
  }
  ImGui::SetCursorPos(ImVec2(20.f, 700.f));
  // Static, so the checkbox states persist from frame to frame like real widget state.
  static bool checks[25];
  for (int i = 0; i < 25; ++i) {
    ImGui::PushID(i);
    if (ImGui::Button("Играть")) ++sink;
    ImGui::SameLine();
    ImGui::Checkbox("Показывать", &checks[i]);
    // Every fourth pair ends its line, so the 25 pairs form rows of four.
    if (i % 4 != 3) ImGui::SameLine();
    ImGui::PopID();
  }
  SizedFont rus = find_font(GameFont::Rus, 13.f);
  for (int i = 0; i < 50; ++i) {
    const char* t = LABELS[i % 6];
    // Labels in two columns 200 px apart, with a new row every 10 px.
    dl->AddText(rus.font, rus.size, ImVec2(1000.f + float(i % 2) * 200.f, 700.f + float(i / 2) * 10.f),
                to_imgui(p.text_muted), t);
  }
}

}  // namespace

int main() {
  int sink = 0;
  {
    kelvoran::ui::testing::HeadlessUi ui;
    apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
    ui.move_mouse(ImVec2(300, 100));
    // Warm-up frames before timing, so first-frame costs such as glyph loading stay out of the
    // figures.
    for (int i = 0; i < 30; ++i) ui.frame([&] { page_frame(sink); });
    Stats s = time_frames(1000, [&] { ui.frame([&] { page_frame(sink); }); });
    std::printf("headless frame: median %.3f ms, mean %.3f ms, p95 %.3f ms (%d draw lists, %d vertices)\n",
                s.median_ms, s.mean_ms, s.p95_ms, ui.draw_data()->CmdListsCount, ui.draw_data()->TotalVtxCount);

    // Counts the allocations of 100000 apply_theme calls with the same preset, each followed by a
    // palette read; acc % 7 is printed only so the loop has a visible result.
    long before = g_allocations.load();
    std::uintptr_t acc = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) {
      apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
      acc += current_palette().accent.r;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / 100000.0;
    std::printf("apply_theme (unchanged) + current_palette: %.1f ns per pair, %ld allocations in 100000 pairs (%lu)\n",
                ns, g_allocations.load() - before, static_cast<unsigned long>(acc % 7));
  }

  // The second half needs a GL context from the display; without one it reports the error and
  // stops after the headless figures.
  kelvoran::ui::testing::GlHarness gl(1440, 960);
  if (!gl.ok()) {
    std::fprintf(stderr, "no GL under this display: %s\n", gl.error().c_str());
    // sink is never -1 in practice, so this returns 0 while still making sink part of the result.
    return sink == -1;
  }
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  gl.ui().move_mouse(ImVec2(300, 100));
  for (int i = 0; i < 10; ++i) gl.render([&] { page_frame(sink); });
  Stats s = time_frames(200, [&] {
    gl.render([&] { page_frame(sink); }, {0, 0, 0, 255}, false);
    // glFinish waits for the GPU, so each timed frame includes the rendering work and not only its
    // submission.
    glFinish();
  });
  std::printf("Xvfb frame (Mesa, 1440x960, until glFinish): median %.2f ms, mean %.2f ms, p95 %.2f ms\n", s.median_ms,
              s.mean_ms, s.p95_ms);
  return sink == -1;
}
