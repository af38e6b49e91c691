// Colour maths on premultiplied bytes: sRGB decoding, gamma HSVA, linear mixing
// and the hand-over to ImGui's straight alpha.
#include "app/design/color.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

using namespace kelvoran::ui;

namespace {

// Subtraction promotes the bytes to int, so a channel below the wanted one gives a negative
// difference and not a wrapped one. Each byte is streamed through int so a failure prints numbers.
// The default tolerance of 1 allows one step of rounding per channel.
void expect_near(Color32 got, Color32 want, int tol = 1) {
  EXPECT_LE(std::abs(got.r - want.r), tol) << int(got.r) << " vs " << int(want.r);
  EXPECT_LE(std::abs(got.g - want.g), tol) << int(got.g) << " vs " << int(want.g);
  EXPECT_LE(std::abs(got.b - want.b), tol) << int(got.b) << " vs " << int(want.b);
  EXPECT_LE(std::abs(got.a - want.a), tol) << int(got.a) << " vs " << int(want.a);
}

}  // namespace

TEST(Colour, EveryByteSurvivesDecodingAndEncoding) {
  // All 256 bytes must come back unchanged, so decoding to linear and encoding back is an exact
  // inverse on bytes, not merely a close one.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(byte_from_linear(linear_from_byte(std::uint8_t(b))), b) << b;
}

TEST(Colour, GreysRoundTripThroughGammaHsva) {
  for (int b = 0; b < 256; ++b) {
    Color32 grey = Color32::rgb(std::uint8_t(b), std::uint8_t(b), std::uint8_t(b));
    Hsva h = to_hsva(grey);
    // A grey has equal channels, so its saturation must be exactly zero and not a small rounding
    // residue.
    EXPECT_EQ(h.s, 0.f);
    EXPECT_EQ(from_hsva(h), grey) << b;
  }
}

TEST(Colour, ColoursRoundTripThroughGammaHsvaWithinOne) {
  const Color32 samples[] = {Color32::hex(0xac96e2), Color32::hex(0x1c1822), Color32::hex(0x477e24),
                             Color32::hex(0x2780cc), Color32::hex(0xff0000), Color32::hex(0x00ff7f),
                             Color32{40, 20, 10, 128}};
  // Every sample must come back within one step per channel, including the half-transparent
  // premultiplied colour at the end.
  for (Color32 c : samples) expect_near(from_hsva(to_hsva(c)), c);
}

TEST(Colour, HsvaOfTheDefaultAccent) {
  Hsva h = to_hsva(Color32::hex(0xac96e2));
  EXPECT_NEAR(h.v, 226.f / 255.f, 1e-5f);  // value is the gamma of the largest channel
  // Worked in gamma bytes: max 226 (blue), min 150, delta 76, hue = (4 + (172 - 150) / 76) / 6 ≈
  // 0.715 of a turn. That lies between blue and magenta.
  EXPECT_GT(h.h, 0.68f);
  EXPECT_LT(h.h, 0.76f);
  EXPECT_EQ(h.a, 1.f);
}

TEST(Colour, OutOfRangeAndNanComponentsAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN in every component collapses to the fully transparent colour, so a NaN alpha counts as
  // 0.
  EXPECT_EQ(from_hsva({nan, nan, nan, nan}), Color32::transparent());
  // Value 7 and alpha 3 clamp to 1. With zero saturation the result is opaque white.
  EXPECT_EQ(from_hsva({0.f, 0.f, 7.f, 3.f}), WHITE);
  // Saturation -2 clamps to 0, so the infinite hue has no effect and the colour is white.
  EXPECT_EQ(from_hsva({inf, -2.f, 1.f, 1.f}), WHITE);
  // Hue wraps by whole turns: 2.25 lands on the same colour as 0.25.
  EXPECT_EQ(from_hsva({2.25f, 1.f, 1.f, 1.f}), from_hsva({0.25f, 1.f, 1.f, 1.f}));
  // Encoding clamps NaN and negatives to 0 and infinity to 255.
  EXPECT_EQ(byte_from_linear(nan), 0);
  EXPECT_EQ(byte_from_linear(-1.f), 0);
  EXPECT_EQ(byte_from_linear(inf), 255);
  // A NaN weight acts as 0, giving the first colour. A weight above 1 acts as 1.
  EXPECT_EQ(mix_linear(BLACK, WHITE, nan), BLACK);
  EXPECT_EQ(mix_linear(BLACK, WHITE, 5.f), WHITE);
  EXPECT_EQ(scale_bytes(WHITE, nan), Color32::transparent());
}

TEST(Colour, MixLinear) {
  const Color32 a = Color32::hex(0x3f374e), b{200, 10, 90, 230};
  EXPECT_EQ(mix_linear(a, b, 0.f), a);
  EXPECT_EQ(mix_linear(a, b, 1.f), b);
  // Mixing is done in linear light. Half of black and white is linear 0.5, which encodes to byte
  // 188 (0xbc), not the 128 that averaging bytes would give.
  EXPECT_EQ(mix_linear(BLACK, WHITE, 0.5f), Color32::hex(0xbcbcbc));
  // Alpha mixes as a plain byte: 0 and 255 at 0.5 give 127.5, which rounds to 128.
  EXPECT_EQ(mix_linear(Color32::transparent(), WHITE, 0.5f).a, 128);
}

TEST(Colour, ScaleBytesFadesEveryByte) {
  // All four bytes, alpha included, are scaled together. 255 × 0.5 = 127.5 rounds up to 128.
  EXPECT_EQ(scale_bytes(Color32{200, 100, 50, 255}, 0.5f), (Color32{100, 50, 25, 128}));
  EXPECT_EQ(scale_bytes(WHITE, 0.f), Color32::transparent());
}

TEST(Colour, HandOverToImGuiUnpremultipliesInLinearLight) {
  EXPECT_EQ(to_imgui(Color32{255, 255, 255, 0}), 0u);  // additive colours draw nothing
  // Opaque colours pass through to ImGui unchanged.
  EXPECT_EQ(to_imgui(Color32::hex(0xac96e2)), IM_COL32(0xac, 0x96, 0xe2, 0xff));
  Color32 half_white = from_hsva({0.f, 0.f, 1.f, 0.5f});
  // Half-transparent white in premultiplied form is linear 0.5 with alpha 128, which encodes to
  // 188.
  EXPECT_EQ(half_white, (Color32{188, 188, 188, 128}));
  // Dividing by alpha in linear light restores full white, 255, with straight alpha 128.
  EXPECT_EQ(to_imgui(half_white), IM_COL32(255, 255, 255, 128));
  // Premultiplied black stays black; only alpha carries over.
  EXPECT_EQ(to_imgui(Color32::black_alpha(96)), IM_COL32(0, 0, 0, 96));
}

TEST(Colour, LuminanceOfBlackAndWhite) {
  EXPECT_FLOAT_EQ(relative_luminance(BLACK), 0.f);
  EXPECT_NEAR(relative_luminance(WHITE), 1.f, 1e-5f);
}
