// The window's resize zones: which zone a point falls in, the cursors, the
// resize they start, their hover over content, and how a drag moves the
// window's edges.
#include "app/design/interaction.hpp"
#include "app/design/resize_zones.hpp"
#include "app/window_resize.hpp"
#include "headless_ui.hpp"
#include "recording_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <vector>

using namespace kelvoran::ui;
using kelvoran::ui::testing::HeadlessUi;
using kelvoran::ui::testing::logic_only;
using D = ResizeDirection;

namespace {

// A and B are the top-left and bottom-right corners of a 1440 x 960 window at the origin; the
// cases below read from them a 14-point square at each corner and a 6-point band along each edge,
// with B itself outside.
const ImVec2 A{0, 0}, B{1440, 960};

using kelvoran::ui::testing::RecordingWindow;

}  // namespace

TEST(ResizeZones, ZoneAtTable) {
  struct Case {
    ImVec2 p;
    std::optional<D> want;
  };
  // Each row probes one side of a boundary: (13.9, 13.9) is still the north-west corner while (14,
  // 14) is in no zone, and y 5.9 is on the north edge while y 6 is not; the south band starts at
  // 960 − 6 = 954 and the east one at 1440 − 6 = 1434.
  const Case cases[] = {
      {{0, 0}, D::NorthWest},       {{13.9f, 13.9f}, D::NorthWest}, {{10, 10}, D::NorthWest},
      {{1439, 0}, D::NorthEast},    {{1426, 13}, D::NorthEast},     {{0, 959}, D::SouthWest},
      {{13, 946}, D::SouthWest},    {{1439, 959}, D::SouthEast},    {{1426, 946}, D::SouthEast},
      {{14, 0}, D::North},          {{720, 5.9f}, D::North},        {{720, 6}, std::nullopt},
      {{1425.9f, 3}, D::North},     {{720, 954}, D::South},         {{720, 953.9f}, std::nullopt},
      {{0, 14}, D::West},           {{5.9f, 480}, D::West},         {{10, 100}, std::nullopt},
      {{6, 480}, std::nullopt},     {{1434, 480}, D::East},         {{1433.9f, 480}, std::nullopt},
      {{720, 480}, std::nullopt},   {{1440, 480}, std::nullopt},    {{-1, 480}, std::nullopt},
      {{14, 14}, std::nullopt},     {{1425.9f, 946}, std::nullopt}, {{1439, 946}, D::SouthEast},
  };
  // (1439, 946) is a south-east corner though 946 is above the south band, since corners reach 14
  // points in: 960 − 14 = 946; points at x 1440 or x −1 lie outside the window and take no zone.
  for (const Case& c : cases)
    EXPECT_EQ(zone_at(A, B, c.p), c.want) << "point " << c.p.x << "," << c.p.y;

  // Offset windows use their own corners.
  EXPECT_EQ(zone_at({100, 50}, {600, 450}, {105, 200}), D::West);
  // The same left-edge distance measured from the screen origin, x 5, lies outside the offset
  // window and so takes no zone.
  EXPECT_EQ(zone_at({100, 50}, {600, 450}, {5, 200}), std::nullopt);
}

// Corners come first in the returned list, then north, south, west and east; where zones overlap,
// the earlier entry is the one zone_at reports.
TEST(ResizeZones, ZonesInClaimOrderWithTheirCursors) {
  auto z = resize_zones(A, B);
  const D order[] = {D::NorthWest, D::NorthEast, D::SouthWest, D::SouthEast, D::North, D::South, D::West, D::East};
  // Diagonal cursors pair opposite corners: north-west with south-east on NWSE, north-east with
  // south-west on NESW.
  const ImGuiMouseCursor cursors[] = {ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNESW,
                                      ImGuiMouseCursor_ResizeNESW, ImGuiMouseCursor_ResizeNWSE,
                                      ImGuiMouseCursor_ResizeNS,   ImGuiMouseCursor_ResizeNS,
                                      ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeEW};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(z[i].direction, order[i]) << i;
    EXPECT_EQ(z[i].cursor, cursors[i]) << i;
  }
  EXPECT_EQ(direction_name(D::NorthWest), "NorthWest");
  EXPECT_EQ(direction_name(D::SouthEast), "SouthEast");
}

