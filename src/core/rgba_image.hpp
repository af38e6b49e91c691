// A decoded image in memory: 8-bit RGBA, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvoran {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  bool operator==(const RgbaImage&) const = default;
};

}  // namespace kelvoran
