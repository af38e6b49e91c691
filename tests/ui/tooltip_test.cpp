// The tooltip's rest detection with a fake clock, its placement and colours.
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::logic_only;

namespace {

// Two adjacent hotspots with tooltips; tells whether a tooltip window is shown.
struct Scene {
  std::string title = "Играть";
  Response left, right;
  void draw() {
    left = minecraft_tooltip(interact_hotspot(ImVec2(100, 100), ImVec2(200, 140), "left", "левая", true), title,
                             "Запускает игру");
    right = minecraft_tooltip(interact_hotspot(ImVec2(200, 100), ImVec2(300, 140), "right", "правая", true),
                              "Настройки");
  }
  std::function<void()> fn() {
    return [this] { draw(); };
  }
};

bool tooltip_shown() {
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden) return true;
  return false;
}

// Frames until the tooltip shows; the fake time it took (or -1).
double time_to_show(HeadlessUi& ui, Scene& s, int limit = 80) {
  double start = ui.now();
  for (int i = 0; i < limit; ++i) {
    ui.frame(s.fn());
    if (tooltip_shown()) return ui.now() - start;
  }
  return -1;
}

}  // namespace

TEST(Tooltip, ShowsAfterTheDelayWithoutMoving) {
  HeadlessUi ui(logic_only(0.05));
  Scene s;
  ui.move_mouse(ImVec2(150, 120));
  ui.frame(s.fn());  // the pointer arrives (moving)
  double t = time_to_show(ui, s);
  // 0.65 s of rest, plus the frame ImGui hides a new auto-sized window for.
  EXPECT_GE(t, 0.65 - 1e-9);
  EXPECT_LE(t, 0.65 + 0.11);
  // While waiting, the repaint was asked for on time.
  HeadlessUi ui2(logic_only(0.05));
  Scene s2;
  ui2.move_mouse(ImVec2(150, 120));
  ui2.frame(s2.fn());
  ui2.frame(s2.fn());
  ui_memory().repaint().take_wait_seconds();
  ui2.frame(s2.fn());
  double wait = ui_memory().repaint().take_wait_seconds(1.0);
  EXPECT_GT(wait, 0.4);
  EXPECT_LT(wait, 0.65);
}

TEST(Tooltip, MovingHoldingOrLosingFocusRestartsTheWait) {
  HeadlessUi ui(logic_only(0.05));
  Scene s;
  ui.move_mouse(ImVec2(150, 120));
  ui.frame(s.fn());
  for (int i = 0; i < 10; ++i) ui.frame(s.fn());  // 0.5 s
  ui.move_mouse(ImVec2(151, 120));                   // one point: still the same rest? no: moving
  ui.frame(s.fn());
  EXPECT_GE(time_to_show(ui, s), 0.6);

  ui.mouse_down();
  ui.frame(s.fn());
  EXPECT_FALSE(tooltip_shown());
  ui.mouse_up();
  ui.frame(s.fn());
  EXPECT_GE(time_to_show(ui, s), 0.6);

  ui_memory().set_window_focused(false);
  for (int i = 0; i < 30; ++i) ui.frame(s.fn());
  EXPECT_FALSE(tooltip_shown());
  ui_memory().set_window_focused(true);
  EXPECT_GE(time_to_show(ui, s), 0.6);
}

TEST(Tooltip, AnotherWidgetRestartsTheWait) {
  HeadlessUi ui(logic_only(0.05));
  Scene s;
  ui.move_mouse(ImVec2(198, 120));
  ui.frame(s.fn());
  for (int i = 0; i < 10; ++i) ui.frame(s.fn());
  ui.move_mouse(ImVec2(201, 120));  // 3 points away, but on the next widget
  ui.frame(s.fn());
  EXPECT_GE(time_to_show(ui, s), 0.6);
}

