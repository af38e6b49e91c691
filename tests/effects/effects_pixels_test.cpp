// The two shader effects on Mesa under Xvfb: program builds and failures, the
// glass against a CPU reference of its fragment maths, the wave's pictures at
// progress 0, 0.5 and 1, and a whole transition through ImGui frames.
#include "app/design/launch_glass.hpp"
#include "app/design/pack_wave.hpp"
#include "app/design/theme.hpp"
#include "app/fonts.hpp"
#include "app/paint_callback.hpp"
#include "app/texture_registry.hpp"
#include "gl_harness.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::GlHarness;
using kelvoran::ui::testing::Rgba;

namespace {

using Vec3 = std::array<float, 3>;

// Same clamped Hermite curve as GLSL smoothstep, 3t² − 2t³ with t clamped to [0,1], so the CPU
// references match the shader maths; for example a=0, b=1, x=0.25 gives 0.15625.
float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}
// Linear blend as in GLSL mix; a t outside [0,1] extrapolates, so callers clamp where that matters
// (WaveRef::scene does).
float mixf(float a, float b, float t) { return a + (b - a) * t; }
Vec3 mix3(Vec3 a, Vec3 b, float t) { return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)}; }

// Only red, green and blue, no alpha; used for failure messages and also to compare two pixels for
// equality as strings.
std::string describe(Rgba p) { return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b); }

// Each channel of got (0–255) must lie in [lo·255 − tol, hi·255 + tol]; alpha is ignored. With lo
// == hi this is a ±tol check, e.g. want 0.5 → 127.5 accepts 125.5 to 129.5.
bool within(Rgba got, Vec3 lo, Vec3 hi, float tol = 2.f) {
  const float ch[3] = {float(got.r), float(got.g), float(got.b)};
  for (int i = 0; i < 3; ++i)
    if (ch[i] < lo[i] * 255.f - tol || ch[i] > hi[i] * 255.f + tol) return false;
  return true;
}

// ---------------------------------------------------------------- launch glass reference

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, top row first (texture row 0)
  // Copies the bytes into the RgbaImage form that TextureRegistry::load takes.
  RgbaImage image() const {
    RgbaImage i;
    i.width = width, i.height = height, i.pixels = rgba;
    return i;
  }
};

// Red is x and green is y at every texel, so each texel's colour gives its position and a wrong
// sampling coordinate shows up as a wrong colour.
Picture gradient_banner() {
  Picture p{256, 128, {}};
  p.rgba.resize(256 * 128 * 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) {
      std::uint8_t* px = &p.rgba[(y * 256 + x) * 4];
      px[0] = std::uint8_t(x), px[1] = std::uint8_t(y), px[2] = 90, px[3] = 255;
    }
  return p;
}

Picture transparent_banner() {  // colour bytes under zero alpha must not show
  // resize zero-fills and the loop sets only red, green and blue, so every alpha byte stays 0;
  // premultiplied samples are then zero and the reference scenery is the plain panel colour.
  Picture p{64, 32, {}};
  p.rgba.resize(64 * 32 * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] = 220, p.rgba[i + 1] = 40, p.rgba[i + 2] = 180;
  return p;
}

