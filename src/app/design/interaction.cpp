/*
 * Turns rectangles placed by the caller into ImGui items and keeps small pieces of per-frame
 * interface state. Both interact_hotspot overloads hash an id in the current window and hand it to
 * claim, which registers the item, runs ImGui's button behaviour and logs the widget to ui_memory.
 * DisabledRegion and PlacedLayout are scoped objects: each saves state in its constructor and
 * restores or post-processes it in its destructor, so they must nest like scopes. Escape handling
 * and the hover outline keep their state in ui_memory and animate_bool under fixed keys.
 */
#include "app/design/interaction.hpp"

#include "app/design/painters.hpp"
#include "app/design/ui_memory.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <string>

namespace kelvoran::ui {
namespace {

constexpr std::string_view OUTLINE_SALT = "hover-outline";
// The key under which ui_memory holds the EscapeTaken record.
constexpr ImGuiID ESCAPE_TAKEN_KEY = 0x45534301u;

// The frame in which Escape was taken last.
struct EscapeTaken {
  // -1 matches no frame, so Escape stays pending until something first takes it.
  int frame = -1;
};

Response claim(ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label, bool enabled) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Response r;
  r.min = min;
  r.max = max;
  r.id = id;
  // Tracks whether the surrounding region is enabled, separately from the caller's enabled flag.
  // Clicking needs both.
  r.enabled = region_enabled();
  r.sense = enabled ? Sense::Click : Sense::Hover;

  ImRect bb(min, max);
  ImRect clipped = bb;
  clipped.ClipWithFull(window->ClipRect);
  // Hover is tested against the rectangle clipped to the window, and an empty clip means no hover.
  bool pointer_over = g.HoveredWindow == window && ImGui::IsMouseHoveringRect(clipped.Min, clipped.Max, false) &&
                      clipped.GetWidth() > 0.f && clipped.GetHeight() > 0.f;

  if (enabled) {
    // Not part of the layout: the caller placed the rectangle itself.
    if (ImGui::ItemAdd(bb, id)) {
      // When ItemAdd rejects the item, for example because it is clipped out, every flag of the
      // response stays false.
      bool hovered = false, held = false;
      // Keyboard focus is shown by the outline, not as hover.
      bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_NoHoveredOnFocus);
      // Clicked and pressed count only while the surrounding region is enabled.
      r.clicked = clicked && r.enabled;
      r.pressed = held && r.enabled;
      r.dragged = r.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
      // ImGui gives no hover inside a disabled region; the response still reports it.
      r.hovered = r.enabled ? hovered : (pointer_over && (g.HoveredId == 0 || g.HoveredId == id));
      // Focus shows only for keyboard navigation with a visible highlight, in a window that
      // ui_memory reports as focused.
      r.has_focus = g.NavId == id && g.NavWindow != nullptr && !g.NavDisableHighlight && r.enabled &&
                    ui_memory().window_focused();
    }
  } else {
    // Hover only: claims no id, so whatever is under it keeps working.
    r.hovered = pointer_over && g.HoveredId == 0 && g.ActiveId == 0;
  }

  if (enabled && r.enabled && r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Every call is logged, enabled or not, with the caller's flag and the region's state combined.
  ui_memory().log_widget(WidgetLogEntry{id, WidgetKind::Button, std::string(label), min, max, enabled && r.enabled,
                                        r.has_focus});
  return r;
}

}  // namespace

bool region_enabled() { return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled); }

DisabledRegion::DisabledRegion(bool disabled) {
  ImGuiContext& g = *GImGui;
  // Only the outermost disabling region fades its contents. A nested one just turns input off
  // through BeginDisabled.
  fades_ = disabled && region_enabled();
  ImGui::BeginDisabled(disabled);
  if (!fades_) return;
  // BeginDisabled lowers Style.Alpha and keeps the earlier value in DisabledAlphaBackup. Restoring
  // that value lets the region draw at full strength until the destructor fades it.
  g.Style.Alpha = g.DisabledAlphaBackup;  // faded afterwards, once
  list_ = ImGui::GetWindowDrawList();
  // Records where the region's own drawing starts in the current draw list, and the begin count
  // that later windows are compared against.
  first_vertex_ = list_->VtxBuffer.Size;
  first_window_ = g.WindowsActiveCount;
}

DisabledRegion::~DisabledRegion() {
  ImGuiContext& g = *GImGui;
  ImGui::EndDisabled();
  if (!fades_) return;
  const float alpha = g.Style.DisabledAlpha;
  // Every vertex added to the draw list since the constructor has its alpha multiplied by
  // DisabledAlpha.
  scale_vertex_alpha(list_, first_vertex_, alpha);
  // Windows begun inside the region for the first time this frame: child
  // areas and popups of the region, not the tooltips shown over it.
  for (ImGuiWindow* w : g.Windows)
    if (w->LastFrameActive == g.FrameCount && w->BeginOrderWithinContext >= first_window_ &&
        !(w->Flags & ImGuiWindowFlags_Tooltip))
      scale_vertex_alpha(w->DrawList, 0, alpha);
}

