#include "core/jpeg_reader.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace kelvoran {

namespace {

// A well-formed progressive picture has about ten scans; thousands of tiny
// scans only cost time.
constexpr int MAX_SCANS = 100;

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the reader's setjmp. Everything here is plain C data,
// allocated before setjmp and owned by a pointer that never changes after it,
// so the jump skips no destructor and reads no clobbered local.
struct Reader {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;

  ~Reader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

Reader& reader_of(j_common_ptr common) { return *static_cast<Reader*>(common->client_data); }

[[noreturn]] void on_error(j_common_ptr common) {
  Reader& reader = reader_of(common);
  common->err->format_message(common, reader.message);
  std::longjmp(reader.jump, 1);
}

// Nothing is printed. A file that ends before its last scan is refused, as a
// download cut short must not pass for a picture; other warnings (stray bytes
// before a marker, which many encoders leave) let the picture decode.
void on_message(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) on_error(common);
}

void on_progress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > MAX_SCANS) {
    Reader& reader = reader_of(common);
    std::snprintf(reader.message, sizeof reader.message, "more than %d scans", MAX_SCANS);
    std::longjmp(reader.jump, 1);
  }
}

std::unique_ptr<Reader> new_reader() {
  auto reader = std::make_unique<Reader>();
  reader->info.err = jpeg_std_error(&reader->errors);
  reader->errors.error_exit = on_error;
  reader->errors.emit_message = on_message;
  reader->progress.progress_monitor = on_progress;
  reader->info.client_data = reader.get();
  return reader;
}

// Starts decompression objects and reads the header; longjmps on failure, so
// it runs only under the caller's setjmp.
void open(Reader& reader, std::span<const std::uint8_t> bytes) {
  jpeg_create_decompress(&reader.info);
  reader.created = true;
  reader.info.progress = &reader.progress;
  jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&reader.info, TRUE);
}

// CMYK as Adobe writes it (inverted) or plain; libjpeg converts YCCK to CMYK.
void cmyk_to_rgba(const JSAMPLE* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[3] = 255;
  }
}

}  // namespace

std::expected<JpegSize, std::string> read_jpeg_size(std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<Reader> reader = new_reader();
  if (setjmp(reader->jump)) return std::unexpected(std::string(reader->message));
  open(*reader, bytes);
  return JpegSize{reader->info.image_width, reader->info.image_height};
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, JpegSize size) {
  const std::unique_ptr<Reader> reader = new_reader();
  // Owned outside the jump's reach: filled only through this pointer.
  const auto image = std::make_unique<RgbaImage>();
  const auto cmyk_row = std::make_unique<std::vector<JSAMPLE>>();
  if (setjmp(reader->jump)) return std::unexpected(std::string(reader->message));
  open(*reader, bytes);
  jpeg_decompress_struct& info = reader->info;
  if (info.image_width != size.width || info.image_height != size.height)
    return std::unexpected(std::string("size differs from the header"));
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_width != size.width || info.output_height != size.height)
    return std::unexpected(std::string("output size differs from the header"));

  image->width = size.width;
  image->height = size.height;
  image->pixels.resize(std::size_t(size.width) * size.height * 4);
  if (cmyk) cmyk_row->resize(std::size_t(size.width) * 4);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* row = &image->pixels[std::size_t(info.output_scanline) * size.width * 4];
    JSAMPROW target = cmyk ? cmyk_row->data() : row;
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return std::unexpected(std::string("no more scanlines"));
    if (cmyk) cmyk_to_rgba(cmyk_row->data(), row, size.width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  return std::move(*image);
}

}  // namespace kelvoran