// The glass fragment maths on the CPU, nearest-texel sampling, at a framebuffer pixel.
Vec3 glass_reference(const Picture& b, const LaunchGlassParams& p, int px, int py) {
  // Normalised position of the pixel centre inside the panel, e.g. px 100 on a panel starting at x
  // 100 and 400 wide gives 0.5/400.
  const float W = p.panel.width(), H = p.panel.height();
  const float pos_x = (px - p.panel.min.x + 0.5f) / W, pos_y = (py - p.panel.min.y + 0.5f) / H;
  // Snaps the pixel to the centre of its 28-pixel tile in panel space (pos_x·W is px − min.x +
  // 0.5); px 300 gives 200.5, floor(200.5/28) = 7, tile_x = 7.5·28 = 210.
  const float tile_x = (std::floor(pos_x * W / 28.f) + 0.5f) * 28.f, tile_y = (std::floor(pos_y * H / 28.f) + 0.5f) * 28.f;
  // Maps a panel-space point to a banner uv inside area_uv, takes the nearest texel with edge
  // clamping and returns it premultiplied by its alpha.
  auto sample = [&](float qx, float qy) {
    // Worked: area_uv x 0.1–0.9, W 400, qx 210 gives u = 0.1 + 0.8·210/400 = 0.52 and tx =
    // floor(0.52·256) = 133.
    float u = p.area_uv.min.x + p.area_uv.width() * qx / W, v = p.area_uv.min.y + p.area_uv.height() * qy / H;
    int tx = std::clamp(int(std::floor(u * b.width)), 0, int(b.width) - 1);
    int ty = std::clamp(int(std::floor(v * b.height)), 0, int(b.height) - 1);
    const std::uint8_t* t = &b.rgba[(ty * b.width + tx) * 4];
    float a = t[3] / 255.f;
    return std::array<float, 4>{t[0] / 255.f * a, t[1] / 255.f * a, t[2] / 255.f * a, a};
  };
  std::array<float, 4> sum{};
  auto add = [&](float dx, float dy, float w) {
    auto s = sample(tile_x + dx, tile_y + dy);
    for (int i = 0; i < 4; ++i) sum[i] += w * s[i];
  };
  add(0, 0, 4);
  add(12, 0, 2), add(-12, 0, 2), add(0, 12, 2), add(0, -12, 2);
  add(12, 12, 1), add(-12, 12, 1), add(12, -12, 1), add(-12, -12, 1);
  for (float& s : sum) s /= 16.f;
  const Vec3 panel{p.panel_color.r / 255.f, p.panel_color.g / 255.f, p.panel_color.b / 255.f};
  // Premultiplied "over": the blurred banner over the panel colour, so a fully transparent banner
  // leaves exactly the panel colour.
  Vec3 scenery{sum[0] + panel[0] * (1 - sum[3]), sum[1] + panel[1] * (1 - sum[3]), sum[2] + panel[2] * (1 - sum[3])};
  // Shade weight across the panel: 0.90 at the left edge, falling linearly to 0.30 at 46 % of the
  // width and to 0 at the right edge; pos_x 0.23 gives 0.60.
  float shade = pos_x < 0.46f ? mixf(0.90f, 0.30f, pos_x / 0.46f) : mixf(0.30f, 0.f, (pos_x - 0.46f) / 0.54f);
  auto s = banner_shade_value(p.shade);
  scenery = mix3(scenery, Vec3{s[0], s[1], s[2]}, shade);
  // The panel covers the scenery with top_opacity at the top (0.58 dark, 0.78 light, as asserted
  // in glue_test) and rises to fully opaque by pos_y 0.99.
  float opacity = mixf(top_opacity(p.light), 1.f, smoothstep(0.02f, 0.99f, pos_y));
  return mix3(scenery, panel, opacity);
}

// 400×260 panel at (100,60); the magenta page under it is a colour no glass output matches, so any
// pixel the glass fails to cover is easy to spot.
const PaintRect PANEL{ImVec2(100, 60), ImVec2(500, 320)};
const ImU32 MAGENTA = IM_COL32(255, 0, 255, 255);

// The shade alpha of 229 is neither 0 nor 255, so the unpremultiplying in banner_shade_value is
// exercised.
LaunchGlassParams glass_params(std::uint64_t banner, bool light) {
  LaunchGlassParams p;
  p.banner = banner;
  p.area_uv = {ImVec2(0.1f, 0.2f), ImVec2(0.9f, 0.8f)};
  p.panel = PANEL;
  p.panel_color = light ? Color32::hex(0xece8f2) : Color32::hex(0x2a2238);
  p.shade = Color32{27, 21, 38, 229};
  p.light = light;
  return p;
}

// The page under the panel, then the glass.
void draw_glass(const LaunchGlassParams& p, const std::shared_ptr<LaunchGlassRenderer>& r) {
  // The magenta fill is queued before the glass so the glass composites over it; when the glass
  // paints nothing the magenta shows, which the broken-program test checks.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p.panel.min, p.panel.max, MAGENTA);
  add_launch_glass(dl, p, r);
}

void use_textures(GlHarness& gl, const TextureRegistry* textures) {
  // The harness's ImGui context must be current before the paint textures are set; passing nullptr
  // at the end of each test keeps the pointer to that test's local registry from outliving it.
  ImGui::SetCurrentContext(gl.ui().context());
  set_paint_textures(textures);
}

}  // namespace

