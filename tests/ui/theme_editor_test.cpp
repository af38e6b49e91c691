// The theme editor: the hexadecimal parser and plain HSV, and the section
// driven headless with scripted input found through the widget log, with the
// application's deferred settings save running after every frame.
#include "app/design/theme.hpp"
#include "app/design/theme_editor.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::logic_only;
namespace fs = std::filesystem;

// Leading and trailing whitespace, one optional '#' and mixed case are accepted. Everything else
// must give nullopt instead of a partial parse. That includes a 0x prefix, inner spaces, a doubled
// '#', full-width or Cyrillic look-alike characters and stray non-UTF-8 bytes.
TEST(ParseHexColour, AcceptsSixDigitsWithOptionalHashAndSpaces) {
  const RgbBytes lavender{0xac, 0x96, 0xe2};
  for (std::string_view ok : {"ac96e2", "  #AC96E2 ", "#Ac96e2", "\t#ac96E2\n"})
    EXPECT_EQ(parse_hex_colour(ok), lavender) << ok;
  EXPECT_EQ(parse_hex_colour("#000000"), (RgbBytes{0, 0, 0}));
  EXPECT_EQ(parse_hex_colour("ffFFff"), (RgbBytes{255, 255, 255}));
  for (std::string_view bad : {"#ac96e", "#ac96e2f", "##ac96e2", "", "#", "ac 96e2", "#ac96g2", "0xac96e2",
                               "#ас96е2" /* Cyrillic look-alikes */, "#ac96e\xd0", "＃ac96e2", "\xff\xfe\xfd\xfc\xfb\xfa"})
    EXPECT_EQ(parse_hex_colour(bad), std::nullopt) << bad;
  // A 100000-character run of valid digits must be refused, since only exactly six digits make a
  // colour.
  EXPECT_EQ(parse_hex_colour(std::string(100000, 'a')), std::nullopt);
  // The view is seven bytes with a NUL in the middle, and the NUL must not be skipped as if the
  // remaining six digits formed a colour.
  EXPECT_EQ(parse_hex_colour(std::string_view("ac96\0e2", 7)), std::nullopt);
}

TEST(ParseHexColour, TextFormIsUpperCaseAndParsesBack) {
  // The text form is '#' plus two upper-case digits per byte, so 10 becomes "0A" with its leading
  // zero kept.
  EXPECT_EQ(hex_colour_text({0xac, 0x96, 0xe2}), "#AC96E2");
  EXPECT_EQ(hex_colour_text({0, 10, 255}), "#000AFF");
  // Round trip over every quick colour: the text form must parse back to the same bytes.
  for (RgbBytes c : THEME_QUICK_COLOURS) EXPECT_EQ(parse_hex_colour(hex_colour_text(c)), c);
}

TEST(PlainHsv, OverTheBytesWithoutLinearisation) {
  PlainHsv a = plain_hsv({0xac, 0x96, 0xe2});
  // HSV is taken straight over the 0–255 bytes. For 0xac,0x96,0xe2 the maximum is blue (226) and
  // the minimum 150, so h = (4 + (172 − 150)/76)/6 ≈ 0.7149, s = 76/226 and v = 226/255.
  EXPECT_NEAR(a.h, 0.7149f, 1e-3f);
  EXPECT_NEAR(a.s, (0xe2 - 0x96) / float(0xe2), 1e-6f);
  EXPECT_NEAR(a.v, 0xe2 / 255.f, 1e-6f);
  PlainHsv grey = plain_hsv({128, 128, 128});
  // A grey has no spread between maximum and minimum, so hue and saturation come out exactly 0.
  EXPECT_EQ(grey.h, 0.f);
  EXPECT_EQ(grey.s, 0.f);
  EXPECT_EQ(plain_hsv({0, 0, 0}).s, 0.f);  // no division by a zero maximum
  // Red is the maximum and blue exceeds green, so (g − b)/255 = −1/255 gives a negative hue. That
  // hue is wrapped by adding 1, landing just below 1 rather than below 0.
  EXPECT_NEAR(plain_hsv({255, 0, 1}).h, 1.f - 1.f / (6.f * 255.f), 1e-5f);

  // Every byte triple of a coarse grid comes back unchanged.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 51) {
        RgbBytes c{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        PlainHsv h = plain_hsv(c);
        EXPECT_EQ(rgb_from_plain_hsv(h.h, h.s, h.v), c) << r << "," << g << "," << b;
      }
  // Hue wraps, saturation and bytes clamp, NaN counts as 0.
  EXPECT_EQ(rgb_from_plain_hsv(1.f, 1.f, 1.f), (RgbBytes{255, 0, 0}));
  // −1/3 wraps to 2/3, the blue sector.
  EXPECT_EQ(rgb_from_plain_hsv(-1.f / 3.f, 1.f, 1.f), (RgbBytes{0, 0, 255}));
  // 2.5 wraps to 0.5 (cyan), and saturation 7 clamps to 1.
  EXPECT_EQ(rgb_from_plain_hsv(2.5f, 7.f, 1.f), (RgbBytes{0, 255, 255}));
  // Negative saturation clamps to 0, giving a grey at half value.
  EXPECT_EQ(rgb_from_plain_hsv(0.f, -1.f, 0.5f), (RgbBytes{128, 128, 128}));  // 127.5 rounds away from zero
  // A value above 1 clamps, so the bytes stop at 255 instead of overflowing.
  EXPECT_EQ(rgb_from_plain_hsv(0.f, 0.f, 3.f), (RgbBytes{255, 255, 255}));
  EXPECT_EQ(rgb_from_plain_hsv(NAN, NAN, NAN), (RgbBytes{0, 0, 0}));
  // A hue a hair below zero must still wrap to pure red.
  EXPECT_EQ(rgb_from_plain_hsv(-1e-9f, 1.f, 1.f), (RgbBytes{255, 0, 0}));
}

