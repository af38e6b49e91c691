// Catalogue icons: any supported format, recognised from the bytes, scaled
// into the 64-pixel square.
#include "launcher/mod_meta_cache.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvoran {
namespace {

// Views the string's bytes as an unsigned byte span, without copying.
std::optional<RgbaImage> thumbnail(const std::string& bytes) {
  return icon_thumbnail({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The longer side becomes 64 and the other is scaled with it. 100x30 gives 64x19 and 16x16 is
// enlarged to 64x64. 1000x10 would give 0.64, but the side is kept at 1 pixel.
TEST(ModIcon, ThumbnailDecodesEveryFormatFromItsBytesAndFitsTheSquare) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {{256, 128, 64, 32}, {16, 16, 64, 64}, {100, 30, 64, 19}, {1000, 10, 64, 1}};
  for (const auto& c : cases) {
    const RgbaImage src = test::pattern_image(c.w, c.h);
    // The same picture in three encodings; the decoder must recognise each from its content.
    for (const std::string& bytes : {test::png_bytes(src), test::jpeg_bytes(src), test::webp_lossless_bytes(src)}) {
      auto icon = thumbnail(bytes);
      ASSERT_TRUE(icon) << c.w << "x" << c.h;
      EXPECT_EQ(icon->width, c.tw);
      EXPECT_EQ(icon->height, c.th);
      EXPECT_EQ(icon->pixels.size(), std::size_t(c.tw) * c.th * 4);
    }
  }
  // A 1x1 GIF is enlarged to the full width and keeps its opaque red.
  auto gif = thumbnail(test::gif_one_red_pixel());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 64u);
  EXPECT_EQ((std::vector<std::uint8_t>(gif->pixels.begin(), gif->pixels.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  // Text and empty input give no icon rather than an error.
  EXPECT_FALSE(thumbnail("<html>not a picture</html>"));
  EXPECT_FALSE(thumbnail(""));
}

// The 2048-pixel limit is inclusive and applies to each side independently. Header-only PNGs have
// no pixel data, yet they must still be refused.
TEST(ModIcon, PicturesUpTo2048PixelsASideAreTakenLargerOnesRefusedFromTheHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    bool icon;
  } cases[] = {
      {"2048 x 4", test::png_bytes(test::pattern_image(2048, 4)), true},
      {"4 x 2048 JPEG", test::jpeg_bytes(test::pattern_image(4, 2048)), true},
      {"2048 x 2048", test::png_bytes(test::pattern_image(2048, 2048)), true},
      {"2049 x 4", test::png_bytes(test::pattern_image(2049, 4)), false},
      {"4 x 2049 WebP", test::webp_lossless_bytes(test::pattern_image(4, 2049)), false},
      {"a header claiming 2049 x 2049", test::png_header_only(2049, 2049), false},
      {"a header claiming 16384 x 2048", test::png_header_only(16384, 2048), false},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbnail(c.bytes).has_value(), c.icon) << c.what;
}

// Red in a block is bx*4 or bx*4+2 by column parity, averaging bx*4+1. Green and blue are constant
// per block. The highest value is 63*4+2 = 254, so nothing overflows a byte.
TEST(ModIcon, ThumbnailOfA2048PictureAveragesEachBlockItCovers) {
  // 64 x 64 blocks of 32 x 32 pixels; within a block the red alternates by column.
  RgbaImage src{2048, 2048, std::vector<std::uint8_t>(std::size_t(2048) * 2048 * 4)};
  for (std::uint32_t y = 0; y < 2048; ++y)
    for (std::uint32_t x = 0; x < 2048; ++x) {
      std::uint8_t* p = &src.pixels[(std::size_t(y) * 2048 + x) * 4];
      const std::uint32_t bx = x / 32, by = y / 32;
      p[0] = std::uint8_t(bx * 4 + (x % 2) * 2);
      p[1] = std::uint8_t(by * 4);
      p[2] = std::uint8_t((bx + by) * 2);
      p[3] = 255;
    }
  auto icon = thumbnail(test::png_bytes(src));
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 64u);
  ASSERT_EQ(icon->height, 64u);
  // Channels within 1 of the expected value pass. Only the first five mismatches are reported, to
  // keep the log short.
  int wrong = 0;
  for (std::uint32_t by = 0; by < 64; ++by)
    for (std::uint32_t bx = 0; bx < 64; ++bx) {
      const std::uint8_t* p = &icon->pixels[(std::size_t(by) * 64 + bx) * 4];
      const int want[4] = {int(bx * 4 + 1), int(by * 4), int((bx + by) * 2), 255};
      for (int c = 0; c < 4; ++c)
        if (std::abs(p[c] - want[c]) > 1 && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << bx << "," << by << " channel " << c << ": " << int(p[c]) << ", want " << want[c];
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kelvoran
