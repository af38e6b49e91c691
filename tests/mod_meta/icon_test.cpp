// Scaling of mod icons into the 64-pixel square.
#include "core/mod_icon.hpp"
#include "mod_meta_cache.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  RgbaImage img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

TEST(ModIcon, LongerSideBecomesSixtyFourAspectKept) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {{256, 128, 64, 32}, {16, 16, 64, 64}, {100, 30, 64, 19}, {1000, 10, 64, 1},
               {10, 1000, 1, 64}, {64, 64, 64, 64}, {3000, 1, 64, 1}, {1, 1, 64, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(mod_icon_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
    const RgbaImage out = fit_mod_icon(test::pattern_image(c.w, c.h));
    EXPECT_EQ(out.width, c.tw);
    EXPECT_EQ(out.height, c.th);
    EXPECT_EQ(out.pixels.size(), std::size_t(c.tw) * c.th * 4);
  }
}

TEST(ModIcon, AreaAveragingKeepsColoursAndIgnoresTransparentColour) {
  // A 128 x 128 checkerboard of black and white averages to mid grey.
  RgbaImage board{128, 128, {}};
  for (std::uint32_t y = 0; y < 128; ++y)
    for (std::uint32_t x = 0; x < 128; ++x) {
      const std::uint8_t v = ((x + y) % 2) ? 255 : 0;
      board.pixels.insert(board.pixels.end(), {v, v, v, 255});
    }
  const RgbaImage grey = fit_mod_icon(board);
  for (std::size_t i = 0; i < grey.pixels.size(); i += 4) {
    ASSERT_NEAR(grey.pixels[i], 128, 1);
    ASSERT_EQ(grey.pixels[i + 3], 255);
  }

  // Enlarging a flat colour keeps it exactly.
  const RgbaImage red = fit_mod_icon(filled(3, 3, {200, 10, 20, 255}));
  for (std::size_t i = 0; i < red.pixels.size(); i += 4)
    ASSERT_EQ((std::array<std::uint8_t, 4>{red.pixels[i], red.pixels[i + 1], red.pixels[i + 2], red.pixels[i + 3]}),
              (std::array<std::uint8_t, 4>{200, 10, 20, 255}));

  // Left column opaque red, right column fully transparent black, squeezed to one column.
  RgbaImage half{128, 1, {}};
  for (int x = 0; x < 128; ++x) {
    if (x % 2 == 0) half.pixels.insert(half.pixels.end(), {255, 0, 0, 255});
    else half.pixels.insert(half.pixels.end(), {0, 0, 0, 0});
  }
  const RgbaImage mixed = fit_mod_icon(half);
  ASSERT_EQ(mixed.width, 64u);
  EXPECT_EQ(mixed.pixels[0], 255);  // no dark fringe from the transparent pixel's colour
  EXPECT_NEAR(mixed.pixels[3], 128, 1);
}

TEST(ModIcon, ThumbnailDecodesEveryFormatFromItsBytes) {
  const RgbaImage src = test::pattern_image(256, 128);
  for (const std::string& bytes : {test::png_bytes(src), test::jpeg_bytes(src), test::webp_lossless_bytes(src)}) {
    auto icon = icon_thumbnail({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64u);
    EXPECT_EQ(icon->height, 32u);
  }
  const std::string html = "<html>not a picture</html>";
  EXPECT_FALSE(icon_thumbnail({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()}));
}

}  // namespace
}  // namespace kelvoran
