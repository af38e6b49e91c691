// The painters' meshes as they land in the draw list.
#include "app/design/painters.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace kelvoran::ui;
using kelvoran::ui::testing::logic_only;
using kelvoran::ui::testing::HeadlessUi;

namespace {

// Vertices and indices a painter added to the window's draw list.
struct Added {
  // Copies of the vertices appended while the painter ran, in the order it added them, so tests
  // can check positions, colours and UVs one by one.
  std::vector<ImDrawVert> vtx;
  // Each entry has the draw list's _VtxCurrentIdx from before the paint subtracted, so 0 always
  // means the painter's first vertex, whatever was drawn earlier in the frame.
  std::vector<int> idx;  // relative to the first added vertex
};

// Runs one headless frame, notes where the window draw list's vertex and index buffers end, calls
// the painter, then copies only what it appended. A painter that adds nothing gives two empty
// vectors, which the degenerate-input tests rely on.
Added capture(HeadlessUi& ui, const std::function<void(ImDrawList*)>& paint) {
  Added a;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    // Indices are written from this counter rather than from VtxBuffer.Size, so it is the base
    // that turns stored indices back into positions within `vtx`.
    unsigned base = dl->_VtxCurrentIdx;
    paint(dl);
    for (int i = v0; i < dl->VtxBuffer.Size; ++i) a.vtx.push_back(dl->VtxBuffer[i]);
    for (int i = i0; i < dl->IdxBuffer.Size; ++i) a.idx.push_back(int(dl->IdxBuffer[i]) - int(base));
  });
  return a;
}

}  // namespace

// Four corners in the order top-left, top-right, bottom-left, bottom-right, each taking the
// matching colour of `c`, and two triangles that share the edge from vertex 1 to vertex 2.
TEST(Painters, GradientQuadCornerOrderAndDiagonal) {
  HeadlessUi ui(logic_only());
  const std::array<Color32, 4> c = {Color32::hex(0xff0000), Color32::hex(0x00ff00), Color32::hex(0x0000ff),
                                    Color32::hex(0xffffff)};
  Added a = capture(ui, [&](ImDrawList* dl) { paint_gradient_quad(dl, ImVec2(10, 20), ImVec2(110, 70), c); });
  ASSERT_EQ(a.vtx.size(), 4u);
  const ImVec2 pos[] = {{10, 20}, {110, 20}, {10, 70}, {110, 70}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.vtx[i].pos.x, pos[i].x);
    EXPECT_EQ(a.vtx[i].pos.y, pos[i].y);
    EXPECT_EQ(a.vtx[i].col, to_imgui(c[i]));
    // Every corner samples the font atlas's white pixel, so the texture leaves the corner colours
    // unchanged.
    EXPECT_EQ(a.vtx[i].uv.x, ImGui::GetDrawListSharedData()->TexUvWhitePixel.x);
  }
  // Triangles (0,1,2) and (1,2,3) split the quad on the top-right to bottom-left diagonal; the CPU
  // reference in the pixel tests interpolates across this same split.
  EXPECT_EQ(a.idx, (std::vector<int>{0, 1, 2, 1, 2, 3}));
}

TEST(Painters, IconPolygonMesh) {
  HeadlessUi ui(logic_only());
  // Centre (50, 60) and size 20: the expected positions below are the centre offset by fixed
  // fractions times 20, so they scale with the size argument.
  Added a = capture(ui, [](ImDrawList* dl) { paint_icon_polygon(dl, 50, 60, 20, Color32::hex(0xefecf7)); });
  ASSERT_EQ(a.vtx.size(), 9u);
  EXPECT_NEAR(a.vtx[0].pos.x, 50 - 0.216449f * 20, 1e-4f);
  EXPECT_NEAR(a.vtx[5].pos.y, 60 - 0.272273f * 20, 1e-4f);
  // 21 indices make seven triangles over nine vertices, and none points past vertex 8.
  EXPECT_EQ(a.idx, (std::vector<int>{0, 1, 2, 0, 2, 8, 2, 3, 4, 2, 4, 5, 2, 5, 8, 8, 5, 6, 8, 6, 7}));
  // Every vertex carries the one colour given, fully opaque, so the shape has no soft edge.
  for (const auto& v : a.vtx) EXPECT_EQ(v.col, IM_COL32(0xef, 0xec, 0xf7, 0xff));
}

