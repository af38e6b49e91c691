// The game button's colour table, brightening and drawing rules.
#include "app/design/game_button.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::logic_only;

namespace {
// Shorthand for an opaque colour given as a 0xRRGGBB number.
constexpr Color32 H(std::uint32_t rgb) { return Color32::hex(rgb); }
// The focus colour passed to every button call. It is the same hex value as the default accent.
const Color32 FOCUS = H(0xac96e2);

// Vertex colours are in ImGui's straight-alpha form, so the wanted colour is converted with
// to_imgui before comparing. This finds a colour anywhere in the list, not where it was drawn.
bool has_colour(const ImDrawList* dl, Color32 c) {
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == to_imgui(c)) return true;
  return false;
}
}  // namespace

TEST(GameButton, ColourTableDark) {
  // A context without the launcher fonts is enough here, since only colours are computed.
  HeadlessUi ui(logic_only());
  const ThemePalette& p = default_palette();
  // Enabled green at 0 has one flat face colour, left and right equal, plus a left light.
  GameButtonColours g = game_button_colours(GameButtonTone::Green, true, 0.f, FOCUS);
  EXPECT_EQ(g.face_left, H(0x477e24));
  EXPECT_EQ(g.face_right, H(0x477e24));
  EXPECT_EQ(g.left_light, H(0x6ba437));
  // Blue's face is a gradient: its left and right colours differ.
  GameButtonColours b = game_button_colours(GameButtonTone::Blue, true, 0.5f, FOCUS);
  EXPECT_EQ(b.face_left, H(0x2780cc));
  EXPECT_EQ(b.face_right, H(0x1e52ae));
  GameButtonColours cd = game_button_colours(GameButtonTone::CompactBlue, false, 0.f, FOCUS);
  // The compact blue rim is a linear-light half mix of the palette's faint background with a fixed
  // dark blue.
  EXPECT_EQ(cd.rim, mix_linear(p.faint_bg, H(0x0b1325), 0.5f));
  // Compact blue keeps its left light even when disabled, unlike the three tones checked in the
  // loop below.
  EXPECT_TRUE(cd.left_light.has_value());
  GameButtonColours t0 = game_button_colours(GameButtonTone::Themed, true, 0.f, FOCUS);
  GameButtonColours t1 = game_button_colours(GameButtonTone::Themed, true, 1.f, FOCUS);
  // At 0 the themed button takes its rim and face from the palette.
  EXPECT_EQ(t0.rim, p.background);
  EXPECT_EQ(t0.face_left, p.window);
  EXPECT_EQ(t1.face_left, H(0x6f579e));
  // At 1 its top light is the focus colour passed in.
  EXPECT_EQ(t1.top_light, FOCUS);
  EXPECT_EQ(t1.left_light, H(0x987cd2));
  // Disabled green, blue and themed buttons share one flat look: soft accent face, a fixed top
  // light and no left light.
  for (GameButtonTone tone : {GameButtonTone::Green, GameButtonTone::Blue, GameButtonTone::Themed}) {
    GameButtonColours d = game_button_colours(tone, false, 0.f, FOCUS);
    EXPECT_EQ(d.face_left, p.accent_soft);
    EXPECT_EQ(d.top_light, H(0x675c7f));
    EXPECT_FALSE(d.left_light.has_value());
  }
}

TEST(GameButton, ColourTableLight) {
  HeadlessUi ui(logic_only());
  // Switches to the light preset. From here the colours follow current_palette(), not
  // default_palette().
  apply_theme(ThemePreset::Light, std::nullopt, true);
  const ThemePalette& p = current_palette();
  GameButtonColours t = game_button_colours(GameButtonTone::Themed, true, 1.f, FOCUS);
  // In the light theme the themed button's rim and side come from palette border and widget
  // colours.
  EXPECT_EQ(t.rim, p.border);
  EXPECT_EQ(t.side, p.widget);
  EXPECT_EQ(t.face_left, p.accent_soft);
  EXPECT_EQ(t.top_light, FOCUS);
  EXPECT_EQ(t.left_light, p.border);
  GameButtonColours d = game_button_colours(GameButtonTone::Green, false, 0.f, FOCUS);
  // The fixed disabled top light is passed through the light palette's adapt_colour.
  EXPECT_EQ(d.top_light, p.adapt_colour(H(0x675c7f)));
}

TEST(GameButton, Brighten) {
  // An amount of 0 leaves the colour unchanged.
  EXPECT_EQ(brighten(H(0x477e24), 0.f), H(0x477e24));
  // At 1 the bytes go from 0x47 to 0x52 (71 to 82), 0x7e to 0x92 (126 to 146) and 0x24 to 0x2a (36
  // to 42).
  EXPECT_EQ(brighten(H(0x477e24), 1.f), (Color32{0x52, 0x92, 0x2a, 255}));
  // Bright channels saturate at 255 rather than wrapping.
  EXPECT_EQ(brighten(H(0xf0f0f0), 1.f), H(0xffffff));
  // A NaN amount leaves the colour as it is.
  EXPECT_EQ(brighten(H(0x102030), std::nanf("")), H(0x102030));
}

TEST(GameButton, DisabledGreenIsFlatAndInert) {
  // Frames last 0.02 s of fake time.
  HeadlessUi ui(logic_only(0.02));
  Response r;
  int clicks = 0;
  auto draw = [&] {
    r = game_button(ImVec2(100, 100), ImVec2(400, 180), "play", "ИГРАТЬ", false, GameButtonTone::Green, FOCUS);
    clicks += r.clicked;
  };
  // (250, 130) lies inside the button rectangle from (100, 100) to (400, 180).
  ui.click(ImVec2(250, 130), draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 0);
  // A disabled button shows the arrow cursor, not the hand.
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Arrow);
  const ImDrawList* dl = ui.host_draw_list();
  EXPECT_TRUE(has_colour(dl, default_palette().accent_soft));
  EXPECT_TRUE(has_colour(dl, H(0x675c7f)));
  // A disabled button draws without its shadow and without the green left light.
  EXPECT_FALSE(has_colour(dl, Color32::black_alpha(72)));  // no shadow
  EXPECT_FALSE(has_colour(dl, H(0x6ba437)));
}

