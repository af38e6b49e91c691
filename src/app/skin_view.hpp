// The turnable 3D figure of a skin, painted texel by texel into a box: the
// twelve boxes of the figure, their faces projected with a light perspective,
// back faces dropped, the rest painted farthest first, one small quad per
// visible texel. Also the drag and wheel rules of the view. No texture is
// made for the figure; everything is rebuilt every frame.
#pragma once

#include "app/design/color.hpp"
#include "core/rgba_image.hpp"
#include "core/skin_model.hpp"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvoran::ui {

inline constexpr float SKIN_PITCH_LIMIT = 30.f;
inline constexpr float SKIN_ZOOM_MIN = 0.75f, SKIN_ZOOM_MAX = 1.5f;
// ImGui's wheel counts lines; the zoom rule is written for points.
inline constexpr float SCROLL_POINTS_PER_LINE = 50.f;

// The faces of the figure's twelve boxes in drawing-table order; slim arms are 3 wide.
std::vector<SkinFace> skin_figure_faces(bool slim);

struct ProjectedFace {
  std::array<ImVec2, 4> corners;  // screen points of the face's corners, in its own order
  std::array<std::int32_t, 4> atlas;
  float brightness = 1.f;
  float depth = 0.f;
  bool overlay = false;
};

// The faces that face the viewer, sorted farthest first (stable), projected
// into the box (min, max) at the given yaw and pitch (degrees) and zoom. Faces
// turned so far that their texels cover less than a pixel each are left out:
// painting them would only smear their colours over the faces beside them.
std::vector<ProjectedFace> project_skin_faces(const std::vector<SkinFace>& faces, ImVec2 min, ImVec2 max, float yaw,
                                              float pitch, float zoom);

// One painted texel: its cell on the face's grid (corners shared with the
// neighbouring cells), the painted corners pushed 0.35 px out from the cell's
// centre, and its colour, straight alpha.
struct TexelQuad {
  std::array<ImVec2, 4> cell;
  std::array<ImVec2, 4> corners;
  std::array<std::uint8_t, 4> rgba;
};
// Visits the texels of a face that are not transparent (alpha above 10).
void for_each_texel_quad(const ProjectedFace& face, const RgbaImage& image, const std::function<void(const TexelQuad&)>& fn);

// Paints the figure of `model` (the built-in skin when it has no picture) into
// the box; returns how many texel quads were painted.
std::size_t paint_skin_figure(ImDrawList* dl, ImVec2 min, ImVec2 max, const SkinModel& model);

// A drag of (dx, dy) points turns the figure; the wheel's s points zoom it.
// Both count as an interaction at `now` (the zoom only when it changed).
void drag_skin(SkinModel& model, float dx, float dy, std::chrono::steady_clock::time_point now);
void zoom_skin(SkinModel& model, float scroll_points, std::chrono::steady_clock::time_point now);

}  // namespace kelvoran::ui