TEST(Painters, SlidersIconStaysInItsBox) {
  HeadlessUi ui(logic_only());
  // Each vertex must land within 7.5 points of the centre across and 8.5 up or down, a 15 by 17
  // box around (100, 100).
  Added a = capture(ui, [](ImDrawList* dl) { paint_sliders_icon(dl, 100, 100, WHITE); });
  ASSERT_FALSE(a.vtx.empty());
  for (const auto& v : a.vtx) {
    EXPECT_GE(v.pos.x, 100 - 7.5f);
    EXPECT_LE(v.pos.x, 100 + 7.5f);
    EXPECT_GE(v.pos.y, 100 - 8.5f);
    EXPECT_LE(v.pos.y, 100 + 8.5f);
  }
}

// The UVs crop the texture so it fills the rectangle without stretching. A 300 x 100 rectangle
// over a 1024 square keeps a third of the height, centred: v from 1/3 to 2/3. The tall case crops
// the width the same way. A 200 x 100 rectangle over a 64 x 32 texture has the same 2:1 shape, so
// nothing is cropped.
TEST(Painters, ImageCoverTextureCoordinates) {
  struct Case {
    ImVec2 min, max;
    float w, h;
    ImVec2 uv0, uv1;
  };
  const Case cases[] = {
      {{0, 0}, {300, 100}, 1024, 1024, {0.f, 1.f / 3.f}, {1.f, 2.f / 3.f}},
      {{0, 0}, {100, 300}, 1024, 1024, {1.f / 3.f, 0.f}, {2.f / 3.f, 1.f}},
      {{5, 5}, {205, 105}, 64, 32, {0.f, 0.f}, {1.f, 1.f}},
  };
  for (const Case& c : cases) {
    ImVec2 uv0, uv1;
    ASSERT_TRUE(image_cover_uv(c.min, c.max, c.w, c.h, uv0, uv1));
    EXPECT_NEAR(uv0.x, c.uv0.x, 1e-5f);
    EXPECT_NEAR(uv0.y, c.uv0.y, 1e-5f);
    EXPECT_NEAR(uv1.x, c.uv1.x, 1e-5f);
    EXPECT_NEAR(uv1.y, c.uv1.y, 1e-5f);
  }
}

TEST(Painters, ImageCoverOfNothingPaintsNothing) {
  HeadlessUi ui(logic_only());
  // Any non-null handle will do: it is only passed through into the draw list.
  ImTextureID tex = reinterpret_cast<ImTextureID>(std::intptr_t(7));
  const float nan = std::nanf("");
  Added a = capture(ui, [&](ImDrawList* dl) {
    paint_image_cover(dl, ImVec2(10, 10), ImVec2(10, 50), tex, 64, 64);     // zero width
    paint_image_cover(dl, ImVec2(10, 10), ImVec2(50, 50), tex, 0, 64);      // empty texture
    paint_image_cover(dl, ImVec2(10, 10), ImVec2(nan, 50), tex, 64, 64);    // broken geometry
    paint_image_cover(dl, ImVec2(10, 10), ImVec2(50, 50), kelvoran::Texture{});  // no texture
  });
  EXPECT_TRUE(a.vtx.empty());
  Added b = capture(ui, [&](ImDrawList* dl) { paint_image_cover(dl, ImVec2(0, 0), ImVec2(300, 100), tex, 1024, 1024); });
  ASSERT_EQ(b.vtx.size(), 4u);
  // One quad with a white tint, so the image's own colours reach the screen unchanged.
  for (const auto& v : b.vtx) EXPECT_EQ(v.col, IM_COL32_WHITE);
}

