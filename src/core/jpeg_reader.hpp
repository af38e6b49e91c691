// JPEG through libjpeg-turbo: the frame size from the header alone, and the
// pixels straight into an RGBA buffer. Every libjpeg error ends in a text,
// never in an exit or a message on standard error.
#pragma once

#include "core/rgba_image.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace kelvoran {

struct JpegSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from the frame header; allocates no pixels. The error is
// libjpeg's own description (English).
std::expected<JpegSize, std::string> read_jpeg_size(std::span<const std::uint8_t> bytes);

// Decodes to RGBA (alpha 255) when the header declares exactly `size`, which
// the caller has checked against its limits; the pixel buffer is allocated
// only then. The error is libjpeg's own description (English).
std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, JpegSize size);

}  // namespace kelvoran
