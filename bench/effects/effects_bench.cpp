// Frame cost of the two shader effects at 1440x960 on Mesa under Xvfb, and the
// GL calls they add per frame:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/effects/bench_effects
// GL calls are counted by swapping libepoxy's dispatch pointers for counting
// ones (ImGui's own backend loads GL itself and is not counted).
#include "app/design/launch_glass.hpp"
#include "app/design/pack_wave.hpp"
#include "app/design/theme.hpp"
#include "app/fonts.hpp"
#include "app/texture_registry.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "support/frame_stats.hpp"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::bench::Stats;
using kelvoran::bench::stats;

namespace {

// Raised by every hooked GL call; measure reads its change across one frame.
std::uint64_t g_gl_calls = 0;

template <auto* Ptr, class F>
struct Hook;
// One instantiation per epoxy pointer, so each hook keeps its own real entry point; the partial
// specialisation takes the return and argument types from the pointer's type.
template <auto* Ptr, class R, class... A>
struct Hook<Ptr, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  // Counts, then forwards the arguments to the real entry point.
  static R call(A... a) {
    ++g_gl_calls;
    return real(a...);
  }
  // The real entry point from GLX: libepoxy's own first-call stub would call
  // back through the swapped pointer.
  static void install(const char* name) {
    real = reinterpret_cast<R (*)(A...)>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    // If GLX has no such entry point the epoxy pointer is left as it was and that call goes
    // uncounted.
    if (real) *Ptr = &call;
  }
};
// KL_COUNT(glClear), for example, expands to Hook<&epoxy_glClear,
// decltype(epoxy_glClear)>::install("glClear").
#define KL_COUNT(name) Hook<&epoxy_##name, decltype(epoxy_##name)>::install(#name)

// Only the entry points listed here are counted; main calls this after the harness has made its GL
// context.
void count_gl_calls() {
  KL_COUNT(glUseProgram), KL_COUNT(glBindVertexArray), KL_COUNT(glActiveTexture), KL_COUNT(glBindTexture);
  KL_COUNT(glUniform1i), KL_COUNT(glUniform1f), KL_COUNT(glUniform2f), KL_COUNT(glUniform3f), KL_COUNT(glUniform4f);
  KL_COUNT(glDrawArrays), KL_COUNT(glViewport), KL_COUNT(glScissor), KL_COUNT(glGetError);
  KL_COUNT(glCopyTexImage2D), KL_COUNT(glGenTextures), KL_COUNT(glTexParameteri), KL_COUNT(glDeleteTextures);
  KL_COUNT(glIsTexture), KL_COUNT(glGetTexLevelParameteriv), KL_COUNT(glBindFramebuffer), KL_COUNT(glClear);
  KL_COUNT(glClearColor), KL_COUNT(glReadPixels), KL_COUNT(glPixelStorei), KL_COUNT(glReadBuffer);
}

// A page-like frame: background, 150 cards with text.
void page(int variant) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(1440, 960), to_imgui(p.background));
  SizedFont seven = find_font(GameFont::Seven, 14.f);
  for (int i = 0; i < 150; ++i) {
    // Five columns of 30 rows: card 7 lands at x = 260 + 2 × 232 = 724, y = 80 + 1 × 29 = 109.
    float x = 260.f + float(i % 5) * 232.f, y = 80.f + float(i / 5) * 29.f;
    // variant switches the card colour, giving the wave a page that differs from the one it
    // captured.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 220.f, y + 24.f), to_imgui(variant ? p.widget : p.surface_raised));
    dl->AddText(seven.font, seven.size, ImVec2(x + 6.f, y + 4.f), to_imgui(p.text), "Карточка сборки");
  }
}

