/*
 * Checks an image's format and size from its header before any pixels are allocated, then decodes
 * it to RGBA. info_unchecked sniffs the format from the leading bytes, caps the input length,
 * reads width and height through each format's own header reader and applies the limits;
 * read_image_info stops there, while decode_image goes on to decode. For PNG, decode_image first
 * inflates the compressed stream into a scratch buffer so its output is bounded by the header's
 * size. WebP decodes into a buffer sized here, JPEG and PNG go through their readers with the
 * expected size, and GIF goes through stb_image with a size cross-check.
 */
#include "core/image_decode.hpp"

#include "core/jpeg_reader.hpp"
#include "core/png_reader.hpp"
#include "platform/error_text.hpp"
#include "util/utf8_lossy.hpp"

#include <stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kelvoran {

namespace {

constexpr std::string_view EMPTY_TEXT = "Изображение пустое";
constexpr std::string_view UNKNOWN_FORMAT_TEXT = "Неизвестный формат изображения";
constexpr std::string_view INPUT_TOO_LARGE_TEXT = "Файл изображения слишком большой: {} байт (допустимо до {})";
constexpr std::string_view TOO_MANY_PIXELS_TEXT = "Изображение слишком большое: {} × {} точек";
constexpr std::string_view CORRUPT_TEXT = "Изображение повреждено: {}";
constexpr std::string_view READ_FAILED_TEXT = "Не удалось прочитать изображение {}: {}";

// The fixed eight-byte PNG file signature; chunks begin right after it, so its size is also the
// first chunk's offset.
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string corrupt(std::string_view why) { return fmt::format(fmt::runtime(CORRUPT_TEXT), why); }

// Zero sides fail as corrupt; otherwise each side and their product must fit the limits, e.g. 8000
// × 8000 = 64,000,000 pixels passes the 16384 side limit but exceeds the default 33,554,432-pixel
// cap.
std::expected<void, std::string> check_size(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
  if (width == 0 || height == 0) return std::unexpected(corrupt("нулевой размер"));
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels)
    return std::unexpected(fmt::format(fmt::runtime(TOO_MANY_PIXELS_TEXT), width, height));
  return {};
}

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and header fields; the
// caller makes sure four bytes are there.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Bytes of filtered scanlines a PNG of this header inflates to (Adam7 included).
std::uint64_t png_raw_size(std::uint64_t w, std::uint64_t h, unsigned bits_per_pixel, bool interlaced) {
  // Each row is one filter-type byte plus the pixel bits rounded up to whole bytes: 3 pixels of
  // 32-bit RGBA give 1 + 12 = 13 bytes, so a 3 × 2 image needs 26. An empty pass adds nothing, not
  // even filter bytes.
  auto rows = [&](std::uint64_t pw, std::uint64_t ph) -> std::uint64_t {
    if (pw == 0 || ph == 0) return 0;
    return ph * (1 + (pw * bits_per_pixel + 7) / 8);
  };
  if (!interlaced) return rows(w, h);
  // Adam7 passes as start column, start row, column step, row step. For 3 × 2 RGBA only the first,
  // fourth, sixth and seventh passes hold pixels (1×1, 1×1, 1×1, 3×1), giving 5 + 5 + 5 + 13 = 28
  // bytes.
  static constexpr std::uint64_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : passes) {
    // Pixels of this pass along each row: ceil((w − start) / step), zero when the pass starts
    // beyond the image.
    std::uint64_t pw = w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0;
    std::uint64_t ph = h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0;
    total += rows(pw, ph);
  }
  return total;
}

struct PngHeader {
  std::uint64_t width = 0, height = 0;
  unsigned bits_per_pixel = 0;
  bool interlaced = false;
};

// The IHDR chunk, which must come first.
std::expected<PngHeader, std::string> read_png_header(std::span<const std::uint8_t> bytes) {
  const std::size_t pos = PNG_SIGNATURE.size();
  PngHeader header;
  // The first chunk must be IHDR with a data length of exactly 13, and the length, type and 13
  // data bytes must all be present after the signature.
  if (pos + 8 + 13 > bytes.size() || std::memcmp(&bytes[pos + 4], "IHDR", 4) != 0 || be32(&bytes[pos]) != 13)
    return std::unexpected(corrupt("нет заголовка PNG"));
  const std::uint8_t* data = &bytes[pos + 8];
  header.width = be32(data);
  header.height = be32(data + 4);
  // IHDR data: width, height, then bit depth and colour type; byte 12 is the interlace method.
  const unsigned depth = data[8], colour = data[9];
  unsigned channels = 0;
  // Samples per pixel by PNG colour type: grey, RGB, palette index, grey with alpha, RGBA.
  switch (colour) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return std::unexpected(corrupt("неверный тип цвета PNG"));
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    return std::unexpected(corrupt("неверная глубина цвета PNG"));
  // E.g. colour type 6 at depth 16 gives 4 × 16 = 64 bits per pixel; a palette at depth 4 gives 4.
  header.bits_per_pixel = channels * depth;
  header.interlaced = data[12] != 0;
  return header;
}

