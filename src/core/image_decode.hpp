// The launcher's one image decoder: PNG through libpng, JPEG through
// libjpeg-turbo, WebP through libwebp, GIF (first frame) through stb_image.
// The format is taken from the bytes, never from a name or a header. Sizes are checked
// against the limits before any pixel buffer is allocated, so a hostile header
// or a decompression bomb ends in an error text instead of exhausting memory.
#pragma once

#include "core/rgba_image.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvoran {

enum class ImageFormat { Png, Jpeg, Gif, Webp };

struct ImageLimits {
  std::uint64_t max_input_bytes = 32ull << 20;
  std::uint64_t max_pixels = 1ull << 25;  // 128 MiB of RGBA
  std::uint32_t max_side = 16384;         // the usual largest GL texture side
};

struct ImageInfo {
  ImageFormat format = ImageFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The format the bytes start with, or none.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);

// Format and size from the header alone; checks the limits. Allocates no pixels.
std::expected<ImageInfo, std::string> read_image_info(std::span<const std::uint8_t> bytes,
                                                      const ImageLimits& limits = {});

// Decodes to 8-bit RGBA (straight alpha). Fails with a Russian text.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                   const ImageLimits& limits = {});

inline std::expected<RgbaImage, std::string> decode_image(std::string_view bytes, const ImageLimits& limits = {}) {
  return decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits);
}

// Reads a file and decodes it; a file larger than the input limit is refused
// before it is read.
std::expected<RgbaImage, std::string> decode_image_file(const std::filesystem::path& path,
                                                        const ImageLimits& limits = {});

}  // namespace kelvoran
