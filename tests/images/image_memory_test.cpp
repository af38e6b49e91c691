// A picture costs about its own RGBA size to decode: 16-bit and interlaced
// PNGs are read row by row into the result, and a refused one holds no more.
#include "core/image_decode.hpp"

#include "support/counting_heap.hpp"
#include "support/image_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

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

// The counting heap itself: every form of new is counted and goes back through
// the matching delete (std::stable_sort takes its buffer with the nothrow form).
TEST(CountingHeap, EveryFormOfNewIsCountedAndGivenBack) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  const std::size_t before = heap_live.load();
  EXPECT_GE(peak_during([] { delete[] new (std::nothrow) char[1000]; }), 1000u);
  EXPECT_GE(peak_during([] { ::operator delete(::operator new(1000, std::nothrow), std::nothrow); }), 1000u);
  EXPECT_GE(peak_during([] {
              Wide* wide = new Wide[16];
              EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % alignof(Wide), 0u);
              delete[] wide;
            }),
            16 * sizeof(Wide));
  EXPECT_GE(peak_during([] {
              Wide* wide = new (std::nothrow) Wide;
              EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % alignof(Wide), 0u);
              delete wide;
            }),
            sizeof(Wide));
  {
    std::vector<int> values(10'000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>((i * 7919) % 1000);
    std::stable_sort(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
  EXPECT_EQ(heap_live.load(), before);
}
