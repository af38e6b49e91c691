/*
 * Turns a skin picture into a figure drawn straight into an ImGui draw list. paint_skin_figure
 * builds the faces of twelve boxes and projects them with project_skin_faces, which turns, applies
 * perspective, culls, lights and sorts them farthest first. It then hands each face to
 * for_each_texel_quad, which splits the face into a grid of texel cells and reports the opaque
 * ones with their shaded colour. drag_skin and zoom_skin change the yaw, pitch and zoom of the
 * SkinModel that the next paint reads.
 */
#include "app/skin_view.hpp"

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

constexpr float DEG = 0.017453292f;
// A corner at rotated depth z is scaled by 95 / (95 − z): 5 units toward the viewer grows it by
// about 5.6%, and 5 units away shrinks it by 5%.
constexpr float PERSPECTIVE = 95.f;
// A winding at or below this counts as turned away, so faces seen exactly edge-on are dropped too.
constexpr float CULL_EPSILON = 0.001f;
// Lifts an overlay face past the base face it wraps, so at nearly equal depth the overlay sorts
// later and paints over it.
constexpr float OVERLAY_DEPTH_BIAS = 0.25f;
// Each texel is pushed this far out and outlined this wide: neighbouring cells
// overlap, so no seam shows the background, and the outline smooths slanted edges.
constexpr float TEXEL_SPREAD = 0.35f;
constexpr float TEXEL_STROKE = 0.65f;
// Below a pixel per texel a face shows nothing of its picture, and the spread
// and outline would paint it several times its width over its neighbours.
constexpr float MIN_TEXEL_AREA = 1.f;
// Unit-length light direction in view space, where x runs right, y up and z toward the viewer.
constexpr std::array<float, 3> LIGHT{0.3522082f, 0.7547319f, 0.5534701f};

// A box of the figure: centre x and y, width, height and depth in skin units, its atlas layout,
// and whether it is a second layer.
struct Box {
  float cx, cy, w, h, d;
  BoxUv uv;
  bool overlay;
};

struct Rotation {
  float cy, sy, cp, sp;
  // Yaw about the vertical axis, then pitch: (x', y'', z'').
  std::array<float, 3> apply(float x, float y, float z) const {
    const float xr = x * cy + z * sy, zr = z * cy - x * sy;
    return {xr, y * cp - zr * sp, y * sp + zr * cp};
  }
};

// Built on the first call and kept; every model without a picture shares it.
const RgbaImage& built_in_skin() {
  static const RgbaImage image = default_skin_image();
  return image;
}

}  // namespace

std::vector<SkinFace> skin_figure_faces(bool slim) {
  // arm_x puts each arm against the body: half the body's 8 plus half the arm gives 5.5 for slim
  // and 6 for wide.
  const float a = slim ? 3.f : 4.f;
  const std::int32_t ai = slim ? 3 : 4;
  const float arm_x = slim ? 5.5f : 6.f;
  // Each second layer is 0.5 larger than its base box, so it stands 0.25 out on every side; the
  // base boxes stack from −10 (feet) to 22 (head top).
  const Box boxes[12] = {
      {0, 18, 8, 8, 8, {0, 0, 8, 8, 8}, false},                       // head
      {0, 18, 8.5f, 8.5f, 8.5f, {32, 0, 8, 8, 8}, true},              // hat
      {0, 8, 8, 12, 4, {16, 16, 8, 12, 4}, false},                    // body
      {0, 8, 8.5f, 12, 4.5f, {16, 32, 8, 12, 4}, true},               // jacket
      {-arm_x, 8, a, 12, 4, {40, 16, ai, 12, 4}, false},              // right arm
      {-arm_x, 8, a + 0.5f, 12.5f, 4.5f, {40, 32, ai, 12, 4}, true},  // right sleeve
      {arm_x, 8, a, 12, 4, {32, 48, ai, 12, 4}, false},               // left arm
      {arm_x, 8, a + 0.5f, 12.5f, 4.5f, {48, 48, ai, 12, 4}, true},   // left sleeve
      {-2, -4, 4, 12, 4, {0, 16, 4, 12, 4}, false},                   // right leg
      {-2, -4, 4.5f, 12.5f, 4.5f, {0, 32, 4, 12, 4}, true},           // right trouser layer
      {2, -4, 4, 12, 4, {16, 48, 4, 12, 4}, false},                   // left leg
      {2, -4, 4.5f, 12.5f, 4.5f, {0, 48, 4, 12, 4}, true},            // left trouser layer
  };
  std::vector<SkinFace> faces;
  faces.reserve(72);
  for (const Box& b : boxes) add_skin_box(faces, b.cx, b.cy, b.w, b.h, b.d, b.uv, b.overlay);
  return faces;
}