TEST(ResizeZones, NarrowWindowEdgesTakeNoPointer) {
  // 20 points wide: the corners overlap and the top edge has negative width.
  const ImVec2 a{0, 0}, b{20, 400};
  // x 10 lies in both 14-point corners, 0..14 and 6..20; north-west precedes north-east in the
  // claim order, so it wins.
  EXPECT_EQ(zone_at(a, b, {10, 2}), D::NorthWest);  // both corners: the first claimed wins
  // x 16 is past the north-west corner's 14, so only north-east claims it.
  EXPECT_EQ(zone_at(a, b, {16, 2}), D::NorthEast);
  EXPECT_EQ(zone_at(a, b, {3, 200}), D::West);
  // Between the 6-point west band and the east band starting at 14, the middle of the narrow
  // window takes no zone.
  EXPECT_EQ(zone_at(a, b, {10, 200}), std::nullopt);
}

TEST(ResizeGrips, CursorOverZonesAndNoneInside) {
  HeadlessUi ui(logic_only());
  RecordingWindow win;
  auto draw = [&] { draw_resize_grips(win, A, B); };
  struct Case {
    ImVec2 p;
    ImGuiMouseCursor cursor;
  };
  const Case cases[] = {
      {{10, 10}, ImGuiMouseCursor_ResizeNWSE},   {{1430, 5}, ImGuiMouseCursor_ResizeNESW},
      {{5, 950}, ImGuiMouseCursor_ResizeNESW},   {{1435, 955}, ImGuiMouseCursor_ResizeNWSE},
      {{700, 3}, ImGuiMouseCursor_ResizeNS},     {{700, 957}, ImGuiMouseCursor_ResizeNS},
      {{3, 500}, ImGuiMouseCursor_ResizeEW},     {{1437, 500}, ImGuiMouseCursor_ResizeEW},
      {{10, 100}, ImGuiMouseCursor_Arrow},       {{700, 500}, ImGuiMouseCursor_Arrow},
  };
  for (const Case& c : cases) {
    ui.move_mouse(c.p);
    // Each point is drawn for two frames and the cursor is read after the second.
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(ui.cursor(), c.cursor) << c.p.x << "," << c.p.y;
  }
  // Hovering a zone only sets the cursor; the window receives no command.
  EXPECT_TRUE(win.commands.empty());
}

TEST(ResizeGrips, DragStartsTheResizeInTheZonesDirection) {
  HeadlessUi ui(logic_only());
  RecordingWindow win;
  auto draw = [&] { draw_resize_grips(win, A, B); };
  // (1436, 956) is inside the south-east corner: x ≥ 1426 and y ≥ 946.
  ui.move_mouse({1436, 956});
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  EXPECT_TRUE(win.commands.empty());  // a press alone is no drag
  // The pointer leaves the window and the drag keeps going, so the grip still follows it beyond B.
  ui.move_mouse({1460, 990});
  ui.frame(draw);
  ui.frame(draw);
  // At least one command per frame of the drag, each naming the direction of the zone where the
  // press began.
  ASSERT_GE(win.commands.size(), 2u);  // every frame of the drag
  for (const auto& c : win.commands) EXPECT_EQ(c, "resize SouthEast");
  ui.mouse_up();
  ui.frame(draw);
  std::size_t seen = win.commands.size();
  // One frame is let pass after the release; the next frame adds no command.
  ui.frame(draw);
  EXPECT_EQ(win.commands.size(), seen);
}

TEST(ResizeGrips, MaximizedWindowHasNoZonesUntilRestored) {
  HeadlessUi ui(logic_only());
  RecordingWindow win;
  // A maximized window shows no resize cursor and starts no resize even after press, move and
  // release on its west edge.
  win.maximized = true;
  auto draw = [&] { draw_resize_grips(win, A, B); };
  ui.move_mouse({3, 500});
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Arrow);
  ui.mouse_down();
  ui.frame(draw);
  ui.move_mouse({60, 500});
  ui.frame(draw);
  ui.mouse_up();
  ui.frame(draw);
  EXPECT_TRUE(win.commands.empty());

  // Once restored, a single frame over the same point brings the east-west cursor back.
  win.maximized = false;
  ui.move_mouse({3, 500});
  ui.frame(draw);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_ResizeEW);
}