// A PNG's pixel data are inflated once into a small scratch buffer before the
// picture's buffer is allocated: a stream that yields more than the header's
// pixels need is refused (libpng reads only the rows it needs and would pass
// over the rest), and a stream that does not inflate costs no picture-sized buffer.
std::expected<void, std::string> check_png_stream(std::span<const std::uint8_t> bytes, const PngHeader& header) {
  // The exact number of inflated bytes this header allows; the stream is measured against it while
  // it inflates.
  const std::uint64_t expected = png_raw_size(header.width, header.height, header.bits_per_pixel, header.interlaced);
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return std::unexpected(corrupt("не удалось начать распаковку"));
  // Ends the inflate stream on every return path, the early error returns included.
  struct Closer {
    z_stream& z;
    ~Closer() { inflateEnd(&z); }
  } closer{z};
  // Output is discarded after counting, so only 64 KiB is held however large the image claims to
  // be.
  std::array<Bytef, 64 * 1024> scratch;
  std::uint64_t produced = 0;
  bool stream_end = false;

  std::size_t pos = PNG_SIGNATURE.size();
  // Walks chunks laid out as 4-byte length, 4-byte type, data, 4-byte CRC. A declared length
  // running past the input fails; the walk stops at IEND, at the end of the zlib stream, or when
  // fewer than 8 bytes remain.
  while (pos + 8 <= bytes.size() && !stream_end) {
    const std::uint32_t length = be32(&bytes[pos]);
    if (length > bytes.size() - pos - 8) return std::unexpected(corrupt("обрезанный блок PNG"));
    const std::uint8_t* type = &bytes[pos + 4];
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      // IDAT chunks are fed in file order as one continuous zlib stream.
      z.next_in = const_cast<Bytef*>(&bytes[pos + 8]);
      z.avail_in = length;
      while (z.avail_in > 0 && !stream_end) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // Counts what this call wrote, since the scratch buffer is reset before every call.
        produced += scratch.size() - z.avail_out;
        // A little slack over the exact size: some writers leave a few trailing bytes.
        if (produced > expected + 1024) return std::unexpected(corrupt("сжатые данные PNG больше изображения"));
        if (rc == Z_STREAM_END) stream_end = true;
        else if (rc == Z_BUF_ERROR) break;  // no progress possible with this chunk
        else if (rc != Z_OK) return std::unexpected(corrupt("сжатые данные PNG повреждены"));
      }
    }
    // Steps over the data and the trailing CRC, which is left unread.
    pos += 8 + std::size_t(length) + 4;
  }
  // Reaching here means the inflated output never exceeded the allowed size; actual decoding is
  // left to the PNG reader.
  return {};
}

