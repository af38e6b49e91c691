// Catalogue icons: any supported format, recognised from the bytes, scaled
// into the 64-pixel square.
#include "launcher/mod_meta_cache.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

std::optional<RgbaImage> thumbnail(const std::string& bytes) {
  return icon_thumbnail({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(ModIcon, ThumbnailDecodesEveryFormatFromItsBytesAndFitsTheSquare) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {{256, 128, 64, 32}, {16, 16, 64, 64}, {100, 30, 64, 19}, {1000, 10, 64, 1}};
  for (const auto& c : cases) {
    const RgbaImage src = test::pattern_image(c.w, c.h);
    for (const std::string& bytes : {test::png_bytes(src), test::jpeg_bytes(src), test::webp_lossless_bytes(src)}) {
      auto icon = thumbnail(bytes);
      ASSERT_TRUE(icon) << c.w << "x" << c.h;
      EXPECT_EQ(icon->width, c.tw);
      EXPECT_EQ(icon->height, c.th);
      EXPECT_EQ(icon->pixels.size(), std::size_t(c.tw) * c.th * 4);
    }
  }
  auto gif = thumbnail(test::gif_one_red_pixel());
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 64u);
  EXPECT_EQ((std::vector<std::uint8_t>(gif->pixels.begin(), gif->pixels.begin() + 4)),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_FALSE(thumbnail("<html>not a picture</html>"));
  EXPECT_FALSE(thumbnail(""));
}

TEST(ModIcon, PicturesOverAThousandPixelsASideAreRefusedFromTheHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    bool icon;
  } cases[] = {
      {"1024 x 4", test::png_bytes(test::pattern_image(1024, 4)), true},
      {"4 x 1024 JPEG", test::jpeg_bytes(test::pattern_image(4, 1024)), true},
      {"1025 x 4", test::png_bytes(test::pattern_image(1025, 4)), false},
      {"4 x 1025 WebP", test::webp_lossless_bytes(test::pattern_image(4, 1025)), false},
      {"a header claiming 16384 x 2048", test::png_header_only(16384, 2048), false},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbnail(c.bytes).has_value(), c.icon) << c.what;
}

}  // namespace
}  // namespace kelvoran