namespace {

// Each test builds a fresh temporary home, fake toolkit, launcher app and headless ImGui context.
// Members are built in declaration order, so home_ exists before app_ is constructed.
class ThemeEditorTest : public ::testing::Test {
 protected:
  kelvoran::test::TempHome home_;
  kelvoran::test::FakeToolkit tk_{kelvoran::ui::testing::imgui_pointer_down};
  LauncherApp app_{tk_, {"/opt/kelvoran-launcher"}};
  HeadlessUi ui_{logic_only()};
  // Counts frames in which show_theme_editor returned true. The checkbox test shows this happens
  // in the frame the tooltip option changes, and theme changes leave it at 0.
  int toggles_ = 0;
  bool last_return_ = false;
  // Refreshed on every draw so that state() can find the editor's ThemeEditorState in the UI
  // memory.
  ImGuiID state_id_ = 0;

  // The same closure serves ui_.frame and ui_.press_key, so key-press frames also run the real
  // editor and record its return value and state id.
  std::function<void()> draw() {
    return [this] {
      last_return_ = show_theme_editor(app_);
      if (last_return_) ++toggles_;
      state_id_ = theme_editor_state_id();
    };
  }
  // One frame of the editor, then the frame logic's deferred save.
  void frame() {
    // end_frame must follow every editor frame because the deferred settings save runs there;
    // without it saved() would stay false.
    ui_.frame(draw());
    app_.end_frame(tk_);
  }
  void click(const WidgetLogEntry* w) {
    ASSERT_NE(w, nullptr);
    click_at(w->centre());
  }
  // Three frames: the first lets ImGui see the hover at the new position, the second the press,
  // the third the release that completes the click. Each frame is followed by end_frame.
  void click_at(ImVec2 pos) {
    ui_.move_mouse(pos);
    frame();
    ui_.mouse_down();
    frame();
    ui_.mouse_up();
    frame();
  }
  const WidgetLogEntry* widget(std::string_view label) { return ui_.find_widget(label); }
  const ThemeEditorState& state() {
    // If the state is missing, the expectation fails but a static default-constructed state is
    // returned, so callers still get a valid reference.
    const ThemeEditorState* st = ui_memory().find<ThemeEditorState>(state_id_);
    EXPECT_NE(st, nullptr);
    static const ThemeEditorState none;
    return st ? *st : none;
  }
  // The settings file is absent until the first save, so its existence shows that a write
  // happened.
  bool saved() const { return fs::exists(settings_path()); }
  // Replaces the field's whole text by typing.
  void type_into_hex(std::string_view text) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    // Ctrl+A selects the whole field first, so the typed text replaces the old text instead of
    // being added to it. Ctrl is held for the A press only.
    ui_.press_key(ImGuiKey_A, draw());
    io.KeyCtrl = false;
    ui_.type_text(text);
    frame();
  }
  // Red text vertices inside the rectangle under the field, where the error goes.
  bool hex_error_shown() {
    const WidgetLogEntry* f = widget("HEX");
    // Without the field there is nowhere to look, so no error counts as shown.
    if (!f) return false;
    const ImDrawList* dl = ui_.host_draw_list();
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == IM_COL32(255, 0, 0, 255) && v.pos.y > f->max.y && v.pos.y < f->max.y + 22.f) return true;
    return false;
  }
};

}  // namespace

