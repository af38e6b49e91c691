// Colours as the launcher's drawing code computes them: four bytes with the
// alpha premultiplied in linear light. Every formula works on these bytes so
// results are exact and testable; ImGui's straight-alpha colour is made only
// at the moment a colour is handed to a draw list.
#pragma once

#include <array>
#include <cstdint>

namespace kelvoran::ui {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  // 0xRRGGBB, opaque.
  static constexpr Color32 hex(std::uint32_t rgb) {
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
  }
  // Premultiplied black at an alpha (black is the same in both forms).
  static constexpr Color32 black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }

  friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

inline constexpr Color32 WHITE = Color32::rgb(255, 255, 255);
inline constexpr Color32 BLACK = Color32::rgb(0, 0, 0);

// sRGB byte <-> linear light, with the byte formulas the colour maths is defined by.
float linear_from_byte(std::uint8_t b);
std::uint8_t byte_from_linear(float x);  // NaN and negatives give 0, above 1 gives 255
// sRGB float encoding of a linear value (0..1 in, 0..1 out) and its inverse.
float gamma_from_linear(float x);
float linear_from_gamma(float v);

// Hue (turns), saturation, value (gamma-encoded) and alpha, all 0..1.
struct Hsva {
  float h = 0, s = 0, v = 0, a = 0;
  friend constexpr bool operator==(const Hsva&, const Hsva&) = default;
};

// The usual HSV of three values: hue in turns (0 for greys), saturation (0
// when the maximum is 0) and the maximum.
struct HsvValues {
  float h = 0, s = 0, v = 0;
};
HsvValues hsv_of(float r, float g, float b);
// Red, green and blue of the usual six sectors; h in 0..1, s in 0..1.
std::array<float, 3> rgb_of_hsv(float h, float s, float v);

Hsva to_hsva(Color32 c);
// Out-of-range and NaN components are clamped (NaN counts as 0).
Color32 from_hsva(Hsva hsva);

// Relative luminance (WCAG 2) over the bytes decoded to linear light.
float relative_luminance(Color32 c);

// Mix in linear light: t = 0 gives a, t = 1 gives b; alpha mixed on the byte scale.
// t outside 0..1 is clamped, NaN counts as 0.
Color32 mix_linear(Color32 a, Color32 b, float t);

// Each byte times `factor`, rounded and clamped: fades a premultiplied colour.
Color32 scale_bytes(Color32 c, float factor);

// ImGui's packed straight-alpha colour: alpha 0 gives fully transparent,
// otherwise the channels are un-premultiplied in linear light.
std::uint32_t to_imgui(Color32 c);

}  // namespace kelvoran::ui
