// The launcher's palettes: three built-in ones, one derived from a custom
// colour, the re-hueing of colours written into drawing code, and the theme
// state that the frame applies once and every painter reads.
#pragma once

#include "app/design/color.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvoran {
enum class ThemePreset : std::uint8_t;
}

namespace kelvoran::ui {

using RgbBytes = std::array<std::uint8_t, 3>;

// The theme's slider handles are circles: a rounding past half the grab's side
// is capped there by ImGui, so a square grab is drawn round.
inline constexpr float SLIDER_GRAB_ROUNDING = 1000.f;

struct PaletteTint {
  enum class Kind : std::uint8_t { Neutral, Preset, Custom };
  Kind kind = Kind::Neutral;
  Hsva hsva{};  // unused for Neutral
  friend bool operator==(const PaletteTint&, const PaletteTint&) = default;
};

struct ThemePalette {
  PaletteTint tint;
  Color32 extreme_bg, background, surface, faint_bg, surface_raised, panel, window, widget, border, text, text_muted,
      accent, accent_soft, accent_muted;
  bool is_light = false;

  // A colour written for the default dark theme, adapted to this palette.
  Color32 adapt_colour(Color32 x) const;

  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

const ThemePalette& default_palette();
const ThemePalette& preset_palette(ThemePreset preset);  // unknown values give the default
// The preset's name as the theme editor shows it.
std::string_view preset_ui_name(ThemePreset preset);

// With a custom colour the preset is ignored and a dark palette is derived from it.
ThemePalette derive_palette(ThemePreset preset, const std::optional<RgbBytes>& custom);

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color32 colour;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Visual settings of the theme that ImGui's style has no slot for; the
// launcher's own widgets read them from the theme state.
struct ThemeVisuals {
  Color32 hyperlink, warning_text, error_text, code_bg;
  Shadow window_shadow, popup_shadow;
  Color32 text_cursor;
  float text_cursor_width = 2.f;
  float text_cursor_blink_on = 0.5f, text_cursor_blink_off = 0.5f;
  float resize_corner_size = 12.f;
  float clip_margin = 3.f;
  float menu_rounding = 6.f;
  friend bool operator==(const ThemeVisuals&, const ThemeVisuals&) = default;
};

ThemeVisuals theme_visuals(const ThemePalette& p);

// What the frame applied last: the palette and the inputs it came from.
struct ThemeState {
  ThemePalette palette;
  std::optional<RgbBytes> custom;
  bool show_tooltips = true;
  ThemePreset preset{};
  ThemeVisuals visuals;
};

// Derives the palette when the inputs change, keeps the theme state in the
// current ImGui context's memory and rewrites ImGui's style only when the
// preset or the custom colour changed. Returns the current palette.
const ThemePalette& apply_theme(ThemePreset preset, const std::optional<RgbBytes>& custom, bool show_tooltips);

// The palette of the last apply_theme in this context, or the default palette.
// Valid until the next apply_theme.
const ThemePalette& current_palette();
// The whole theme state; nullptr before the first apply_theme.
const ThemeState* current_theme_state();

}  // namespace kelvoran::ui
