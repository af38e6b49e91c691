// Hotspots and the hover outline driven by scripted input and a fake clock.
#include "app/design/interaction.hpp"
#include "app/design/ui_memory.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

using namespace kelvoran::ui;
using kelvoran::ui::testing::logic_only;
using kelvoran::ui::testing::HeadlessUi;

namespace {

// MIN and MAX bound the single hotspot; INSIDE (150, 120) lies within both its x range 100…220 and
// its y range 100…140, and OUTSIDE is far enough away that the mouse can leave the hotspot
// entirely.
const ImVec2 MIN{100, 100}, MAX{220, 140};
const ImVec2 INSIDE{150, 120}, OUTSIDE{600, 600};
// Outline colour passed to paint_hover_outline; the fade tests read the alpha of the first vertex
// it emits, and this source is opaque, so that alpha shows the fade.
const Color32 OUTLINE = Color32::hex(0xac96e2);

// One hotspot with its outline; records the response and what the outline drew.
struct Scene {
  bool enabled = true;
  // Wraps the hotspot in ImGui's BeginDisabled/EndDisabled, which is separate from passing enabled
  // = false to interact_hotspot.
  bool disabled_region = false;
  Response r;
  // Measurements of what paint_hover_outline appended this frame: vertex count, first vertex
  // colour, and horizontal extent for the inset and stroke checks.
  int outline_vertices = 0;
  ImU32 outline_colour = 0;
  float outline_min_x = 0, outline_max_x = 0;
  int clicks = 0;
  // Vertices appended to the window draw list are measured before and after the outline call, so
  // nothing else may be drawn between those two points.
  void draw() {
    if (disabled_region) ImGui::BeginDisabled();
    r = interact_hotspot(MIN, MAX, "play", "Играть", enabled);
    if (disabled_region) ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    paint_hover_outline(dl, r, OUTLINE);
    outline_vertices = dl->VtxBuffer.Size - before;
    // With no outline vertices the colour reads 0, so a test sees zero alpha rather than a stale
    // colour.
    outline_colour = outline_vertices ? dl->VtxBuffer[before].col : 0;
    // The sentinels are reset every frame; when nothing is drawn, min stays at 1e9 and max at
    // -1e9.
    outline_min_x = 1e9f, outline_max_x = -1e9f;
    for (int i = before; i < dl->VtxBuffer.Size; ++i) {
      outline_min_x = std::min(outline_min_x, dl->VtxBuffer[i].pos.x);
      outline_max_x = std::max(outline_max_x, dl->VtxBuffer[i].pos.x);
    }
    // clicked is a bool, so each frame adds 0 or 1 and the counter sums clicks across frames.
    clicks += r.clicked;
  }
  // The lambda captures this, so the Scene must outlive every frame that runs it.
  std::function<void()> fn() {
    return [this] { draw(); };
  }
};

}  // namespace

TEST(Hotspot, ClickHoverCursorAndLog) {
  HeadlessUi ui(logic_only(0.02));
  Scene s;
  ui.move_mouse(OUTSIDE);
  ui.frame(s.fn());
  EXPECT_FALSE(s.r.hovered);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Arrow);

  // The widget log is searched by the visible label, not the salt "play", and the entry carries
  // the hotspot's rectangle.
  const WidgetLogEntry* e = ui.find_widget("Играть");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, WidgetKind::Button);
  EXPECT_TRUE(e->enabled);
  EXPECT_EQ(e->min.x, MIN.x);
  EXPECT_EQ(e->max.y, MAX.y);

  // Clicks at the logged centre; clicks is 1 after the next frame and still 1 after another, so a
  // click is reported in one frame only.
  ui.click(e->centre(), s.fn());
  ui.frame(s.fn());
  EXPECT_EQ(s.clicks, 1);
  EXPECT_TRUE(s.r.hovered);
  EXPECT_EQ(s.r.sense, Sense::Click);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Hand);
  ui.frame(s.fn());
  EXPECT_EQ(s.clicks, 1);
  EXPECT_EQ(ui.widget_log().size(), 1u);  // the log holds this frame's widgets only
}