TEST(LaunchGlassPixels, MatchesTheReferenceOverOpaqueAndTransparentBannersInBothThemes) {
  GlHarness gl(640, 400, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  TextureRegistry textures;
  use_textures(gl, &textures);
  const Picture opaque = gradient_banner(), clear = transparent_banner();
  // Nearest filtering matches glass_reference's nearest-texel sampling; linear filtering would
  // blend texels the reference does not.
  Texture t_opaque = textures.load("banner", opaque.image(), TextureFilter::Nearest);
  Texture t_clear = textures.load("banner_clear", clear.image(), TextureFilter::Nearest);
  // One renderer serves all four cases, so build_attempts() == 1 at the end shows the program is
  // built once and reused.
  auto glass = std::make_shared<LaunchGlassRenderer>();

  struct Case {
    const char* name;
    const Picture* banner;
    const Texture* texture;
    bool light;
  };
  const Case cases[] = {{"glass-dark-opaque", &opaque, &t_opaque, false},
                        {"glass-light-opaque", &opaque, &t_opaque, true},
                        {"glass-dark-transparent", &clear, &t_clear, false},
                        {"glass-light-transparent", &clear, &t_clear, true}};
  // 284 is the 46 % knee of the shade ramp, and 499 is the panel's last column (max.x 500 is
  // exclusive).
  const int xs[] = {100, 100 + int(0.46f * 400), 300, 499};  // left edge, 46 %, middle, right edge
  const int ys[] = {60, 75, 190, 319};                          // top, near the top, middle, bottom
  // A frame with only the magenta panel records the pixels just left of and just below the panel,
  // so after each glass frame the test can check that the glass drew nothing outside the panel.
  gl.render([&] { ImGui::GetWindowDrawList()->AddRectFilled(PANEL.min, PANEL.max, MAGENTA); }, Rgba{10, 10, 10, 255});
  const Rgba left_of = gl.pixel(99, 200), under = gl.pixel(300, 320);
  for (const Case& c : cases) {
    LaunchGlassParams p = glass_params(c.texture->id(), c.light);
    gl.render([&] { draw_glass(p, glass); }, Rgba{10, 10, 10, 255});
    EXPECT_TRUE(gl.save_png(std::string("effects-") + c.name + ".png"));
    ASSERT_EQ(glass->state(), LaunchGlassRenderer::State::Ready);
    EXPECT_FALSE(glass->srgb_textures()) << "RGBA8 banners are not sampled as linear light";
    for (int y : ys)
      for (int x : xs) {
        // within(got, want, want) allows ±2 levels around the reference.
        Vec3 want = glass_reference(*c.banner, p, x, y);
        Rgba got = gl.pixel(x, y);
        EXPECT_TRUE(within(got, want, want)) << c.name << " at " << x << "," << y << ": " << describe(got) << " want "
                                             << want[0] * 255 << "," << want[1] * 255 << "," << want[2] * 255;
      }
    // Everywhere else on the panel too, on a grid, and nothing outside it.
    int bad = 0;
    // A 9×7-pixel grid over the panel interior, starting one pixel inside the edges.
    for (int y = 61; y < 320; y += 7)
      for (int x = 101; x < 500; x += 9) {
        Vec3 want = glass_reference(*c.banner, p, x, y);
        bad += !within(gl.pixel(x, y), want, want);
      }
    EXPECT_EQ(bad, 0) << c.name;
    Rgba outside = gl.pixel(99, 200), below = gl.pixel(300, 320);
    EXPECT_EQ(describe(outside), describe(left_of));
    EXPECT_EQ(describe(below), describe(under));
  }
  // Four frames with two banners and both themes cost one build.
  EXPECT_EQ(glass->build_attempts(), 1);
  // release drops the program, so the state returns to NotBuilt and a later draw would build
  // again.
  glass->release();
  EXPECT_EQ(glass->state(), LaunchGlassRenderer::State::NotBuilt);
  use_textures(gl, nullptr);
}

TEST(FrameFingerprint, UnchangedEffectsNeedNoRepaintAndEachOfTheirInputsDoes) {
  GlHarness gl(640, 400, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  TextureRegistry textures;
  use_textures(gl, &textures);
  const Picture banner = gradient_banner();
  Texture first = textures.load("banner", banner.image(), TextureFilter::Nearest);
  std::optional<Texture> second = textures.load("banner2", banner.image(), TextureFilter::Nearest);
  auto glass = std::make_shared<LaunchGlassRenderer>();
  auto wave = std::make_shared<PackWaveRenderer>(make_gl_wave_gpu());
  const LaunchGlassParams base = glass_params(first.id(), false);
  // A wave in its Draw phase, to check that the wave's inputs also change the fingerprint.
  WavePaint running;
  running.mode = WaveMode::Draw;
  running.progress = 0.25f;
  running.generation = 3;

  // The fingerprint of a frame with the page, the glass and (optionally) the wave.
  auto print = [&](const LaunchGlassParams& p, std::optional<WavePaint> w = std::nullopt,
                   std::optional<ImVec4> clip = std::nullopt) {
    // One ImGui frame; an optional clip rectangle is pushed around both the glass and the wave,
    // standing in for a scrolled region.
    gl.ui().frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (clip) dl->PushClipRect(ImVec2(clip->x, clip->y), ImVec2(clip->z, clip->w), true);
      draw_glass(p, glass);
      if (w) add_pack_wave_callback(dl, {ImVec2(0, 0), ImVec2(640, 400)}, *w, wave);
      if (clip) dl->PopClipRect();
    });
    return frame_fingerprint(ImGui::GetDrawData());
  };

  const auto still = print(base);
  ASSERT_TRUE(still.has_value()) << "a frame of known effects has a fingerprint";
  EXPECT_EQ(print(base), still) << "the same glass again: nothing to repaint";
  const auto waving = print(base, running);
  ASSERT_TRUE(waving.has_value());
  EXPECT_NE(waving, still);
  EXPECT_EQ(print(base, running), waving);

  struct Case {
    const char* what;
    std::function<std::optional<std::uint64_t>()> frame;
  };
  // Each case changes exactly one input from base or running, most by the smallest step (one unit,
  // one flipped low bit, 0.01 of uv), and each must give a fingerprint other than still.
  const Case cases[] = {
      {"another banner", [&] { auto p = base; p.banner = second->id(); return print(p); }},
      {"another part of the banner", [&] { auto p = base; p.area_uv.min.x += 0.01f; return print(p); }},
      {"the panel moved", [&] { auto p = base; p.panel.min.y += 1, p.panel.max.y += 1; return print(p); }},
      {"another panel colour", [&] { auto p = base; p.panel_color.g ^= 1; return print(p); }},
      {"another shade", [&] { auto p = base; p.shade.a ^= 1; return print(p); }},
      {"the light palette", [&] { auto p = base; p.light = true; return print(p); }},
      {"the glass clipped by a scroll", [&] { return print(base, std::nullopt, ImVec4(0, 100, 640, 400)); }},
      {"the wave one frame on", [&] { auto w = running; w.progress = 0.3f; return print(base, w); }},
      {"the wave's next transition", [&] { auto w = running; w.generation = 4; return print(base, w); }},
      {"the wave capturing", [&] { auto w = running; w.mode = WaveMode::Capture; return print(base, w); }},
  };
  for (const Case& c : cases) EXPECT_NE(c.frame(), still) << c.what;

  // A banner freed under the glass is a change too: the glass then paints nothing.
  auto gone = base;
  // The fingerprint is taken once while the second texture is alive, then again with the same
  // params after the texture is freed; only the texture's existence differs.
  gone.banner = second->id();
  const auto with_second = print(gone);
  second.reset();
  EXPECT_NE(print(gone), with_second) << "the banner's texture freed";

  // A callback the fingerprint cannot see into: such a frame is always painted.
  gl.ui().frame([&] {
    // A raw ImGui callback, not made through add_paint_callback, carries nothing the fingerprint
    // can read, so the frame must have no fingerprint and be painted.
    draw_glass(base, glass);
    ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
  });
  EXPECT_FALSE(frame_fingerprint(ImGui::GetDrawData()).has_value());
  use_textures(gl, nullptr);
}

