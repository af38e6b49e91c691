// The one image decoder: every format from its bytes, and hostile input
// refused before any pixel buffer is allocated.
#include "core/image_decode.hpp"

#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

using namespace kelvoran;
using namespace kelvoran::test;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ImageDecode, EachFormatFromItsBytes) {
  const RgbaImage src = pattern_image(37, 21, 9);

  auto png = decode_image(png_bytes(src));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, src);  // lossless, byte for byte

  for (std::uint32_t side : {1u, 3u, 9u, 37u}) {  // every Adam7 pass present or empty
    const RgbaImage small = pattern_image(side, side == 37 ? 21 : side, 5);
    auto interlaced = decode_image(png_interlaced_bytes(small));
    ASSERT_TRUE(interlaced) << side << ": " << interlaced.error();
    EXPECT_EQ(*interlaced, small);
  }

  auto webp = decode_image(webp_lossless_bytes(src));
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_EQ(*webp, src);

  auto jpeg = decode_image(jpeg_bytes(src));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->width, 37u);
  EXPECT_EQ(jpeg->height, 21u);
  ASSERT_EQ(jpeg->pixels.size(), src.pixels.size());
  EXPECT_EQ(jpeg->pixels[3], 255);  // opaque

  auto gif = decode_image(gif_one_red_pixel());
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(*gif, (RgbaImage{1, 1, {255, 0, 0, 255}}));
}

TEST(ImageDecode, FormatIsSniffedFromTheBytes) {
  const RgbaImage src = pattern_image(4, 4);
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  } cases[] = {
      {png_bytes(src), ImageFormat::Png},
      {jpeg_bytes(src), ImageFormat::Jpeg},
      {gif_one_red_pixel(), ImageFormat::Gif},
      {webp_lossless_bytes(src), ImageFormat::Webp},
      {"<!DOCTYPE html><html><body>Not found</body></html>", std::nullopt},
      {"BM\x36\x00\x00\x00", std::nullopt},  // BMP: stb could read it, the launcher takes only four formats
      {"RIFF\x10\x00\x00\x00WAVEfmt ", std::nullopt},
      {"\x89PNG", std::nullopt},  // shorter than the signature
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(bytes_of(c.bytes)), c.format) << c.bytes.size();
}

TEST(ImageDecode, TruncatedCorruptAndForeignBytesFailWithAText) {
  const RgbaImage src = pattern_image(64, 64, 3);
  const std::string png = png_bytes(src), jpeg = jpeg_bytes(src), webp = webp_lossless_bytes(src);
  std::string flipped = png;
  for (std::size_t i = 60; i < flipped.size() - 20; i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
  const std::string cases[] = {
      "",
      "<html>502 Bad Gateway</html>",
      png.substr(0, 8),
      png.substr(0, 40),
      png.substr(0, png.size() / 2),
      flipped,
      jpeg.substr(0, 3),
      jpeg.substr(0, jpeg.size() / 3),
      webp.substr(0, 20),
      webp.substr(0, webp.size() / 2),
      gif_one_red_pixel().substr(0, 13),
  };
  for (const std::string& bytes : cases) {
    auto r = decode_image(bytes);
    EXPECT_FALSE(r) << "length " << bytes.size();
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(ImageDecode, HugeHeaderIsRefusedByThePixelCapBeforeDecoding) {
  const std::string huge = png_header_only(30000, 30000);
  auto info = read_image_info(bytes_of(huge));
  ASSERT_FALSE(info);
  EXPECT_TRUE(contains(info.error(), "30000 × 30000")) << info.error();
  auto r = decode_image(huge);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "слишком большое")) << r.error();

  // A wide strip within the pixel count but over the side limit, and the caller's tighter cap.
  EXPECT_FALSE(decode_image(png_header_only(20000, 2)));
  ImageLimits skins;
  skins.max_pixels = 64 * 64;
  EXPECT_FALSE(decode_image(png_bytes(pattern_image(65, 64)), skins));
  EXPECT_TRUE(decode_image(png_bytes(pattern_image(64, 64)), skins));
}

TEST(ImageDecode, PixelDataThatInflatesBeyondTheImageIsRefused) {
  // 16 x 16 RGBA needs 16 * (1 + 64) = 1,040 bytes; this stream holds 16 MiB.
  const std::string bomb = png_zlib_bomb(16ull << 20);
  ASSERT_LT(bomb.size(), 1u << 20);
  auto r = decode_image(bomb);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "больше изображения")) << r.error();
}

TEST(ImageDecode, InputOverTheSizeCapIsRefusedUnread) {
  const std::string png = png_bytes(pattern_image(32, 32));
  ImageLimits small;
  small.max_input_bytes = png.size() - 1;
  auto r = decode_image(png, small);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "слишком большой")) << r.error();

  TempDir dir;
  const auto file = dir.path() / "big.png";
  std::ofstream(file, std::ios::binary) << png;
  EXPECT_FALSE(decode_image_file(file, small));
  EXPECT_TRUE(decode_image_file(file));
  EXPECT_FALSE(decode_image_file(dir.path()));  // a folder is not an image
  EXPECT_FALSE(decode_image_file(dir.path() / "missing.png"));
}
