// Frame cost of the profile editor with the skin figure turning, at 1440x960
// on Mesa under Xvfb, against the same page with the figure drawn as one
// textured quad per face:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/skin_view/bench_skin_view
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/skin_view.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/frame_stats.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::bench::stats;

namespace {

// The alternative: the skin as a texture (texels of alpha 10 or less cleared),
// one quad per visible face, shaded by the vertex colour.
void paint_textured_faces(ImDrawList* dl, ImVec2 min, ImVec2 max, const SkinModel& model, const Texture& skin) {
  // Projects the figure's faces into the box with the model's current yaw, pitch and zoom.
  const auto faces = project_skin_faces(skin_figure_faces(model.slim), min, max, model.yaw, model.pitch, model.zoom);
  // The GL texture name is passed to ImGui as its texture id.
  const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(skin.id()));
  const float w = float(skin.width()), h = float(skin.height());
  for (const ProjectedFace& f : faces) {
    // The face's brightness times 255 becomes a grey vertex colour that ImGui multiplies with the
    // texel colour.
    const auto b = static_cast<std::uint8_t>(f.brightness * 255.f);
    // atlas holds the face's texel rectangle as x0, y0, x1, y1; dividing by the skin size gives
    // UVs, and the four corners take (u0,v0), (u1,v0), (u1,v1), (u0,v1) in order.
    const ImVec2 uv0(f.atlas[0] / w, f.atlas[1] / h), uv2(f.atlas[2] / w, f.atlas[3] / h);
    dl->AddImageQuad(id, f.corners[0], f.corners[1], f.corners[2], f.corners[3], uv0, ImVec2(uv2.x, uv0.y), uv2,
                     ImVec2(uv0.x, uv2.y), IM_COL32(b, b, b, 255));
  }
}

struct Result {
  double cpu_median, frame_median, frame_p95;
  std::size_t vertices;
};

// After ten unmeasured frames, each measured frame is built once alone to time the CPU side and
// then built and rendered again for the total, so draw runs twice per frame and a turning figure
// advances twice.
template <class F>
Result run(testing::GlHarness& gl, F&& draw, int frames) {
  for (int i = 0; i < 10; ++i) gl.render(draw, {0, 0, 0, 255}, false);
  std::vector<double> cpu, total;
  std::size_t vertices = 0;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    gl.ui().frame(draw);
    const auto t1 = std::chrono::steady_clock::now();
    cpu.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The vertex count comes from the frame just built, and the last frame's count is kept.
    vertices = std::size_t(ImGui::GetDrawData()->TotalVtxCount);
    const auto t2 = std::chrono::steady_clock::now();
    gl.render(draw, {0, 0, 0, 255}, false);
    // glFinish waits for the GPU to finish, so the total includes GPU time, not just submission.
    glFinish();
    total.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t2).count());
  }
  const auto c = stats(cpu), t = stats(total);
  return {c.median_ms, t.median_ms, t.p95_ms, vertices};
}

}  // namespace

int main() {
  test::TempHome home;
  testing::GlHarness gl(1440, 960);
  if (!gl.ok()) {
    std::fprintf(stderr, "no GL under this display: %s\n", gl.error().c_str());
    return 1;
  }
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher"});
  app.settings.saved_user = SavedUser{"Steve", "uuid-1", "token", std::nullopt};
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell, &toolkit};
  const ThemePalette& p = apply_theme(app.settings.theme_preset, std::nullopt, true);
  const Rect whole{ImVec2(0, 0), ImVec2(1440, 960)};

  // The worst case: every texel opaque, overlays included, at the largest zoom.
  SkinModel model;
  // A 64 x 64 RGBA skin in which every texel is opaque.
  RgbaImage full{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (std::size_t i = 0; i < full.pixels.size(); i += 4)
    full.pixels[i] = std::uint8_t(i * 7), full.pixels[i + 1] = std::uint8_t(i / 64), full.pixels[i + 2] = 90,
    full.pixels[i + 3] = 255;
  model.set_image(full);
  model.zoom = 1.5f;
  const ImVec2 box_min(500, 300), box_max(690, 562);  // the preview box's size
  std::size_t quads = 0;
  // Texel quads are counted once, for the wide figure at zoom 1.5 and the model's starting yaw,
  // before any turn.
  for (const auto& f : project_skin_faces(skin_figure_faces(false), box_min, box_max, model.yaw, model.pitch, 1.5f))
    for_each_texel_quad(f, full, [&](const TexelQuad&) { ++quads; });
  // Nearest filtering keeps each texel a sharp square when scaled up.
  const Texture skin = toolkit.load_texture("skin-bench", full, TextureFilter::Nearest);

  app.page = Page::Account;
  auto page = [&] { draw_main_window(app, services, whole, p.accent); };
  // Each call adds half a degree, and fmod keeps yaw in [0, 360).
  auto turn = [&] { model.yaw = std::fmod(model.yaw + 0.5f, 360.f); };  // the idle turn
  struct Variant {
    const char* name;
    std::function<void()> draw;
    std::vector<Result> runs;
  } variants[] = {
      {"page alone", [&] { page(); }, {}},
      {"page + figure, one quad per texel", [&] {
         turn();
         page();
         paint_skin_figure(ImGui::GetForegroundDrawList(), box_min, box_max, model);
       }, {}},
      {"page + figure, one textured quad per face", [&] {
         turn();
         page();
         paint_textured_faces(ImGui::GetForegroundDrawList(), box_min, box_max, model, skin);
       }, {}},
  };
  // Interleaved rounds, so that the load of a shared machine falls on all alike.
  for (int round = 0; round < 5; ++round)
    for (Variant& v : variants) v.runs.push_back(run(gl, v.draw, 40));
  std::printf("opaque 64 x 64 skin, zoom 1.5: %zu texel quads at yaw 25\n", quads);
  for (const Variant& v : variants) {
    std::vector<double> build, frame, p95;
    // Each printed figure is the median of the five rounds' per-round values, and the vertex count
    // is taken from the last round.
    for (const Result& r : v.runs) build.push_back(r.cpu_median), frame.push_back(r.frame_median), p95.push_back(r.frame_p95);
    std::printf("%-44s build %6.2f ms  frame median %6.2f ms  p95 %6.2f ms  %zu vertices\n", v.name,
                stats(build).median_ms, stats(frame).median_ms, stats(p95).median_ms, v.runs.back().vertices);
  }
  return 0;
}