TEST(LaunchGlassPixels, SrgbBannerTextureIsSampledAsLinearAndEncodedBack) {
  GlHarness gl(640, 400, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // This texture is made with raw GL and lives in no TextureRegistry, so no registry is set.
  use_textures(gl, nullptr);  // GL itself says which textures exist
  const Picture opaque = gradient_banner();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Same bytes as the RGBA8 banner, but stored with the sRGB internal format; the expected pixels
  // stay the byte-space reference, within 3 levels instead of 2.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, opaque.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  auto glass = std::make_shared<LaunchGlassRenderer>();
  LaunchGlassParams p = glass_params(tex, false);
  gl.render([&] { draw_glass(p, glass); });
  // The renderer has to see the sRGB format of the bound texture.
  EXPECT_TRUE(glass->srgb_textures());
  // One pixel inside the top, bottom and side edges, plus the middle row and the 46 % column.
  for (int y : {61, 190, 318})
    for (int x : {101, 284, 498}) {
      Vec3 want = glass_reference(opaque, p, x, y);
      EXPECT_TRUE(within(gl.pixel(x, y), want, want, 3.f)) << x << "," << y << ": " << describe(gl.pixel(x, y));
    }
  glass->release();
  // The renderer is released before the texture it sampled is deleted.
  glDeleteTextures(1, &tex);
}

TEST(LaunchGlassPixels, BrokenProgramFailsOnceAndIsNotRetriedUntilRelease) {
  GlHarness gl(640, 400, false);
  ASSERT_TRUE(gl.ok()) << gl.error();
  TextureRegistry textures;
  use_textures(gl, &textures);
  Texture banner = textures.load("banner", gradient_banner().image(), TextureFilter::Nearest);
  // Fragment source naming an undeclared identifier, so compilation fails.
  auto broken = std::make_shared<LaunchGlassRenderer>("out vec4 result; void main() { result = not_declared; }");
  LaunchGlassParams p = glass_params(banner.id(), false);

  // No texture yet: nothing drawn, nothing built; the page shows.
  LaunchGlassParams missing = p;
  // An id no registry loaded: the glass skips the draw without building (attempts stay 0).
  missing.banner = 987654;
  gl.render([&] { draw_glass(missing, broken); });
  EXPECT_EQ(broken->state(), LaunchGlassRenderer::State::NotBuilt);
  EXPECT_EQ(broken->build_attempts(), 0);

  // Three frames with a real banner: the failure is remembered, so only the first frame tries to
  // build.
  for (int frame = 0; frame < 3; ++frame) gl.render([&] { draw_glass(p, broken); });
  EXPECT_EQ(broken->state(), LaunchGlassRenderer::State::Failed);
  EXPECT_EQ(broken->build_attempts(), 1);
  Rgba page = gl.pixel(300, 190);  // the page under the panel is still drawn, no black window
  EXPECT_EQ(page.r, 255);
  EXPECT_EQ(page.g, 0);
  EXPECT_EQ(page.b, 255);
  // The failed build leaves no GL error pending for later code.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // release clears Failed back to NotBuilt, and the next draw tries once more, making two attempts
  // in all.
  broken->release();
  EXPECT_EQ(broken->state(), LaunchGlassRenderer::State::NotBuilt);
  gl.render([&] { draw_glass(p, broken); });
  EXPECT_EQ(broken->build_attempts(), 2);
  use_textures(gl, nullptr);
}

// ---------------------------------------------------------------- pack wave

namespace {

// 560×340 at (40,30); WaveRef below uses the same origin and size.
const PaintRect WAVE_RECT{ImVec2(40, 30), ImVec2(600, 370)};
const Color32 ACCENT = Color32::hex(0x7c5cff);

// A page that looks different for each pack: bands, blocks and a title.
void draw_page(const std::string& pack) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Any pack name other than "a" gets the second look.
  const bool a = pack == "a";
  // ImGui's corner order is upper-left, upper-right, bottom-right, bottom-left, so each pack gets
  // a distinct diagonal gradient.
  dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(640, 400), a ? IM_COL32(40, 30, 90, 255) : IM_COL32(20, 90, 60, 255),
                              a ? IM_COL32(200, 60, 80, 255) : IM_COL32(230, 210, 60, 255),
                              a ? IM_COL32(90, 200, 220, 255) : IM_COL32(30, 40, 50, 255),
                              a ? IM_COL32(20, 20, 30, 255) : IM_COL32(240, 240, 240, 255));
  for (int i = 0; i < 12; ++i) {
    // Twelve 30×60 blocks 45 pixels apart, stepping down the page for "a" and up it for the other
    // pack.
    float x = 60.f + 45.f * i, y = a ? 120.f + 9.f * i : 260.f - 11.f * i;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 30.f, y + 60.f), a ? IM_COL32(250, 240, 200, 255) : IM_COL32(10, 10, 60, 255));
  }
  // The title is different text for each pack, so glyph edges also differ between the two pages.
  SizedFont f = find_font(GameFont::Ten, 24.f);
  dl->AddText(f.font, f.size, ImVec2(80, 60), IM_COL32(255, 255, 255, 255), a ? "Сборка «Выживание»" : "Сборка «Творчество»");
}

