// Palettes, the custom-colour derivation, colour adaptation and the theme
// application onto ImGui's style.
#include "app/design/theme.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::logic_only;
using kelvoran::ui::testing::HeadlessUi;

namespace {

// Each channel may differ by up to tol; a failure prints the colour that was received.
void expect_near(Color32 got, Color32 want, int tol = 1) {
  EXPECT_LE(std::abs(got.r - want.r), tol) << int(got.r) << "," << int(got.g) << "," << int(got.b);
  EXPECT_LE(std::abs(got.g - want.g), tol) << int(got.r) << "," << int(got.g) << "," << int(got.b);
  EXPECT_LE(std::abs(got.b - want.b), tol) << int(got.r) << "," << int(got.g) << "," << int(got.b);
  EXPECT_LE(std::abs(got.a - want.a), tol);
}

// All 14 colour slots of a palette, for checks that must cover every slot.
std::vector<Color32> slots(const ThemePalette& p) {
  return {p.extreme_bg, p.background, p.surface, p.faint_bg, p.surface_raised, p.panel, p.window,
          p.widget,     p.border,     p.text,    p.text_muted, p.accent,      p.accent_soft, p.accent_muted};
}

// Packs the current style colour into an ImU32 so it can be compared with to_imgui output.
ImU32 style_colour(ImGuiCol slot) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[slot]); }

}  // namespace

TEST(Palette, PresetTable) {
  // Kelvoran without a custom colour is the default palette itself.
  ThemePalette d = derive_palette(ThemePreset::Kelvoran, std::nullopt);
  EXPECT_EQ(d, default_palette());
  EXPECT_EQ(d.accent, Color32::hex(0xac96e2));
  EXPECT_EQ(d.extreme_bg, Color32::hex(0x1c1822));
  EXPECT_EQ(d.tint.kind, PaletteTint::Kind::Neutral);
  EXPECT_FALSE(d.is_light);

  ThemePalette light = derive_palette(ThemePreset::Light, std::nullopt);
  EXPECT_TRUE(light.is_light);
  EXPECT_EQ(light.text, Color32::hex(0x2c213c));
  EXPECT_EQ(light.accent_soft, Color32::hex(0xe8def9));
  EXPECT_EQ(light.tint.kind, PaletteTint::Kind::Neutral);

  ThemePalette slate = derive_palette(ThemePreset::Slate, std::nullopt);
  EXPECT_FALSE(slate.is_light);
  EXPECT_EQ(slate.accent, Color32::hex(0x80b4f1));
  EXPECT_EQ(slate.accent_muted, Color32::hex(0x2e3f54));
  // Slate carries a preset tint with a fixed hue, which adapt_colour uses to re-hue colours.
  EXPECT_EQ(slate.tint.kind, PaletteTint::Kind::Preset);
  EXPECT_FLOAT_EQ(slate.tint.hsva.h, 0.6191926f);

  // Every slot of all three preset palettes is opaque.
  for (const ThemePalette& p : {d, light, slate})
    for (Color32 c : slots(p)) EXPECT_EQ(c.a, 255);

  EXPECT_EQ(preset_ui_name(ThemePreset::Kelvoran), "Kelvoran");
  EXPECT_EQ(preset_ui_name(ThemePreset::Light), "Светлая");
  EXPECT_EQ(preset_ui_name(ThemePreset::Slate), "Серо-синяя");
}

TEST(Palette, UnknownPresetValueGivesTheDefault) {
  // 9 is not one of the named presets, and the result falls back to the default palette.
  EXPECT_EQ(derive_palette(static_cast<ThemePreset>(9), std::nullopt), default_palette());
}

TEST(Palette, DerivationBasesAreTheDefaultPalettesOwnValues) {
  // The constants of the derivation are the gamma HSVA of the default slots.
  const ThemePalette& d = default_palette();
  struct Row {
    Color32 c;
    float s0, v0;
  };
  // With a 1e-5 tolerance, these values must follow any change to the default palette's slots.
  const Row rows[] = {{d.extreme_bg, 0.428988934f, 0.133333325f}, {d.window, 0.470599055f, 0.231372535f},
                      {d.text, 0.0981731415f, 0.968627393f},      {d.accent_soft, 0.591032505f, 0.298039198f}};
  for (const Row& r : rows) {
    Hsva h = to_hsva(r.c);
    EXPECT_NEAR(h.s, r.s0, 1e-5f);
    EXPECT_NEAR(h.v, r.v0, 1e-5f);
  }
}