TEST(ResizeGrips, WinTheHoverOverContentDrawnAfterThem) {
  HeadlessUi ui(logic_only());
  RecordingWindow win;
  Response button;
  int clicks = 0;
  auto draw = [&] {
    // The grips come first and the button, drawn second over a rectangle starting at x 0, still
    // loses the pointer inside the 6-point west band.
    draw_resize_grips(win, A, B);
    // A button reaching into the left edge zone.
    button = interact_hotspot({0, 100}, {200, 200}, "sidebar", "Боковая кнопка", true);
    clicks += button.clicked;
  };
  ui.move_mouse({3, 150});
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_FALSE(button.hovered);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_ResizeEW);
  ui.click({3, 150}, draw);
  // The click at x 3 never reaches the button, so the counter stays at zero.
  EXPECT_EQ(clicks, 0);

  ui.move_mouse({100, 150});  // beside the zone the button works
  ui.frame(draw);
  EXPECT_TRUE(button.hovered);
  EXPECT_EQ(ui.cursor(), ImGuiMouseCursor_Hand);
}

TEST(ResizeGrips, DisabledRegionStartsNoResize) {
  HeadlessUi ui(logic_only());
  RecordingWindow win;
  auto draw = [&] {
    // Inside a disabled block, pressing on the east edge at x 1437 and dragging to 1480 sends the
    // window nothing.
    ImGui::BeginDisabled();
    draw_resize_grips(win, A, B);
    ImGui::EndDisabled();
  };
  ui.move_mouse({1437, 500});
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  ui.move_mouse({1480, 500});
  ui.frame(draw);
  ui.mouse_up();
  ui.frame(draw);
  EXPECT_TRUE(win.commands.empty());
}

TEST(WindowResize, EdgesFollowThePointerWithinTheMinimum) {
  // s is the start rectangle as x, y, width and height: left edge 100, right edge 1540, top 50,
  // bottom 1010.
  const WindowRect s{100, 50, 1440, 960};
  struct Case {
    D d;
    int dx, dy;
    WindowRect want;
  };
  // Side edges ignore the other axis: East with dx 100 and dy 40 changes only the width. West and
  // North move the origin by the delta and shrink the size by it, so West −100 gives x 0 and width
  // 1540 with the right edge still at 1540. Diagonals combine both, e.g. NorthWest (40, 30) gives
  // 140, 80, 1400 x 930.
  const Case cases[] = {
      {D::East, 100, 40, {100, 50, 1540, 960}},
      {D::West, -100, 40, {0, 50, 1540, 960}},
      {D::West, 100, 0, {200, 50, 1340, 960}},
      {D::North, 30, -20, {100, 30, 1440, 980}},
      {D::South, 30, 20, {100, 50, 1440, 980}},
      {D::SouthEast, 60, 70, {100, 50, 1500, 1030}},
      {D::NorthWest, 40, 30, {140, 80, 1400, 930}},
      {D::NorthEast, -40, 30, {100, 80, 1400, 930}},
      {D::SouthWest, 40, -30, {140, 50, 1400, 930}},
      // Below the minimum the dragged edge stops; the opposite edge never moves.
      {D::East, -900, 0, {100, 50, 1080, 960}},
      {D::West, 900, 0, {460, 50, 1080, 960}},
      {D::North, 0, 900, {100, 330, 1440, 680}},
      {D::SouthEast, -5000, -5000, {100, 50, 1080, 680}},
      {D::NorthWest, 5000, 5000, {460, 330, 1080, 680}},
  };
  for (const Case& c : cases) {
    // The last two arguments are the minimum width and height. East −900 would give width 540, so
    // it stops at 1080; West 900 holds the width at 1080 and sets x to 100 + 1440 − 1080 = 460,
    // keeping the right edge at 1540; North 900 likewise gives y 50 + 960 − 680 = 330.
    WindowRect got = resized_rect(s, c.d, c.dx, c.dy, 1080, 680);
    EXPECT_EQ(got, c.want) << direction_name(c.d) << " " << c.dx << "," << c.dy << " -> " << got.x << "," << got.y
                           << " " << got.width << "x" << got.height;
  }
}
