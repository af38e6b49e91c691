// Tooltips in the look of the game's item tooltips, shown once the pointer has
// rested on a widget for a moment.
#pragma once

#include "app/design/color.hpp"
#include "app/design/interaction.hpp"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace kelvoran::ui {

inline constexpr double TOOLTIP_DELAY_SECONDS = 0.65;
inline constexpr float TOOLTIP_MAX_WIDTH = 320.f;

// What is remembered about the widget under a resting pointer.
struct TooltipHover {
  ImGuiID widget = 0;
  ImVec2 pos;
  double since = 0;
  std::uint64_t frame = 0;
};

// Shows the tooltip of the response's widget when its time has come; returns
// the response unchanged. An empty title never shows anything.
const Response& minecraft_tooltip(const Response& response, std::string_view title, std::string_view body = {});

// Where a tooltip opens for a pointer position on a screen: the corner the
// tooltip hangs from and whether it opens upwards (its bottom-left corner).
struct TooltipPlacement {
  ImVec2 anchor;
  bool upwards = false;
  float max_width = TOOLTIP_MAX_WIDTH;
  ImVec2 constraint_min, constraint_max;
};
TooltipPlacement place_tooltip(ImVec2 pointer, ImVec2 screen_min, ImVec2 screen_max);

// The colours of the tooltip in the current palette.
struct TooltipColours {
  Color32 title, body, background, outer_border, inner_top, inner_bottom;
};
TooltipColours tooltip_colours();

}  // namespace kelvoran::ui