TEST(Palette, CustomColourGoldenAccents) {
  struct Case {
    RgbBytes custom;
    Color32 accent;
  };
  const Case cases[] = {
      {{0xac, 0x96, 0xe2}, Color32::hex(0xc8b3ff)},  // lifted: fails the contrast test
      {{0x00, 0x00, 0x00}, Color32::hex(0xdcdcdc)},  // black becomes a light grey
      {{0xff, 0xff, 0xff}, Color32::hex(0xffffff)},  // white passes and stays
  };
  for (const Case& c : cases) {
    // Each custom colour yields a Custom tint and a dark palette, whatever its brightness.
    ThemePalette p = derive_palette(ThemePreset::Kelvoran, c.custom);
    expect_near(p.accent, c.accent);
    EXPECT_EQ(p.tint.kind, PaletteTint::Kind::Custom);
    EXPECT_FALSE(p.is_light);
  }
}

TEST(Palette, CustomColourWinsOverEveryPreset) {
  RgbBytes c{0x40, 0xa0, 0x60};
  // Once a custom colour is set the preset is ignored: all three presets give the same palette.
  ThemePalette base = derive_palette(ThemePreset::Kelvoran, c);
  EXPECT_EQ(derive_palette(ThemePreset::Light, c), base);
  EXPECT_EQ(derive_palette(ThemePreset::Slate, c), base);
  EXPECT_NE(base, default_palette());
  // Even the default accent used as a custom colour gives a different palette, because the
  // derivation lifts it, as the golden case to 0xc8b3ff shows.
  EXPECT_NE(derive_palette(ThemePreset::Kelvoran, RgbBytes{0xac, 0x96, 0xe2}), default_palette());
}

TEST(Palette, GreyCustomColoursGiveGreyPalettes) {
  for (std::uint8_t v : {0, 128, 255}) {
    // With r = g = b the saturation is 0, so every derived slot must stay grey.
    ThemePalette p = derive_palette(ThemePreset::Kelvoran, RgbBytes{v, v, v});
    for (Color32 c : slots(p)) {
      EXPECT_EQ(c.r, c.g);
      EXPECT_EQ(c.g, c.b);
    }
  }
}

TEST(Palette, TextValuesDoNotFollowTheCustomValue) {
  for (RgbBytes c : {RgbBytes{0, 0, 0}, RgbBytes{255, 255, 255}, RgbBytes{30, 200, 90}}) {
    ThemePalette p = derive_palette(ThemePreset::Kelvoran, c);
    // Text stays at the default's value 0.9686 and muted text at 0.749 whatever the custom colour;
    // 0.003 is less than one byte step.
    EXPECT_NEAR(to_hsva(p.text).v, 0.968627393f, 0.003f);
    EXPECT_NEAR(to_hsva(p.text_muted).v, 0.749019563f, 0.003f);
  }
}

TEST(Palette, BrightCustomColourIsDarkenedOnlyAsFarAsNeeded) {
  // Pure yellow's brightest form is far above the target luminance.
  ThemePalette p = derive_palette(ThemePreset::Kelvoran, RgbBytes{255, 255, 0});
  // Yellow already passes the contrast test, so the accent keeps the exact custom bytes.
  EXPECT_EQ(p.accent, Color32::hex(0xffff00));  // passes the test as it is
  // A light blue that fails: the result reaches a contrast of about 4.6 over the derived shades.
  ThemePalette q = derive_palette(ThemePreset::Kelvoran, RgbBytes{0x60, 0x80, 0xff});
  float lmax = std::max(relative_luminance(q.widget), relative_luminance(q.accent_soft));
  // The contrast ratio (L1 + 0.05)/(L2 + 0.05) is taken against the brighter of widget and
  // accent_soft, so the accent must stand out on both.
  float contrast = (relative_luminance(q.accent) + 0.05f) / (lmax + 0.05f);
  EXPECT_GE(contrast, 4.5f);
}