TEST(GameButton, HoverPressAndFocus) {
  HeadlessUi ui(logic_only(0.02));
  Response r;
  int clicks = 0;
  auto draw = [&] {
    r = game_button(ImVec2(100, 100), ImVec2(400, 180), "play", "ИГРАТЬ", true, GameButtonTone::Blue, FOCUS);
    clicks += r.clicked;
  };
  // The first frame is drawn with the pointer well away from the button, so it shows the unhovered
  // face.
  ui.move_mouse(ImVec2(600, 600));
  ui.frame(draw);
  EXPECT_TRUE(has_colour(ui.host_draw_list(), H(0x2780cc)));  // gradient face, left corners
  EXPECT_TRUE(has_colour(ui.host_draw_list(), H(0x1e52ae)));
  ui.move_mouse(ImVec2(250, 130));
  // Ten frames of 0.02 s give 0.2 s of fake time under the pointer.
  for (int i = 0; i < 10; ++i) ui.frame(draw);  // fully hovered: brightened face
  EXPECT_TRUE(has_colour(ui.host_draw_list(), brighten(H(0x2780cc), 1.f)));
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Hand);
  // While the button is held, brightening stops and a darker overlay, black at alpha 38, appears.
  ui.mouse_down();
  ui.frame(draw);
  EXPECT_TRUE(r.pressed);
  EXPECT_TRUE(has_colour(ui.host_draw_list(), H(0x2780cc)));  // no brightening while pressed
  EXPECT_TRUE(has_colour(ui.host_draw_list(), Color32::black_alpha(38)));
  // The click is counted on release, in the frame after the button comes up.
  ui.mouse_up();
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(has_colour(ui.host_draw_list(), brighten(H(0x2780cc), 1.f)));  // halo and brightening back at once
}

TEST(GameButton, BadRectanglesDrawNothing) {
  HeadlessUi ui(logic_only());
  int vertices = -1;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    // Inverted rectangle: max lies above and left of min.
    game_button(ImVec2(100, 100), ImVec2(90, 90), "a", "A", true, GameButtonTone::Green, FOCUS);
    // Zero-width rectangle with an empty label.
    game_button(ImVec2(100, 100), ImVec2(100, 140), "b", "", true, GameButtonTone::Blue, FOCUS);
    // NaN coordinate with a 10,000-character label.
    game_button(ImVec2(std::nanf(""), 0), ImVec2(10, 10), "c", std::string(10000, 'x'), true, GameButtonTone::Themed,
                FOCUS);
    // Only vertices added during these three calls are counted, not those of the host window.
    vertices = dl->VtxBuffer.Size - before;
  });
  EXPECT_EQ(vertices, 0);
}

TEST(GameButton, KeyboardFocusOutlineAndLabelOnTheFace) {
  HeadlessUi ui(logic_only(0.02));
  Response r;
  int clicks = 0;
  // Start values that any real vertex position replaces.
  ImVec2 label_min(1e9f, 1e9f), label_max(-1e9f, -1e9f);
  auto draw = [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    r = game_button(ImVec2(100, 100), ImVec2(400, 172), "auth-submit", "ВОЙТИ", true, GameButtonTone::Green, FOCUS);
    clicks += r.clicked;
    // The label is the last thing drawn: its glyph quads use the label colour.
    label_min = ImVec2(1e9f, 1e9f), label_max = ImVec2(-1e9f, -1e9f);
    for (const ImDrawVert& v : dl->VtxBuffer) {
      // Only vertices in the palette's text colour are taken as the label's.
      if (v.col != to_imgui(default_palette().text)) continue;
      label_min = ImVec2(std::min(label_min.x, v.pos.x), std::min(label_min.y, v.pos.y));
      label_max = ImVec2(std::max(label_max.x, v.pos.x), std::max(label_max.y, v.pos.y));
    }
  };
  ui.move_mouse(ImVec2(700, 600));
  ui.frame(draw);
  // Centred on the face: 6 points above the middle of the whole rectangle.
  EXPECT_NEAR((label_min.x + label_max.x) * 0.5f, 250.f, 2.f);
  // The rectangle spans y 100 to 172, so its middle is 136 and the label should sit near 130.
  EXPECT_NEAR((label_min.y + label_max.y) * 0.5f, 136.f - 6.f, 3.f);

  // Keyboard navigation is on in the harness. Down arrow moves focus for up to five presses until
  // the button reports it.
  for (int i = 0; i < 5 && !r.has_focus; ++i) {
    ui.press_key(ImGuiKey_DownArrow, draw);
    ui.frame(draw);
  }
  ASSERT_TRUE(r.has_focus);
  // The focus outline is drawn in the focus colour passed in.
  EXPECT_TRUE(has_colour(ui.host_draw_list(), FOCUS));
  // Space activates the focused button, giving exactly one click.
  ui.press_key(ImGuiKey_Space, draw);
  ui.frame(draw);
  EXPECT_EQ(clicks, 1);
  // Without the window's focus there is no keyboard focus to show.
  ui_memory().set_window_focused(false);
  ui.frame(draw);
  // With the window unfocused the button reports no focus and draws no outline.
  EXPECT_FALSE(r.has_focus);
  EXPECT_FALSE(has_colour(ui.host_draw_list(), FOCUS));
}
