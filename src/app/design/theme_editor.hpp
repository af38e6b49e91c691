// The appearance section of the settings page: the three built-in themes on
// preview cards, a custom colour (quick colours, saturation/value square, hue
// strip, hexadecimal field) and the tooltip switch.
#pragma once

#include "app/design/theme.hpp"

#include <imgui.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {
class LauncherApp;
}

namespace kelvoran::ui {

// The editor's working state, kept in the UI memory from frame to frame.
struct ThemeEditorState {
  std::string hex_text;
  float hue = 0.f;  // turns; kept apart from rgb so that greys do not lose it
  RgbBytes rgb{};
};

inline constexpr std::array<RgbBytes, 5> THEME_QUICK_COLOURS{{
    {0xac, 0x96, 0xe2},
    {0x48, 0x92, 0xde},
    {0x31, 0xaa, 0x85},
    {0xdd, 0x78, 0x4f},
    {0xd5, 0x64, 0x98},
}};

// Six hexadecimal digits with one optional leading "#", white space around
// allowed; anything else gives nothing.
std::optional<RgbBytes> parse_hex_colour(std::string_view text);
// "#" and the three bytes as upper-case hex digits, e.g. "#AC96E2".
std::string hex_colour_text(RgbBytes rgb);

// HSV straight over the sRGB bytes / 255 (no linearisation): hue in turns,
// 0 for greys.
using PlainHsv = HsvValues;
PlainHsv plain_hsv(RgbBytes rgb);
// The hue is wrapped into 0..1, s and the bytes are clamped; NaN counts as 0.
RgbBytes rgb_from_plain_hsv(float h, float s, float v);

// The pointer or arrow-key interaction of a colour square or strip over the
// rectangle; the new (x, y), each 0..1, or nothing. Paints only its focus ring.
std::optional<ImVec2> show_colour_picker(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label,
                                         float x, float y, bool horizontal_only);

// Draws the section for one frame at the layout cursor of the current window,
// across its available width, and applies the user's changes to the theme
// settings (marking them for the deferred save). True exactly when the tooltip
// check box was toggled in this frame.
bool show_theme_editor(LauncherApp& app);

// The UI memory id of the editor's state in the current window.
ImGuiID theme_editor_state_id();

}  // namespace kelvoran::ui
