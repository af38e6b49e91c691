// The paint-callback glue and the wave's place among ImGui's windows, headless:
// viewport and scissor placement, the reset after every callback, the per-frame
// arena, the wave's draw list after all page content and its input blocker.
#include "app/design/launch_glass.hpp"
#include "app/design/pack_wave.hpp"
#include "app/gl_program.hpp"
#include "app/paint_callback.hpp"
#include "fake_wave_gpu.hpp"
#include "headless_ui.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

using namespace kelvoran::ui;
using kelvoran::ui::testing::FakeGpuLog;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::fake_renderer;
using kelvoran::ui::testing::logic_only;

namespace {

struct Counted final : PaintCallback {
  // Counts instances alive in a counter the test owns, so the test can see when the paint arena
  // destroys callbacks.
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }
  void paint(const PaintInfo&) override {}
  void print(PaintPrint&) const override {}
  // A reference: the counter must outlive every Counted.
  int& alive_;
};

// Custom callbacks of a draw list, each with whether the reset follows it.
std::vector<bool> callbacks_followed_by_reset(const ImDrawList* dl) {
  std::vector<bool> out;
  for (int i = 0; i < dl->CmdBuffer.Size; ++i) {
    const ImDrawCmd& c = dl->CmdBuffer[i];
    // Skips plain draw commands (no callback) and the reset markers themselves.
    if (!c.UserCallback || c.UserCallback == ImDrawCallback_ResetRenderState) continue;
    // True only when the very next command is ImGui's reset marker; a callback that ends the list
    // gives false.
    out.push_back(i + 1 < dl->CmdBuffer.Size && dl->CmdBuffer[i + 1].UserCallback == ImDrawCallback_ResetRenderState);
  }
  return out;
}

// Index of the first draw list whose owner window name contains owner_part, or −1; CmdLists is in
// render order, so a higher index renders later, on top.
int list_index(const ImDrawData* dd, std::string_view owner_part) {
  for (int i = 0; i < dd->CmdListsCount; ++i)
    if (std::string_view(dd->CmdLists[i]->_OwnerName).find(owner_part) != std::string_view::npos) return i;
  return -1;
}

}  // namespace

TEST(PaintGlue, ViewportAndScissorComeFromTheRectanglesFlippedAndScaled) {
  struct Case {
    const char* name;
    PaintRect rect;
    ImVec4 clip;
    ImVec2 pos, scale;
    int fb_height;
    PixelRect viewport, scissor;
  };
  // The viewport flips to GL's bottom-left origin: in "plain" y = 960 − 150 = 810, size 200×100.
  // The clipped case's scissor is x 120, y 960 − 900 = 60, size 880×820. Scale 2 doubles the rect
  // to (200,100)–(600,300), giving y 960 − 300 = 660. The display offset is subtracted first. A
  // clip from (−20,−30) to (40,30) is cut at 0, giving a 40×30 scissor at y 100 − 30 = 70.
  const Case cases[] = {
      {"plain", {ImVec2(100, 50), ImVec2(300, 150)}, ImVec4(0, 0, 1440, 960), ImVec2(0, 0), ImVec2(1, 1), 960,
       {100, 810, 200, 100}, {0, 0, 1440, 960}},
      {"clipped by a scrolled region", {ImVec2(100, 50), ImVec2(300, 150)}, ImVec4(120, 80, 1000, 900), ImVec2(0, 0),
       ImVec2(1, 1), 960, {100, 810, 200, 100}, {120, 60, 880, 820}},
      {"framebuffer scale 2", {ImVec2(100, 50), ImVec2(300, 150)}, ImVec4(0, 0, 720, 480), ImVec2(0, 0),
       ImVec2(2, 2), 960, {200, 660, 400, 200}, {0, 0, 1440, 960}},
      {"display offset", {ImVec2(110, 60), ImVec2(310, 160)}, ImVec4(10, 10, 1450, 970), ImVec2(10, 10),
       ImVec2(1, 1), 960, {100, 810, 200, 100}, {0, 0, 1440, 960}},
      {"clip past the top left edge", {ImVec2(0, 0), ImVec2(50, 40)}, ImVec4(-20, -30, 40, 30), ImVec2(0, 0),
       ImVec2(1, 1), 100, {0, 60, 50, 40}, {0, 70, 40, 30}},
  };
  for (const Case& c : cases) {
    auto placed = place_paint(c.rect, c.clip, c.pos, c.scale, c.fb_height);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_EQ(placed->viewport, c.viewport) << c.name;
    EXPECT_EQ(placed->scissor, c.scissor) << c.name;
  }
  // Nothing to paint: empty rectangle, clip outside it, a rectangle thinner than a pixel.
  EXPECT_FALSE(place_paint({ImVec2(10, 10), ImVec2(10, 50)}, ImVec4(0, 0, 100, 100), {}, {1, 1}, 100));
  EXPECT_FALSE(place_paint({ImVec2(10, 10), ImVec2(50, 50)}, ImVec4(60, 0, 100, 100), {}, {1, 1}, 100));
  EXPECT_FALSE(place_paint({ImVec2(10.2f, 10), ImVec2(10.4f, 50)}, ImVec4(0, 0, 100, 100), {}, {1, 1}, 100));
}