TEST(Hotspot, PressedAndDraggedWhileHeld) {
  HeadlessUi ui(logic_only(0.02));
  Scene s;
  ui.move_mouse(INSIDE);
  ui.frame(s.fn());
  ui.mouse_down();
  ui.frame(s.fn());
  EXPECT_TRUE(s.r.pressed);
  // Moving 30 px right with the button still down reports dragged, and the outline is still drawn
  // during the drag.
  ui.move_mouse(ImVec2(INSIDE.x + 30, INSIDE.y));
  ui.frame(s.fn());
  EXPECT_TRUE(s.r.dragged);
  EXPECT_EQ(s.outline_vertices > 0, true);
  ui.mouse_up();
  ui.frame(s.fn());
  EXPECT_FALSE(s.r.pressed);
}

// A press held over several frames (as a player's click) still clicks when
// it ends, for a hotspot named by its salt and for one of a numbered row.
TEST(Hotspot, APressHeldForFramesClicksOnRelease) {
  // Runs the same press, hold and release sequence against both interact_hotspot overloads: salt
  // with index, and salt with label.
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "named");
    HeadlessUi ui(logic_only(0.02));
    int clicks = 0;
    auto draw = [&] {
      const Response r = numbered ? interact_hotspot(MIN, MAX, "tab", 2, "Вкладка")
                                  : interact_hotspot(MIN, MAX, "play", "Играть", true);
      clicks += r.clicked;
    };
    ui.move_mouse(INSIDE);
    ui.frame(draw);
    ui.mouse_down();
    // Six held frames at 0.02 s each is 0.12 s of pressing before the release.
    for (int i = 0; i < 6; ++i) ui.frame(draw);
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_EQ(clicks, 1);
  }
}

TEST(Hotspot, DisabledSensesHoverOnly) {
  HeadlessUi ui(logic_only(0.02));
  Scene s;
  // With enabled = false the hotspot senses hover only: no click, no focus, arrow cursor, no
  // outline, and a disabled log entry.
  s.enabled = false;
  ui.click(INSIDE, s.fn());
  ui.frame(s.fn());
  ui.frame(s.fn());
  EXPECT_TRUE(s.r.hovered);
  EXPECT_EQ(s.r.sense, Sense::Hover);
  EXPECT_EQ(s.clicks, 0);
  EXPECT_FALSE(s.r.has_focus);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Arrow);
  EXPECT_EQ(s.outline_vertices, 0);
  EXPECT_FALSE(ui.find_widget("Играть")->enabled);
}

TEST(Hotspot, InADisabledRegionItCarriesEnabledFalse) {
  HeadlessUi ui(logic_only(0.02));
  Scene s;
  // Inside a disabled region, sense stays Click because enabled is true, yet the response reports
  // enabled false and nothing reacts.
  s.disabled_region = true;
  ui.click(INSIDE, s.fn());
  ui.frame(s.fn());
  EXPECT_EQ(s.r.sense, Sense::Click);
  EXPECT_FALSE(s.r.enabled);
  EXPECT_EQ(s.clicks, 0);
  EXPECT_EQ(s.outline_vertices, 0);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Arrow);
}

TEST(Hotspot, FirstClaimWinsAndHoverOnlyClaimsNothing) {
  HeadlessUi ui(logic_only(0.02));
  Response overlay, under, hover_only, button;
  auto draw = [&] {
    // overlay and under share one rectangle, and overlay is submitted first; the hover-only row
    // and the button share another at 300…400.
    overlay = interact_hotspot(MIN, MAX, "overlay", "поверх", true);
    under = interact_hotspot(MIN, MAX, "under", "под", true);
    hover_only = interact_hotspot(ImVec2(300, 100), ImVec2(400, 140), "row", "строка", false);
    button = interact_hotspot(ImVec2(300, 100), ImVec2(400, 140), "row-button", "кнопка", true);
  };
  ui.move_mouse(INSIDE);
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(overlay.hovered);
  EXPECT_FALSE(under.hovered);

  int clicks = 0;
  auto count = [&] {
    draw();
    clicks += button.clicked;
  };
  // (350, 120) lies inside the rectangle shared by the hover-only row and the button.
  ui.click(ImVec2(350, 120), count);
  ui.frame(count);
  EXPECT_EQ(clicks, 1);  // the hover-only row under it takes nothing away
  ui.frame(count);
  EXPECT_TRUE(hover_only.hovered);  // once no other widget is active
}

