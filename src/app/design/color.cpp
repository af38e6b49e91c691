/*
 * Converts launcher colours between sRGB bytes with premultiplied alpha, linear light and HSV.
 * Byte decoding reads a 256-entry table that is built once, while byte encoding, the float gamma
 * pair and the HSV pair are computed by formula. to_hsva and from_hsva are inverses built on
 * these: one un-premultiplies in linear light and takes HSV with the value re-encoded to gamma,
 * and the other reverses those steps. to_imgui is the one place where a colour leaves
 * premultiplied form.
 */
#include "app/design/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvoran::ui {
namespace {

const std::array<float, 256>& linear_table() {
  // Built on first use. The constants are the sRGB curve's constants times 255 (3294.6 = 12.92 ×
  // 255). Bytes up to 10 lie below the 0.04045 knee, so they take the linear piece.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int b = 0; b < 256; ++b) {
      float x = static_cast<float>(b);
      t[b] = b <= 10 ? x / 3294.6f : std::pow((x + 14.025f) / 269.025f, 2.4f);
    }
    return t;
  }();
  return table;
}

// NaN maps to 0 because std::clamp would pass NaN straight through.
float clamp01(float x) { return std::isnan(x) ? 0.f : std::clamp(x, 0.f, 1.f); }

std::uint8_t byte_from_unit(float x) {  // alpha-style: x * 255 + 0.5, clamped, truncated
  float v = clamp01(x) * 255.f + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(v, 0.f, 255.f));
}

}  // namespace

float linear_from_byte(std::uint8_t b) { return linear_table()[b]; }

std::uint8_t byte_from_linear(float x) {
  if (!(x > 0.f)) return 0;  // also NaN
  float v;
  if (x <= 0.0031308f) {
    // Uses the same scaled constants as the table: 0.002 gives 0.002 × 3294.6 + 0.5 = 7.09, which
    // truncates to 7. The added 0.5 turns the truncation into rounding.
    v = x * 3294.6f + 0.5f;
  } else if (x <= 1.f) {
    v = 269.025f * std::pow(x, 1.f / 2.4f) - 14.025f + 0.5f;
  } else {
    return 255;
  }
  return static_cast<std::uint8_t>(std::clamp(v, 0.f, 255.f));
}

float gamma_from_linear(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.f / 2.4f) - 0.055f;
}

float linear_from_gamma(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

HsvValues hsv_of(float r, float g, float b) {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float range = mx - mn;
  float h = 0.f;
  if (range > 0.f) {
    // Hue is in turns: r = 1, g = 0, b = 0.5 gives −0.5 / 6 = −0.083, which the floor step below
    // wraps to 0.917.
    if (mx == r) {
      h = (g - b) / (6.f * range);
    } else if (mx == g) {
      h = (b - r) / (6.f * range) + 1.f / 3.f;
    } else {
      h = (r - g) / (6.f * range) + 2.f / 3.f;
    }
    h = h - std::floor(h);
    // Wrapping a tiny negative hue can round to exactly 1 in float, so it is folded back to 0 to
    // keep the hue below 1.
    if (h >= 1.f) h = 0.f;
  }
  return {h, mx == 0.f ? 0.f : range / mx, mx};
}

std::array<float, 3> rgb_of_hsv(float h, float s, float v) {
  float h6 = h * 6.f;
  float sector = std::floor(h6);
  float f = h6 - sector;
  float p = v * (1.f - s), q = v * (1.f - f * s), t = v * (1.f - (1.f - f) * s);
  // h = 1 gives sector 6, which the modulo maps back to case 0 (red). A negative h reaches the
  // default case, so callers keep h in 0..1, as from_hsva does.
  switch (static_cast<int>(sector) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

Hsva to_hsva(Color32 c) {
  float a = static_cast<float>(c.a) / 255.f;
  float r = linear_from_byte(c.r), g = linear_from_byte(c.g), b = linear_from_byte(c.b);
  if (c.a != 0) {  // alpha 0 is additive: channels taken undivided
    r /= a;
    g /= a;
    b /= a;
  }
  // HSV is taken of the straight linear channels. Only the value is gamma-encoded, so it tracks
  // the perceptual level of a byte.
  HsvValues hsv = hsv_of(r, g, b);
  return {hsv.h, hsv.s, gamma_from_linear(hsv.v), a};
}

Color32 from_hsva(Hsva in) {
  float h = std::isfinite(in.h) ? in.h - std::floor(in.h) : 0.f;
  float s = clamp01(in.s);
  float v = linear_from_gamma(clamp01(in.v));
  float a = clamp01(in.a);
  auto [r, g, b] = rgb_of_hsv(h, s, v);
  // Alpha 0 keeps the channels as given, the counterpart of the undivided case in to_hsva.
  // Otherwise the channels are premultiplied in linear light.
  if (a == 0.f) return {byte_from_linear(r), byte_from_linear(g), byte_from_linear(b), 0};
  return {byte_from_linear(r * a), byte_from_linear(g * a), byte_from_linear(b * a), byte_from_unit(a)};
}

float relative_luminance(Color32 c) {
  return 0.2126f * linear_from_byte(c.r) + 0.7152f * linear_from_byte(c.g) + 0.0722f * linear_from_byte(c.b);
}

Color32 mix_linear(Color32 a, Color32 b, float t) {
  t = clamp01(t);
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    // Mixing happens in linear light: black and white at t = 0.5 give linear 0.5, which encodes to
    // byte 188 rather than 128.
    return byte_from_linear(linear_from_byte(x) * (1.f - t) + linear_from_byte(y) * t);
  };
  float alpha = (static_cast<float>(a.a) / 255.f) * (1.f - t) + (static_cast<float>(b.a) / 255.f) * t;
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), byte_from_unit(alpha)};
}

Color32 scale_bytes(Color32 c, float factor) {
  // Negative and NaN factors give 0, fully transparent. Alpha is scaled along with the channels,
  // which keeps a premultiplied colour consistent.
  float f = std::isnan(factor) ? 0.f : std::max(factor, 0.f);
  auto s = [f](std::uint8_t x) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(x) * f + 0.5f, 0.f, 255.f));
  };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

std::uint32_t to_imgui(Color32 c) {
  auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);  // ImGui's IM_COL32 byte order
  };
  // Alpha 0 drops any additive channels entirely. Alpha 255 skips the division, so opaque colours
  // pass through byte-exact.
  if (c.a == 0) return 0;
  if (c.a == 255) return pack(c.r, c.g, c.b, 255);
  float a = static_cast<float>(c.a) / 255.f;
  // Un-premultiplies in linear light, matching the way to_hsva and from_hsva treat alpha.
  auto un = [a](std::uint8_t x) { return byte_from_linear(linear_from_byte(x) / a); };
  return pack(un(c.r), un(c.g), un(c.b), c.a);
}

}  // namespace kelvoran::ui
