// The image decoder from bytes, with its general limits: PNG, JPEG, GIF and WebP as sniffed.
#include "core/image_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace kelvoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)read_image_info(bytes);
  auto image = decode_image(bytes);
  // A decoded picture holds exactly its pixels.
  if (image && image->pixels.size() != std::size_t(image->width) * image->height * 4) __builtin_trap();
  return 0;
}