std::expected<ImageInfo, std::string> info_unchecked(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  if (bytes.empty()) return std::unexpected(std::string(EMPTY_TEXT));
  // Also capped at INT_MAX because stb_image takes the input length as an int.
  const std::uint64_t max_input = std::min<std::uint64_t>(limits.max_input_bytes, INT_MAX);
  if (bytes.size() > max_input)
    return std::unexpected(fmt::format(fmt::runtime(INPUT_TOO_LARGE_TEXT), bytes.size(), max_input));
  auto format = sniff_image_format(bytes);
  if (!format) return std::unexpected(std::string(UNKNOWN_FORMAT_TEXT));

  // Width and height stay zero until the format's branch fills them.
  ImageInfo info{*format, 0, 0};
  if (*format == ImageFormat::Png) {
    auto header = read_png_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    if (auto ok = check_size(header->width, header->height, limits); !ok) return std::unexpected(std::move(ok.error()));
    info.width = static_cast<std::uint32_t>(header->width);
    info.height = static_cast<std::uint32_t>(header->height);
  } else if (*format == ImageFormat::Webp) {
    WebPBitstreamFeatures features{};
    // libwebp reads only the header here; animated files are refused because only a single still
    // picture is decoded.
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
      return std::unexpected(corrupt("неверный заголовок WebP"));
    if (features.has_animation) return std::unexpected(corrupt("анимированный WebP не поддерживается"));
    if (features.width <= 0 || features.height <= 0) return std::unexpected(corrupt("нулевой размер"));
    info.width = static_cast<std::uint32_t>(features.width);
    info.height = static_cast<std::uint32_t>(features.height);
  } else if (*format == ImageFormat::Jpeg) {
    // Reads only the JPEG header; its sizes meet the limits in the common check after the
    // branches.
    auto size = read_jpeg_size(bytes);
    if (!size) return std::unexpected(corrupt(size.error()));
    info.width = size->width;
    info.height = size->height;
  } else {
    // Only GIF reaches this branch, as the other three formats are handled above.
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n)) {
      const char* why = stbi_failure_reason();
      return std::unexpected(corrupt(why ? why : "неверный заголовок"));
    }
    if (w <= 0 || h <= 0) return std::unexpected(corrupt("нулевой размер"));
    info.width = static_cast<std::uint32_t>(w);
    info.height = static_cast<std::uint32_t>(h);
  }
  // Every format passes through this check; for PNG it repeats the one above with the same values.
  if (auto ok = check_size(info.width, info.height, limits); !ok) return std::unexpected(std::move(ok.error()));
  return info;
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) {
  // Signatures: PNG's eight bytes, JPEG's FF D8 FF start of image, GIF87a or GIF89a, and a RIFF
  // container whose form type at offset 8 is WEBP. Input shorter than a signature never matches
  // it.
  if (b.size() >= PNG_SIGNATURE.size() && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), b.begin()))
    return ImageFormat::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (b.size() >= 6 && std::memcmp(b.data(), "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
    return ImageFormat::Gif;
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::Webp;
  return std::nullopt;
}

std::expected<ImageInfo, std::string> read_image_info(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  return info_unchecked(bytes, limits);
}

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  // All limit checks finish here, before any pixel buffer is allocated.
  auto info = info_unchecked(bytes, limits);
  if (!info) return std::unexpected(std::move(info.error()));
  if (info->format == ImageFormat::Png) {
    auto header = read_png_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    // The header is read again because info_unchecked returns only the size; the stream check runs
    // before decode_png allocates.
    if (auto ok = check_png_stream(bytes, *header); !ok) return std::unexpected(std::move(ok.error()));
  }

  RgbaImage image;
  image.width = info->width;
  image.height = info->height;
  // Bounded by the pixel limit: with the defaults at most 33,554,432 × 4 bytes, 128 MiB.
  const std::size_t size = std::size_t(info->width) * info->height * 4;

  if (info->format == ImageFormat::Webp) {
    image.pixels.resize(size);
    // Decodes straight into the buffer with a stride of four bytes per pixel; a null result means
    // the data failed to decode.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), size, int(info->width) * 4))
      return std::unexpected(corrupt("данные WebP повреждены"));
    return image;
  }

  if (info->format == ImageFormat::Jpeg) {
    // The expected size is passed so the reader refuses a file whose decoded size differs from the
    // header.
    auto jpeg = decode_jpeg(bytes, {info->width, info->height});
    if (!jpeg) return std::unexpected(corrupt(jpeg.error()));
    return std::move(*jpeg);
  }

  if (info->format == ImageFormat::Png) {
    auto png = decode_png(bytes, info->width, info->height);
    if (!png) return std::unexpected(corrupt(png.error()));
    return std::move(*png);
  }

  int w = 0, h = 0, n = 0;
  // Forces four channels, so px holds w × h × 4 bytes whatever n, the file's own channel count,
  // says.
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) {
    const char* why = stbi_failure_reason();
    return std::unexpected(corrupt(why ? why : "не удалось декодировать"));
  }
  // Frees stb's buffer on every return after this point.
  struct Free {
    stbi_uc* p;
    ~Free() { stbi_image_free(p); }
  } free_px{px};
  // The header said one size; a decoder that disagrees is not trusted.
  if (w != int(info->width) || h != int(info->height)) return std::unexpected(corrupt("размер не совпадает"));
  // Copies only after the size check, so size matches the buffer stb returned.
  image.pixels.assign(px, px + size);
  return image;
}

std::expected<RgbaImage, std::string> decode_image_file(const std::filesystem::path& path, const ImageLimits& limits) {
  // Errors before decoding name the file by its last path component only.
  auto fail = [&](const std::string& why) {
    return std::unexpected(fmt::format(fmt::runtime(READ_FAILED_TEXT), path_to_utf8_lossy(path.filename()), why));
  };
  std::error_code ec;
  // A missing path may or may not set ec; without an error code the text just says it is not a
  // file.
  if (!std::filesystem::is_regular_file(path, ec)) return fail(ec ? platform::error_text(ec) : "не файл");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(platform::error_text(ec));
  const std::uint64_t max_input = std::min<std::uint64_t>(limits.max_input_bytes, INT_MAX);
  // Refused by size before the file is opened, so an oversized file is never read into memory;
  // this text carries no file name, unlike fail.
  if (size > max_input)
    return std::unexpected(fmt::format(fmt::runtime(INPUT_TOO_LARGE_TEXT), size, max_input));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("файл не открывается");
  // Sized from the earlier query; a file that has shrunk since fails the gcount check below.
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return fail("файл прочитан не полностью");
  // The bytes go through the full header and limit checks again, as any in-memory input does.
  return decode_image(std::span<const std::uint8_t>(bytes), limits);
}

}  // namespace kelvoran