RgbaImage banner_image() {
  RgbaImage img;
  img.width = 1280, img.height = 720;
  img.pixels.resize(std::size_t(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* px = &img.pixels[(std::size_t(y) * img.width + x) * 4];
      // Pixel (x, y) gets red x/5, green y/3, blue the low byte of x XOR y and full alpha, so the
      // texture is not flat.
      px[0] = std::uint8_t(x / 5), px[1] = std::uint8_t(y / 3), px[2] = std::uint8_t((x ^ y) & 0xff), px[3] = 255;
    }
  return img;
}

template <class F>
void measure(const char* name, kelvoran::ui::testing::GlHarness& gl, int frames, F&& draw, std::uint64_t baseline_calls,
             std::uint64_t* calls_out = nullptr) {
  // Ten untimed warm-up frames get indices 0 to 9; timed frames continue from 10, so the wave's
  // 60-frame cycle carries on across them.
  for (int i = 0; i < 10; ++i) gl.render([&] { draw(i); }, {0, 0, 0, 255}, false);
  std::vector<double> ms;
  std::uint64_t calls = 0;
  for (int i = 0; i < frames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t c0 = g_gl_calls;
    gl.render([&] { draw(10 + i); }, {0, 0, 0, 255}, false);
    // glFinish makes each frame's time include the GPU work, not just its submission.
    glFinish();
    calls += g_gl_calls - c0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Stats s = stats(ms);
  double per_frame = double(calls) / frames;
  std::printf("%-38s median %6.2f ms  mean %6.2f ms  p95 %6.2f ms  GL calls/frame %5.1f", name, s.median_ms,
              s.mean_ms, s.p95_ms, per_frame);
  // A baseline of 0, as in the page-only run, prints no difference.
  if (baseline_calls) std::printf(" (effect %+.1f)", per_frame - double(baseline_calls));
  std::printf("\n");
  // Rounded to the nearest whole call for use as the baseline.
  if (calls_out) *calls_out = static_cast<std::uint64_t>(per_frame + 0.5);
}

}  // namespace

int main() {
  kelvoran::ui::testing::GlHarness gl(1440, 960);
  if (!gl.ok()) {
    std::fprintf(stderr, "no GL under this display: %s\n", gl.error().c_str());
    return 1;
  }
  count_gl_calls();
  ImGui::SetCurrentContext(gl.ui().context());
  TextureRegistry textures;
  set_paint_textures(&textures);
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  Texture banner = textures.load("banner", banner_image(), TextureFilter::Linear);
  // Frames timed per measurement.
  const int N = 200;

  std::uint64_t base = 0;
  measure("page only", gl, N, [](int) { page(0); }, 0, &base);

  // One renderer serves both glass measurements, so the second starts with whatever state the
  // first left.
  auto glass = std::make_shared<LaunchGlassRenderer>();
  LaunchGlassParams params;
  params.banner = banner.id();
  params.area_uv = {ImVec2(0.2f, 0.45f), ImVec2(0.95f, 0.95f)};
  params.panel = {ImVec2(560, 600), ImVec2(1400, 920)};  // 840 x 320 points, the launch panel's size class
  params.panel_color = current_palette().surface_raised;
  params.shade = current_palette().adapt_colour(Color32{27, 21, 38, 229});
  measure("page + launch glass 840x320", gl, N, [&](int) {
    page(0);
    add_launch_glass(ImGui::GetWindowDrawList(), params, glass);
  }, base);
  LaunchGlassParams whole = params;
  whole.panel = {ImVec2(0, 0), ImVec2(1440, 960)};
  measure("page + launch glass 1440x960", gl, N, [&](int) {
    page(0);
    add_launch_glass(ImGui::GetWindowDrawList(), whole, glass);
  }, base);

  // A wave over the content rectangle, restarted every 60 frames: one capture
  // frame, one draw frame that also copies the new picture, then draws.
  const PaintRect content{ImVec2(240, 60), ImVec2(1440, 960)};
  auto renderer = std::make_shared<PackWaveRenderer>(make_gl_wave_gpu());
  std::uint64_t generation = 0;
  // k = i % 60, and generation rises when k is 0, at i = 60, 120 and so on. The capture frame
  // draws the old page (new parity XOR 1) and later frames the new one, while progress (k − 1)/58
  // runs from 0 at k = 1 to 1 at k = 59.
  measure("page + running wave 1200x900", gl, N, [&](int i) {
    const int k = i % 60;
    if (k == 0) ++generation;
    page(int(generation % 2) ^ (k == 0));
    WavePaint wp{k == 0 ? WaveMode::Capture : WaveMode::Draw, float(k - 1) / 58.f, generation,
                 current_palette().accent};
    add_pack_wave_callback(ImGui::GetWindowDrawList(), content, wp, renderer);
  }, base);
  // Keeps the last generation and a fixed progress, so every frame only draws.
  measure("page + wave draw only (progress 0.5)", gl, N, [&](int) {
    page(int(generation % 2));
    add_pack_wave_callback(ImGui::GetWindowDrawList(), content,
                           WavePaint{WaveMode::Draw, 0.5f, generation, current_palette().accent}, renderer);
  }, base);
  // Printed so the rows above can be read against whether each renderer ended up disabled or
  // ready.
  std::printf("wave disabled: %s, glass state ready: %s\n", renderer->disabled() ? "yes" : "no",
              glass->state() == LaunchGlassRenderer::State::Ready ? "yes" : "no");
  // Both renderers are released while the harness's context still exists; gl is destroyed only
  // when main returns.
  renderer->release();
  glass->release();
  set_paint_textures(nullptr);
  return 0;
}