TEST(PaintGlue, EveryCallbackIsFollowedByTheResetAndLivesUntilTheNextFrame) {
  HeadlessUi ui(logic_only());
  int alive = 0;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The first two callbacks have on-screen, non-empty rectangles; the empty one and the
    // off-screen one are not kept.
    add_paint_callback(dl, {ImVec2(10, 10), ImVec2(200, 100)}, std::make_unique<Counted>(alive));
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(5, 5), 0xffffffff);
    add_paint_callback(dl, {ImVec2(20, 20), ImVec2(60, 60)}, std::make_unique<Counted>(alive));
    add_paint_callback(dl, {ImVec2(20, 20), ImVec2(20, 60)}, std::make_unique<Counted>(alive));    // empty
    add_paint_callback(dl, {ImVec2(20, 2000), ImVec2(60, 2060)}, std::make_unique<Counted>(alive));  // off screen
  });
  // Only the two kept callbacks are queued, each followed by the reset marker, and the rectangle
  // between them stays a plain draw command.
  EXPECT_EQ(callbacks_followed_by_reset(ui.host_draw_list()), (std::vector<bool>{true, true}));
  EXPECT_EQ(alive, 2);  // the skipped ones are gone at once
  // The arena holds the kept callbacks until the next frame begins.
  EXPECT_EQ(paint_arena_size(), 2u);
  ui.frame([] {});
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(paint_arena_size(), 0u);
}

TEST(PackWavePaint, WaveWindowRendersAfterThePageAndItsChildWindows) {
  HeadlessUi ui(logic_only());
  auto log = std::make_shared<FakeGpuLog>();
  PackWave wave(fake_renderer(log));
  const PaintRect rect{ImVec2(240, 60), ImVec2(1440, 960)};
  auto frame = [&] {
    ui.frame([&] {
      // Advance comes before the page and paint after its child window, the order a real page
      // uses.
      wave.advance(rect, true);
      ImGui::SetCursorScreenPos(rect.min);
      ImGui::BeginChild("page", ImVec2(rect.width(), rect.height()));
      ImGui::Button("Играть");
      ImGui::EndChild();
      wave.paint(rect, Color32::hex(0x7c5cff));
    });
  };
  frame();
  EXPECT_EQ(list_index(ui.draw_data(), "pack_wave"), -1);  // idle without pictures: nothing at all
  EXPECT_EQ(paint_arena_size(), 0u);

  wave.pending = "creative";
  ui_memory().repaint().take_wait_seconds();
  frame();
  // The capture is pending, so the wave has to be in this frame's draw data.
  ASSERT_TRUE(std::holds_alternative<wave_phase::AwaitingCapture>(wave.phase));
  const ImDrawData* dd = ui.draw_data();
  int page = list_index(dd, "page"), top = list_index(dd, "pack_wave");
  ASSERT_GE(page, 0);
  ASSERT_GE(top, 0);
  // The wave's list renders after the page child's list, so it covers the page and its child
  // windows.
  EXPECT_GT(top, page);
  EXPECT_EQ(callbacks_followed_by_reset(dd->CmdLists[top]), std::vector<bool>{true});
  EXPECT_TRUE(ui_memory().repaint().repaint_due());
}