TEST(AdaptColour, DefaultPaletteLeavesColoursAlone) {
  // The default palette returns each colour unchanged, the translucent one included.
  for (Color32 c : {Color32::hex(0x463d56), Color32::hex(0x477e24), Color32{10, 20, 30, 40}})
    EXPECT_EQ(default_palette().adapt_colour(c), c);
}

TEST(AdaptColour, LightPaletteTurnsOpaqueColoursLavender) {
  const ThemePalette& light = preset_palette(ThemePreset::Light);
  // A dark input becomes bright (value ≥ 0.9) with hue about 0.74, while a mid blue lands in the
  // middle values.
  Hsva dark = to_hsva(light.adapt_colour(Color32::hex(0x463d56)));
  EXPECT_NEAR(dark.h, 0.74f, 0.01f);
  EXPECT_GE(dark.v, 0.90f);
  Hsva mid = to_hsva(light.adapt_colour(Color32::hex(0x2780cc)));
  EXPECT_GE(mid.v, 0.45f);
  EXPECT_LE(mid.v, 0.65f);
  Color32 translucent{20, 20, 40, 128};
  // The light palette leaves translucent colours unchanged.
  EXPECT_EQ(light.adapt_colour(translucent), translucent);
}

TEST(AdaptColour, TintsReHueAndKeepAlpha) {
  const ThemePalette& slate = preset_palette(ThemePreset::Slate);
  Color32 c = slate.adapt_colour(Color32::hex(0x463d56));
  EXPECT_NE(c, Color32::hex(0x463d56));
  // Slate moves the colour to its tint hue.
  EXPECT_NEAR(to_hsva(c).h, 0.6191926f, 0.01f);
  Color32 translucent = slate.adapt_colour(Color32{30, 20, 40, 100});
  // Re-hued translucent colours keep their alpha.
  EXPECT_EQ(translucent.a, 100);
  ThemePalette custom = derive_palette(ThemePreset::Kelvoran, RgbBytes{0x20, 0xc0, 0x40});
  // A custom tint re-hues to the custom colour's own hue.
  EXPECT_NEAR(to_hsva(custom.adapt_colour(Color32::hex(0x463d56))).h, to_hsva(Color32::hex(0x20c040)).h, 0.01f);
  // Light colours keep their value; dark ones follow the tint's.
  Color32 light_in = Color32::hex(0xe0e0e0);
  EXPECT_NEAR(to_hsva(custom.adapt_colour(light_in)).v, to_hsva(light_in).v, 0.004f);
}

TEST(ApplyTheme, CurrentPaletteIsTheDefaultUntilApplied) {
  HeadlessUi ui(logic_only());
  EXPECT_EQ(current_palette(), default_palette());
  // No theme state exists until the first apply_theme.
  EXPECT_EQ(current_theme_state(), nullptr);
  const ThemePalette& p = apply_theme(ThemePreset::Slate, std::nullopt, false);
  EXPECT_EQ(p, preset_palette(ThemePreset::Slate));
  // apply_theme returns a reference to the same palette that current_palette() gives.
  EXPECT_EQ(&current_palette(), &p);
  ASSERT_NE(current_theme_state(), nullptr);
  EXPECT_FALSE(current_theme_state()->show_tooltips);
  // error_text is pure red, the colour the editor test scans for to find the hex error message.
  EXPECT_EQ(current_theme_state()->visuals.error_text, Color32::hex(0xff0000));
}

