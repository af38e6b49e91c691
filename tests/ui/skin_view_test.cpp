// The 3D skin figure without a window: the twelve boxes, projection, back-face
// culling and the farthest-first order, light, the texels painted and skipped,
// and the drag and wheel rules.
#include "app/skin_view.hpp"
#include "core/skin_model.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

using Clock = std::chrono::steady_clock;

// The faces of one box of the figure (its index in drawing-table order).
std::vector<SkinFace> box_faces(bool slim, std::size_t box) {
  std::vector<SkinFace> all = skin_figure_faces(slim);
  // Every box starts with its front face; boxes follow the table, so count fronts.
  std::vector<SkinFace> out;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && all[i].normal == Vec3{0, 0, 1}) ++seen;
    if (seen == box) out.push_back(all[i]);
  }
  return out;
}

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
bool same(const std::array<ImVec2, 4>& a, const std::array<ImVec2, 4>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

std::pair<float, float> x_range(const std::vector<SkinFace>& faces) {
  float lo = 1e9f, hi = -1e9f;
  for (const SkinFace& f : faces)
    for (const Vec3& c : f.corners) lo = std::min(lo, c[0]), hi = std::max(hi, c[0]);
  return {lo, hi};
}

TEST(SkinFigure, TwelveBoxesAndSlimArms) {
  const std::vector<SkinFace> wide = skin_figure_faces(false), slim = skin_figure_faces(true);
  EXPECT_LE(wide.size(), 72u);
  EXPECT_GE(wide.size(), 66u);  // a few overlay faces the skin format keeps empty are left out
  EXPECT_EQ(wide.size(), slim.size());
  struct Arm {
    std::size_t box;
    bool slim;
    float lo, hi;
    std::int32_t atlas_width;
  } arms[] = {{4, false, -8, -4, 4}, {4, true, -7, -4, 3}, {6, false, 4, 8, 4}, {6, true, 4, 7, 3}};
  for (const Arm& a : arms) {
    const auto faces = box_faces(a.slim, a.box);
    ASSERT_FALSE(faces.empty());
    const auto [lo, hi] = x_range(faces);
    EXPECT_FLOAT_EQ(lo, a.lo) << a.box << " slim " << a.slim;
    EXPECT_FLOAT_EQ(hi, a.hi) << a.box << " slim " << a.slim;
    EXPECT_EQ(faces[0].atlas[2] - faces[0].atlas[0], a.atlas_width) << a.box << " slim " << a.slim;
  }
  // Legs and the body do not change with slim arms.
  EXPECT_EQ(x_range(box_faces(true, 8)), x_range(box_faces(false, 8)));
}

TEST(SkinFigure, ProjectionCullAndOrder) {
  const ImVec2 min(0, 0), max(180, 360);
  const std::vector<SkinFace> head = box_faces(false, 0);
  const auto front = project_skin_faces({head[0]}, min, max, 0, 0, 1);
  ASSERT_EQ(front.size(), 1u);
  // Top left corner of the head's front, (-4, 22, 4): lifted by -6, perspective 95 / (95 - 4), scale 180 / 36.
  const float p = 95.f / 91.f;
  EXPECT_NEAR(front[0].corners[0].x, 90.f - 4.f * 5.f * p, 1e-3f);
  EXPECT_NEAR(front[0].corners[0].y, 0.48f * 360.f - 16.f * 5.f * p, 1e-3f);
  EXPECT_NEAR(front[0].depth, 4.f, 1e-4f);
  EXPECT_NEAR(front[0].brightness, 0.5534701f * 0.35f + 0.65f, 1e-5f);

  // The faces that show: the head sits above the eye, so from straight ahead its underside shows
  // too; turned and tilted towards the viewer, its front, one side and its top.
  EXPECT_EQ(project_skin_faces(head, min, max, 0, 0, 1).size(), 2u);
  EXPECT_EQ(project_skin_faces(head, min, max, 25, 6, 1).size(), 2u);
  EXPECT_EQ(project_skin_faces(head, min, max, 25, 30, 1).size(), 3u);
  auto shows = [&](float yaw, float pitch, std::array<std::int32_t, 4> atlas) {
    for (const ProjectedFace& f : project_skin_faces(head, min, max, yaw, pitch, 1))
      if (f.atlas == atlas) return true;
    return false;
  };
  EXPECT_TRUE(shows(0, 0, {16, 0, 24, 8}));   // the underside
  EXPECT_TRUE(shows(25, 30, {8, 0, 16, 8}));  // the top
  EXPECT_FALSE(shows(25, 30, {16, 0, 24, 8}));
  // Seen straight from the side, or from behind, the front is edge-on or turned away and dropped.
  EXPECT_TRUE(project_skin_faces({head[0]}, min, max, 90, 0, 1).empty());
  EXPECT_TRUE(project_skin_faces({head[0]}, min, max, 180, 0, 1).empty());

  // The whole figure: farthest first, and every overlay face after the base face it covers.
  const auto faces = project_skin_faces(skin_figure_faces(false), min, max, 25, 6, 1.2f);
  ASSERT_FALSE(faces.empty());
  EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end(),
                             [](const ProjectedFace& a, const ProjectedFace& b) { return a.depth < b.depth; }));
  const auto pos = [&](std::array<std::int32_t, 4> atlas) {
    return std::find_if(faces.begin(), faces.end(), [&](const ProjectedFace& f) { return f.atlas == atlas; }) -
           faces.begin();
  };
  EXPECT_LT(pos({8, 8, 16, 16}), pos({40, 8, 48, 16}));  // the face, then the hat's front
  // Light from above: the top of the head is lit more than its front, and nothing is darker than 0.65.
  for (const ProjectedFace& f : faces) EXPECT_GE(f.brightness, 0.65f);
}

