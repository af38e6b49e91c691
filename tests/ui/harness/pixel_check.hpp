// A pixel of the last read-back frame against an expected colour, within 2
// per channel (what llvmpipe's rounding allows).
#pragma once

#include "app/design/color.hpp"
#include "gl_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kelvoran::ui::testing {

inline ::testing::AssertionResult pixel_is(const GlHarness& gl, int x, int y, Color32 want) {
  const Rgba got = gl.pixel(x, y);
  const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
  if (d <= 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << x << "," << y << " got " << int(got.r) << "," << int(got.g) << ","
                                       << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                                       << int(want.b);
}

}  // namespace kelvoran::ui::testing