TEST(ApplyTheme, StyleIsRewrittenOnlyWhenPresetOrCustomChange) {
  HeadlessUi ui(logic_only());
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  EXPECT_EQ(style_colour(ImGuiCol_Button), to_imgui(default_palette().widget));
  EXPECT_EQ(ImGui::GetStyle().FrameRounding, 0.f);
  EXPECT_EQ(ImGui::GetStyle().PopupRounding, 6.f);

  // A marker written into the style shows whether a later apply_theme rewrote it.
  const ImVec4 marker(0.1f, 0.9f, 0.2f, 1.f);
  ImGui::GetStyle().Colors[ImGuiCol_Button] = marker;
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);  // same inputs
  apply_theme(ThemePreset::Kelvoran, std::nullopt, false);  // tooltips only
  // Neither identical inputs nor a tooltip-only change rewrite the style, yet the tooltip flag is
  // still updated.
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Button].y, marker.y);
  EXPECT_FALSE(current_theme_state()->show_tooltips);

  RgbBytes c{0x20, 0x60, 0xd0};
  apply_theme(ThemePreset::Kelvoran, c, false);
  // A new custom colour rewrites the style from the derived palette.
  EXPECT_EQ(style_colour(ImGuiCol_Button), to_imgui(derive_palette(ThemePreset::Kelvoran, c).widget));
  ImGui::GetStyle().Colors[ImGuiCol_Button] = marker;
  // Another preset under the same custom colour: same palette, still a rewrite.
  const ThemePalette& p = apply_theme(ThemePreset::Light, c, false);
  EXPECT_EQ(p, derive_palette(ThemePreset::Kelvoran, c));
  // A preset change triggers a rewrite even though the custom colour makes the palette equal.
  EXPECT_NE(ImGui::GetStyle().Colors[ImGuiCol_Button].y, marker.y);
}

TEST(ApplyTheme, HoveredFillPerPreset) {
  HeadlessUi ui(logic_only());
  apply_theme(ThemePreset::Light, std::nullopt, true);
  // Light hovers in its accent_soft and draws text in its text colour.
  EXPECT_EQ(style_colour(ImGuiCol_ButtonHovered), IM_COL32(0xe8, 0xde, 0xf9, 0xff));
  EXPECT_EQ(style_colour(ImGuiCol_Text), IM_COL32(0x2c, 0x21, 0x3c, 0xff));
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  EXPECT_EQ(style_colour(ImGuiCol_ButtonHovered), IM_COL32(0x46, 0x3d, 0x56, 0xff));
  apply_theme(ThemePreset::Slate, std::nullopt, true);
  // Slate's hover fill is Kelvoran's hover fill passed through Slate's adapt_colour.
  Color32 slate_hover = preset_palette(ThemePreset::Slate).adapt_colour(Color32::hex(0x463d56));
  EXPECT_EQ(style_colour(ImGuiCol_ButtonHovered), to_imgui(slate_hover));
  EXPECT_NE(slate_hover, Color32::hex(0x463d56));
}

TEST(ApplyTheme, PopupsAndMenusTakeTheWindowFill) {
  HeadlessUi ui(logic_only());
  const struct {
    ThemePreset preset;
    std::optional<RgbBytes> custom;
  } cases[] = {{ThemePreset::Kelvoran, std::nullopt},
               {ThemePreset::Light, std::nullopt},
               {ThemePreset::Slate, std::nullopt},
               {ThemePreset::Kelvoran, RgbBytes{0x20, 0xc0, 0x60}}};
  for (const auto& c : cases) {
    const ThemePalette& p = apply_theme(c.preset, c.custom, true);
    // Popups and windows share the window fill, which must differ from panel.
    EXPECT_NE(p.window, p.panel);
    EXPECT_EQ(style_colour(ImGuiCol_PopupBg), to_imgui(p.window)) << int(c.preset);
    EXPECT_EQ(style_colour(ImGuiCol_WindowBg), to_imgui(p.window)) << int(c.preset);
  }
}

TEST(ApplyTheme, AChangeAsksForARepaint) {
  HeadlessUi ui(logic_only());
  // Drains any request left from setup, so the next reading reflects only apply_theme.
  ui_memory().repaint().take_wait_seconds();
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  // A palette change asks for an immediate repaint, a wait of 0.
  EXPECT_EQ(ui_memory().repaint().take_wait_seconds(), 0.0);
  apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  // An unchanged second apply asks for no repaint, and the wait comes back as 0.2 instead of 0.
  EXPECT_EQ(ui_memory().repaint().take_wait_seconds(), 0.2);
}