// Row-major, index y·w + x with no bounds check; callers keep x and y inside the readback.
struct Frame {  // a readback, rows top-down
  std::vector<Rgba> px;
  int w = 0, h = 0;
  Rgba at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

// One gl.pixel call per pixel, 640·400 = 256000 reads for the harness size used here.
Frame read(const GlHarness& gl) {
  Frame f{{}, gl.width(), gl.height()};
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) f.px.push_back(gl.pixel(x, y));
  return f;
}

// The page of a pack drawn without any wave, read back.
Frame page_alone(GlHarness& gl, const std::string& pack) {
  // Renders the page in a frame of its own and reads it back, giving the old and new pictures the
  // wave is checked against.
  gl.render([&] { draw_page(pack); });
  return read(gl);
}

// Bytes to 0–1 floats; alpha is dropped.
Vec3 unit(Rgba p) { return {p.r / 255.f, p.g / 255.f, p.b / 255.f}; }

// The range the wave's fragment maths allows at a pixel over every grain value
// (the GPU's hash of a cell cannot be reproduced bit for bit on the CPU).
struct WaveRef {
  // Held by reference: both frames must outlive the WaveRef.
  const Frame& old_f;
  const Frame& new_f;
  int x0, y0, W, H;  // viewport: top-left pixel of the rectangle in the readback, size
  // Texture texel (i, j from the bottom) of the captured pictures.
  Vec3 scene(float u, float v, float t) const {
    int i = std::clamp(int(std::floor(u * W)), 0, W - 1), j = std::clamp(int(std::floor(v * H)), 0, H - 1);
    int x = x0 + i, y = y0 + (H - 1 - j);
    return mix3(unit(old_f.at(x, y)), unit(new_f.at(x, y)), std::clamp(t, 0.f, 1.f));
  }
  void range(int i, int j, float progress, Vec3& lo, Vec3& hi) const {
    // Texture coordinates of the texel centre.
    const float u = (i + 0.5f) / W, v = (j + 0.5f) / H;
    // Timing is 68 % of the way from linear progress to its smoothstep; progress 0.25 gives 0.25 +
    // (0.15625 − 0.25)·0.68 = 0.18625, and 0.5 stays 0.5.
    const float timing = mixf(progress, smoothstep(0, 1, progress), 0.68f);
    // The front runs from −0.20 to 1.23. At timing 0, d ≥ 0.2 − 0.04 = 0.16 > 0.15 everywhere, so
    // amount is 0 and the old page shows. At timing 1, d ≤ 1 − 1.23 + 0.04 = −0.19 < −0.18, so the
    // new page shows. This is why no pixel is banded at progress 0 or 1.
    const float front = mixf(-0.20f, 1.23f, timing);
    // Two sines of v make the front wavy, moving it by at most 0.031 + 0.009 = 0.04.
    const float bend = 0.031f * std::sin(v * 8.f + timing * 1.4f) + 0.009f * std::sin(v * 21.f + 0.8f);
    const float d = u - front + bend;
    // Amount is a band around the front, rising over d from −0.18 to −0.015 and falling from 0.025
    // to 0.15; it is zero outside (−0.18, 0.15).
    const float amount = smoothstep(-0.18f, -0.015f, d) * (1.f - smoothstep(0.025f, 0.15f, d));
    // Outside the band the answer is exact (lo == hi): the new page behind the front (d ≤ 0), the
    // old page ahead of it.
    if (amount <= 0.f) {
      lo = hi = scene(u, v, d <= 0.f ? 1.f : 0.f);
      return;
    }
    const float block = block_size(float(H));
    const float pxx = u * W, pxy = v * H;
    // Index of the block cell holding this pixel, in pixels from the bottom-left.
    const float cx = std::floor(pxx / block), cy = std::floor(pxy / block);
    const float centre_x = (cx + 0.5f) * block, centre_y = (cy + 0.5f) * block;
    // A pixel centre can fall exactly on a half-block edge (8.5-pixel blocks):
    // either side is a right answer there.
    auto half_blocks = [&](float p) {
      // Half-block index of p, plus the neighbour when p lies within 1e-4 of a boundary; with
      // 8.5-pixel blocks the half-block is 4.25, so p 8.5 gives q 2 and also counts index 1.
      const float q = p / (block * 0.5f), f = std::floor(q);
      std::vector<float> out{f};
      if (q - f < 1e-4f) out.push_back(f - 1);
      if (f + 1 - q < 1e-4f) out.push_back(f + 1);
      return out;
    };
    // d moved to the block centre's u, so the whole cell switches from old to new at the same
    // moment.
    const float cell_d = d + (centre_x - pxx) / W;
    // Start outside [0,1] so the first colour sets both bounds.
    lo = {2, 2, 2}, hi = {-1, -1, -1};
    const Vec3 accent{ACCENT.r / 255.f, ACCENT.g / 255.f, ACCENT.b / 255.f};
    for (float kx : half_blocks(pxx))
      for (float ky : half_blocks(pxy)) {
        // Centre of the chosen half-block, in texture coordinates.
        const float hx = (kx + 0.5f) * block * 0.5f / W, hy = (ky + 0.5f) * block * 0.5f / H;
        // 129 grain values stand for the GPU's per-cell hash; lo and hi are the extremes over all
        // of them.
        for (int k = 0; k <= 128; ++k) {
          const float g = k / 128.f;
          // The grain shifts cell_d by up to ±0.01, and t falls from 1 to 0 as cell_d goes from
          // −0.042 to 0.042.
          const float t = 1.f - smoothstep(-0.042f, 0.042f, cell_d + (g - 0.5f) * 0.020f);
          // As amount rises to 0.62 the pixel's own colour gives way to its half-block's centre
          // colour, and from 0.48 to 0.94 to the whole block's centre colour, so the pixelation is
          // coarsest in the middle of the band.
          Vec3 colour = mix3(scene(u, v, t), scene(hx, hy, t), smoothstep(0, 0.62f, amount));
          colour = mix3(colour, scene(centre_x / W, centre_y / H, t), smoothstep(0.48f, 0.94f, amount));
          // The accent tint, up to 12 %, appears only when amount is above 0.58 and scales with
          // the grain from 0.45 to 1.
          const float shimmer = 0.12f * smoothstep(0.58f, 1.f, amount) * (0.45f + 0.55f * g);
          colour = mix3(colour, accent, shimmer);
          for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], colour[c]), hi[c] = std::max(hi[c], colour[c]);
        }
      }
  }
};

}  // namespace