std::vector<ProjectedFace> project_skin_faces(const std::vector<SkinFace>& faces, ImVec2 min, ImVec2 max, float yaw,
                                              float pitch, float zoom) {
  const float bw = max.x - min.x, bh = max.y - min.y;
  const float cx = (min.x + max.x) * 0.5f, cy = min.y + 0.48f * bh;
  // At zoom 1, 36 skin units span the shorter side, leaving a margin around the 32-unit figure; a
  // 360×400 box gives 10 px per unit.
  const float k = std::min(bw, bh) / 36.f * zoom;
  const Rotation rot{std::cos(yaw * DEG), std::sin(yaw * DEG), std::cos(pitch * DEG), std::sin(pitch * DEG)};
  std::vector<ProjectedFace> out;
  out.reserve(faces.size());
  for (const SkinFace& f : faces) {
    ProjectedFace pf;
    float depth = 0.f;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& c = f.corners[i];
      // Taking 6 off y puts the middle of the −10..22 height at the origin, so the figure turns
      // about its own centre.
      const auto r = rot.apply(c[0], c[1] - 6.f, c[2]);
      const float p = PERSPECTIVE / (PERSPECTIVE - r[2]);
      pf.corners[i] = ImVec2(cx + r[0] * k * p, cy - r[1] * k * p);
      depth += r[2];
    }
    const ImVec2 &p0 = pf.corners[0], &p1 = pf.corners[1], &p2 = pf.corners[2];
    // The sign of this cross product gives the face's winding on screen; the negated test also
    // drops a NaN.
    const float cross = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    if (!(cross > CULL_EPSILON)) continue;
    const std::array<ImVec2, 4>& q = pf.corners;
    const float area = 0.5f * std::abs((q[0].x * q[1].y - q[1].x * q[0].y) + (q[1].x * q[2].y - q[2].x * q[1].y) +
                                       (q[2].x * q[3].y - q[3].x * q[2].y) + (q[3].x * q[0].y - q[0].x * q[3].y));
    const float texels = float(std::max(f.atlas[2] - f.atlas[0], 1)) * float(std::max(f.atlas[3] - f.atlas[1], 1));
    // An 8×8-texel face needs at least 64 square pixels on screen, so faces turned almost edge-on
    // are skipped.
    if (area < texels * MIN_TEXEL_AREA) continue;
    const auto n = rot.apply(f.normal[0], f.normal[1], f.normal[2]);
    const float lit = n[0] * LIGHT[0] + n[1] * LIGHT[1] + n[2] * LIGHT[2];
    // Faces turned from the light keep 0.65 of their colour, so no side goes black.
    pf.brightness = std::max(lit, 0.f) * 0.35f + 0.65f;
    pf.depth = depth / 4.f + (f.overlay ? OVERLAY_DEPTH_BIAS : 0.f);
    pf.atlas = f.atlas;
    pf.overlay = f.overlay;
    out.push_back(pf);
  }
  // Stable, so faces of equal depth keep the table's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ProjectedFace& a, const ProjectedFace& b) { return a.depth < b.depth; });
  return out;
}

