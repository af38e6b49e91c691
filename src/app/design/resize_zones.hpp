// The borderless window's own resize zones: four corner squares and four edge
// strips along its border, each with its resize cursor. Dragging one asks the
// native window to resize in that direction. Nothing is painted.
#pragma once

#include "app/window_commands.hpp"

#include <imgui.h>

#include <array>
#include <optional>
#include <string_view>

namespace kelvoran::ui {

inline constexpr float RESIZE_CORNER = 14.f;  // side of a corner zone
inline constexpr float RESIZE_EDGE = 6.f;     // thickness of an edge zone

std::string_view direction_name(ResizeDirection d);

struct ResizeZone {
  ImVec2 min, max;
  ResizeDirection direction;
  ImGuiMouseCursor cursor;
};

// The eight zones of the window rectangle, in the order they are claimed:
// corners first, then the edges between them.
std::array<ResizeZone, 8> resize_zones(ImVec2 min, ImVec2 max);

// The zone under `point` (the first in claiming order), none inside the window.
std::optional<ResizeDirection> zone_at(ImVec2 min, ImVec2 max, ImVec2 point);

// Claims the zones in the current ImGui window (call it before the content
// under them, so they win the hover), sets the cursor over them and starts a
// resize while one is dragged. A maximized window has no zones.
void draw_resize_grips(WindowCommands& window, ImVec2 min, ImVec2 max);

}  // namespace kelvoran::ui
