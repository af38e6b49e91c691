// The large bevelled game-style button: PLAY, pack settings and the sign-in
// form's buttons.
#pragma once

#include "app/design/color.hpp"
#include "app/design/interaction.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvoran::ui {

enum class GameButtonTone : std::uint8_t { Green = 0, Blue = 1, CompactBlue = 2, Themed = 3 };

// The six colours of the drawing for a tone and state; h is the hover fade.
struct GameButtonColours {
  Color32 rim, side, face_left, face_right, top_light;
  std::optional<Color32> left_light;  // not drawn when absent
};
GameButtonColours game_button_colours(GameButtonTone tone, bool enabled, float h, Color32 focus_colour);

// Each of red, green and blue times 1 + 0.16 g, rounded and clamped; opaque.
Color32 brighten(Color32 c, float g);

// Draws the button over the rectangle; the response of its hotspot (disabled:
// hover only). Themed shows the sliders icon, the label stays its accessible name.
Response game_button(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, bool enabled,
                     GameButtonTone tone, Color32 focus_colour);

// A rectangle with soft edges `blur` points wide, centred on its outline.
void paint_soft_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, float blur, Color32 colour);

}  // namespace kelvoran::ui