TEST(PackWavePaint, RunningWaveTakesClicksFromTheContentUnderIt) {
  HeadlessUi ui(logic_only());
  auto log = std::make_shared<FakeGpuLog>();
  PackWave wave(fake_renderer(log));
  const PaintRect rect{ImVec2(200, 100), ImVec2(800, 500)};
  int clicks = 0;
  std::string selected = "a";
  auto draw = [&] {
    if (auto pick = wave.advance(rect, true)) selected = *pick;
    ImGui::SetCursorScreenPos(ImVec2(300, 200));
    if (ImGui::Button("Играть", ImVec2(200, 80))) ++clicks;
    wave.paint(rect, Color32::hex(0x7c5cff));
  };
  const ImVec2 on_button(400, 240);
  // Before any wave the button takes the click.
  ui.click(on_button, draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);

  wave.pending = "b";
  ui.frame(draw);  // old picture requested
  // No GL here, so the test performs the capture by hand; the viewport y of 460 is the framebuffer
  // height minus the rectangle's bottom (960 − 500).
  wave.renderer->paint(WavePaint{WaveMode::Capture, 0.f, wave.generation, {}}, PixelRect{200, 460, 600, 400});
  ui.frame(draw);  // applied, the wave runs
  EXPECT_EQ(selected, "b");
  ASSERT_TRUE(std::holds_alternative<wave_phase::Running>(wave.phase));
  // A click, then a separate press and release, all while the wave runs; none reaches the button.
  ui.click(on_button, draw);
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  ui.mouse_up();
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);

  // At most 90 frames to reach Idle.
  ASSERT_TRUE(ui.frames_until(draw, [&] { return std::holds_alternative<wave_phase::Idle>(wave.phase); }, 90));
  ui.frame(draw);  // asks for the pictures to be freed (no GL here: done by hand)
  EXPECT_EQ(callbacks_followed_by_reset(ui.draw_data()->CmdLists[list_index(ui.draw_data(), "pack_wave")]),
            std::vector<bool>{true});
  wave.renderer->paint(WavePaint{WaveMode::Release, 0.f, 0, {}}, PixelRect{200, 460, 600, 400});
  // Once the pictures are released, the button takes clicks again.
  ui.click(on_button, draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 2);
}

// A window in front of the page, like the pack properties window, is neither
// covered by the wave nor cut off from its input while the wave runs.
TEST(PackWavePaint, WindowsInFrontOfThePageStayInFrontAndTakeInput) {
  // A page button under the wave, and a separate window in front holding its own button.
  HeadlessUi ui(logic_only());
  auto log = std::make_shared<FakeGpuLog>();
  PackWave wave(fake_renderer(log));
  const PaintRect rect{ImVec2(200, 100), ImVec2(1000, 700)};
  int page_clicks = 0, window_clicks = 0;
  auto draw = [&] {
    (void)wave.advance(rect, true);
    ImGui::SetCursorScreenPos(ImVec2(300, 200));
    if (ImGui::Button("Играть", ImVec2(200, 80))) ++page_clicks;
    wave.paint(rect, Color32::hex(0x7c5cff));
    ImGui::SetNextWindowPos(ImVec2(500, 300), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Appearing);
    ImGui::Begin("Настройки сборки###pack-properties");
    ImGui::SetCursorScreenPos(ImVec2(600, 400));
    if (ImGui::Button("Java", ImVec2(150, 60))) ++window_clicks;
    ImGui::End();
  };
  ui.click(ImVec2(650, 430), draw);  // the window comes to the front
  ui.frame(draw);
  ASSERT_EQ(window_clicks, 1);

  wave.pending = "b";
  ui.frame(draw);
  // y 260 is 960 − 700, the rectangle's bottom flipped.
  wave.renderer->paint(WavePaint{WaveMode::Capture, 0.f, wave.generation, {}}, PixelRect{200, 260, 800, 600});
  ui.frame(draw);
  ASSERT_TRUE(std::holds_alternative<wave_phase::Running>(wave.phase));
  const ImDrawData* dd = ui.draw_data();
  const int host = list_index(dd, "host"), top = list_index(dd, "pack_wave"), window = list_index(dd, "pack-properties");
  ASSERT_GE(top, 0);
  ASSERT_GE(window, 0);
  // The wave sits above the host's page but below the window brought to the front.
  EXPECT_GT(top, host);
  EXPECT_LT(top, window);

  ui.click(ImVec2(650, 430), draw);  // on the window, over the wave's rectangle
  ui.frame(draw);
  EXPECT_EQ(window_clicks, 2);
  ui.click(ImVec2(350, 230), draw);  // on the page beside it: still held off
  ui.frame(draw);
  EXPECT_EQ(page_clicks, 0);
  ASSERT_TRUE(std::holds_alternative<wave_phase::Running>(wave.phase));
}

