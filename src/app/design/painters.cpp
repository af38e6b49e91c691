/*
 * Low-level ImDrawList painters. They place images by cover and fit (computed in texture
 * coordinates or points), draw two fixed icons from line segments or raw triangles, fill a
 * four-colour quad and a round-ended bar fill built as a path, and fade vertices that are already
 * recorded. The hand-built shapes reserve exact vertex and index counts and write indices relative
 * to the list's current vertex index.
 */
#include "app/design/painters.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kelvoran::ui {

// The larger of the two scales makes the texture cover both axes, and the uv half extents crop it
// evenly. For example, a 200×100 rectangle over a 100×100 texture gives s = 2, u = 0.5 and v =
// 0.25, so uv runs 0..1 across and 0.25..0.75 down.
bool image_cover_uv(ImVec2 min, ImVec2 max, float tex_w, float tex_h, ImVec2& uv0, ImVec2& uv1) {
  float W = max.x - min.x, H = max.y - min.y;
  // The comparisons are negated so that NaN sizes fail as well.
  if (!(W > 0.f) || !(H > 0.f) || !(tex_w > 0.f) || !(tex_h > 0.f)) return false;
  if (!std::isfinite(W) || !std::isfinite(H)) return false;
  float s = std::max(W / tex_w, H / tex_h);
  float u = (W / s) / tex_w / 2.f;
  float v = (H / s) / tex_h / 2.f;
  uv0 = ImVec2(0.5f - u, 0.5f - v);
  uv1 = ImVec2(0.5f + u, 0.5f + v);
  return true;
}

void paint_image_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, ImTextureID texture, float tex_w, float tex_h) {
  ImVec2 uv0, uv1;
  if (!texture || !image_cover_uv(min, max, tex_w, tex_h, uv0, uv1)) return;
  dl->AddImage(texture, min, max, uv0, uv1, IM_COL32_WHITE);
}

void paint_image_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, const Texture& texture) {
  if (!texture) return;
  paint_image_cover(dl, min, max, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id())),
                    static_cast<float>(texture.width()), static_cast<float>(texture.height()));
}

void paint_image_fit(ImDrawList* dl, ImVec2 min, ImVec2 max, const Texture& texture) {
  if (!texture || texture.width() == 0 || texture.height() == 0 || !(max.x > min.x) || !(max.y > min.y)) return;
  const float tw = static_cast<float>(texture.width()), th = static_cast<float>(texture.height());
  // The smaller scale keeps the whole texture inside. For example, a 100×100 texture in a 200×100
  // rectangle gives s = 1: a 100×100 image centred, with 50 points empty on each side.
  const float s = std::min((max.x - min.x) / tw, (max.y - min.y) / th);
  const float w = tw * s, h = th * s;
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id())), ImVec2(c.x - w * 0.5f, c.y - h * 0.5f),
               ImVec2(c.x + w * 0.5f, c.y + h * 0.5f));
}

void paint_sliders_icon(ImDrawList* dl, float x, float y, Color32 colour) {
  struct Seg {
    float x0, y0, x1, y1;
  };
  // Offsets in points from (x, y), one line segment each, drawn 1.5 thick.
  static constexpr Seg SEGMENTS[] = {
      {-6, -5, 6, -5}, {-2, -7, -2, -3},  // upper rail, knob
      {-6, 0, 6, 0},   {3, -2, 3, 2},     // middle
      {-6, 5, 6, 5},   {-1, 3, -1, 7},    // lower
  };
  ImU32 c = to_imgui(colour);
  for (const Seg& s : SEGMENTS) dl->AddLine(ImVec2(x + s.x0, y + s.y0), ImVec2(x + s.x1, y + s.y1), c, 1.5f);
}