TEST(SkinFigure, TexelsAboveAlphaTenArePaintedSpreadAndShaded) {
  ProjectedFace face;
  face.corners = {ImVec2(10, 10), ImVec2(30, 10), ImVec2(30, 30), ImVec2(10, 30)};
  face.atlas = {0, 0, 2, 2};
  face.brightness = 0.5f;
  RgbaImage img{2, 2, {200, 100, 50, 10, /**/ 200, 100, 50, 11, /**/ 1, 2, 3, 0, /**/ 255, 255, 255, 255}};
  std::vector<TexelQuad> quads;
  for_each_texel_quad(face, img, [&](const TexelQuad& q) { quads.push_back(q); });
  ASSERT_EQ(quads.size(), 2u);  // alpha 10 and 0 skipped, 11 and 255 drawn
  EXPECT_EQ(quads[0].rgba, (std::array<std::uint8_t, 4>{100, 50, 25, 11}));
  EXPECT_EQ(quads[1].rgba, (std::array<std::uint8_t, 4>{127, 127, 127, 255}));
  // Cells sit on the face's grid; the painted corners are pushed 0.35 px away from the cell's centre.
  EXPECT_TRUE(same(quads[0].cell, {ImVec2(20, 10), ImVec2(30, 10), ImVec2(30, 20), ImVec2(20, 20)}));
  EXPECT_TRUE(same(quads[1].cell, {ImVec2(20, 20), ImVec2(30, 20), ImVec2(30, 30), ImVec2(20, 30)}));
  const float d = 0.35f / std::sqrt(2.f);
  EXPECT_NEAR(quads[0].corners[0].x, 20.f - d, 1e-4f);
  EXPECT_NEAR(quads[0].corners[0].y, 10.f - d, 1e-4f);
  EXPECT_NEAR(quads[0].corners[2].x, 30.f + d, 1e-4f);
  EXPECT_NEAR(quads[0].corners[2].y, 20.f + d, 1e-4f);

  // Atlas areas past the picture take its last column and row; an empty picture paints nothing.
  face.atlas = {1, 1, 3, 3};
  quads.clear();
  for_each_texel_quad(face, img, [&](const TexelQuad& q) { quads.push_back(q); });
  EXPECT_EQ(quads.size(), 4u);
  quads.clear();
  for_each_texel_quad(face, RgbaImage{}, [&](const TexelQuad& q) { quads.push_back(q); });
  EXPECT_TRUE(quads.empty());
}

