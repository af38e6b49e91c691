// PNG through libpng, read row by row straight into the RGBA result: 16-bit
// samples are cut to 8 bits and interlaced passes combined in place, so the
// decode needs the result and a few rows, never a whole picture more. Every
// libpng error ends in a text, never in an exit or a message on standard error.
#pragma once

#include "core/rgba_image.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace kelvoran {

// Decodes to 8-bit RGBA (straight alpha) when the header declares exactly
// width x height, which the caller has checked against its limits; the pixel
// buffer is allocated only then. The error is libpng's own description (English).
std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace kelvoran
