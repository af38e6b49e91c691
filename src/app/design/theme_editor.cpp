/*
 * Draws the theme section of the settings: a header with a reset button, three preset cards, a
 * custom colour row (quick swatches, a saturation/value square, a hue strip and a hex field) and a
 * tooltips checkbox. show_theme_editor collects this frame's choices in a Working copy of the
 * theme settings. The picker's in-progress colour lives in a ThemeEditorState kept in UI memory
 * between frames. Only at the end does the function write changed settings, mark them for saving
 * and call apply_theme. Most drawing goes straight to the window's draw list at fixed offsets from
 * the cursor, so a Dummy afterwards reserves the section's height in the layout.
 */
#include "app/design/theme_editor.hpp"

#include "app/design/interaction.hpp"
#include "app/design/painters.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "core/settings.hpp"
#include "launcher/launcher_app.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvoran::ui {
namespace {

constexpr std::string_view TITLE_TEXT = "Темы оформления";
constexpr std::string_view RESET_TEXT = "Сбросить тему";
constexpr std::string_view CUSTOM_TITLE_TEXT = "Свой цвет";
constexpr std::string_view CUSTOM_NOTE_TEXT = "Применяется ко всему лаунчеру";
constexpr std::string_view CURRENT_COLOUR_TEXT = "Текущий цвет";
constexpr std::string_view SQUARE_LABEL = "Насыщенность и яркость";
constexpr std::string_view STRIP_LABEL = "Оттенок";
constexpr std::string_view HEX_LABEL = "HEX";
constexpr std::string_view HEX_HINT = "#RRGGBB";
constexpr std::string_view HEX_ERROR_TEXT = "Введите 6 HEX-символов";
constexpr std::string_view TOOLTIPS_TITLE_TEXT = "Всплывающие подсказки";
constexpr std::string_view TOOLTIPS_NOTE_TEXT = "Появляются при наведении с короткой задержкой";
constexpr std::string_view TOOLTIPS_CHECK_TEXT = "Показывать";

// Salts hashed into IDs within the current window; cards and swatches add their index so each one
// gets its own ID.
constexpr std::string_view STATE_SALT = "theme-editor";
constexpr std::string_view CARD_SALT = "theme-card";
constexpr std::string_view SWATCH_SALT = "theme-swatch";
constexpr std::string_view SQUARE_SALT = "theme-sv";
constexpr std::string_view STRIP_SALT = "theme-hue";
// The "##" prefix hides the label and leaves only the ID part.
constexpr std::string_view HEX_FIELD_ID = "##theme-hex";

// Heights and gaps of the stacked rows; the whole section is 38 + 12 + 138 + 24 + 320 + 24 + 75 =
// 631 points tall.
constexpr float HEADER_H = 38.f, HEADER_GAP = 12.f, CARDS_H = 138.f, CARDS_GAP = 24.f, CUSTOM_H = 320.f,
                CUSTOM_GAP = 24.f, TOOLTIPS_H = 75.f;
// Longest valid entry, "#" plus six digits, counted in characters.
constexpr std::size_t HEX_MAX_CHARS = 7;

// Card order, left to right; k in preset_card indexes this array.
constexpr std::array<ThemePreset, 3> PRESETS{ThemePreset::Kelvoran, ThemePreset::Light, ThemePreset::Slate};

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

Color32 opaque(RgbBytes c) { return Color32::rgb(c[0], c[1], c[2]); }
RgbBytes bytes_of(Color32 c) { return {c.r, c.g, c.b}; }

void fill(ImDrawList* dl, float x0, float y0, float x1, float y1, Color32 c, float rounding = 0.f) {
  dl->AddRectFilled(v2(x0, y0), v2(x1, y1), to_imgui(c), rounding);
}
void outline(ImDrawList* dl, float x0, float y0, float x1, float y1, Color32 c, float rounding = 0.f,
             float width = 1.f) {
  dl->AddRect(v2(x0, y0), v2(x1, y1), to_imgui(c), rounding, 0, width);
}

// Filled and outlined frame of a row, the outline on the half point inside.
void row_frame(ImDrawList* dl, float x0, float y0, float x1, float y1, const ThemePalette& p, Color32 border) {
  fill(dl, x0, y0, x1, y1, p.window, 6.f);
  outline(dl, x0 + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, border, 6.f);
}

// The preview of a preset in its own palette.
void paint_preset_preview(ImDrawList* dl, float card_x, float y0, float cw, const ThemePalette& q) {
  // Every offset is relative to a 10-point inset from the card's top-left corner. The sidebar
  // takes a quarter of the inner width, and the content column fills the rest after 12-point gaps.
  float px0 = card_x + 10.f, py0 = y0 + 10.f, iw = cw - 20.f, sw = iw * 0.25f;
  float cx0 = px0 + sw + 12.f, cwd = iw - sw - 24.f;
  fill(dl, px0, py0, px0 + iw, py0 + 83.f, q.panel, 3.f);
  outline(dl, px0, py0, px0 + iw, py0 + 83.f, q.border, 3.f);
  fill(dl, px0 + 1.f, py0 + 1.f, px0 + iw - 1.f, py0 + 14.f, q.background);
  fill(dl, px0 + 1.f, py0 + 14.f, px0 + 1.f + sw, py0 + 82.f, q.surface);
  fill(dl, px0 + 7.f, py0 + 25.f, px0 + sw - 5.f, py0 + 35.f, q.accent_soft);
  fill(dl, px0 + 7.f, py0 + 25.f, px0 + 9.f, py0 + 35.f, q.accent);
  for (float n : {44.f, 54.f, 64.f}) fill(dl, px0 + 11.f, py0 + n, px0 + sw - 11.f, py0 + n + 2.f, q.text_muted);
  fill(dl, cx0, py0 + 23.f, cx0 + cwd * 0.5f, py0 + 27.f, q.text);
  fill(dl, cx0, py0 + 33.f, cx0 + cwd, py0 + 52.f, q.widget);
  fill(dl, cx0, py0 + 60.f, cx0 + cwd * 0.39f, py0 + 71.f, q.accent);
  fill(dl, cx0 + cwd * 0.39f + 6.f, py0 + 60.f, cx0 + cwd * 0.86f + 6.f, py0 + 71.f, q.window);
}

// The theme choice being built this frame; it is compared with the settings at the end to decide
// whether anything is written.
struct Working {
  ThemePreset preset;
  std::optional<RgbBytes> custom;
};

// One preset card; true when clicked (pointer or keyboard).
bool preset_card(ImDrawList* dl, int k, float x, float y0, float cw, float y1, const Working& w,
                 const ThemePalette& p) {
  ThemePreset preset = PRESETS[static_cast<std::size_t>(k)];
  std::string_view name = preset_ui_name(preset);
  float x1 = x + cw;
  // A card is shown as selected only while no custom colour overrides its preset.
  bool active = w.preset == preset && !w.custom;
  Response r = interact_hotspot(v2(x, y0), v2(x1, y1), CARD_SALT, k, name);
  // Only an inactive, enabled card fades its border toward the accent on hover, reaching at most
  // 65% accent.
  float h = (!active && r.enabled) ? hover_outline_fade(r) : 0.f;

  fill(dl, x, y0, x1, y1, p.window, 6.f);
  outline(dl, x + 0.5f, y0 + 0.5f, x1 - 0.5f, y1 - 0.5f, active ? p.accent : mix_linear(p.border, p.accent, 0.65f * h),
          6.f);
  paint_preset_preview(dl, x, y0, cw, preset_palette(preset));
  paint_text_in_rect(dl, v2(x + 13.f, y0 + 99.f), v2(x1 - 33.f, y0 + 129.f), name, GameFont::Seven, 15.f,
                     active ? p.accent : p.text);
  if (active) {
    // Check badge in the bottom-right corner: a filled circle with a two-stroke tick drawn in
    // white on light themes and in the darkest background otherwise.
    ImVec2 c(x1 - 22.f, y1 - 24.f);
    dl->AddCircleFilled(c, 8.f, to_imgui(p.accent), 24);
    ImU32 tick = to_imgui(p.is_light ? WHITE : p.extreme_bg);
    ImVec2 knee(x1 - 23.f, y1 - 21.5f);
    dl->AddLine(v2(x1 - 25.5f, y1 - 24.f), knee, tick, 1.6f);
    dl->AddLine(knee, v2(x1 - 18.2f, y1 - 26.5f), tick, 1.6f);
  }
  if (r.has_focus) outline(dl, x + 1.f, y0 + 1.f, x1 - 1.f, y1 - 1.f, p.accent);
  return r.clicked;
}

// The hue is seeded from the colour itself; greys give whatever hue plain_hsv returns for them.
ThemeEditorState fresh_state(RgbBytes current) {
  return ThemeEditorState{hex_colour_text(current), plain_hsv(current).h, current};
}

// A colour taken as a whole (quick colour or field) keeps the hue for greys.
void take_colour(ThemeEditorState& st, RgbBytes c) {
  st.rgb = c;
  PlainHsv hsv = plain_hsv(c);
  // Greys have zero saturation and no defined hue, so the previous hue is kept and the hue strip
  // marker does not jump.
  if (hsv.s > 0.f) st.hue = hsv.h;
}

// NaN maps to 0, so a zero-sized division in a picker cannot leak into a colour.
float clamp01(float x) { return std::isnan(x) ? 0.f : std::clamp(x, 0.f, 1.f); }

// Fixed test for the six ASCII whitespace characters, independent of locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts six hex digits of either case, with an optional leading "#" and surrounding whitespace.
// Example: " #1a2B3c " gives {26, 43, 60}. Any other length or a non-hex digit gives nullopt.
std::optional<RgbBytes> parse_hex_colour(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  RgbBytes out{};
  for (std::size_t i = 0; i < 3; ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Always "#" plus six upper-case digits, so {26, 43, 60} gives "#1A2B3C"; parse_hex_colour reads
// it back to the same bytes.
std::string hex_colour_text(RgbBytes rgb) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string s = "#";
  for (std::uint8_t b : rgb) {
    s += DIGITS[b >> 4];
    s += DIGITS[b & 15];
  }
  return s;
}

PlainHsv plain_hsv(RgbBytes rgb) { return hsv_of(rgb[0] / 255.f, rgb[1] / 255.f, rgb[2] / 255.f); }

// Hue wraps into [0, 1): -0.25 becomes 0.75 and 1.0 becomes 0, which is red. Saturation is clamped
// and value only loses NaN. Each channel is then rounded to a byte, so 0.5 gives 128.
RgbBytes rgb_from_plain_hsv(float h, float s, float v) {
  if (!std::isfinite(h)) h = 0.f;
  h -= std::floor(h);
  if (h >= 1.f) h = 0.f;  // a tiny negative can round up to 1
  if (std::isnan(v)) v = 0.f;
  auto [r, g, b] = rgb_of_hsv(h, clamp01(s), v);
  auto byte = [](float x) { return static_cast<std::uint8_t>(std::clamp(std::round(x * 255.f), 0.f, 255.f)); };
  return {byte(r), byte(g), byte(b)};
}

// A rectangle that reports a new normalised position, with x and y in [0, 1], or nullopt when
// nothing moved. Pointer press or drag sets the position directly. When focused, the arrow keys
// step the given x and y by 0.01. horizontal_only disables the vertical keys, for the hue strip.
std::optional<ImVec2> show_colour_picker(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label,
                                         float x, float y, bool horizontal_only) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiID id = window->GetID(salt.data(), salt.data() + salt.size());
  ImRect bb(min, max);
  // The clipped box decides whether the item is registered; a fully clipped picker is not added to
  // ImGui but is still logged below.
  bb.ClipWithFull(window->ClipRect);
  bool enabled = region_enabled();
  bool focused = false, held = false, clicked = false;
  if (bb.GetWidth() > 0.f && bb.GetHeight() > 0.f && ImGui::ItemAdd(bb, id)) {
    bool hovered = false;
    // NoHoveredOnFocus keeps keyboard focus alone from reporting hover. A disabled region can
    // neither click nor hold.
    clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_NoHoveredOnFocus) && enabled;
    held = held && enabled;
    // The focus ring is shown only for keyboard navigation onto this ID while the nav highlight is
    // visible and the window has focus.
    focused = enabled && g.NavId == id && g.NavWindow != nullptr && !g.NavDisableHighlight &&
              ui_memory().window_focused();
  }
  // Logged every frame with the unclipped rectangle, whether or not ImGui accepted the item.
  ui_memory().log_widget({id, WidgetKind::Slider, std::string(label), min, max, enabled, focused});

