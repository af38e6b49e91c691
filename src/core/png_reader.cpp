#include "core/png_reader.hpp"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kelvoran {

namespace {

// libpng reports a fatal error by calling the error function, which must not
// return: it jumps back to the reader's setjmp. As in the JPEG reader, all the
// state lives here, allocated before setjmp and owned by a pointer that never
// changes after it, so the jump skips no destructor.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> input;
  std::size_t pos = 0;
  std::jmp_buf jump{};
  char message[256] = {};

  ~Reader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto& reader = *static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader.message, sizeof reader.message, "%s", text);
  std::longjmp(reader.jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_input(png_structp png, png_bytep out, std::size_t count) {
  auto& reader = *static_cast<Reader*>(png_get_io_ptr(png));
  if (count > reader.input.size() - reader.pos) png_error(png, "file ends early");
  std::memcpy(out, reader.input.data() + reader.pos, count);
  reader.pos += count;
}

// libpng's buffers come from the same heap as the picture's, so whoever counts
// the heap sees the whole cost of a decode.
png_voidp allocate(png_structp, png_alloc_size_t size) {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;  // libpng turns it into its out-of-memory error
  }
}
void release(png_structp, png_voidp block) { ::operator delete(block); }

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                 std::uint32_t height) {
  const std::unique_ptr<Reader> reader = std::make_unique<Reader>();
  // Owned outside the jump's reach: filled only through this pointer.
  const auto image = std::make_unique<RgbaImage>();
  reader->input = bytes;
  if (setjmp(reader->jump)) return std::unexpected(std::string(reader->message));
  reader->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reader.get(), on_error, on_warning, nullptr,
                                         allocate, release);
  if (!reader->png) return std::unexpected(std::string("libpng could not start"));
  reader->info = png_create_info_struct(reader->png);
  if (!reader->info) return std::unexpected(std::string("libpng could not start"));
  png_structp png = reader->png;
  png_set_read_fn(png, reader.get(), read_input);
  // Chunk checksums are not checked: a picture whose data inflate and filter
  // correctly is shown.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  // Only the pixels matter: text, colour profiles and other extras are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, reader->info);
  if (png_get_image_width(png, reader->info) != width || png_get_image_height(png, reader->info) != height)
    png_error(png, "size differs from the header");

  png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, transparency chunk to alpha
  png_set_strip_16(png);  // the high byte of each 16-bit sample
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, reader->info);
  if (png_get_rowbytes(png, reader->info) != std::size_t(width) * 4) png_error(png, "unexpected row size");

  image->width = width;
  image->height = height;
  image->pixels.resize(std::size_t(width) * height * 4);
  // An interlaced picture's later passes fill in the rows the earlier ones began.
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < height; ++y) png_read_row(png, &image->pixels[std::size_t(y) * width * 4], nullptr);
  png_read_end(png, nullptr);
  return std::move(*image);
}

}  // namespace kelvoran