void for_each_texel_quad(const ProjectedFace& face, const RgbaImage& image,
                         const std::function<void(const TexelQuad&)>& fn) {
  // An empty picture, or one with fewer bytes than width × height × 4, visits nothing.
  if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4)
    return;
  const std::int32_t u0 = face.atlas[0], v0 = face.atlas[1];
  const std::int32_t cols = std::max(face.atlas[2] - u0, 1), rows = std::max(face.atlas[3] - v0, 1);
  const ImVec2 P0 = face.corners[0], P1 = face.corners[1], P2 = face.corners[2], P3 = face.corners[3];
  // Every grid point of the face is computed once and shared by the four cells
  // around it, so neighbouring cells start from the same corners and spread alike.
  std::vector<ImVec2> grid(static_cast<std::size_t>(cols + 1) * static_cast<std::size_t>(rows + 1));
  for (std::int32_t r = 0; r <= rows; ++r) {
    const float t = float(r) / float(rows);
    for (std::int32_t c = 0; c <= cols; ++c) {
      const float s = float(c) / float(cols);
      // Bilinear: s along the top edge P0→P1 and along the bottom edge P3→P2, then t between them;
      // grid column 4 of 8 runs through the midpoints of both edges.
      const ImVec2 top(P0.x + s * (P1.x - P0.x), P0.y + s * (P1.y - P0.y));
      const ImVec2 bottom(P3.x + s * (P2.x - P3.x), P3.y + s * (P2.y - P3.y));
      grid[std::size_t(r) * std::size_t(cols + 1) + std::size_t(c)] =
          ImVec2(top.x + t * (bottom.x - top.x), top.y + t * (bottom.y - top.y));
    }
  }
  auto point = [&](std::int32_t c, std::int32_t r) { return grid[std::size_t(r) * std::size_t(cols + 1) + std::size_t(c)]; };
  const auto last_col = static_cast<std::int32_t>(image.width) - 1, last_row = static_cast<std::int32_t>(image.height) - 1;
  TexelQuad q;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) {
      // Atlas coordinates past the picture are clamped to its edge, so a 64×32 picture repeats row
      // 31 for any row below it.
      const std::int32_t tx = std::clamp(u0 + c, 0, last_col), ty = std::clamp(v0 + r, 0, last_row);
      const std::uint8_t* px = &image.pixels[(std::size_t(ty) * image.width + std::size_t(tx)) * 4];
      if (px[3] <= SKIN_TRANSPARENT_ALPHA_MAX) continue;
      q.cell = {point(c, r), point(c + 1, r), point(c + 1, r + 1), point(c, r + 1)};
      const ImVec2 centre((q.cell[0].x + q.cell[1].x + q.cell[2].x + q.cell[3].x) * 0.25f,
                          (q.cell[0].y + q.cell[1].y + q.cell[2].y + q.cell[3].y) * 0.25f);
      for (std::size_t k = 0; k < 4; ++k) {
        const float dx = q.cell[k].x - centre.x, dy = q.cell[k].y - centre.y;
        // The floor keeps a cell squashed to one point from dividing by zero.
        const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
        q.corners[k] = ImVec2(q.cell[k].x + dx / len * TEXEL_SPREAD, q.cell[k].y + dy / len * TEXEL_SPREAD);
      }
      for (int ch = 0; ch < 3; ++ch)
        q.rgba[std::size_t(ch)] = static_cast<std::uint8_t>(std::min(float(px[ch]) * face.brightness, 255.f));
      q.rgba[3] = px[3];
      // q is reused for every cell; the callback must copy what it keeps.
      fn(q);
    }
}

std::size_t paint_skin_figure(ImDrawList* dl, ImVec2 min, ImVec2 max, const SkinModel& model) {
  const RgbaImage& image = model.image.width > 0 ? model.image : built_in_skin();
  const auto faces = project_skin_faces(skin_figure_faces(model.slim), min, max, model.yaw, model.pitch, model.zoom);
  std::size_t painted = 0;
  for (const ProjectedFace& f : faces)
    for_each_texel_quad(f, image, [&](const TexelQuad& q) {
      const ImU32 col = IM_COL32(q.rgba[0], q.rgba[1], q.rgba[2], q.rgba[3]);
      dl->AddConvexPolyFilled(q.corners.data(), 4, col);
      // Edge by edge: a closed outline mitres its joins, and the sharp corners of
      // the thin cells of a turned face would grow spikes past the face's edge.
      for (std::size_t k = 0; k < 4; ++k) {
        const ImVec2 edge[2] = {q.corners[k], q.corners[(k + 1) % 4]};
        dl->AddPolyline(edge, 2, col, ImDrawFlags_None, TEXEL_STROKE);
      }
      ++painted;
    });
  return painted;
}

void drag_skin(SkinModel& model, float dx, float dy, std::chrono::steady_clock::time_point now) {
  // 0.8° per point; fmod keeps the yaw under 360 in size: 350 plus a 20-point drag is 366, kept as
  // 6.
  model.yaw = std::fmod(model.yaw + 0.8f * dx, 360.f);
  model.pitch = std::clamp(model.pitch - 0.5f * dy, -SKIN_PITCH_LIMIT, SKIN_PITCH_LIMIT);
  model.last_interaction = now;
}

void zoom_skin(SkinModel& model, float s, std::chrono::steady_clock::time_point now) {
  if (s == 0.f) return;
  // 0.002 per point, so one wheel line of 50 points zooms by 0.1.
  const float zoom = std::clamp(model.zoom + 0.002f * s, SKIN_ZOOM_MIN, SKIN_ZOOM_MAX);
  // Pinned at a limit, nothing changes and the interaction time is not touched.
  if (zoom == model.zoom) return;
  model.zoom = zoom;
  model.last_interaction = now;
}

}  // namespace kelvoran::ui
