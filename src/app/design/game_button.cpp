/*
 * Paints the bevelled game button and works out its colours. game_button first claims the
 * rectangle through interact_hotspot, then animates a hover fade keyed to the response id and asks
 * game_button_colours for the colours of the tone and state. It paints back to front: drop shadow,
 * hover halo, rim, side band, face, top light, left light, pressed darkening and focus outline,
 * then the sliders icon or the centred label. Colours stay premultiplied Color32 until each draw
 * call converts them with to_imgui, and soft_rect writes its own vertices for the shadow and halo.
 */
#include "app/design/game_button.hpp"

#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

constexpr std::string_view HOVER_SALT = "game-button-hover";
constexpr Color32 H(std::uint32_t rgb) { return Color32::hex(rgb); }

// A rectangle solid inside and fading to nothing over `blur` centred on its
// outline: a linear stand-in for a blurred rectangle. `solid` is straight alpha.
void soft_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, float blur, ImU32 solid) {
  if (!usable_rect(min, max)) return;
  // b is half the blur, so the fade runs from b inside the outline to b outside it. A blur wider
  // than the rectangle clamps the inner quad to the centre, which leaves only the fade.
  float b = std::isfinite(blur) ? std::max(blur, 0.f) * 0.5f : 0.f;
  float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
  ImVec2 in0(std::min(min.x + b, cx), std::min(min.y + b, cy)), in1(std::max(max.x - b, cx), std::max(max.y - b, cy));
  ImVec2 out0(min.x - b, min.y - b), out1(max.x + b, max.y + b);
  // The outer vertices keep the colour's RGB with alpha 0, so interpolation across the bands fades
  // only the alpha.
  ImU32 clear = solid & ~IM_COL32_A_MASK;
  ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Reserves 30 indices (the inner quad plus four edge bands) and 8 vertices: inner corners at 0–3
  // and outer corners at 4–7, in the same winding.
  dl->PrimReserve(6 + 4 * 6, 8);
  ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  const ImVec2 inner[4] = {in0, ImVec2(in1.x, in0.y), in1, ImVec2(in0.x, in1.y)};
  const ImVec2 outer[4] = {out0, ImVec2(out1.x, out0.y), out1, ImVec2(out0.x, out1.y)};
  for (const ImVec2& v : inner) dl->PrimWriteVtx(v, uv, solid);
  for (const ImVec2& v : outer) dl->PrimWriteVtx(v, uv, clear);
  for (int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  for (int k = 0; k < 4; ++k) {
    int n = (k + 1) % 4;
    // Each band joins inner edge k→n to the matching outer edge, as two triangles.
    for (int i : {k, n, 4 + n, k, 4 + n, 4 + k}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  }
}

}  // namespace

Color32 brighten(Color32 c, float g) {
  // g = 1 gives a factor of 1.16, so byte 71 becomes round(82.36) = 82. A non-finite g counts as
  // 0, and alpha is forced to 255.
  float f = 1.f + 0.16f * (std::isfinite(g) ? g : 0.f);
  auto ch = [f](std::uint8_t x) {
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(x) * f), 0.f, 255.f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

GameButtonColours game_button_colours(GameButtonTone tone, bool enabled, float h, Color32 focus) {
  const ThemePalette& p = current_palette();
  auto A = [&p](std::uint32_t rgb) { return p.adapt_colour(H(rgb)); };
  // Colours are returned in field order: rim, side, face_left, face_right, top_light, left_light.
  if (tone == GameButtonTone::Green && enabled)
    return {H(0x0c1008), H(0x2c5e17), H(0x477e24), H(0x477e24), H(0x7fbc43), H(0x6ba437)};
  // Enabled CompactBlue shares Blue's colours, while disabled CompactBlue falls through to the
  // next branch.
  if ((tone == GameButtonTone::Blue && enabled) || (tone == GameButtonTone::CompactBlue && enabled))
    return {H(0x0b1325), H(0x173366), H(0x2780cc), H(0x1e52ae), H(0x62a5e5), H(0x4394db)};
  if (tone == GameButtonTone::CompactBlue) {
    // Disabled CompactBlue keeps its blue look, with each colour half-mixed in linear light with
    // the palette's faint background.
    auto half = [&p](std::uint32_t rgb) { return mix_linear(p.faint_bg, H(rgb), 0.5f); };
    return {half(0x0b1325), half(0x173366), half(0x2780cc), half(0x1e52ae), half(0x62a5e5), half(0x4394db)};
  }
  // Only this branch feeds the hover fade h into the colours. Every tone also gets brightened by
  // brighten in game_button.
  if (tone == GameButtonTone::Themed && enabled) {
    if (p.is_light)
      return {p.border, p.widget, mix_linear(p.window, p.accent_soft, h), mix_linear(p.widget, p.accent_soft, h),
              mix_linear(p.border, focus, h), p.border};
    return {p.background,
            p.extreme_bg,
            mix_linear(p.window, A(0x6f579e), h),
            mix_linear(A(0x282234), A(0x543f80), h),
            mix_linear(A(0x635977), focus, h),
            mix_linear(A(0x4d4460), A(0x987cd2), h)};
  }
  // Disabled Green, Blue and Themed buttons share this flat look, which has no left light.
  return {p.background, p.extreme_bg, p.accent_soft, p.accent_soft, A(0x675c7f), std::nullopt};
}

void paint_soft_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, float blur, Color32 colour) {
  soft_rect(dl, min, max, blur, to_imgui(colour));
}

Response game_button(ImVec2 min, ImVec2 max, std::string_view salt, std::string_view label, bool enabled,
                     GameButtonTone tone, Color32 focus) {
  Response r = interact_hotspot(min, max, salt, label, enabled);
  if (!usable_rect(min, max)) return r;
  const ThemePalette& p = current_palette();
  float h = 0.f;
  // The fade id is seeded with the response id, so it is separate from the hover outline's fade
  // for the same widget. A disabled button keeps h at 0.
  if (enabled) h = animate_bool(ImHashStr(HOVER_SALT.data(), HOVER_SALT.size(), r.id), r.hovered, HOVER_FADE_SECONDS);
  GameButtonColours c = game_button_colours(tone, enabled, h, focus);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y;

  // The shadow is the rectangle shifted 2 points down with a 7-point blur. It is skipped for
  // CompactBlue and for disabled buttons.
  if (enabled && tone != GameButtonTone::CompactBlue)
    paint_soft_rect(dl, ImVec2(x0, y0 + 2.f), ImVec2(x1, y1 + 2.f), 7.f, Color32::black_alpha(72));

  // While the button is pressed the face is drawn unbrightened.
  float g = r.pressed ? 0.f : h;
  Color32 left = brighten(c.face_left, g), right = brighten(c.face_right, g);
  if (g > 0.f) {
    ImVec4 clip = dl->_CmdHeader.ClipRect;
    // The halo is clipped to stop 12 points above the bottom, where the face ends, so it glows
    // only above and behind the face.
    dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, std::min(clip.w, y1 - 12.f)), false);
    // Halo: the unpremultiplied alpha g x 69 over the brightened face colour.
    auto alpha = static_cast<std::uint32_t>(std::lround(std::clamp(g, 0.f, 1.f) * 69.f));
    // Builds a straight-alpha colour from the RGB of the brightened left face with alpha lround(g
    // × 69): g = 0.5 gives 35.
    ImU32 halo = (to_imgui(left) & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
    soft_rect(dl, ImVec2(x0 + 3.f, y0 - 2.f), ImVec2(x1 - 3.f, y1 - 20.f), 16.f, halo);
    dl->PopClipRect();
  }

  // The rim fills the whole rectangle. The side band leaves 2 points of rim at each side and 4 at
  // the bottom, and the face leaves 4 at each side and 12 at the bottom, so the lower band shows
  // as the bevel.
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), to_imgui(c.rim));
  dl->AddRectFilled(ImVec2(x0 + 2.f, y0), ImVec2(x1 - 2.f, y1 - 4.f), to_imgui(c.side));
  ImVec2 f0(x0 + 4.f, y0), f1(x1 - 4.f, y1 - 12.f);
  // Equal left and right colours skip the gradient and draw a single filled rectangle.
  if (left == right) {
    dl->AddRectFilled(f0, f1, to_imgui(left));
  } else {
    paint_gradient_quad(dl, f0, f1, {left, right, left, right});
  }
  dl->AddRectFilled(ImVec2(x0 + 4.f, y0), ImVec2(x1 - 4.f, y0 + 4.f), to_imgui(c.top_light));
  // Disabled CompactBlue still gets its left light. A disabled claim only senses hover, so pressed
  // and focus stay false for it.
  if (enabled || tone == GameButtonTone::CompactBlue) {
    if (c.left_light) dl->AddRectFilled(ImVec2(x0 + 4.f, y0 + 4.f), ImVec2(x0 + 7.f, y1 - 12.f), to_imgui(*c.left_light));
    if (r.pressed) dl->AddRectFilled(f0, f1, to_imgui(Color32::black_alpha(38)));
    if (r.has_focus)
      dl->AddRect(ImVec2(x0 + 1.f, y0 + 1.f), ImVec2(x1 - 1.f, y1 - 1.f), to_imgui(focus), 0.f, 0, 1.f);
  }

  // Centred on the face, which excludes the 12-point band at the bottom.
  ImVec2 centre((x0 + x1) * 0.5f, (y0 + y1 - 12.f) * 0.5f);
  if (tone == GameButtonTone::Themed) {
    paint_sliders_icon(dl, centre.x, centre.y, mix_linear(p.text_muted, p.text, h));
  } else if (!label.empty()) {
    SizedFont f = tone == GameButtonTone::CompactBlue ? find_font(GameFont::Seven, 17.f) : find_font(GameFont::Ten, 24.f);
    // Disabled labels use muted text except on CompactBlue. On light palettes the label takes a
    // fixed light colour.
    Color32 colour = (!enabled && tone != GameButtonTone::CompactBlue) ? p.text_muted
                     : p.is_light                                      ? H(0xf9f6ff)
                                                                       : p.text;
    ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, label.data(), label.data() + label.size());
    // The label is clipped to the button so a long label cannot spill outside it.
    dl->PushClipRect(min, max, true);
    dl->AddText(f.font, f.size, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), to_imgui(colour),
                label.data(), label.data() + label.size());
    dl->PopClipRect();
  }
  return r;
}

}  // namespace kelvoran::ui
