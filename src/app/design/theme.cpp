/*
 * Builds the launcher's palettes and pushes the chosen one into ImGui's style. The built-in
 * palettes are constant tables. A custom colour becomes a dark palette: each slot takes the
 * colour's hue and a scaled saturation and value, and the accent is then lifted or dimmed until it
 * contrasts with the widget colours. apply_theme keeps a single ThemeState in the per-context UI
 * memory under a fixed key. It rebuilds that state and rewrites the style only when the preset or
 * the custom colour changes, and current_palette and current_theme_state read the state back.
 * adapt_colour re-hues colours written for the default dark theme to suit the active palette.
 */
#include "app/design/theme.hpp"

#include "app/design/ui_memory.hpp"
#include "core/settings.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

// Shorthand that keeps each palette table below to a few lines.
constexpr Color32 H(std::uint32_t rgb) { return Color32::hex(rgb); }

// The slate palette's tint, in the same HSVA form a custom tint uses; adapt_colour takes its hue,
// its saturation as a factor and its value as the shift for dark colours.
constexpr PaletteTint SLATE_TINT{PaletteTint::Kind::Preset, {0.6191926f, 0.897341549f, 0.745097995f, 1.f}};

// Positional initialisers follow ThemePalette's member order: the tint, the fourteen colours from
// extreme_bg to accent_muted, then is_light. The default palette has a Neutral tint, so
// adapt_colour returns colours unchanged under it.
const ThemePalette DEFAULT_PALETTE{
    {}, H(0x1c1822), H(0x18151d), H(0x221d29), H(0x272230), H(0x2d2638), H(0x24202d), H(0x2f2a3b),
    H(0x3f374e), H(0x3a3346), H(0xefecf7), H(0xb2acbf), H(0xac96e2), H(0x38304c), H(0x3b334c), false};
// Of all palettes built here, only this one sets is_light. That makes write_style start from
// ImGui's light style and makes adapt_colour use its fixed light remapping.
const ThemePalette LIGHT_PALETTE{
    {}, H(0xffffff), H(0xefebf7), H(0xf4f1f9), H(0xf9f7fc), H(0xf5f2f9), H(0xfcfbfe), H(0xffffff),
    H(0xefeaf7), H(0xdad1e8), H(0x2c213c), H(0x68577a), H(0x66419d), H(0xe8def9), H(0xf3ecfc), true};
const ThemePalette SLATE_PALETTE{
    SLATE_TINT, H(0x131922), H(0x121720), H(0x19202c), H(0x1d2532), H(0x222b39), H(0x1c232f), H(0x273140),
    H(0x354257), H(0x39485d), H(0xedf3fb), H(0xa6b7cf), H(0x80b4f1), H(0x2a3f59), H(0x2e3f54), false};

// Saturation and value of the default palette's slots in gamma HSVA, and the
// weight of the custom colour's value for each.
struct Base {
  // w is 0 for the two text slots, so their value stays at v0 however bright the custom colour is.
  float s0, v0, w;
};
constexpr Base B_EXTREME_BG{0.428988934f, 0.133333325f, 0.733333349f};
constexpr Base B_BACKGROUND{0.389652073f, 0.113725491f, 0.772549033f};
constexpr Base B_SURFACE{0.445902765f, 0.160784304f, 0.678431392f};
constexpr Base B_FAINT_BG{0.458795488f, 0.188235283f, 0.623529434f};
constexpr Base B_SURFACE_RAISED{0.509881020f, 0.219607830f, 0.560784340f};
constexpr Base B_PANEL{0.449574292f, 0.176470578f, 0.647058845f};
constexpr Base B_WINDOW{0.470599055f, 0.231372535f, 0.537254930f};
constexpr Base B_WIDGET{0.498534024f, 0.305882335f, 0.388235331f};
constexpr Base B_BORDER{0.459479213f, 0.274509788f, 0.450980425f};
constexpr Base B_TEXT{0.0981731415f, 0.968627393f, 0.f};
constexpr Base B_TEXT_MUTED{0.208164930f, 0.749019563f, 0.f};
constexpr Base B_ACCENT_SOFT{0.591032505f, 0.298039198f, 0.403921604f};
constexpr Base B_ACCENT_MUTED{0.541941047f, 0.298039198f, 0.403921604f};
constexpr Base B_PROBE{0.670839310f, 0.399999976f, 0.200000048f};

// Gain and cap scale and limit a tint's saturation, and spread sets how far the tint's value moves
// a colour's value. Custom tints use the first set and preset tints the second.
constexpr float CUSTOM_GAIN = 1.65f, CUSTOM_CAP = 0.82f, CUSTOM_SPREAD = 0.23f;
constexpr float PRESET_GAIN = 1.25f, PRESET_CAP = 0.69f, PRESET_SPREAD = 0.1f;
// REQUIRED_CONTRAST is the ratio the custom colour must already reach to be kept as the accent; a
// replaced accent is aimed at the slightly higher TARGET_CONTRAST.
constexpr float CONTRAST_VALUE_CAP = 0.43f, REQUIRED_CONTRAST = 4.5f, TARGET_CONTRAST = 4.6f;

