/*
 * Checks, decodes and reads skin pictures, and builds the figure's box faces and the built-in
 * skin. decode_skin_image reads only the image header, refuses any size is_skin_size rejects, and
 * only then decodes. SkinModel::from_png hands a decoded picture to set_image, which works out
 * slim before it takes the picture. add_skin_box maps a box's six faces onto its net in the
 * picture. default_skin_image paints DEFAULT_SKIN_REGIONS over a transparent 64 x 64 picture.
 */
#include "core/skin_model.hpp"

#include "core/image_decode.hpp"

#include <fmt/format.h>

#include <utility>

namespace kelvoran {

namespace {

// Every texel of columns x0..x1 and rows y0..y1 (inclusive) is transparent.
bool all_transparent(const RgbaImage& image, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
  // Callers keep the column and row ranges inside the picture; alpha is byte 3 of each 4-byte
  // texel.
  for (std::uint32_t y = y0; y <= y1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x)
      if (image.pixels[(std::size_t{y} * image.width + x) * 4 + 3] > SKIN_TRANSPARENT_ALPHA_MAX) return false;
  return true;
}

struct Region {
  std::uint32_t x0, x1, y0, y1;
  std::uint32_t rgb;
};

// Painted in order, later regions over earlier ones.
constexpr Region DEFAULT_SKIN_REGIONS[] = {
    {0, 31, 0, 15, 0x462d1c},   // the whole head net (hair)
    {8, 15, 8, 15, 0xd4a373},   // face
    {8, 8, 12, 12, 0xffffff},   // eye whites
    {15, 15, 12, 12, 0xffffff},
    {9, 9, 12, 12, 0x254580},   // eyes
    {14, 14, 12, 12, 0x254580},
    {11, 12, 13, 13, 0x7a4438},  // mouth
    {0, 15, 16, 27, 0x243675},   // right leg, trousers
    {0, 15, 28, 31, 0x3e3e3e},   // right leg, shoes
    {16, 39, 16, 31, 0x00a299},  // body, shirt
    {20, 23, 20, 21, 0xd4a373},  // skin patch at the top left of the body's front
    {40, 55, 16, 19, 0x00a299},  // right arm, top and bottom
    {40, 55, 20, 31, 0xd4a373},  // right arm, sides
    {16, 31, 48, 59, 0x243675},  // left leg, trousers
    {16, 31, 60, 63, 0x3e3e3e},  // left leg, shoes
    {32, 47, 48, 51, 0x00a299},  // left arm, top and bottom
    {32, 47, 52, 63, 0xd4a373},  // left arm, sides
};

constexpr std::string_view NOT_A_SKIN_SIZE_TEXT = "Размер скина не подходит: {} × {} точек";

// Overlay nets whose top or bottom face is never drawn.
bool overlay_drops_top(const BoxUv& uv) {
  return (uv.u == 16 && uv.v == 32) || (uv.u == 40 && uv.v == 32) || (uv.u == 48 && uv.v == 48);
}
bool overlay_drops_bottom(const BoxUv& uv) { return uv.u == 32 && uv.v == 0; }

}  // namespace

bool is_skin_size(std::uint32_t width, std::uint32_t height) {
  // Zero is refused here because 0 % 64 is 0 and would pass. Examples: 128 x 64 has scale 2 and
  // height equal to width / 2, so it is a skin; 576 x 576 has scale 9, above SKIN_MAX_SCALE, so it
  // is not.
  if (width == 0 || width % SKIN_SIZE != 0 || width / SKIN_SIZE > SKIN_MAX_SCALE) return false;
  return height == width || height == width / 2;
}

std::expected<RgbaImage, std::string> decode_skin_image(std::span<const std::uint8_t> bytes) {
  ImageLimits limits;
  // The limits are 512 per side and 262144 pixels, matching the largest skin size.
  limits.max_side = SKIN_SIZE * SKIN_MAX_SCALE;
  limits.max_pixels = std::uint64_t{limits.max_side} * limits.max_side;
  auto info = read_image_info(bytes, limits);
  if (!info) return std::unexpected(std::move(info.error()));
  if (!is_skin_size(info->width, info->height))
    return std::unexpected(fmt::format(fmt::runtime(NOT_A_SKIN_SIZE_TEXT), info->width, info->height));
  return decode_image(bytes, limits);
}

bool skin_is_slim(const RgbaImage& image) {
  if (image.width != SKIN_SIZE || image.height != SKIN_SIZE) return false;
  if (image.pixels.size() < std::size_t{SKIN_SIZE} * SKIN_SIZE * 4) return false;
  // The slim test needs only one arm: columns 54-55 of the right arm's sides, or columns 46-47 of
  // the left arm's sides.
  return all_transparent(image, 54, 55, 20, 31) || all_transparent(image, 46, 47, 52, 63);
}

void SkinModel::set_image(RgbaImage picture) {
  // This runs before the move because `picture` is empty afterwards.
  slim = skin_is_slim(picture);
  image = std::move(picture);
}

void SkinModel::from_png(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_skin_image(bytes);
  // The error text is dropped; the picture and view state stay as they were.
  if (!decoded) return;
  set_image(std::move(*decoded));
}

void add_skin_box(std::vector<SkinFace>& faces, float cx, float cy, float sx, float sy, float sz, BoxUv uv,
                  bool overlay) {
  const float hw = sx / 2, hh = sy / 2, hd = sz / 2;
  const float l = cx - hw, r = cx + hw, t = cy + hh, b = cy - hh;
  const auto [u, v, w, h, d] = uv;

  // Net layout example for uv {0, 0, 8, 8, 8}: the front is atlas 8..16 x 8..16, the back starts
  // at u + 2d + w = 24, the -x side is 0..8, and the +x side is 16..24.
  faces.push_back({{{{l, t, hd}, {r, t, hd}, {r, b, hd}, {l, b, hd}}}, {0, 0, 1}, {u + d, v + d, u + d + w, v + d + h},
                   overlay});
  faces.push_back({{{{r, t, -hd}, {l, t, -hd}, {l, b, -hd}, {r, b, -hd}}},
                   {0, 0, -1},
                   {u + 2 * d + w, v + d, u + 2 * d + 2 * w, v + d + h},
                   overlay});
  faces.push_back({{{{l, t, -hd}, {l, t, hd}, {l, b, hd}, {l, b, -hd}}}, {-1, 0, 0}, {u, v + d, u + d, v + d + h},
                   overlay});
  faces.push_back({{{{r, t, hd}, {r, t, -hd}, {r, b, -hd}, {r, b, hd}}},
                   {1, 0, 0},
                   {u + d + w, v + d, u + 2 * d + w, v + d + h},
                   overlay});
  // Top example for that uv: 8..16 x 0..8. The bottom sits beside it at 16..24.
  if (!(overlay && overlay_drops_top(uv)))
    faces.push_back({{{{l, t, -hd}, {r, t, -hd}, {r, t, hd}, {l, t, hd}}}, {0, 1, 0}, {u + d, v, u + d + w, v + d},
                     overlay});
  if (!(overlay && overlay_drops_bottom(uv)))
    faces.push_back({{{{l, b, hd}, {r, b, hd}, {r, b, -hd}, {l, b, -hd}}},
                     {0, -1, 0},
                     {u + d + w, v, u + d + 2 * w, v + d},
                     overlay});
}

RgbaImage default_skin_image() {
  RgbaImage image{SKIN_SIZE, SKIN_SIZE, std::vector<std::uint8_t>(std::size_t{SKIN_SIZE} * SKIN_SIZE * 4, 0)};
  // Later regions overwrite earlier ones, so the face covers the hair at 8..15. Texels in no
  // region keep alpha 0.
  for (const Region& region : DEFAULT_SKIN_REGIONS)
    for (std::uint32_t y = region.y0; y <= region.y1; ++y)
      for (std::uint32_t x = region.x0; x <= region.x1; ++x) {
        std::uint8_t* p = &image.pixels[(std::size_t{y} * SKIN_SIZE + x) * 4];
        p[0] = std::uint8_t(region.rgb >> 16);
        p[1] = std::uint8_t(region.rgb >> 8);
        p[2] = std::uint8_t(region.rgb);
        p[3] = 255;
      }
  return image;
}

SkinModel default_skin_model() {
  SkinModel model;
  // Setting the picture through set_image works out slim. It comes out false here because the arm
  // regions paint columns 54-55 and 46-47.
  model.set_image(default_skin_image());
  return model;
}

}  // namespace kelvoran