TEST_F(ThemeEditorTest, CardClickTakesThePresetAndClearsTheCustomColour) {
  app_.settings.theme_color = RgbBytes{0x31, 0xaa, 0x85};
  // The custom colour was set directly before the first frame, so drawing alone changes nothing
  // and nothing is saved.
  frame();
  EXPECT_FALSE(saved());
  for (std::string_view name : {"Kelvoran", "Светлая", "Серо-синяя"}) EXPECT_NE(widget(name), nullptr) << name;
  // Reset is enabled because a custom colour is set.
  EXPECT_TRUE(widget("Сбросить тему")->enabled);
  EXPECT_EQ(state().hex_text, "#31AA85");

  // Picking a card replaces the preset and drops the custom colour in one step.
  click(widget("Светлая"));
  EXPECT_EQ(app_.settings.theme_preset, ThemePreset::Light);
  EXPECT_EQ(app_.settings.theme_color, std::nullopt);
  ASSERT_TRUE(saved());  // written by the frame after the release
  LauncherSettings on_disk = load_settings();
  EXPECT_EQ(on_disk.theme_preset, ThemePreset::Light);
  EXPECT_EQ(on_disk.theme_color, std::nullopt);
  // current_palette() already reflects Light after the click frames, with no extra frame.
  EXPECT_EQ(current_palette(), preset_palette(ThemePreset::Light));  // applied in the same frame
  // With no custom colour the field shows the preset's colour, as it does with "#80B4F1" for Slate
  // and "#AC96E2" for the default.
  EXPECT_EQ(state().hex_text, "#66419D");
  // The theme change did not make show_theme_editor return true.
  EXPECT_EQ(toggles_, 0);

  // The reset button brings back the default and is disabled there.
  click(widget("Сбросить тему"));
  EXPECT_EQ(app_.settings.theme_preset, ThemePreset::Kelvoran);
  // One more frame is needed for the reset button to be drawn disabled.
  frame();
  EXPECT_FALSE(widget("Сбросить тему")->enabled);
}

TEST_F(ThemeEditorTest, ClickingTheActiveCardWritesNothingButResetsTheField) {
  frame();
  click(widget("HEX"));
  // Half-typed text is left in the field before the already active default card is clicked.
  type_into_hex("#12");
  EXPECT_EQ(state().hex_text, "#12");
  click(widget("Kelvoran"));
  // Nothing changes, so no save is scheduled, yet the field is rewritten to the active colour and
  // the partial "#12" is dropped.
  EXPECT_FALSE(app_.settings_save_pending);
  EXPECT_FALSE(saved());
  EXPECT_EQ(app_.settings.theme_preset, ThemePreset::Kelvoran);
  EXPECT_EQ(app_.settings.theme_color, std::nullopt);
  EXPECT_EQ(state().hex_text, "#AC96E2");
}

TEST_F(ThemeEditorTest, DragOnTheSquareChangesEveryFrameAndSavesOnceOnRelease) {
  frame();
  const WidgetLogEntry* sq = widget("Насыщенность и яркость");
  ASSERT_NE(sq, nullptr);
  ImVec2 a = sq->min, b = sq->max;
  // The pointer rests inside the square for a frame before the press, so the press starts a drag
  // on the square.
  ui_.move_mouse(ImVec2(a.x + 10.f, a.y + 10.f));
  frame();
  ui_.mouse_down();
  std::optional<RgbBytes> previous;
  for (int i = 0; i < 6; ++i) {
    // Each step moves right and down, x from 10% to 85% of the width and y from 5% to 55% of the
    // height, so every frame yields a new colour.
    float t = 0.1f + 0.15f * float(i);
    ui_.move_mouse(ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * (0.05f + 0.1f * float(i))));
    frame();
    ASSERT_TRUE(app_.settings.theme_color.has_value()) << i;
    EXPECT_NE(app_.settings.theme_color, previous) << i;
    previous = app_.settings.theme_color;
    // While the pointer is held the save is only marked pending; end_frame holds the write back
    // until release.
    EXPECT_TRUE(app_.settings_save_pending);
    EXPECT_FALSE(saved()) << "written while the pointer is held, frame " << i;
  }
  // Dragged past the edge: clamped to the square.
  ui_.move_mouse(ImVec2(b.x + 200.f, a.y - 200.f));
  frame();
  PlainHsv edge = plain_hsv(*app_.settings.theme_color);
  EXPECT_NEAR(edge.s, 1.f, 0.01f);
  EXPECT_NEAR(edge.v, 1.f, 0.01f);
  EXPECT_FALSE(saved());

  ui_.mouse_up();
  // The release frame writes the file and clears the pending flag.
  frame();
  ASSERT_TRUE(saved());
  EXPECT_FALSE(app_.settings_save_pending);
  EXPECT_EQ(load_settings().theme_color, app_.settings.theme_color);
  EXPECT_EQ(app_.settings.theme_preset, ThemePreset::Kelvoran);  // the preset stays
  // Deleting the file and running more frames shows that no second write follows.
  fs::remove(settings_path());
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(saved());  // once only
  // Once the drag ends, the field shows the new colour in upper-case text form.
  EXPECT_EQ(state().hex_text, hex_colour_text(*app_.settings.theme_color));
}