float clamp01(float x) { return std::min(std::max(x, 0.f), 1.f); }

// Gamma-HSVA channel values of a colour decoded back to linear light.
struct Linear {
  float r, g, b;
};
Linear linear_of(Color32 c) { return {linear_from_byte(c.r), linear_from_byte(c.g), linear_from_byte(c.b)}; }

// Picks the accent of a custom palette: the custom colour itself if it contrasts enough with the
// surfaces it sits on, otherwise a colour of the same hue and saturation whose luminance is set to
// the target.
Color32 accent_for_contrast(const Hsva& custom_hsva, Color32 custom, Color32 widget, Color32 accent_soft,
                            Color32 probe) {
  Color32 capped = from_hsva({custom_hsva.h, custom_hsva.s, std::min(custom_hsva.v, CONTRAST_VALUE_CAP), custom_hsva.a});
  float lmax = 0.f;
  for (Color32 c : {widget, accent_soft, probe, capped}) lmax = std::max(lmax, relative_luminance(c));
  // Contrast ratio (L1 + 0.05) / (L2 + 0.05), with the custom colour taken as the lighter side.
  if (relative_luminance(custom) + 0.05f >= REQUIRED_CONTRAST * (lmax + 0.05f)) return custom;

  // Example: lmax = 0.1 gives target = 4.6 * 0.15 - 0.05 = 0.64, while keeping the custom colour
  // needs a luminance of at least 0.625. The min keeps the target reachable at 1.
  float target = std::min(TARGET_CONTRAST * (lmax + 0.05f) - 0.05f, 1.f);
  Color32 brightest = from_hsva({custom_hsva.h, custom_hsva.s, 1.f, custom_hsva.a});
  float lb = relative_luminance(brightest);
  Linear l = linear_of(brightest);
  // Relative luminance is a weighted sum of the linear channels, so scaling all three by target /
  // lb gives luminance target, up to byte rounding. lb is at least target, which is at least 0.18,
  // so the division is defined.
  if (lb >= target) {
    l = {l.r * target / lb, l.g * target / lb, l.b * target / lb};
  } else {
    // Blend toward white in linear light: white has luminance 1, so the blend's luminance lb(1 -
    // k) + k equals target. Here lb < target <= 1, so 1 - lb is not zero. Example: lb = 0.3 and
    // target = 0.64 give k ≈ 0.486.
    float k = (target - lb) / (1.f - lb);
    l = {l.r * (1.f - k) + k, l.g * (1.f - k) + k, l.b * (1.f - k) + k};
  }
  return {byte_from_linear(l.r), byte_from_linear(l.g), byte_from_linear(l.b), 255};
}

// Every slot gets the custom hue. Saturation is s0 * s * 1.65, capped at 0.82. Value is v0 shifted
// by w * t. Example with a fully saturated, full-value colour: background saturation = 0.3897 *
// 1.65 ≈ 0.643, and value = 0.1137 + 0.7725 * 0.115 ≈ 0.203.
ThemePalette derive_custom(RgbBytes rgb) {
  Color32 custom = Color32::rgb(rgb[0], rgb[1], rgb[2]);
  Hsva c = to_hsva(custom);
  // t ranges over ±0.115: brighter custom colours lighten the dark slots and darker ones dim them.
  float t = (c.v - 0.5f) * CUSTOM_SPREAD;
  auto slot = [&](const Base& b) {
    return from_hsva({c.h, std::min((b.s0 * c.s) * CUSTOM_GAIN, CUSTOM_CAP), clamp01(b.w * t + b.v0), 1.f});
  };
  ThemePalette p;
  // The tint keeps the custom HSVA, so adapt_colour re-hues hard-coded colours with the custom
  // gain, cap and spread.
  p.tint = {PaletteTint::Kind::Custom, c};
  p.is_light = false;
  p.extreme_bg = slot(B_EXTREME_BG);
  p.background = slot(B_BACKGROUND);
  p.surface = slot(B_SURFACE);
  p.faint_bg = slot(B_FAINT_BG);
  p.surface_raised = slot(B_SURFACE_RAISED);
  p.panel = slot(B_PANEL);
  p.window = slot(B_WINDOW);
  p.widget = slot(B_WIDGET);
  p.border = slot(B_BORDER);
  p.text = slot(B_TEXT);
  p.text_muted = slot(B_TEXT_MUTED);
  p.accent_soft = slot(B_ACCENT_SOFT);
  p.accent_muted = slot(B_ACCENT_MUTED);
  // The probe slot is used only as one more background in the contrast check; it is not stored in
  // the palette.
  p.accent = accent_for_contrast(c, custom, p.widget, p.accent_soft, slot(B_PROBE));
  return p;
}