TEST(PackWavePixels, ProgressZeroHalfAndOneAgainstTheReference) {
  GlHarness gl(640, 400);
  ASSERT_TRUE(gl.ok()) << gl.error();
  use_textures(gl, nullptr);
  // The two reference pictures, drawn with no wave at all.
  const Frame old_f = page_alone(gl, "a"), new_f = page_alone(gl, "b");

  auto renderer = std::make_shared<PackWaveRenderer>(make_gl_wave_gpu());
  auto wave_frame = [&](const char* pack, WavePaint wp) {
    gl.render([&] {
      draw_page(pack);
      add_pack_wave_callback(ImGui::GetWindowDrawList(), WAVE_RECT, wp, renderer);
    });
  };
  // Capture for generation 1 stores page "a" inside WAVE_RECT as the old picture.
  wave_frame("a", WavePaint{WaveMode::Capture, 0.f, 1, ACCENT});
  ASSERT_TRUE(renderer->holds_frames_of(1));
  ASSERT_FALSE(renderer->disabled());

  const WaveRef ref{old_f, new_f, 40, 30, 560, 340};
  for (float progress : {0.f, 0.5f, 1.f}) {
    // Each Draw frame paints page "b", then the wave over it at this progress.
    wave_frame("b", WavePaint{WaveMode::Draw, progress, 1, ACCENT});
    ASSERT_FALSE(renderer->disabled());
    if (progress == 0.5f) {
      EXPECT_TRUE(gl.save_png("effects-wave-half.png"));
    }
    int bad = 0, banded = 0, checked = 0;
    std::string first;
    for (int j = 0; j < ref.H; ++j)
      for (int i = 0; i < ref.W; ++i) {
        Vec3 lo, hi;
        ref.range(i, j, progress, lo, hi);
        // Counts pixels inside the band, where a range of colours is allowed rather than one.
        banded += lo != hi;
        // Texel row j from the bottom mapped to the top-down readback, as in WaveRef::scene.
        Rgba got = gl.pixel(ref.x0 + i, ref.y0 + (ref.H - 1 - j));
        ++checked;
        if (!within(got, lo, hi)) {
          // Only the first 12 failures are described, which keeps the message bounded.
          if (bad++ < 12)
            first += std::to_string(i) + "," + std::to_string(j) + ": " + describe(got) + " lo " +
                     std::to_string(int(lo[0] * 255)) + "," + std::to_string(int(lo[1] * 255)) + "," +
                     std::to_string(int(lo[2] * 255)) + " hi " + std::to_string(int(hi[0] * 255)) + "," +
                     std::to_string(int(hi[1] * 255)) + "," + std::to_string(int(hi[2] * 255)) + " old " +
                     describe(old_f.at(ref.x0 + i, ref.y0 + (ref.H - 1 - j))) + " new " +
                     describe(new_f.at(ref.x0 + i, ref.y0 + (ref.H - 1 - j))) + " left " +
                     describe(gl.pixel(ref.x0 + i - 1, ref.y0 + (ref.H - 1 - j))) + " right " +
                     describe(gl.pixel(ref.x0 + i + 1, ref.y0 + (ref.H - 1 - j))) + "\n";
        }
      }
    EXPECT_EQ(bad, 0) << "progress " << progress << ", first " << first;
    if (progress == 0.5f) {
      EXPECT_GT(banded, checked / 10);  // the front crosses the middle
    } else {
      EXPECT_EQ(banded, 0) << progress;  // all old at 0, all new at 1
    }
    // Outside the rectangle the new page is untouched.
    Rgba corner = gl.pixel(10, 10);
    // Only the red byte of one corner pixel is compared.
    EXPECT_EQ(corner.r, new_f.at(10, 10).r);
  }
  // Release mode with generation 0 frees the captured pictures; has_frames() then reports none.
  wave_frame("b", WavePaint{WaveMode::Release, 0.f, 0, ACCENT});
  EXPECT_FALSE(renderer->has_frames());
  renderer->release();
}