TEST(SkinFigure, DefaultSkinPaintsHundredsOfTexelsInsideTheBox) {
  SkinModel model = default_skin_model();
  std::size_t count = 0;
  for (const ProjectedFace& f :
       project_skin_faces(skin_figure_faces(model.slim), ImVec2(0, 0), ImVec2(190, 262), model.yaw, model.pitch, model.zoom))
    for_each_texel_quad(f, default_skin_image(), [&](const TexelQuad& q) {
      ++count;
      for (const ImVec2& c : q.corners) {
        EXPECT_GT(c.x, 0.f);
        EXPECT_LT(c.x, 190.f);
        EXPECT_GT(c.y, 0.f);
        EXPECT_LT(c.y, 262.f);
      }
    });
  EXPECT_GT(count, 500u);
}

// Every cell takes its corners from the face's one grid, so neighbouring cells
// share them bit for bit at any angle, and each is painted pushed 0.35 px out
// from its centre, filled and outlined edge by edge, so that the overlap hides
// the seams and the outline smooths slanted edges.
TEST(SkinFigure, CellsShareTheirCornersAndArePaintedSpreadAndStroked) {
  RgbaImage opaque{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200)};
  for (float yaw : {0.f, 25.f, 85.f, 89.5f, 90.5f, 179.7f, -89.9f}) {
    for (const ProjectedFace& f : project_skin_faces(skin_figure_faces(false), ImVec2(0, 0), ImVec2(190, 262), yaw, 6.f, 1.f)) {
      const int cols = std::max(f.atlas[2] - f.atlas[0], 1), rows = std::max(f.atlas[3] - f.atlas[1], 1);
      std::vector<TexelQuad> q;
      for_each_texel_quad(f, opaque, [&](const TexelQuad& t) { q.push_back(t); });
      ASSERT_EQ(q.size(), std::size_t(cols * rows));
      EXPECT_TRUE(same(q.front().cell[0], f.corners[0])) << yaw;
      EXPECT_TRUE(same(q.back().cell[2], f.corners[2])) << yaw;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          const TexelQuad& here = q[std::size_t(r * cols + c)];
          if (c + 1 < cols) {
            const TexelQuad& right = q[std::size_t(r * cols + c + 1)];
            EXPECT_TRUE(same(here.cell[1], right.cell[0]) && same(here.cell[2], right.cell[3])) << yaw;
          }
          if (r + 1 < rows) {
            const TexelQuad& below = q[std::size_t((r + 1) * cols + c)];
            EXPECT_TRUE(same(here.cell[3], below.cell[0]) && same(here.cell[2], below.cell[1])) << yaw;
          }
          const float mx = (here.cell[0].x + here.cell[1].x + here.cell[2].x + here.cell[3].x) / 4.f;
          const float my = (here.cell[0].y + here.cell[1].y + here.cell[2].y + here.cell[3].y) / 4.f;
          for (std::size_t k = 0; k < 4; ++k) {
            const float ox = here.corners[k].x - here.cell[k].x, oy = here.corners[k].y - here.cell[k].y;
            EXPECT_NEAR(std::hypot(ox, oy), 0.35f, 1e-3f) << yaw;
            EXPECT_GT(ox * (here.cell[k].x - mx) + oy * (here.cell[k].y - my), 0.f) << yaw;  // outward
          }
        }
    }
    ImDrawListSharedData shared;
    shared.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
    ImDrawList dl(&shared);
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    SkinModel model = default_skin_model();
    model.yaw = yaw;
    const std::size_t painted = paint_skin_figure(&dl, ImVec2(0, 0), ImVec2(190, 262), model);
    EXPECT_GT(painted, 100u);
    // Per texel: the filled quad with its anti-aliased fringe (8 vertices) and
    // its outline, four anti-aliased edges of 6.
    EXPECT_EQ(std::size_t(dl.VtxBuffer.Size), (8 + 4 * 6) * painted) << yaw;
  }
}