  float w = max.x - min.x, h = max.y - min.y;
  // The pointer result returns before the focus ring and keys are handled, so dragging takes
  // priority over the arrows in the same frame.
  if ((held || clicked) && w > 0.f && h > 0.f && ImGui::IsMousePosValid()) {
    ImVec2 pos = g.IO.MousePos;
    return ImVec2(clamp01((pos.x - min.x) / w), clamp01((pos.y - min.y) / h));
  }
  if (focused) {
    outline(window->DrawList, min.x + 1.f, min.y + 1.f, max.x - 1.f, max.y - 1.f, current_palette().accent);
    auto axis = [](ImGuiKey plus, ImGuiKey minus) {
      bool p = ImGui::IsKeyPressedMap(plus), m = ImGui::IsKeyPressedMap(minus);
      // Pressing both arrows of an axis cancels out to no step.
      return p == m ? 0.f : (p ? 0.01f : -0.01f);
    };
    float dx = axis(ImGuiKey_RightArrow, ImGuiKey_LeftArrow);
    float dy = horizontal_only ? 0.f : axis(ImGuiKey_DownArrow, ImGuiKey_UpArrow);
    // The arrows move the marker here, not the keyboard focus to a neighbour.
    bool arrows = ImGui::IsKeyPressedMap(ImGuiKey_LeftArrow) || ImGui::IsKeyPressedMap(ImGuiKey_RightArrow) ||
                  (!horizontal_only &&
                   (ImGui::IsKeyPressedMap(ImGuiKey_UpArrow) || ImGui::IsKeyPressedMap(ImGuiKey_DownArrow)));
    // Without this cancel, ImGui's navigation would also move focus to a neighbouring item.
    if (arrows && g.NavMoveSubmitted) ImGui::NavMoveRequestCancel();
    if (dx != 0.f || dy != 0.f) return ImVec2(clamp01(x + dx), clamp01(y + dy));
  }
  return std::nullopt;
}