TEST(PackWavePixels, WholeTransitionThroughFramesSurvivesAStaleGlError) {
  GlHarness gl(640, 400);
  ASSERT_TRUE(gl.ok()) << gl.error();
  use_textures(gl, nullptr);
  const Frame old_f = page_alone(gl, "a"), new_f = page_alone(gl, "b");

  // Default construction, so the wave uses its own GL renderer.
  PackWave wave;
  std::string selected = "a";
  std::vector<std::string> applied;
  auto draw = [&] {
    if (auto pick = wave.advance(WAVE_RECT, true)) {
      selected = *pick;
      applied.push_back(*pick);
    }
    draw_page(selected);
    wave.paint(WAVE_RECT, ACCENT);
  };
  // Fixed 0.05 s frames make the 30-frame loop below cover 1.5 s of ImGui time.
  gl.ui().set_frame_seconds(0.05);
  gl.render(draw);
  wave.pending = "b";
  // glEnable with an invalid enum leaves GL_INVALID_ENUM pending during the capture frame that
  // follows.
  glEnable(0xFFFF);  // an error left behind by unrelated code
  gl.render(draw);
  // This frame requests and performs the capture, holding generation 1.
  ASSERT_TRUE(std::holds_alternative<wave_phase::AwaitingCapture>(wave.phase));
  EXPECT_FALSE(wave.renderer->disabled()) << "a stale error must not count against the copy";
  EXPECT_TRUE(wave.renderer->holds_frames_of(1));

  gl.render(draw);  // the pick is applied, the new page drawn and covered at progress 0
  EXPECT_EQ(selected, "b");
  ASSERT_TRUE(std::holds_alternative<wave_phase::Running>(wave.phase));
  // At progress 0 the screen must still equal the old page, though page "b" is now drawn under the
  // wave.
  for (int y = 40; y < 370; y += 23)
    for (int x = 45; x < 600; x += 31) {
      Rgba got = gl.pixel(x, y), want = old_f.at(x, y);
      EXPECT_TRUE(within(got, unit(want), unit(want))) << x << "," << y << " " << describe(got);
    }
  bool saw_mid = false;
  // Stops at Idle or after 30 frames, whichever comes first.
  for (int i = 0; i < 30 && !std::holds_alternative<wave_phase::Idle>(wave.phase); ++i) {
    gl.render(draw);
    if (!saw_mid && std::holds_alternative<wave_phase::Running>(wave.phase)) {
      // Progress is the ImGui time since the Running phase began over PACK_WAVE_SECONDS; the
      // picture is saved once, on the first frame past 0.4.
      double p = (ImGui::GetTime() - std::get<wave_phase::Running>(wave.phase).start) / PACK_WAVE_SECONDS;
      if (p > 0.4) saw_mid = gl.save_png("effects-wave-transition.png");
    }
  }
  ASSERT_TRUE(std::holds_alternative<wave_phase::Idle>(wave.phase));
  EXPECT_TRUE(saw_mid);
  gl.render(draw);  // the idle frame frees the pictures
  EXPECT_FALSE(wave.renderer->has_frames());
  for (int y = 40; y < 370; y += 23)
    for (int x = 45; x < 600; x += 31) {
      Rgba got = gl.pixel(x, y), want = new_f.at(x, y);
      EXPECT_TRUE(within(got, unit(want), unit(want))) << x << "," << y << " " << describe(got);
    }
  EXPECT_EQ(applied, std::vector<std::string>{"b"});
  // Frees the GL objects; the program then no longer counts as built.
  wave.release_gl();
  EXPECT_FALSE(wave.renderer->program_built());
}

