// Painters of the widget kit: a texture covering a rectangle, the sliders
// icon, the north-east arrow, a rectangle with a colour at each corner and the
// fill of a bar with round ends.
#pragma once

#include "app/design/color.hpp"
#include "core/toolkit.hpp"

#include <imgui.h>

#include <array>

namespace kelvoran::ui {

// Paints the texture (w x h pixels) so that it covers the rectangle, cropped
// evenly on the longer side. An empty rectangle or texture paints nothing.
void paint_image_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, ImTextureID texture, float tex_w, float tex_h);
void paint_image_cover(ImDrawList* dl, ImVec2 min, ImVec2 max, const Texture& texture);
// Paints the whole texture scaled to fit inside the rectangle, aspect ratio
// kept, centred, untinted. An empty rectangle or texture paints nothing.
void paint_image_fit(ImDrawList* dl, ImVec2 min, ImVec2 max, const Texture& texture);
// The texture coordinates paint_image_cover uses; false when nothing would be painted.
bool image_cover_uv(ImVec2 min, ImVec2 max, float tex_w, float tex_h, ImVec2& uv0, ImVec2& uv1);

void paint_sliders_icon(ImDrawList* dl, float x, float y, Color32 colour);
void paint_icon_polygon(ImDrawList* dl, float x, float y, float size, Color32 colour);

// Corner colours in the order top-left, top-right, bottom-left, bottom-right;
// triangles (0, 1, 2) and (1, 2, 3).
void paint_gradient_quad(ImDrawList* dl, ImVec2 min, ImVec2 max, const std::array<Color32, 4>& corners);

// The filled part of a bar with round ends that fills the rectangle: from its
// left end to `fraction` of its length, the leading end round as well. A fill
// shorter than the bar is tall is the lens where its two round ends overlap.
void paint_bar_fill(ImDrawList* dl, ImVec2 min, ImVec2 max, float fraction, ImU32 colour);

// Multiplies the alpha of the vertices added to `dl` from index `start` on by
// `factor` (at most 1), so that they fade as one.
void scale_vertex_alpha(ImDrawList* dl, int start, float factor);

}  // namespace kelvoran::ui
