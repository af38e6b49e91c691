// Skin pictures for the skin tests, painted texel by texel and encoded with
// stb_image_write.
#pragma once

#include "core/rgba_image.hpp"
#include "support/image_fixtures.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvoran::test {

using Rgba = std::array<std::uint8_t, 4>;

inline RgbaImage filled_image(std::uint32_t w, std::uint32_t h, Rgba colour) {
  // The byte count is computed in std::size_t, so w*h*4 is not done in 32-bit arithmetic.
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) std::copy(colour.begin(), colour.end(), &img.pixels[i]);
  return img;
}

// Reads in row-major order at 4 bytes per texel, without bounds checks.
inline Rgba texel(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline void set_texel(RgbaImage& img, std::uint32_t x, std::uint32_t y, Rgba colour) {
  std::copy(colour.begin(), colour.end(), &img.pixels[(std::size_t(y) * img.width + x) * 4]);
}

// Columns x0..x1 and rows y0..y1, inclusive.
inline void fill_rect(RgbaImage& img, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
                      Rgba colour) {
  // Both ends are inclusive, so (54, 55, 20, 31) paints 2 × 12 = 24 texels. If x1 < x0 or y1 < y0,
  // nothing is painted.
  for (std::uint32_t y = y0; y <= y1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x) set_texel(img, x, y, colour);
}

// This is a view over the string's own storage, valid only while the string lives unchanged.
inline std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::vector<std::uint8_t> byte_vector(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace kelvoran::test
