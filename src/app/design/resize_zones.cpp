/*
 * Hit zones for resizing a window: four corner squares of side RESIZE_CORNER and four edge strips
 * RESIZE_EDGE thick between them. zone_at maps a point to a direction. draw_resize_grips registers
 * each zone as an ImGui item that shows the resize cursor and calls window.begin_resize on a
 * left-button drag.
 */
#include "app/design/resize_zones.hpp"

#include <imgui_internal.h>

#include <string>

namespace kelvoran::ui {

std::string_view direction_name(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::North: return "North";
    case ResizeDirection::South: return "South";
    case ResizeDirection::East: return "East";
    case ResizeDirection::West: return "West";
    case ResizeDirection::NorthEast: return "NorthEast";
    case ResizeDirection::SouthEast: return "SouthEast";
    case ResizeDirection::NorthWest: return "NorthWest";
    case ResizeDirection::SouthWest: return "SouthWest";
  }
  return "";
}

std::array<ResizeZone, 8> resize_zones(ImVec2 a, ImVec2 b) {
  const float c = RESIZE_CORNER, e = RESIZE_EDGE;
  using D = ResizeDirection;
  // Corners come first. Where a window narrower than two corners makes corner squares overlap,
  // zone_at returns the earlier one.
  return {{
      {{a.x, a.y}, {a.x + c, a.y + c}, D::NorthWest, ImGuiMouseCursor_ResizeNWSE},
      {{b.x - c, a.y}, {b.x, a.y + c}, D::NorthEast, ImGuiMouseCursor_ResizeNESW},
      {{a.x, b.y - c}, {a.x + c, b.y}, D::SouthWest, ImGuiMouseCursor_ResizeNESW},
      {{b.x - c, b.y - c}, {b.x, b.y}, D::SouthEast, ImGuiMouseCursor_ResizeNWSE},
      {{a.x + c, a.y}, {b.x - c, a.y + e}, D::North, ImGuiMouseCursor_ResizeNS},
      {{a.x + c, b.y - e}, {b.x - c, b.y}, D::South, ImGuiMouseCursor_ResizeNS},
      {{a.x, a.y + c}, {a.x + e, b.y - c}, D::West, ImGuiMouseCursor_ResizeEW},
      {{b.x - e, a.y + c}, {b.x, b.y - c}, D::East, ImGuiMouseCursor_ResizeEW},
  }};
}

std::optional<ResizeDirection> zone_at(ImVec2 min, ImVec2 max, ImVec2 p) {
  for (const ResizeZone& z : resize_zones(min, max)) {
    // A zone of negative size (a window narrower than two corners) takes no pointer.
    if (z.max.x <= z.min.x || z.max.y <= z.min.y) continue;
    // Half-open bounds make edges shared by neighbouring zones belong to only one of them.
    if (p.x >= z.min.x && p.x < z.max.x && p.y >= z.min.y && p.y < z.max.y) return z.direction;
  }
  return std::nullopt;
}

void draw_resize_grips(WindowCommands& window, ImVec2 min, ImVec2 max) {
  // A maximized window gets no grips at all.
  if (window.is_maximized()) return;
  ImGuiWindow* region = ImGui::GetCurrentWindow();
  const bool enabled = !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
  for (const ResizeZone& z : resize_zones(min, max)) {
    // Salting the ID with the direction gives the eight items distinct IDs within the region's
    // window.
    std::string salt = "edge_resize_" + std::string(direction_name(z.direction));
    ImGuiID id = region->GetID(salt.c_str());
    ImRect bb(z.min, z.max);
    if (bb.GetWidth() <= 0.f || bb.GetHeight() <= 0.f) continue;
    ImRect clipped = bb;
    // The item is clipped to the region's clip rect, so it never reaches outside what the window
    // shows.
    clipped.ClipWithFull(region->ClipRect);
    if (!ImGui::ItemAdd(clipped, id)) continue;
    bool hovered = false, held = false;
    // Child windows of the pages (lists, scrolled areas) lie under the zones too.
    ImGui::ButtonBehavior(clipped, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus | ImGuiButtonFlags_FlattenChildren);
    if (hovered || held) ImGui::SetMouseCursor(z.cursor);
    // Inside a disabled block, the cursor still changes but no resize starts.
    if (enabled && held && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) window.begin_resize(z.direction);
  }
}

}  // namespace kelvoran::ui