TEST(Painters, BarFillHasTwoRoundEndsAndStaysInItsOutline) {
  HeadlessUi ui(logic_only());
  // The fill's round ends have a radius of half the bar's height, and their centre line is at y =
  // 212.
  const ImVec2 min(100, 200), max(500, 224);  // 400 x 24: radius 12
  const float r = 12.f, cy = 212.f, W = 400.f;
  // Signed distance from a capsule between x = from and x = to: a and b are the centres of its end
  // circles, and b is clamped to a, so a capsule shorter than its height turns into a circle. For
  // example, a point at (100, 212) with from = 100 gives a = 112, dx = 12 and a distance of 0, on
  // the outline.
  const auto beyond = [&](ImVec2 p, float from, float to) {  // distance outside a bar from `from` to `to`
    const float a = from + r, b = std::max(a, to - r);
    const float dx = p.x < a ? a - p.x : p.x > b ? p.x - b : 0.f;
    return std::hypot(dx, p.y - cy) - r;
  };
  // 1 %, 3 % and 5 % are shorter than the bar is tall: lenses.
  for (float fraction : {0.01f, 0.03f, 0.05f, 0.5f, 0.99f, 1.f}) {
    // The fill's leading edge: a fraction of 0.5 gives 100 + 200 = 300.
    const float end = min.x + fraction * W;
    Added a = capture(ui, [&](ImDrawList* dl) { paint_bar_fill(dl, min, max, fraction, IM_COL32_WHITE); });
    ASSERT_FALSE(a.vtx.empty()) << fraction;
    float left = FLT_MAX, right = -FLT_MAX, top = FLT_MAX;
    for (const ImDrawVert& v : a.vtx) {
      // Within the fill's outline, so within the bar's too; the soft edge lies half a
      // pixel outside, up to a pixel at the pointed tips of a lens.
      EXPECT_LE(beyond(v.pos, end - W, end), 1.f) << fraction << " at " << v.pos.x << "," << v.pos.y;
      EXPECT_LE(beyond(v.pos, min.x, max.x), 1.f) << fraction << " at " << v.pos.x << "," << v.pos.y;
      left = std::min(left, v.pos.x), right = std::max(right, v.pos.x), top = std::min(top, v.pos.y);
    }
    // Both ends reach half a pixel past the shape: that is the soft edge.
    EXPECT_NEAR(left, min.x - 0.5f, 0.1f) << fraction;
    EXPECT_NEAR(right, end + 0.5f, 0.1f) << fraction;
    float top_left = FLT_MAX, top_right = -FLT_MAX;
    for (const ImDrawVert& v : a.vtx)
      if (v.pos.y <= top + 0.25f) top_left = std::min(top_left, v.pos.x), top_right = std::max(top_right, v.pos.x);
    // At 1 % the fill is 4 points wide, so the limit is 1; from 3 % upward it is capped at 3. The
    // top row's outermost vertices must lie further in than that, because a round end has no
    // corner.
    const float inset = std::min(3.f, fraction * W / 4.f);  // a round end leaves the corner empty
    EXPECT_GT(top_left - left, inset) << fraction;
    EXPECT_GT(right - top_right, inset) << fraction;
  }
  const float nan = std::nanf("");
  // Each call must add nothing: a zero fraction, a NaN fraction, and a bar of zero width, whose
  // max.x equals its min.x at 100.
  Added none = capture(ui, [&](ImDrawList* dl) {
    paint_bar_fill(dl, min, max, 0.f, IM_COL32_WHITE);
    paint_bar_fill(dl, min, max, nan, IM_COL32_WHITE);
    paint_bar_fill(dl, min, ImVec2(100, 224), 0.5f, IM_COL32_WHITE);
  });
  EXPECT_TRUE(none.vtx.empty());
}