// Depends on the current window's ID stack, so it must be called inside the window that shows the
// editor.
ImGuiID theme_editor_state_id() {
  return ImGui::GetCurrentWindow()->GetID(STATE_SALT.data(), STATE_SALT.data() + STATE_SALT.size());
}

// Returns true only when the tooltip checkbox was toggled this frame; theme changes are written to
// settings and applied here.
bool show_theme_editor(LauncherApp& app) {
  LauncherSettings& settings = app.settings;
  // Copied rather than referenced: apply_theme at the end may replace the theme state that
  // current_palette refers to.
  const ThemePalette p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 origin = ImGui::GetCursorScreenPos();
  // At least 1 point wide, so the layout math below stays positive in a collapsed region.
  float W = std::max(ImGui::GetContentRegionAvail().x, 1.f);
  float x0 = origin.x, x1 = origin.x + W;
  Working work{settings.theme_preset, settings.theme_color};

  // Header row.
  float hy0 = origin.y, hy1 = hy0 + HEADER_H;
  paint_text_in_rect(dl, v2(x0, hy0), v2(x0 + W - 175.f, hy1), TITLE_TEXT, GameFont::Seven, 20.f, p.text);
  bool reset = false;
  {
    // Reset is enabled only when the theme differs from the default preset with no custom colour.
    bool can_reset = settings.theme_preset != ThemePreset::Kelvoran || settings.theme_color.has_value();
    ImVec2 size;
    {
      FontScope font(GameFont::Seven, 13.f);
      ImVec2 label = ImGui::CalcTextSize(RESET_TEXT.data(), RESET_TEXT.data() + RESET_TEXT.size());
      ImVec2 pad = ImGui::GetStyle().FramePadding;
      // The button is at least 86 × 32 points and grows with the label and frame padding.
      size = ImVec2(std::max(86.f, label.x + 2.f * pad.x), std::max(32.f, label.y + 2.f * pad.y));
    }
    // The button lives in the header's right 155 points; the title is clipped 20 points short of
    // it, at W - 175.
    ImGui::PushClipRect(v2(x0 + W - 155.f, hy0), v2(x1, hy1), true);
    PlacedLayout placed(v2(x1 - size.x, hy0 + (HEADER_H - size.y) * 0.5f));
    reset = themed_minecraft_button(RESET_TEXT, can_reset, p.accent);
    ImGui::PopClipRect();
  }

  // Preset cards.
  float cy0 = hy1 + HEADER_GAP, cy1 = cy0 + CARDS_H;
  // Three cards with two 14-point gaps: for W = 628 each card is 200 points wide, starting at 0,
  // 214 and 428.
  float cw = (W - 28.f) / 3.f;
  bool card_clicked = false;
  for (int k = 0; k < 3; ++k) {
    float x = x0 + static_cast<float>(k) * (cw + 14.f);
    if (preset_card(dl, k, x, cy0, cw, cy1, work, p)) {
      card_clicked = true;
      work.preset = PRESETS[static_cast<std::size_t>(k)];
      work.custom.reset();
    }
  }
  // Reset is applied after the cards, so it wins over a card clicked in the same frame.
  if (reset) {
    work.preset = ThemePreset::Kelvoran;
    work.custom.reset();
  }

  // The editor state follows the current colour unless the user is composing it.
  RgbBytes current = work.custom ? *work.custom : bytes_of(preset_palette(work.preset).accent);
  ImGuiID state_id = theme_editor_state_id();
  ThemeEditorState st;
  // The kept state survives only while it still matches the current colour and no reset or card
  // click happened this frame. A change made elsewhere therefore resets the picker to the new
  // colour.
  if (const ThemeEditorState* kept = ui_memory().find<ThemeEditorState>(state_id);
      kept && kept->rgb == current && !reset && !card_clicked)
    st = *kept;
  else
    st = fresh_state(current);

  // Custom colour row.
  float ry0 = cy1 + CARDS_GAP, ry1 = ry0 + CUSTOM_H;
  // Width of the left half of the row, such as 400 for W = 1000 or 258 for W = 600.
  float pw = std::min(0.43f * W, 400.f);
  // Read before any edit, so the caption under the swatch describes the colour the frame started
  // with.
  bool custom_at_start = work.custom.has_value();
  bool colour_changed = false;
  row_frame(dl, x0, ry0, x1, ry1, p, p.border);
  {
    float lx = x0 + 22.f, ty = ry0 + 18.f, tx1 = lx + pw - 38.f;
    paint_text_in_rect(dl, v2(lx, ty), v2(tx1, ty + 31.f), CUSTOM_TITLE_TEXT, GameFont::Seven, 21.f, p.text);
    paint_text_in_rect(dl, v2(lx, ty + 39.f), v2(tx1, ty + 59.f), CUSTOM_NOTE_TEXT, GameFont::FiveV2, 11.f,
                       p.text_muted);
    paint_text_in_rect(dl, v2(lx, ty + 79.f), v2(tx1, ty + 99.f), CURRENT_COLOUR_TEXT, GameFont::Seven, 14.f, p.text);
    fill(dl, lx, ty + 105.f, tx1, ty + 174.f, opaque(st.rgb), 4.f);
    outline(dl, lx, ty + 105.f, tx1, ty + 174.f, p.border, 4.f);
    paint_text_in_rect(dl, v2(lx, ty + 179.f), v2(tx1, ty + 200.f),
                       custom_at_start ? CUSTOM_TITLE_TEXT : preset_ui_name(work.preset), GameFont::FiveV2, 10.f,
                       p.text_muted);
    // Swatches are 32 points square on a 42-point pitch. A click takes the colour as a whole and
    // writes the canonical hex text.
    for (int i = 0; i < static_cast<int>(THEME_QUICK_COLOURS.size()); ++i) {
      RgbBytes c = THEME_QUICK_COLOURS[static_cast<std::size_t>(i)];
      float sx = lx + 42.f * static_cast<float>(i), sy = ty + 228.f;
      std::string hex = hex_colour_text(c);
      Response r = interact_hotspot(v2(sx, sy), v2(sx + 32.f, sy + 32.f), SWATCH_SALT, i, hex);
      fill(dl, sx, sy, sx + 32.f, sy + 32.f, opaque(c), 3.f);
      // The swatch matching the current colour keeps the accent border even when it is not
      // hovered.
      outline(dl, sx, sy, sx + 32.f, sy + 32.f, (r.hovered || c == st.rgb) ? p.accent : p.border, 3.f);
      if (r.clicked) {
        take_colour(st, c);
        st.hex_text = hex;
        colour_changed = true;
      }
    }
  }
  // One-point divider between the two halves of the row.
  fill(dl, x0 + pw, ry0 + 20.f, x0 + pw + 1.f, ry1 - 20.f, p.border);
  {
    float rx0 = x0 + pw + 22.f, rx1 = x1 - 22.f, rw = rx1 - rx0;
    PlainHsv hsv = plain_hsv(st.rgb);
    // The square maps x to saturation and y to 1 - value, so its top edge is full brightness. The
    // hue comes from the editor state so that it survives greys.
    float s = hsv.s, y = 1.f - hsv.v, hue = st.hue;
    float sq_top = ry0 + 20.f, sq_bottom = ry0 + 202.f;
    float new_s = s, new_y = y, new_hue = hue;
    if (auto r = show_colour_picker(v2(rx0, sq_top), v2(rx1, sq_bottom), SQUARE_SALT, SQUARE_LABEL, s, y, false))
      new_s = r->x, new_y = r->y;
    float st_top = ry0 + 217.f, st_bottom = ry0 + 230.f;
    if (auto r = show_colour_picker(v2(rx0, st_top), v2(rx1, st_bottom), STRIP_SALT, STRIP_LABEL, hue, 0.f, true))
      new_hue = r->x;
    // Any movement stores the hue, even when the bytes come out the same. Only a byte-level change
    // updates the text and counts as a colour change.
    if (new_s != s || new_y != y || new_hue != hue) {
      st.hue = new_hue;
      RgbBytes c = rgb_from_plain_hsv(new_hue, new_s, 1.f - new_y);
      if (c != st.rgb) {
        st.rgb = c;
        st.hex_text = hex_colour_text(c);
        colour_changed = true;
      }
      s = new_s, y = new_y, hue = new_hue;
    }

    // The square: white to the pure hue across, then transparent to black down.
    Color32 pure = opaque(rgb_from_plain_hsv(hue, 1.f, 1.f));
    // The first quad runs from white to the pure hue across; the second darkens from transparent
    // at the top to black at the bottom. Together they show every saturation and value of the hue.
    paint_gradient_quad(dl, v2(rx0, sq_top), v2(rx1, sq_bottom), {WHITE, pure, WHITE, pure});
    paint_gradient_quad(dl, v2(rx0, sq_top), v2(rx1, sq_bottom),
                        {Color32::transparent(), Color32::transparent(), BLACK, BLACK});
    outline(dl, rx0, sq_top, rx1, sq_bottom, p.border);
    if (rx1 - rx0 > 10.f && sq_bottom - sq_top > 10.f) {
      // The marker is kept 5 points inside the square so its ring is never cut by the edges.
      ImVec2 m(std::clamp(rx0 + s * rw, rx0 + 5.f, rx1 - 5.f),
               std::clamp(sq_top + y * (sq_bottom - sq_top), sq_top + 5.f, sq_bottom - 5.f));
      dl->AddCircle(m, 5.f, to_imgui(BLACK), 20, 3.f);
      dl->AddCircle(m, 5.f, to_imgui(WHITE), 20, 1.5f);
    }

    // Six segments, each blending between neighbouring hues at multiples of 1/6. The last one ends
    // at hue 1, which wraps back to red.
    for (int j = 0; j < 6; ++j) {
      float a = rx0 + rw * static_cast<float>(j) / 6.f, b = rx0 + rw * static_cast<float>(j + 1) / 6.f;
      Color32 left = opaque(rgb_from_plain_hsv(static_cast<float>(j) / 6.f, 1.f, 1.f));
      Color32 right = opaque(rgb_from_plain_hsv(static_cast<float>(j + 1) / 6.f, 1.f, 1.f));
      paint_gradient_quad(dl, v2(a, st_top), v2(b, st_bottom), {left, right, left, right});
    }
    if (rw > 6.f) {
      // The hue handle is kept 3 points inside the strip, half its width.
      float mx = std::clamp(rx0 + hue * rw, rx0 + 3.f, rx1 - 3.f), mid = (st_top + st_bottom) * 0.5f;
      fill(dl, mx - 3.f, mid - 8.5f, mx + 3.f, mid + 8.5f, WHITE, 2.f);
      outline(dl, mx - 3.f, mid - 8.5f, mx + 3.f, mid + 8.5f, Color32::black_alpha(140), 2.f);
    }

    paint_text_in_rect(dl, v2(rx0, ry0 + 244.f), v2(rx0 + 48.f, ry0 + 280.f), HEX_LABEL, GameFont::FiveV2, 11.f,
                       p.text_muted);
    // The field is at most 165 points wide and 36 points tall, starting 49 points right of the
    // label.
    ImVec2 fmin(rx0 + 49.f, ry0 + 244.f), fmax(rx0 + 49.f + std::min(rw - 49.f, 165.f), ry0 + 280.f);
    if (usable_rect(fmin, fmax)) {
      // Room for seven characters of any width; pasted text is cut to it.
      char buf[HEX_MAX_CHARS * 4 + 1] = {};
      std::memcpy(buf, st.hex_text.data(), std::min(st.hex_text.size(), sizeof buf - 1));
      bool changed = false, left_field = false;
      Response fr;
      {
        ImGui::PushClipRect(fmin, fmax, true);
        PlacedLayout placed(fmin);
        FontScope font(INTER_REGULAR, 15.f);
        // Vertical padding centres the text in the field's height, with at least 6 points.
        float pad_y = std::max(6.f, (fmax.y - fmin.y - ImGui::GetFontSize()) * 0.5f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.f, pad_y));
        ImGui::SetNextItemWidth(fmax.x - fmin.x);
        std::string hint(HEX_HINT);
        changed = ImGui::InputTextWithHint(HEX_FIELD_ID.data(), hint.c_str(), buf, sizeof buf,
                                           ImGuiInputTextFlags_CallbackEdit,
                                           [](ImGuiInputTextCallbackData* d) {
                                             // At most seven characters, whatever their encoding.
                                             int chars = ImTextCountCharsFromUtf8(d->Buf, d->Buf + d->BufTextLen);
                                             // Counts code points rather than bytes, then cuts the
                                             // buffer after the seventh character.
                                             if (chars > static_cast<int>(HEX_MAX_CHARS)) {
                                               const char* cut = d->Buf;
                                               for (std::size_t n = 0; n < HEX_MAX_CHARS; ++n) {
                                                 unsigned c = 0;
                                                 cut += ImTextCharFromUtf8(&c, cut, d->Buf + d->BufTextLen);
                                               }
                                               int keep = static_cast<int>(cut - d->Buf);
                                               d->DeleteChars(keep, d->BufTextLen - keep);
                                             }
                                             return 0;
                                           });
        ImGui::PopStyleVar();
        left_field = ImGui::IsItemDeactivated();
        fr.min = ImGui::GetItemRectMin();
        fr.max = ImGui::GetItemRectMax();
        fr.id = ImGui::GetItemID();
        fr.has_focus = ImGui::IsItemActive() && ui_memory().window_focused();
        ImGui::PopClipRect();
      }
      ui_memory().log_widget({fr.id, WidgetKind::TextField, std::string(HEX_LABEL), fr.min, fr.max,
                              region_enabled(), fr.has_focus});
      // Text is stored as typed; the colour follows only when the text parses.
      if (changed) st.hex_text = buf;
      std::optional<RgbBytes> parsed = parse_hex_colour(st.hex_text);
      if (changed && parsed) {
        take_colour(st, *parsed);
        colour_changed = true;
      } else if (left_field && parsed) {
        st.hex_text = hex_colour_text(st.rgb);
      }
    }
    if (!parse_hex_colour(st.hex_text))
      paint_text_in_rect(dl, v2(rx0 + 49.f, ry0 + 283.f), v2(rx1, ry0 + 298.f), HEX_ERROR_TEXT, GameFont::FiveV2,
                         10.f, theme_visuals(p).error_text);
  }
  // Any colour edit turns the choice into a custom colour, replacing a preset picked earlier in
  // the frame.
  if (colour_changed) work.custom = st.rgb;
  // Stored every frame, so the hue and the text in progress survive until the next frame's check.
  ui_memory().set(state_id, std::move(st));

  // Tooltips row.
  float ty0 = ry1 + CUSTOM_GAP, ty1 = ty0 + TOOLTIPS_H;
  row_frame(dl, x0, ty0, x1, ty1, p, p.border);
  paint_text_in_rect(dl, v2(x0 + 20.f, ty0 + 13.f), v2(x0 + 20.f + (W - 230.f), ty0 + 39.f), TOOLTIPS_TITLE_TEXT,
                     GameFont::Seven, 16.f, p.text);
  paint_text_in_rect(dl, v2(x0 + 20.f, ty0 + 43.f), v2(x0 + 20.f + (W - 230.f), ty0 + 60.f), TOOLTIPS_NOTE_TEXT,
                     GameFont::FiveV2, 10.f, p.text_muted);
  bool toggled = false;
  {
    // The checkbox sits right-aligned in a 153-point box near the row's right end, vertically
    // centred in the row.
    ImVec2 bmin(x1 - 177.f, ty0), bmax(x1 - 24.f, ty1);
    ImGui::PushClipRect(bmin, bmax, true);
    FontScope font(game_font_name(GameFont::Seven), 14.f);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 label = ImGui::CalcTextSize(TOOLTIPS_CHECK_TEXT.data(), TOOLTIPS_CHECK_TEXT.data() + TOOLTIPS_CHECK_TEXT.size());
    float box = ImGui::GetFrameHeight();
    ImVec2 size(box + style.ItemInnerSpacing.x + label.x, std::max(box, label.y));
    std::string text(TOOLTIPS_CHECK_TEXT);
    {
      PlacedLayout placed(v2(bmax.x - size.x, ty0 + (TOOLTIPS_H - size.y) * 0.5f));
      // Writes settings.show_tooltips directly; the return value reports the toggle.
      toggled = ImGui::Checkbox(text.c_str(), &settings.show_tooltips);
      ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::Checkbox, text, ImGui::GetItemRectMin(),
                              ImGui::GetItemRectMax(), region_enabled(),
                              ImGui::GetItemID() == GImGui->NavId && !GImGui->NavDisableHighlight});
    }
    ImGui::PopClipRect();
  }

  // The section's place in the window's layout.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(W, ty1 - origin.y));

  // Only a real difference from the saved settings writes them and marks them for saving.
  bool written = work.preset != settings.theme_preset || work.custom != settings.theme_color;
  if (written) {
    settings.theme_preset = work.preset;
    settings.theme_color = work.custom;
    app.settings_save_pending = true;
  }
  // A toggle alone also goes through apply_theme, which then updates only the stored tooltip flag
  // without restyling.
  if (written || toggled) apply_theme(settings.theme_preset, settings.theme_color, settings.show_tooltips);
  return toggled;
}

}  // namespace kelvoran::ui
