// A picture costs about its own RGBA size to decode: 16-bit and interlaced
// PNGs are read row by row into the result, and a refused one holds no more.
#include "core/image_decode.hpp"

#include "support/counting_heap.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

using namespace kelvoran;
using namespace kelvoran::test;

TEST(ImageMemory, SixteenBitPngPeaksAtItsRgbaSize) {
  const RgbaImage src = pattern_image(1024, 1024, 7);
  const std::size_t result = src.pixels.size();  // 4 MiB
  for (bool interlaced : {false, true})
    for (bool bad_last_row : {false, true}) {
      SCOPED_TRACE(testing::Message() << "interlaced " << interlaced << ", bad last row " << bad_last_row);
      const std::string png = png16_bytes(src, interlaced, bad_last_row);
      std::optional<bool> decoded;
      const std::size_t peak = peak_during([&] { decoded = decode_image(png).has_value(); });
      EXPECT_EQ(*decoded, !bad_last_row);
      EXPECT_LE(peak, result + result / 4);
    }
}