TEST_F(ThemeEditorTest, HexFieldShowsTheErrorAppliesWhenCompleteAndRewritesOnLeaving) {
  app_.settings.theme_preset = ThemePreset::Slate;
  frame();
  EXPECT_EQ(state().hex_text, "#80B4F1");
  EXPECT_FALSE(hex_error_shown());
  click(widget("HEX"));
  // Five digits fail to parse, so the error is drawn and nothing is applied or scheduled.
  type_into_hex("#ac96e");
  EXPECT_TRUE(hex_error_shown());
  EXPECT_EQ(app_.settings.theme_color, std::nullopt);
  EXPECT_FALSE(app_.settings_save_pending);

  // The sixth digit completes a valid colour. It is applied at once as a custom colour over the
  // kept Slate preset and written by that frame's end_frame.
  ui_.type_text("2");
  frame();
  EXPECT_FALSE(hex_error_shown());
  EXPECT_EQ(app_.settings.theme_color, (RgbBytes{0xac, 0x96, 0xe2}));
  EXPECT_EQ(app_.settings.theme_preset, ThemePreset::Slate);
  EXPECT_EQ(state().hex_text, "#ac96e2");  // as typed while the field is in use
  EXPECT_TRUE(saved());

  // Clicking outside the field ends editing, and the text is then rewritten in upper-case form.
  click_at(ImVec2(5.f, 5.f));  // elsewhere
  EXPECT_EQ(state().hex_text, "#AC96E2");

  // Pasted text of any length and encoding: cut to the field and refused.
  click(widget("HEX"));
  // The long mixed text with non-UTF-8 bytes is cut to the field's limit, which is at most seven
  // characters of up to four UTF-8 bytes each. It does not parse, so the earlier colour stays.
  type_into_hex("Привет, мир! \xff\xfe #ac96e2 " + std::string(5000, 'x'));
  EXPECT_TRUE(hex_error_shown());
  EXPECT_LE(state().hex_text.size(), 7u * 4u);
  EXPECT_EQ(app_.settings.theme_color, (RgbBytes{0xac, 0x96, 0xe2}));
}

TEST_F(ThemeEditorTest, AGreyKeepsTheHue) {
  frame();
  // The quick-colour swatch is found by its hex label.
  click(widget("#31AA85"));
  EXPECT_EQ(app_.settings.theme_color, (RgbBytes{0x31, 0xaa, 0x85}));
  float green = plain_hsv({0x31, 0xaa, 0x85}).h;
  // The editor keeps its hue in state().hue, apart from the colour bytes.
  EXPECT_NEAR(state().hue, green, 1e-6f);

  click(widget("HEX"));
  // plain_hsv gives a grey hue 0, but the editor keeps the earlier green hue instead of jumping to
  // red.
  type_into_hex("#808080");
  EXPECT_EQ(app_.settings.theme_color, (RgbBytes{128, 128, 128}));
  frame();
  EXPECT_NEAR(state().hue, green, 1e-6f);

  // Saturating the grey again in the square gives the kept hue back.
  const WidgetLogEntry* sq = widget("Насыщенность и яркость");
  ASSERT_NE(sq, nullptr);
  // Near the top-right corner saturation and value are near full, so the kept hue decides the
  // resulting colour.
  click_at(ImVec2(sq->max.x - 2.f, sq->min.y + 2.f));
  ASSERT_TRUE(app_.settings.theme_color);
  PlainHsv back = plain_hsv(*app_.settings.theme_color);
  EXPECT_GT(back.s, 0.9f);
  EXPECT_NEAR(back.h, green, 0.01f);
}