TEST(Tooltip, EmptyTitleOrSwitchedOffShowsNothing) {
  HeadlessUi ui(logic_only(0.05));
  Scene s;
  s.title = "";
  ui.move_mouse(ImVec2(150, 120));
  EXPECT_EQ(time_to_show(ui, s, 40), -1);
  s.title = "Играть";
  apply_theme(ThemePreset::Kelvoran, std::nullopt, false);
  EXPECT_EQ(time_to_show(ui, s, 40), -1);
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  EXPECT_GT(time_to_show(ui, s, 40), 0);
}

TEST(Tooltip, Placement) {
  struct Case {
    ImVec2 pointer;
    ImVec2 anchor;
    bool upwards;
  };
  const ImVec2 screen(1440, 960);
  const Case cases[] = {
      {{100, 100}, {114, 117}, false},
      {{100, 889}, {114, 879}, true},     // less than 72 points above the bottom: above the pointer
      {{100, 888}, {114, 905}, false},
      {{1435, 100}, {1438, 117}, false},  // near the right edge: 2 points from it
  };
  for (const Case& c : cases) {
    TooltipPlacement p = place_tooltip(c.pointer, ImVec2(0, 0), screen);
    EXPECT_EQ(p.anchor.x, c.anchor.x);
    EXPECT_EQ(p.anchor.y, c.anchor.y);
    EXPECT_EQ(p.upwards, c.upwards);
    EXPECT_EQ(p.max_width, 320.f);
  }
  EXPECT_EQ(place_tooltip(ImVec2(10, 10), ImVec2(0, 0), ImVec2(300, 300)).max_width, 296.f);
}

TEST(Tooltip, TitleColourPerPalette) {
  HeadlessUi ui(logic_only());
  EXPECT_EQ(tooltip_colours().title, Color32::hex(0x5cf2f4));
  apply_theme(ThemePreset::Light, std::nullopt, true);
  EXPECT_EQ(tooltip_colours().title, preset_palette(ThemePreset::Light).accent);
  apply_theme(ThemePreset::Slate, std::nullopt, true);
  EXPECT_EQ(tooltip_colours().title, preset_palette(ThemePreset::Slate).accent);
  apply_theme(ThemePreset::Kelvoran, RgbBytes{0xff, 0x80, 0x00}, true);
  EXPECT_EQ(tooltip_colours().title, current_palette().accent);
}

TEST(Tooltip, LongTitleWrapsInsideTheMaximumWidth) {
  HeadlessUi ui(logic_only(0.05));
  Scene s;
  s.title = std::string(2000, 'W') + " конец";
  ui.move_mouse(ImVec2(150, 120));
  ui.frame(s.fn());
  ASSERT_GT(time_to_show(ui, s), 0);
  ui.frame(s.fn());
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) {
      EXPECT_LE(w->Size.x, 320.f + 0.5f);
    }
}

// ImGui's disabled alpha must not carry into the tooltip window: over a
// disabled region the box, its borders and its text are drawn whole.
TEST(Tooltip, FullStrengthOverADisabledRegion) {
  HeadlessUi ui(logic_only(0.05));
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  Scene s;
  auto draw = [&s] {
    ImGui::BeginDisabled();
    s.draw();
    ImGui::EndDisabled();
  };
  ui.move_mouse(ImVec2(150, 120));
  ui.frame(draw);
  for (int i = 0; i < 40 && !tooltip_shown(); ++i) ui.frame(draw);
  ASSERT_TRUE(tooltip_shown());
  const TooltipColours c = tooltip_colours();
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!(w->Flags & ImGuiWindowFlags_Tooltip) || !w->Active) continue;
    std::set<ImU32> colours;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if (v.col >> IM_COL32_A_SHIFT) colours.insert(v.col);
    EXPECT_TRUE(colours.count(to_imgui(c.background)));
    EXPECT_TRUE(colours.count(to_imgui(c.outer_border)));
    EXPECT_TRUE(colours.count(to_imgui(c.title)));
    EXPECT_TRUE(colours.count(to_imgui(c.body)));
    for (ImU32 col : colours) EXPECT_EQ(col >> IM_COL32_A_SHIFT, 255u) << std::hex << col;
  }
  EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 1.f);  // put back after the tooltip
}