TEST(PackWavePixels, ProgramThatDoesNotBuildTurnsTheWaveOffAndPicksStillApply) {
  GlHarness gl(640, 400);
  ASSERT_TRUE(gl.ok()) << gl.error();
  use_textures(gl, nullptr);
  const Frame new_f = page_alone(gl, "b");
  // Fragment source with a syntax error, so the wave's program cannot be built.
  PackWave wave(std::make_shared<PackWaveRenderer>(make_gl_wave_gpu("out vec4 result; void main() { oops }")));
  std::string selected = "a";
  auto draw = [&] {
    if (auto pick = wave.advance(WAVE_RECT, true)) selected = *pick;
    draw_page(selected);
    wave.paint(WAVE_RECT, ACCENT);
  };
  wave.pending = "b";
  // This frame tries to build for the pending pick; the failure disables the renderer.
  gl.render(draw);
  EXPECT_TRUE(wave.renderer->disabled());
  gl.render(draw);  // applied in the next frame, without a wave
  EXPECT_EQ(selected, "b");
  EXPECT_TRUE(std::holds_alternative<wave_phase::Idle>(wave.phase));
  // The new page shows with no wave over it.
  Rgba got = gl.pixel(300, 200), want = new_f.at(300, 200);
  EXPECT_TRUE(within(got, unit(want), unit(want))) << describe(got);
  // With the wave disabled, a later pick is applied in the same frame that sees it.
  wave.pending = "a";
  gl.render(draw);
  EXPECT_EQ(selected, "a");  // every later pick at once
  EXPECT_EQ(wave.generation, 1u);
}