TEST_F(ThemeEditorTest, HueStripMovesTheHueOnly) {
  frame();
  const WidgetLogEntry* strip = widget("Оттенок");
  ASSERT_NE(strip, nullptr);
  // A third of the way along the strip is hue 1/3.
  click_at(ImVec2(strip->min.x + (strip->max.x - strip->min.x) / 3.f, strip->centre().y));  // green
  ASSERT_TRUE(app_.settings.theme_color);
  PlainHsv before = plain_hsv({0xac, 0x96, 0xe2}), after = plain_hsv(*app_.settings.theme_color);
  EXPECT_NEAR(after.h, 1.f / 3.f, 0.01f);
  // Saturation and value stay those of the default colour; only the hue moves.
  EXPECT_NEAR(after.s, before.s, 0.01f);
  EXPECT_NEAR(after.v, before.v, 0.01f);
}

TEST_F(ThemeEditorTest, CheckBoxSwitchesTooltipsAtOnceAndReportsIt) {
  frame();
  const WidgetLogEntry* box = widget("Показывать");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, WidgetKind::Checkbox);
  // One click flips show_tooltips in the settings and in the applied theme state within the
  // click's frames.
  click(box);
  EXPECT_EQ(toggles_, 1);
  EXPECT_FALSE(app_.settings.show_tooltips);
  ASSERT_NE(current_theme_state(), nullptr);
  EXPECT_FALSE(current_theme_state()->show_tooltips);
  EXPECT_FALSE(app_.settings_save_pending);  // the settings page saves at once on true
  frame();
  EXPECT_FALSE(last_return_);  // only in the frame of the toggle
  EXPECT_EQ(toggles_, 1);
  click(widget("Показывать"));
  EXPECT_EQ(toggles_, 2);
  EXPECT_TRUE(app_.settings.show_tooltips);
}

TEST_F(ThemeEditorTest, ArrowKeysMoveTheFocusedSquareByOneHundredth) {
  frame();
  const WidgetLogEntry* sq = widget("Насыщенность и яркость");
  ASSERT_NE(sq, nullptr);
  click_at(sq->centre());
  ASSERT_TRUE(app_.settings.theme_color);
  // Runs the key frames, then end_frame, then one more full frame, and returns the HSV of the
  // resulting colour.
  auto press = [&](ImGuiKey key) {
    ui_.press_key(key, draw());
    app_.end_frame(tk_);
    frame();
    return plain_hsv(*app_.settings.theme_color);
  };
  // After a pointer click the first arrow only brings the keyboard focus into view.
  EXPECT_FALSE(widget("Насыщенность и яркость")->focused);
  PlainHsv a = press(ImGuiKey_RightArrow);
  ASSERT_TRUE(widget("Насыщенность и яркость")->focused);
  PlainHsv b = press(ImGuiKey_RightArrow);
  // Each press moves by one hundredth. The 0.006 tolerance allows for rounding to bytes, whose
  // step is 1/255 ≈ 0.004.
  EXPECT_NEAR(b.s, a.s + 0.01f, 0.006f);
  EXPECT_NEAR(b.v, a.v, 0.006f);
  PlainHsv c = press(ImGuiKey_UpArrow);
  EXPECT_NEAR(c.v, b.v + 0.01f, 0.006f);
  EXPECT_NEAR(c.s, b.s, 0.006f);
  EXPECT_TRUE(widget("Насыщенность и яркость")->focused);  // the arrows did not move the focus away

  // Clamped at the edge: the top-right corner stays where it is.
  click_at(ImVec2(sq->max.x - 1.f, sq->min.y + 1.f));
  press(ImGuiKey_RightArrow);
  press(ImGuiKey_RightArrow);
  press(ImGuiKey_UpArrow);
  RgbBytes corner = *app_.settings.theme_color;
  EXPECT_NEAR(plain_hsv(corner).s, 1.f, 1e-6f);
  EXPECT_NEAR(plain_hsv(corner).v, 1.f, 1e-6f);
  press(ImGuiKey_RightArrow);
  press(ImGuiKey_UpArrow);
  // Further presses at the corner leave the bytes exactly as they were.
  EXPECT_EQ(*app_.settings.theme_color, corner);
}