TEST(Hotspot, RowFormGivesDistinctIds) {
  HeadlessUi ui(logic_only(0.02));
  std::vector<ImGuiID> ids;
  ui.frame([&] {
    for (int i = 0; i < 3; ++i)
      ids.push_back(interact_hotspot(ImVec2(0, 40.f * i), ImVec2(100, 40.f * i + 30), "news", i, "новость").id);
  });
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
}

TEST(HoverOutline, FadesInAndOutWithTheClock) {
  HeadlessUi ui(logic_only(0.02));  // 0.02 s per frame
  Scene s;
  ui.move_mouse(OUTSIDE);
  ui.frame(s.fn());
  EXPECT_EQ(s.outline_vertices, 0);

  ui.move_mouse(INSIDE);
  // Four frames at 0.02 s is 0.08 s, which gives a fade of 0.5; the expected alpha is 255 × 0.65 ×
  // 0.5 + 0.5 = 83.375, truncated to 83.
  for (int i = 0; i < 4; ++i) ui.frame(s.fn());  // 0.08 s of hover
  EXPECT_NEAR(hover_outline_fade(s.r), 0.5f, 1e-4f);
  ASSERT_GT(s.outline_vertices, 0);
  // 0.65 x 0.5 of each premultiplied byte; opaque source, so the alpha shows it.
  EXPECT_EQ((s.outline_colour >> IM_COL32_A_SHIFT) & 0xff, std::uint32_t(255 * 0.65f * 0.5f + 0.5f));
  EXPECT_EQ(ui_memory().repaint().take_wait_seconds(), 0.0);  // still moving

  for (int i = 0; i < 6; ++i) ui.frame(s.fn());
  // After ten frames (0.2 s) of hover the alpha is 255 × 0.65 + 0.5 = 166.25, truncated to 166.
  EXPECT_EQ((s.outline_colour >> IM_COL32_A_SHIFT) & 0xff, std::uint32_t(255 * 0.65f + 0.5f));

  ui.move_mouse(OUTSIDE);
  for (int i = 0; i < 7; ++i) ui.frame(s.fn());
  EXPECT_GT(s.outline_vertices, 0);  // 0.14 s: still fading out
  ui.frame(s.fn());
  EXPECT_EQ(s.outline_vertices, 0);
  // Discards the wait recorded in the frame where the fade ended, so the next reading reflects a
  // frame at rest.
  ui_memory().repaint().take_wait_seconds();
  ui.frame(s.fn());
  EXPECT_EQ(ui_memory().repaint().take_wait_seconds(), 0.2);  // at rest: no more repaints
}

TEST(HoverOutline, KeyboardFocusDrawsTheFullColourAtTwoPoints) {
  HeadlessUi ui(logic_only(0.02));
  Scene s;
  ui.move_mouse(OUTSIDE);
  ui.frame(s.fn());
  // The mouse stays OUTSIDE while the down arrow is pressed up to five times, until the hotspot
  // holds keyboard focus; the outline is then drawn at alpha 255.
  for (int i = 0; i < 5 && !s.r.has_focus; ++i) {
    ui.press_key(ImGuiKey_DownArrow, s.fn());
    ui.frame(s.fn());
  }
  ASSERT_TRUE(s.r.has_focus);
  EXPECT_FALSE(s.r.hovered);
  EXPECT_EQ((s.outline_colour >> IM_COL32_A_SHIFT) & 0xff, 255u);
  // Inset by 1 and stroked 2 wide (ImGui adds half a point and its anti-aliasing fringe).
  EXPECT_NEAR(s.outline_min_x, MIN.x - 0.5f, 0.6f);
  EXPECT_NEAR(s.outline_max_x, MAX.x + 0.5f, 0.6f);

  int before = s.clicks;
  // Space on the focused hotspot counts as one more click.
  ui.press_key(ImGuiKey_Space, s.fn());
  ui.frame(s.fn());
  EXPECT_EQ(s.clicks, before + 1);  // keyboard activation is a click
}