TEST(ShaderSetup, HeadersVersionsAndFormats) {
  EXPECT_EQ(shader_header(false), "#version 330 core\n");
  EXPECT_EQ(shader_header(true), "#version 300 es\nprecision highp float;\n");
  // Desktop needs at least 33 (33 and 45 pass, 32 and 21 fail); ES needs at least 30.
  EXPECT_TRUE(gl_version_supported(false, 33));
  EXPECT_TRUE(gl_version_supported(false, 45));
  EXPECT_FALSE(gl_version_supported(false, 32));
  EXPECT_FALSE(gl_version_supported(false, 21));
  EXPECT_TRUE(gl_version_supported(true, 30));
  EXPECT_FALSE(gl_version_supported(true, 20));
  // Only the sized sRGB format counts; neither RGBA8 nor the unsized GL_RGBA does.
  EXPECT_FALSE(is_srgb_internal_format(GL_RGBA8));
  EXPECT_FALSE(is_srgb_internal_format(GL_RGBA));
  EXPECT_TRUE(is_srgb_internal_format(GL_SRGB8_ALPHA8));
}

TEST(LaunchGlassValues, ShadeIsUnpremultipliedInLinearLightAndOpacityFollowsTheTheme) {
  struct Case {
    Color32 shade;
    std::array<int, 3> bytes;
  };
  const Case cases[] = {
      {Color32::hex(0x1e172a), {0x1e, 0x17, 0x2a}},   // opaque: unchanged
      {Color32{0, 0, 0, 0}, {0, 0, 0}},
      {Color32{30, 23, 42, 0}, {30, 23, 42}},        // alpha 0: through linear light, not divided
      {Color32{27, 21, 38, 229}, {0, 0, 0}},         // filled below from the formula
      {Color32{5, 5, 5, 128}, {0, 0, 0}},            // the linear segment of the curve
  };
  for (const Case& c : cases) {
    auto v = banner_shade_value(c.shade);
    std::array<int, 3> want = c.bytes;
    // For partial alpha the expected bytes come from decoding to linear light, dividing by alpha
    // and encoding back; alpha 0 and alpha 255 both keep the bytes as they are.
    if (c.shade.a != 0 && c.shade.a != 255) {
      const std::uint8_t in[3] = {c.shade.r, c.shade.g, c.shade.b};
      for (int i = 0; i < 3; ++i) want[i] = byte_from_linear(linear_from_byte(in[i]) / (c.shade.a / 255.f));
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i] * 255.f, float(want[i]), 1e-3) << int(c.shade.r) << " ch " << i;
  }
  // 27 at alpha 229 is brighter than 27 once the alpha is taken out, and 5 at 128 stays small.
  EXPECT_GT(banner_shade_value(Color32{27, 21, 38, 229})[0] * 255.f, 27.5f);
  // 5/255 lies on the linear segment of the sRGB curve, so dividing by 128/255 ≈ 0.502 about
  // doubles the byte, to roughly 10.
  EXPECT_NEAR(banner_shade_value(Color32{5, 5, 5, 128})[0] * 255.f, 10.f, 1.01f);
  // The panel's top opacity for the light theme (true) and the dark theme (false).
  EXPECT_FLOAT_EQ(top_opacity(true), 0.78f);
  EXPECT_FLOAT_EQ(top_opacity(false), 0.58f);
}