void place_in_front_of(ImGuiWindow* window, ImGuiWindow* page) {
  ImVector<ImGuiWindow*>& order = GImGui->Windows;
  ImGuiWindow** at = order.find(window);
  if (at == order.end() || !page || page == window) return;
  // The window is erased before page is looked up, because erasing shifts the vector and would
  // leave an earlier pointer on the wrong entry. If page is absent, the window goes to the end,
  // the front of the display order.
  order.erase(at);
  ImGuiWindow** behind = order.find(page);
  if (behind == order.end())
    order.push_back(window);
  else
    order.insert(behind + 1, window);
}

bool escape_pending() {
  const ImGuiIO& io = ImGui::GetIO();
  // Key repeat is off, so only the frame of the press counts. Any held modifier means it is not
  // treated as Escape.
  if (!ImGui::IsKeyPressedMap(ImGuiKey_Escape, false) || io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper)
    return false;
  // get_or creates the record on first use.
  return ui_memory().get_or<EscapeTaken>(ESCAPE_TAKEN_KEY).frame != ImGui::GetFrameCount();
}

void take_escape() { ui_memory().get_or<EscapeTaken>(ESCAPE_TAKEN_KEY).frame = ImGui::GetFrameCount(); }

bool usable_rect(ImVec2 min, ImVec2 max) {
  // NaN fails both isfinite and the comparisons, so NaN corners count as unusable. Zero width or
  // height is rejected.
  return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(max.x) && std::isfinite(max.y) &&
         max.x > min.x && max.y > min.y;
}

Response interact_hotspot(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, bool enabled) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiID id = window->GetID(salt.data(), salt.data() + salt.size());
  return claim(min, max, id, label, enabled);
}

Response interact_hotspot(ImVec2 min, ImVec2 max, std::string_view salt, int index, std::string_view label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiID base = window->GetID(salt.data(), salt.data() + salt.size());
  // The index is hashed with the salt's id as the seed, so widgets in a row share a salt and
  // differ by index.
  ImGuiID id = ImHashData(&index, sizeof index, base);
  // ImGui keeps a held widget's press alive through GetID; an id hashed here must say so itself.
  ImGui::KeepAliveID(id);
  return claim(min, max, id, label, true);
}

PlacedLayout::PlacedLayout(ImVec2 pos) {
  ImGuiWindowTempData& dc = ImGui::GetCurrentWindow()->DC;
  // Saves every cursor and line field, so widgets placed at pos neither move later widgets nor
  // grow the window's content size once the scope ends.
  cursor_ = dc.CursorPos, prev_line_ = dc.CursorPosPrevLine, max_pos_ = dc.CursorMaxPos, ideal_ = dc.IdealMaxPos;
  curr_size_ = dc.CurrLineSize, prev_size_ = dc.PrevLineSize;
  curr_base_ = dc.CurrLineTextBaseOffset, prev_base_ = dc.PrevLineTextBaseOffset;
  dc.CursorPos = pos;
}

PlacedLayout::~PlacedLayout() {
  ImGuiWindowTempData& dc = ImGui::GetCurrentWindow()->DC;
  dc.CursorPos = cursor_, dc.CursorPosPrevLine = prev_line_, dc.CursorMaxPos = max_pos_, dc.IdealMaxPos = ideal_;
  dc.CurrLineSize = curr_size_, dc.PrevLineSize = prev_size_;
  dc.CurrLineTextBaseOffset = curr_base_, dc.PrevLineTextBaseOffset = prev_base_;
}

float hover_outline_fade(const Response& response) {
  // Seeded with the response id, so each widget has its own fade.
  ImGuiID id = ImHashStr(OUTLINE_SALT.data(), OUTLINE_SALT.size(), response.id);
  return animate_bool(id, response.hovered, HOVER_FADE_SECONDS);
}

void paint_hover_outline(ImDrawList* dl, const Response& response, Color32 colour) {
  // Hover-only and disabled responses get no outline.
  if (response.sense == Sense::Hover || !response.enabled) return;
  float h = hover_outline_fade(response);
  float width, factor;
  // Focus takes priority over pressed, and pressed over hover: focus is 2 wide at full strength,
  // pressed is 1 wide at full strength, and hover is 1 wide at 0.65 × h.
  if (response.has_focus) {
    width = 2.f, factor = 1.f;
  } else if (response.pressed) {
    width = 1.f, factor = 1.f;
  } else if (h > 0.f) {
    width = 1.f, factor = 0.65f * h;
  } else {
    return;
  }
  // scale_bytes fades all four bytes: h = 0.5 gives a factor of 0.325, so a byte of 200 becomes
  // 65.
  Color32 c = scale_bytes(colour, factor);
  // Inset by 1 so the line stays inside the claimed rectangle.
  dl->AddRect(ImVec2(response.min.x + 1.f, response.min.y + 1.f), ImVec2(response.max.x - 1.f, response.max.y - 1.f),
              to_imgui(c), 0.f, 0, width);
}

}  // namespace kelvoran::ui
