// The launcher's everyday widgets on top of ImGui: text in a game font fitted
// to a rectangle, the standard button with the hover outline in four looks, a
// filled text button, the glyph buttons with tooltips, and the text field of
// the sign-in form. All work in the current ImGui window.
#pragma once

#include "app/design/color.hpp"
#include "app/design/interaction.hpp"
#include "app/fonts.hpp"

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::ui {

// The text cut to fit `max_width` at `size` in `font`, ending in "…" when cut;
// at least the "…" itself when not even one character fits. Invalid UTF-8
// counts one replacement character per bad byte.
std::string fit_text_with_ellipsis(ImFont* font, float size, std::string_view text, float max_width);

// One line, left-aligned and vertically centred in the rectangle, clipped to
// it, cut with "…" when wider. An empty text paints nothing.
void paint_text_in_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, GameFont font, float size,
                        Color32 colour);
void paint_text_in_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, std::string_view family,
                        float size, Color32 colour);

// What a standard button looks like: its label, label font, minimum size and
// an optional fill in place of the theme's.
struct ButtonLook {
  std::string_view label;
  std::string_view family = "Minecraft Seven";
  float font_size = 13.f;
  ImVec2 min_size{0, 0};
  std::optional<Color32> fill;
};

// The standard button at the layout cursor, faded and not clickable when
// `enabled` is false, with the hover outline; the hand cursor while hovered.
Response add_outlined_button(const ButtonLook& button, bool enabled, Color32 outline);
bool plain_minecraft_button(std::string_view text, bool enabled, Color32 outline);
bool themed_minecraft_button(std::string_view text, bool enabled, Color32 outline);
// Placed exactly at the rectangle; the layout cursor of the window does not move.
bool mods_tab_button(ImVec2 min, ImVec2 max, std::string_view text, bool enabled, Color32 outline);

bool animated_text_button(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, Color32 accent);
bool header_button(ImVec2 min, ImVec2 max, std::string_view tip, std::string_view glyph, bool enabled,
                   Color32 outline);

// The single-line field of the sign-in form on the caller's text; at least
// `width` x 42, text area width - 24. The field's id comes from the text's address.
// The widget log names it `name`, or by its hint when no name is given.
Response styled_text_field(std::string& text, float width, bool password, std::string_view hint = {},
                           std::string_view name = {});

// A text link at the layout cursor: the label in the family and size,
// underlined while hovered or focused, the pointing hand while hovered.
Response text_link(std::string_view label, std::string_view family, float size, Color32 colour);

// Texts at the layout cursor in a family, size and colour, faded in a disabled
// scope, logged as labels under their whole text. The wrapped form breaks the
// text within `width` into at most `max_lines` lines, each left-aligned or
// centred in the width.
void text_label(std::string_view text, std::string_view family, float size, Color32 colour);
void wrapped_text_label(std::string_view text, std::string_view family, float size, Color32 colour, float width,
                        std::size_t max_lines, bool centred);
// The wrapped form with every line kept: a text longer than `visible_lines`
// lines shows in a box of that height that scrolls (wheel or scroll bar), so
// the widgets after it keep their place and no word is lost. `id` names the box.
void scrolling_text_label(std::string_view id, std::string_view text, std::string_view family, float size,
                          Color32 colour, float width, std::size_t visible_lines, bool centred);

// The toolkit's progress bar at the layout cursor, `width` wide and as tall as
// a widget: the track and the fill (`fraction`, clamped to 0..1) both with
// round ends at every fraction, in the style's frame and histogram colours.
void progress_bar(float fraction, float width);

// The text broken into lines no wider than `width` (at word ends where it can,
// at "\n" always), at most `max_lines` of them, the last cut with "…" when
// text is left over.
std::vector<std::string> wrap_text_lines(ImFont* font, float size, std::string_view text, float width,
                                         std::size_t max_lines);

// "quenby-preview-skin.png" in the launcher data folder, or the bare name when
// the folders are unknown.
std::filesystem::path preview_skin_path();

}  // namespace kelvoran::ui