void paint_icon_polygon(ImDrawList* dl, float x, float y, float size, Color32 colour) {
  static constexpr float VERTS[9][2] = {
      {-0.216449f, 0.272472f}, {-0.271847f, 0.217074f}, {0.140085f, -0.195568f},
      {-0.178097f, -0.195568f}, {-0.177386f, -0.272273f}, {0.272188f, -0.272273f},
      {0.272188f, 0.178011f},  {0.194773f, 0.178011f},  {0.195483f, -0.140170f},
  };
  static constexpr ImDrawIdx TRIS[] = {0, 1, 2, 0, 2, 8, 2, 3, 4, 2, 4, 5, 2, 5, 8, 8, 5, 6, 8, 6, 7};
  ImU32 c = to_imgui(colour);
  // Sampling the white pixel makes the triangles a solid colour.
  ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // The reserved counts (21 indices, 9 vertices) must equal what is written below.
  dl->PrimReserve(static_cast<int>(std::size(TRIS)), 9);
  // _VtxCurrentIdx is read before PrimWriteVtx advances it, so base is the first new vertex.
  ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (const auto& v : VERTS) dl->PrimWriteVtx(ImVec2(x + v[0] * size, y + v[1] * size), uv, c);
  for (ImDrawIdx i : TRIS) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void paint_gradient_quad(ImDrawList* dl, ImVec2 min, ImVec2 max, const std::array<Color32, 4>& corners) {
  // Written by hand: AddRectFilledMultiColor orders its corners and splits its
  // triangles differently.
  ImVec2 uv = dl->_Data->TexUvWhitePixel;
  dl->PrimReserve(6, 4);
  ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  dl->PrimWriteVtx(ImVec2(min.x, min.y), uv, to_imgui(corners[0]));
  dl->PrimWriteVtx(ImVec2(max.x, min.y), uv, to_imgui(corners[1]));
  dl->PrimWriteVtx(ImVec2(min.x, max.y), uv, to_imgui(corners[2]));
  dl->PrimWriteVtx(ImVec2(max.x, max.y), uv, to_imgui(corners[3]));
  for (ImDrawIdx i : {0, 1, 2, 1, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void paint_bar_fill(ImDrawList* dl, ImVec2 min, ImVec2 max, float fraction, ImU32 colour) {
  const float W = max.x - min.x, H = max.y - min.y;
  if (!(fraction > 0.f) || !(W > 0.f) || !(H > 0.f) || !std::isfinite(W) || !std::isfinite(H)) return;
  // r is the radius of the round ends; w is the fill length in points, with fraction capped at 1.
  const float r = std::min(W, H) * 0.5f, w = std::min(fraction, 1.f) * W, cy = (min.y + max.y) * 0.5f;
  // The two ends are circles of the bar's radius, one at each end of the fill;
  // they meet a quarter turn from the middle, or closer to it where they overlap.
  const float a = std::acos(std::clamp((r - w * 0.5f) / r, 0.f, 1.f));
  // An even number of steps per end, so that each end's outermost point is on the path.
  const int steps = 2 * std::max(1, static_cast<int>(std::ceil(dl->_CalcCircleAutoSegmentCount(r) * a / (2.f * IM_PI))));
  // Where the ends meet in one point, that point once: a repeated point pushes the soft edge out.
  const auto add = [&](ImVec2 p) {
    if (dl->_Path.Size == 0 || ImLengthSqr(ImVec2(p.x - dl->_Path.back().x, p.y - dl->_Path.back().y)) > 1e-6f)
      dl->PathLineTo(p);
  };
  // The leading end sweeps -a..a around its centre on the right, and the trailing end sweeps
  // π-a..π+a on the left. Together they give one closed convex outline.
  for (const auto& [cx, from] : {std::pair{min.x + w - r, -a}, std::pair{min.x + r, IM_PI - a}})
    for (int i = 0; i <= steps; ++i) {
      const float t = from + 2.f * a * static_cast<float>(i) / static_cast<float>(steps);
      add(ImVec2(cx + r * std::cos(t), cy + r * std::sin(t)));
    }
  const ImVec2 first = dl->_Path.front(), last = dl->_Path.back();
  // The closing point is dropped when it repeats the first point.
  if (ImLengthSqr(ImVec2(first.x - last.x, first.y - last.y)) <= 1e-6f) dl->_Path.pop_back();
  dl->PathFillConvex(colour);
}

void scale_vertex_alpha(ImDrawList* dl, int start, float factor) {
  // Factors of 1 or more, and NaN, change nothing; negative factors act as 0.
  if (!(factor < 1.f)) return;
  const float f = std::max(factor, 0.f);
  for (int i = std::max(start, 0); i < dl->VtxBuffer.Size; ++i) {
    ImU32& c = dl->VtxBuffer[i].col;
    // Rounds to the nearest value: alpha 255 × 0.5 = 127.5, and adding 0.5 gives 128.
    const auto a = static_cast<ImU32>(static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * f + 0.5f);
    c = (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
  }
}

}  // namespace kelvoran::ui