// Spread and outline widen every cell by about a pixel. A face turned so far
// that its texels cover less than a pixel each shows nothing of its picture and
// would only smear its colours over the faces beside it (the face's eyes and
// mouth at the head's edge, dashes along the shoulders), so it is left out.
TEST(SkinFigure, FacesWhoseTexelsAreUnderAPixelAreLeftOut) {
  const ImVec2 min(0, 0), max(190, 262);
  const std::array<std::int32_t, 4> head_front{8, 8, 16, 16}, body_front{20, 20, 28, 32}, arm_top{44, 16, 48, 20};
  struct Case {
    float yaw, pitch, zoom;
    std::array<std::int32_t, 4> face;
    bool painted;
  } cases[] = {
      {0, 6, 1, head_front, true},      {45, 6, 1, head_front, true},  {85, 6, 1, head_front, true},
      {85, 6, 1, body_front, true},     {87, 6, 1, head_front, false}, {87, 6, 1, body_front, false},
      {87, 6, 1.5f, body_front, true},  {89, 6, 1, head_front, false}, {-87, 6, 1, head_front, false},
      {0, 6, 1, arm_top, false},        {45, 6, 1, arm_top, false},    {0, 30, 1, arm_top, true},
  };
  SkinModel model = default_skin_model();
  for (const Case& c : cases) {
    std::size_t quads = 0, face_quads = 0;
    for (const ProjectedFace& f : project_skin_faces(skin_figure_faces(false), min, max, c.yaw, c.pitch, c.zoom))
      for_each_texel_quad(f, model.image, [&](const TexelQuad&) { ++quads, face_quads += f.atlas == c.face; });
    EXPECT_EQ(face_quads > 0, c.painted) << c.yaw << " " << c.pitch << " " << c.zoom;
    // The painter paints exactly the texels of the faces that are left.
    model.yaw = c.yaw, model.pitch = c.pitch, model.zoom = c.zoom;
    ImDrawListSharedData shared;
    ImDrawList dl(&shared);
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    EXPECT_EQ(paint_skin_figure(&dl, min, max, model), quads) << c.yaw;
  }
}

TEST(SkinFigure, DragAndWheelRules) {
  const Clock::time_point t0{}, t1 = t0 + std::chrono::seconds(5);
  struct Drag {
    float yaw, pitch, dx, dy, yaw_after, pitch_after;
  } drags[] = {
      {25, 6, 450, 0, 25, 6},          // 25 + 360 = 385 -> 25
      {25, 6, -400, 0, -295, 6},       // left: negative yaws
      {25, 6, -1e4f, 0, -55, 6},       // far left: the remainder keeps the sign
      {0, 6, 0, 100, 0, -30},          // pitch stops at -30
      {0, 6, 0, -1000, 0, 30},         // and at 30
      {10, 0, 1.25f, -4, 11, 2},
  };
  for (const Drag& d : drags) {
    SkinModel m;
    m.yaw = d.yaw, m.pitch = d.pitch, m.last_interaction = t0;
    drag_skin(m, d.dx, d.dy, t1);
    EXPECT_NEAR(m.yaw, d.yaw_after, 1e-3f) << d.dx;
    EXPECT_GT(m.yaw, -360.f);
    EXPECT_FLOAT_EQ(m.pitch, d.pitch_after) << d.dy;
    EXPECT_EQ(m.last_interaction, t1);
  }
  struct Wheel {
    float zoom, s, after;
    bool touched;
  } wheels[] = {{1, 50, 1.1f, true}, {1, -1000, 0.75f, true}, {1.5f, 50, 1.5f, false}, {1, 0, 1, false},
                {0.8f, 1e6f, 1.5f, true}};
  for (const Wheel& w : wheels) {
    SkinModel m;
    m.zoom = w.zoom, m.last_interaction = t0;
    zoom_skin(m, w.s, t1);
    EXPECT_FLOAT_EQ(m.zoom, w.after) << w.zoom << " " << w.s;
    EXPECT_EQ(m.last_interaction, w.touched ? t1 : t0) << w.zoom << " " << w.s;
  }
}

}  // namespace
}  // namespace kelvoran::ui
