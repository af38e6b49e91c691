/*
 * Builds a small square avatar from a skin image. It takes the 8x8 face at texel (8,8) and, where
 * the hat layer at (40,8) is opaque enough, uses the hat texel instead. The merged face is then
 * scaled up by nearest-neighbour sampling to `HEAD_AVATAR_SIZE` square.
 */
#include "core/skin_head.hpp"

#include "core/skin_model.hpp"

#include <algorithm>
#include <utility>

namespace kelvoran {
namespace {

constexpr std::uint32_t HEAD_TEXELS = 8;
// A hat texel this transparent shows the face under it.
constexpr std::uint8_t HAT_ALPHA_MIN = 11;

}  // namespace

std::optional<RgbaImage> skin_head_from_image(const RgbaImage& skin) {
  // A skin must be at least 64x32 and hold four bytes per pixel, so every read below, up to x = 47
  // and y = 15, stays inside the buffer.
  if (skin.width < 64 || skin.height < 32) return std::nullopt;
  if (skin.pixels.size() < std::size_t{skin.width} * skin.height * 4) return std::nullopt;
  auto texel = [&](std::uint32_t x, std::uint32_t y) { return &skin.pixels[(std::size_t{y} * skin.width + x) * 4]; };

  std::uint8_t head[HEAD_TEXELS][HEAD_TEXELS][4];
  for (std::uint32_t y = 0; y < HEAD_TEXELS; ++y) {
    for (std::uint32_t x = 0; x < HEAD_TEXELS; ++x) {
      const std::uint8_t* hat = texel(40 + x, 8 + y);
      // A hat texel with alpha at or above the threshold replaces the face texel whole, with no
      // blending.
      const std::uint8_t* src = hat[3] >= HAT_ALPHA_MIN ? hat : texel(8 + x, 8 + y);
      std::copy(src, src + 4, head[y][x]);
    }
  }

  RgbaImage out;
  out.width = HEAD_AVATAR_SIZE;
  out.height = HEAD_AVATAR_SIZE;
  out.pixels.resize(std::size_t{HEAD_AVATAR_SIZE} * HEAD_AVATAR_SIZE * 4);
  // Nearest texel of each output centre: floor((i + 0.5) * 8 / 38), in integers.
  auto source = [](std::uint32_t i) { return std::min((2 * i + 1) * HEAD_TEXELS / (2 * HEAD_AVATAR_SIZE), HEAD_TEXELS - 1); };
  for (std::uint32_t j = 0; j < HEAD_AVATAR_SIZE; ++j) {
    for (std::uint32_t i = 0; i < HEAD_AVATAR_SIZE; ++i) {
      // Each output row and column maps to the face texel under its centre, using the integer form
      // of `(i + 0.5) * 8 / size`.
      const std::uint8_t* src = head[source(j)][source(i)];
      std::copy(src, src + 4, &out.pixels[(std::size_t{j} * HEAD_AVATAR_SIZE + i) * 4]);
    }
  }
  return out;
}

std::optional<RgbaImage> skin_head_avatar(std::span<const std::uint8_t> bytes) {
  auto image = decode_skin_image(bytes);
  if (!image) return std::nullopt;
  return skin_head_from_image(*image);
}

// Fails if either decoding or head extraction fails, so a returned skin always comes with its
// avatar.
std::optional<DecodedSkin> decode_received_skin(std::span<const std::uint8_t> bytes) {
  auto picture = decode_skin_image(bytes);
  if (!picture) return std::nullopt;
  auto head = skin_head_from_image(*picture);
  if (!head) return std::nullopt;
  return DecodedSkin{std::move(*picture), std::move(*head)};
}

}  // namespace kelvoran
