// Claiming a rectangle as an interactive widget and the hover outline that
// most of the launcher's buttons share.
#pragma once

#include "app/design/color.hpp"

#include <imgui.h>

#include <string_view>

struct ImDrawList;
struct ImGuiWindow;

namespace kelvoran::ui {

// Time of every hover fade of the widget kit, 0 to 1 and back.
inline constexpr float HOVER_FADE_SECONDS = 0.16f;

enum class Sense { Click, ClickAndDrag, Hover };

struct Response {
  ImVec2 min, max;  // the claimed rectangle
  ImGuiID id = 0;
  Sense sense = Sense::Hover;
  bool enabled = true;  // the region was enabled
  bool hovered = false;
  bool clicked = false;  // pointer click ended on it, or keyboard activation
  bool pressed = false;  // a pointer button went down on it and is held
  bool dragged = false;
  bool has_focus = false;  // keyboard focus, in a focused window
  bool changed = false;    // the value changed (text fields)
};

// The current window's region takes input (no BeginDisabled in force).
bool region_enabled();
// A region that takes no input and is drawn in ImGui's disabled look. ImGui
// fades only its own widgets, while most of the launcher paints its shapes
// directly: so the region draws at full strength and, when it ends, everything
// it added (to the current window and to the windows begun inside it) is faded
// as one by ImGui's disabled alpha. Tooltips keep their full strength. Inside a
// region that is already disabled it only keeps the input off.
class DisabledRegion {
 public:
  explicit DisabledRegion(bool disabled);
  ~DisabledRegion();
  DisabledRegion(const DisabledRegion&) = delete;
  DisabledRegion& operator=(const DisabledRegion&) = delete;

 private:
  bool fades_ = false;
  ImDrawList* list_ = nullptr;
  int first_vertex_ = 0;
  int first_window_ = 0;
};

// Puts `window` right in front of `page` in the toolkit's display order, so
// that it lies over the page and under the windows that come forward (popups,
// the pack properties window).
void place_in_front_of(ImGuiWindow* window, ImGuiWindow* page);

// Escape goes to the top-most thing that takes it, once per press. Pending:
// Escape was pressed without modifiers in this frame and nothing took it yet.
bool escape_pending();
// Takes this frame's Escape: whatever asks later in the frame sees none.
void take_escape();

// A rectangle with finite corners and positive width and height.
bool usable_rect(ImVec2 min, ImVec2 max);

// Claims the rectangle in the current window under the id of `salt`, draws
// nothing. Disabled: senses hover only. Logs it as a button with `label`;
// shows the pointing hand while enabled and hovered.
Response interact_hotspot(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, bool enabled);
// For rows of like widgets: the id of (salt, index); always enabled.
Response interact_hotspot(ImVec2 min, ImVec2 max, std::string_view salt, int index, std::string_view label);

// Widgets placed at a point of the caller's choosing: the layout cursor and
// line state of the current window are put back when the scope ends.
class PlacedLayout {
 public:
  explicit PlacedLayout(ImVec2 pos);
  ~PlacedLayout();
  PlacedLayout(const PlacedLayout&) = delete;
  PlacedLayout& operator=(const PlacedLayout&) = delete;

 private:
  ImVec2 cursor_, prev_line_, max_pos_, ideal_, curr_size_, prev_size_;
  float curr_base_, prev_base_;
};

// The animated outline of a hovered, pressed or focused clickable widget.
void paint_hover_outline(ImDrawList* dl, const Response& response, Color32 colour);

// The hover fade value of the outline (0..1), for widgets that paint their own.
float hover_outline_fade(const Response& response);

}  // namespace kelvoran::ui