// Key of the one ThemeState in UI memory; apply_theme, current_palette and current_theme_state all
// use it.
constexpr ImGuiID THEME_STATE_KEY = 0x7e3a5c01u;

ImVec4 im(Color32 c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

// Resets the whole style from ImGui's stock light or dark style first, so every colour not set
// below takes that style's value. Then it overrides the colours and the rounding and border sizes.
void write_style(ImGuiStyle& style, const ThemePalette& p) {
  if (p.is_light) {
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  // Hover fill shared by every hoverable slot. Light palettes use accent_soft; the others re-hue
  // the default theme's hover colour through adapt_colour.
  const Color32 hovered = p.is_light ? p.accent_soft : p.adapt_colour(H(0x463d56));
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = im(p.text);
  c[ImGuiCol_TextDisabled] = im(p.text_muted);
  c[ImGuiCol_WindowBg] = im(p.window);
  // Child regions stay transparent and show the fill of the window they sit in.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  // Popups and menus are small windows: the window fill, not the panel's.
  c[ImGuiCol_PopupBg] = im(p.window);
  c[ImGuiCol_MenuBarBg] = im(p.panel);
  c[ImGuiCol_Border] = im(p.border);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = im(p.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = im(hovered);
  c[ImGuiCol_FrameBgActive] = im(p.faint_bg);
  c[ImGuiCol_TitleBg] = im(p.panel);
  c[ImGuiCol_TitleBgActive] = im(p.window);
  c[ImGuiCol_TitleBgCollapsed] = im(p.panel);
  c[ImGuiCol_ScrollbarBg] = im(p.extreme_bg);
  c[ImGuiCol_ScrollbarGrab] = im(p.widget);
  c[ImGuiCol_ScrollbarGrabHovered] = im(hovered);
  c[ImGuiCol_ScrollbarGrabActive] = im(p.faint_bg);
  c[ImGuiCol_CheckMark] = im(p.text);
  c[ImGuiCol_SliderGrab] = im(p.accent);
  c[ImGuiCol_SliderGrabActive] = im(p.text);
  c[ImGuiCol_Button] = im(p.widget);
  c[ImGuiCol_ButtonHovered] = im(hovered);
  c[ImGuiCol_ButtonActive] = im(p.faint_bg);
  c[ImGuiCol_Header] = im(p.accent_soft);
  c[ImGuiCol_HeaderHovered] = im(hovered);
  c[ImGuiCol_HeaderActive] = im(p.faint_bg);
  c[ImGuiCol_Separator] = im(p.border);
  c[ImGuiCol_SeparatorHovered] = im(p.accent);
  c[ImGuiCol_SeparatorActive] = im(p.accent);
  c[ImGuiCol_ResizeGrip] = im(p.widget);
  c[ImGuiCol_ResizeGripHovered] = im(hovered);
  c[ImGuiCol_ResizeGripActive] = im(p.accent);
  c[ImGuiCol_Tab] = im(p.widget);
  c[ImGuiCol_TabHovered] = im(hovered);
  c[ImGuiCol_TabActive] = im(p.accent_soft);
  c[ImGuiCol_TabUnfocused] = im(p.widget);
  c[ImGuiCol_TabUnfocusedActive] = im(p.accent_soft);
  c[ImGuiCol_TableHeaderBg] = im(p.faint_bg);
  c[ImGuiCol_TableBorderStrong] = im(p.border);
  c[ImGuiCol_TableBorderLight] = im(p.border);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = im(p.faint_bg);
  c[ImGuiCol_TextSelectedBg] = im(p.accent_soft);
  // Progress bars fill with the selection colour, not the stock style's yellow.
  c[ImGuiCol_PlotHistogram] = im(p.accent_soft);
  c[ImGuiCol_DragDropTarget] = im(p.accent);
  c[ImGuiCol_NavHighlight] = im(p.accent);
  c[ImGuiCol_NavWindowingHighlight] = im(p.accent);

  // Square corners everywhere but menus and popups; 1-point strokes.
  style.WindowRounding = 0.f;
  style.ChildRounding = 0.f;
  style.FrameRounding = 0.f;
  style.GrabRounding = SLIDER_GRAB_ROUNDING;
  style.TabRounding = 0.f;
  style.ScrollbarRounding = 0.f;
  style.PopupRounding = 6.f;
  style.WindowBorderSize = 1.f;
  style.ChildBorderSize = 1.f;
  style.PopupBorderSize = 1.f;
  style.FrameBorderSize = 1.f;
  style.TabBorderSize = 1.f;
}

}  // namespace

Color32 ThemePalette::adapt_colour(Color32 x) const {
  if (x.a == 255 && is_light) {
    Hsva c = to_hsva(x);
    if (c.v <= 0.4f) return from_hsva({0.74f, c.s * 0.11f + 0.035f, 1.f - 0.24f * c.v, 1.f});
    return from_hsva({0.74f, c.s * 0.26f + 0.25f, 0.64f - 0.3f * (c.v - 0.4f), 1.f});
  }
  if (tint.kind == PaletteTint::Kind::Neutral) return x;
  bool custom = tint.kind == PaletteTint::Kind::Custom;
  float gain = custom ? CUSTOM_GAIN : PRESET_GAIN;
  float cap = custom ? CUSTOM_CAP : PRESET_CAP;
  float spread = custom ? CUSTOM_SPREAD : PRESET_SPREAD;
  Hsva c = to_hsva(x);
  const Hsva& t = tint.hsva;
  // Only colours with a value below 0.5 move, and the darkest move most. Under the slate tint
  // (value ≈ 0.745, spread 0.1), a value of 0.1 rises by 0.0245 * 0.8 ≈ 0.02. Hue is replaced by
  // the tint's, and alpha is kept.
  float v = clamp01(spread * (t.v - 0.5f) * clamp01(1.f - 2.f * c.v) + c.v);
  return from_hsva({t.h, std::min((t.s * c.s) * gain, cap), v, c.a});
}

const ThemePalette& default_palette() { return DEFAULT_PALETTE; }

// Unknown enum values fall to the default palette.
const ThemePalette& preset_palette(ThemePreset preset) {
  switch (preset) {
    case ThemePreset::Light: return LIGHT_PALETTE;
    case ThemePreset::Slate: return SLATE_PALETTE;
    default: return DEFAULT_PALETTE;
  }
}

std::string_view preset_ui_name(ThemePreset preset) {
  switch (preset) {
    case ThemePreset::Light: return "Светлая";
    case ThemePreset::Slate: return "Серо-синяя";
    default: return "Kelvoran";
  }
}

// The preset is ignored whenever a custom colour is set.
ThemePalette derive_palette(ThemePreset preset, const std::optional<RgbBytes>& custom) {
  if (custom) return derive_custom(*custom);
  return preset_palette(preset);
}

ThemeVisuals theme_visuals(const ThemePalette& p) {
  ThemeVisuals v;
  bool light = p.is_light;
  v.hyperlink = p.accent;
  v.warning_text = light ? H(0xff6400) : H(0xff8f00);
  v.error_text = H(0xff0000);
  v.code_bg = light ? H(0xe6e6e6) : H(0x404040);
  // Fields are offset x, offset y, blur and spread, then the colour. Light themes use a fainter
  // black (alpha 25 instead of 96).
  v.window_shadow = {10.f, 20.f, 15.f, 0.f, Color32::black_alpha(light ? 25 : 96)};
  v.popup_shadow = {6.f, 10.f, 8.f, 0.f, Color32::black_alpha(light ? 25 : 96)};
  v.text_cursor = light ? H(0x00537d) : H(0xc0deff);
  return v;
}

// Three cases. If nothing changed, the stored palette is returned. If only the tooltip flag
// changed, the flag is stored without restyling. Otherwise the palette is derived again, the state
// is replaced, the style is rewritten and a repaint is requested.
const ThemePalette& apply_theme(ThemePreset preset, const std::optional<RgbBytes>& custom, bool show_tooltips) {
  UiMemory& mem = ui_memory();
  ThemeState* state = mem.find<ThemeState>(THEME_STATE_KEY);
  if (state && state->preset == preset && state->custom == custom && state->show_tooltips == show_tooltips)
    return state->palette;

  // A changed preset with the same custom colour still rebuilds, even though derive_palette then
  // ignores the preset.
  bool only_tooltips = state && state->preset == preset && state->custom == custom;
  if (only_tooltips) {
    state->show_tooltips = show_tooltips;
    return state->palette;
  }
  ThemePalette palette = derive_palette(preset, custom);
  // The returned reference points into UI memory and lasts until the next rebuild replaces the
  // state.
  ThemeState& fresh = mem.set<ThemeState>(
      THEME_STATE_KEY, ThemeState{palette, custom, show_tooltips, preset, theme_visuals(palette)});
  write_style(ImGui::GetStyle(), fresh.palette);
  mem.repaint().request_repaint();
  return fresh.palette;
}

// Before the first apply_theme in this context there is no state, so callers get the default
// palette.
const ThemePalette& current_palette() {
  const ThemeState* state = ui_memory().find<ThemeState>(THEME_STATE_KEY);
  return state ? state->palette : DEFAULT_PALETTE;
}

const ThemeState* current_theme_state() { return ui_memory().find<ThemeState>(THEME_STATE_KEY); }

}  // namespace kelvoran::ui
