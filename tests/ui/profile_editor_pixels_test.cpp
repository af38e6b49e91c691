// The profile editor under Xvfb: the built-in skin on the figure, then a
// 64 x 64 PNG chosen through the scripted dialog, with the figure's texels
// checked against the skin's colours.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/skin_view.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/scripted_file_dialog.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::Rgba;

constexpr int W = 1280, H = 800;

// A skin in four flat colours: head, body, arms, legs; overlays transparent.
RgbaImage four_colour_skin() {
  RgbaImage img{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
  auto fill = [&](int x0, int y0, int x1, int y1, std::array<std::uint8_t, 4> c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) std::copy(c.begin(), c.end(), img.pixels.begin() + (y * 64 + x) * 4);
  };
  fill(0, 0, 32, 16, {230, 40, 40, 255});    // head
  fill(16, 16, 40, 32, {40, 200, 60, 255});  // body
  fill(40, 16, 56, 32, {40, 80, 230, 255});  // right arm
  fill(32, 48, 48, 64, {40, 80, 230, 255});  // left arm
  fill(0, 16, 16, 32, {240, 220, 40, 255});  // right leg
  fill(16, 48, 32, 64, {240, 220, 40, 255}); // left leg
  return img;
}

TEST(ProfileEditorPixels, DefaultSkinThenAChosenPng) {
  test::TempHome home;
  test::TempDir files;
  GlHarness gl(W, H);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  app.page = Page::ProfileEditor;
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  test::ScriptedFileDialog dialog;
  FrameServices services{window, shell, &toolkit};
  services.dialog = &dialog;
  const Rect whole{ImVec2(0, 0), ImVec2(W, H)};
  const ThemePalette& p = apply_theme(app.settings.theme_preset, std::nullopt, true);
  auto render = [&](int frames) {
    for (int i = 0; i < frames; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
  };
  gl.ui().move_mouse(ImVec2(5, 790));
  render(4);
  EXPECT_TRUE(gl.save_png("profile-editor-default-skin.png"));
  // The figure is painted in the preview box: more than a few hundred pixels differ from its fill.
  const float Wd = std::min(float(W) - 56.f, 984.f), o = (W - Wd) / 2.f, h = 36.f + 72.f + 28.f;
  const ImVec2 box_min(o + 224.f, h + 160.f), box_max(o + 414.f, h + 422.f);
  int painted = 0;
  for (int y = int(box_min.y) + 2; y < int(box_max.y) - 2; ++y)
    for (int x = int(box_min.x) + 2; x < int(box_max.x) - 2; ++x) {
      const Rgba c = gl.pixel(x, y);
      painted += std::abs(c.r - p.surface.r) + std::abs(c.g - p.surface.g) + std::abs(c.b - p.surface.b) > 12;
    }
  EXPECT_GT(painted, 3000);

  const auto path = files.path() / "four-colours.png";
  {
    std::ofstream out(path, std::ios::binary);
    out << test::png_bytes(four_colour_skin());
  }
  dialog.queue_choice(path);
  const WidgetLogEntry* pick = gl.ui().find_widget("Выбрать PNG");
  ASSERT_TRUE(pick);
  gl.ui().move_mouse(pick->centre());
  render(1);
  gl.ui().mouse_down();
  render(1);
  gl.ui().mouse_up();
  render(1);
  gl.ui().move_mouse(ImVec2(5, 790));
  render(4);
  ASSERT_TRUE(app.pending_skin);
  EXPECT_TRUE(gl.save_png("profile-editor-chosen-png.png"));

  // Where the head's front projects, the head's red shows, shaded by its light.
  SkinModel& m = app.pending_skin->model;
  const auto faces = project_skin_faces(skin_figure_faces(m.slim), box_min, box_max, m.yaw, m.pitch, m.zoom);
  bool checked = false;
  for (const ProjectedFace& f : faces)
    if (f.atlas == std::array<std::int32_t, 4>{8, 8, 16, 16}) {
      const ImVec2 c((f.corners[0].x + f.corners[2].x) / 2, (f.corners[0].y + f.corners[2].y) / 2);
      const Rgba px = gl.pixel(int(c.x), int(c.y));
      EXPECT_NEAR(px.r, 230 * f.brightness, 3);
      EXPECT_NEAR(px.g, 40 * f.brightness, 3);
      EXPECT_NEAR(px.b, 40 * f.brightness, 3);
      checked = true;
    }
  EXPECT_TRUE(checked);

  // Turned until faces are seen nearly edge-on and zoomed in: the cells of a
  // face meet without seams or teeth (a picture to look at).
  m.yaw = 88.f;
  m.pitch = 24.f;
  m.zoom = 1.5f;
  render(2);
  EXPECT_TRUE(gl.save_png("profile-editor-edge-on.png"));
}

// The preview box cut out of the last frame and enlarged `scale` times, pixel for pixel, to look at.
bool save_zoomed_crop(const GlHarness& gl, ImVec2 min, ImVec2 max, int scale, const std::string& path) {
  const int x0 = int(min.x), y0 = int(min.y), w = int(max.x) - x0, h = int(max.y) - y0;
  std::vector<std::uint8_t> out(std::size_t(w * scale) * std::size_t(h * scale) * 3);
  for (int y = 0; y < h * scale; ++y)
    for (int x = 0; x < w * scale; ++x) {
      const Rgba c = gl.pixel(x0 + x / scale, y0 + y / scale);
      std::uint8_t* o = &out[(std::size_t(y) * std::size_t(w * scale) + std::size_t(x)) * 3];
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
    }
  stbi_flip_vertically_on_write(0);
  return stbi_write_png(path.c_str(), w * scale, h * scale, 3, out.data(), w * scale * 3) != 0;
}

// The built-in skin turned from the front to the side. Slanted edges are
// smoothed: pixels along them blend the figure into the box's fill instead of
// stepping. A face seen nearly edge-on does not break up into loose eye and
// mouth pixels: from 87 degrees on (where its texels are under a pixel) none of
// the face's colours shows beside the head, while up to 85 degrees they do.
TEST(ProfileEditorPixels, SmoothEdgesAndNoLoosePixelsWhenTurned) {
  test::TempHome home;
  GlHarness gl(W, H);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  app.page = Page::ProfileEditor;
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell, &toolkit};
  const Rect whole{ImVec2(0, 0), ImVec2(W, H)};
  const ThemePalette& p = apply_theme(app.settings.theme_preset, std::nullopt, true);
  gl.ui().move_mouse(ImVec2(5, 790));
  SkinModel& m = app.default_skin_view;
  const RgbaImage skin = default_skin_image();
  auto near = [](Rgba c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
  };
  // The face's own colours (skin, eye blue, mouth) under any light the figure gives.
  const std::array<std::array<int, 3>, 3> face_colours{{{0xd4, 0xa3, 0x73}, {0x25, 0x45, 0x80}, {0x7a, 0x44, 0x38}}};
  auto face_coloured = [&](Rgba c) {
    for (const auto& f : face_colours)
      for (float b = 0.6f; b <= 1.001f; b += 0.01f)
        if (near(c, int(f[0] * b), int(f[1] * b), int(f[2] * b), 6)) return true;
    return false;
  };
  struct Angle {
    float yaw;
    bool face_shows;
  } angles[] = {{0, true}, {45, true}, {85, true}, {87, false}, {89, false}, {90, false}};
  for (const Angle& a : angles) {
    m.yaw = a.yaw;
    m.pitch = 6.f;
    m.zoom = 1.f;
    for (int i = 0; i < 2; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
    const WidgetLogEntry* figure = gl.ui().find_widget("skin-figure");
    ASSERT_TRUE(figure);
    const ImVec2 box_min = figure->min, box_max = figure->max;
    const std::string name = "profile-editor-yaw-" + std::to_string(int(a.yaw));
    EXPECT_TRUE(gl.save_png(name + ".png"));
    EXPECT_TRUE(save_zoomed_crop(gl, box_min, box_max, 4, name + "-x4.png"));
    const auto faces = project_skin_faces(skin_figure_faces(false), box_min, box_max, a.yaw, 6.f, 1.f);

    // Pixels that are neither the box's fill nor a texel's colour under its face's light: edge blends.
    const Rgba fill = gl.pixel(int(box_min.x) + 2, int(box_min.y) + 2);
    std::vector<std::array<int, 3>> texel_colours;
    for (const ProjectedFace& f : faces)
      for_each_texel_quad(f, skin, [&](const TexelQuad& q) { texel_colours.push_back({q.rgba[0], q.rgba[1], q.rgba[2]}); });
    std::sort(texel_colours.begin(), texel_colours.end());
    texel_colours.erase(std::unique(texel_colours.begin(), texel_colours.end()), texel_colours.end());
    int blended = 0;
    for (int y = int(box_min.y) + 1; y < int(box_max.y) - 1; ++y)
      for (int x = int(box_min.x) + 1; x < int(box_max.x) - 1; ++x) {
        const Rgba c = gl.pixel(x, y);
        if (near(c, fill.r, fill.g, fill.b, 2)) continue;
        blended += std::none_of(texel_colours.begin(), texel_colours.end(),
                                [&](const std::array<int, 3>& t) { return near(c, t[0], t[1], t[2], 2); });
      }

    // The head's rows, from beside its left edge to beside its right edge.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (const ProjectedFace& f : faces)
      if (f.atlas[1] < 16 && !f.overlay)
        for (const ImVec2& c : f.corners) lo = ImMin(lo, c), hi = ImMax(hi, c);
    int face_pixels = 0;
    for (int y = int(lo.y) + 1; y < int(hi.y) - 1; ++y)
      for (int x = int(lo.x) - 3; x <= int(hi.x) + 3; ++x) face_pixels += face_coloured(gl.pixel(x, y));
    EXPECT_GT(blended, 150) << "yaw " << a.yaw;
    EXPECT_EQ(face_pixels > 0, a.face_shows) << "yaw " << a.yaw << ": " << face_pixels << " face-coloured pixels";
  }
}

}  // namespace
}  // namespace kelvoran::ui
