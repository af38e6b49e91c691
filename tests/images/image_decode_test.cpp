// The one image decoder: every format from its bytes, and hostile input
// refused before any pixel buffer is allocated.
#include "core/image_decode.hpp"

#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::test;

namespace {

// Views the string's storage as bytes without copying; the span is valid only while s lives and is
// unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A grayscale progressive script: the DC scan, then `bands` AC bands each
// sent in two successive-approximation passes.
std::vector<jpeg_scan_info> gray_scans(int bands) {
  // The first scan is DC only (Ss = Se = 0) with no approximation. Each later scan covers one AC
  // band: the first pass sends it with Al = 1, and the second refines it with Ah = 1, Al = 0. That
  // makes 1 + 2 × bands scans; for example 60 bands give 121 and 40 give 81.
  std::vector<jpeg_scan_info> scans{{1, {0}, 0, 0, 0, 0}};
  // Integer division leaves a remainder, which the last band absorbs by running to 63. With 40
  // bands the width is 1, so bands 1 to 39 hold one coefficient each and band 40 holds 40 to 63.
  const int width = 63 / bands;
  for (int pass = 0; pass < 2; ++pass)
    for (int b = 0; b < bands; ++b) {
      const int first = 1 + b * width, last = b + 1 == bands ? 63 : first + width - 1;
      scans.push_back({1, {0}, first, last, pass == 0 ? 0 : 1, pass == 0 ? 1 : 0});
    }
  return scans;
}

// A JPEG written by libjpeg itself: grayscale or RGB, baseline or progressive;
// with `gray_bands`, grayscale with the script of gray_scans.
std::string libjpeg_bytes(const RgbaImage& src, bool gray, bool progressive, int gray_bands = 0) {
  // jpeg_std_error keeps libjpeg's default handler, which exits the process on a fatal error, so
  // this helper must only be given valid images.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates mem and sets size as it writes; the buffer is copied out and freed after
  // compression.
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = src.width;
  info.image_height = src.height;
  info.input_components = gray ? 1 : 3;
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults must come after the colour space and component count, since the defaults it
  // picks depend on them.
  jpeg_set_defaults(&info);
  const std::vector<jpeg_scan_info> scans = gray_bands > 0 ? gray_scans(gray_bands) : std::vector<jpeg_scan_info>{};
  // A custom script takes precedence over simple progression. info.scan_info points into scans,
  // which lives until the function returns and so outlasts jpeg_finish_compress.
  if (!scans.empty()) {
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
  } else if (progressive) {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(std::size_t(src.width) * info.input_components);
  while (info.next_scanline < info.image_height) {
    // The source is RGBA, 4 bytes per pixel. Only the first 1 or 3 channels are copied, so alpha
    // is dropped and grayscale takes the red channel.
    const std::uint8_t* in = &src.pixels[std::size_t(info.next_scanline) * src.width * 4];
    for (std::uint32_t x = 0; x < src.width; ++x)
      for (int c = 0; c < info.input_components; ++c) row[x * info.input_components + c] = in[x * 4 + c];
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

// The same picture with the first component of its scan naming Huffman tables
// `selector` (DC in the high four bits, AC in the low four) instead of its own.
std::string with_scan_tables(std::string jpeg, std::uint8_t selector) {
  // Offset 6 past the first 0xFF 0xDA is the table selector byte of the scan's first component. An
  // empty string comes back if no such marker is found.
  const std::size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos) return {};
  jpeg[sos + 2 + 2 + 1 + 1] = char(selector);  // marker, length, component count, component id
  return jpeg;
}

}  // namespace

// PNG and lossless WebP must round-trip exactly. JPEG is lossy, so only its size and opaque alpha
// are checked.
TEST(ImageDecode, EachFormatFromItsBytes) {
  const RgbaImage src = pattern_image(37, 21, 9);

  auto png = decode_image(png_bytes(src));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, src);  // lossless, byte for byte

  // A 1 by 1 image fills only the first Adam7 pass, while 37 by 21 fills all seven, so empty
  // passes must be skipped correctly.
  for (std::uint32_t side : {1u, 3u, 9u, 37u}) {  // every Adam7 pass present or empty
    const RgbaImage small = pattern_image(side, side == 37 ? 21 : side, 5);
    auto interlaced = decode_image(png_interlaced_bytes(small));
    ASSERT_TRUE(interlaced) << side << ": " << interlaced.error();
    EXPECT_EQ(*interlaced, small);
  }

  auto webp = decode_image(webp_lossless_bytes(src));
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_EQ(*webp, src);

  auto jpeg = decode_image(jpeg_bytes(src));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->width, 37u);
  EXPECT_EQ(jpeg->height, 21u);
  ASSERT_EQ(jpeg->pixels.size(), src.pixels.size());
  EXPECT_EQ(jpeg->pixels[3], 255);  // opaque

  auto gif = decode_image(gif_one_red_pixel());
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(*gif, (RgbaImage{1, 1, {255, 0, 0, 255}}));
}

// Every case must come out as 8-bit RGBA. Worked examples: gray 1-bit 0xA0 is bits 1,0,1, giving
// 255, 0, 255. Gray 4-bit 0x3C gives 3 and 12, scaled by 17 to 0x33 and 0xCC. Sixteen-bit samples
// keep their high byte, so 0x1234 becomes 0x12.
TEST(ImageDecode, PngOfEveryColourTypeAndDepthBecomesEightBitRgba) {
  using Px = std::vector<std::uint8_t>;
  const std::string rgb = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9);
  const struct Case {
    const char* what;
    std::string png;
    Px rgba;
  } cases[] = {
      {"gray 1-bit", png_from_rows(3, 1, 1, 0, {"\xA0"}), {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"gray 4-bit", png_from_rows(2, 1, 4, 0, {"\x3C"}), {0x33, 0x33, 0x33, 255, 0xCC, 0xCC, 0xCC, 255}},
      {"gray 8-bit, one value transparent", png_from_rows(2, 1, 8, 0, {"\x10\x20"}, {}, std::string("\x00\x10", 2)),
       {16, 16, 16, 0, 32, 32, 32, 255}},
      {"gray 16-bit", png_from_rows(2, 1, 16, 0, {"\x12\x34\xAB\xCD"}), {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
      {"gray and alpha 8-bit", png_from_rows(1, 1, 8, 4, {"\x40\x80"}), {64, 64, 64, 128}},
      {"gray and alpha 16-bit", png_from_rows(1, 1, 16, 4, {"\x40\x01\x80\x02"}), {64, 64, 64, 128}},
      {"RGB 8-bit, one colour transparent",
       png_from_rows(2, 1, 8, 2, {"\x10\x20\x30\x01\x02\x03"}, {}, std::string("\x00\x10\x00\x20\x00\x30", 6)),
       {16, 32, 48, 0, 1, 2, 3, 255}},
      {"RGB 16-bit", png_from_rows(1, 1, 16, 2, {"\x11\x99\x22\x88\x33\x77"}), {0x11, 0x22, 0x33, 255}},
      {"palette 2-bit with transparency", png_from_rows(4, 1, 2, 3, {"\x19"}, rgb, "\x80"),
       {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255}},
      {"palette 8-bit, two rows", png_from_rows(1, 2, 8, 3, {std::string(1, '\2'), std::string(1, '\0')}, rgb),
       {0, 0, 255, 255, 255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    auto r = decode_image(c.png);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->pixels, c.rgba) << c.what;
  }
  // 16-bit RGBA keeps each sample's high byte, interlaced or not.
  for (const RgbaImage& src : {pattern_image(37, 21, 4), pattern_image(3, 9, 1), pattern_image(1, 1, 6)})
    for (bool interlaced : {false, true}) {
      // The third argument true corrupts the filter type byte of the final row.
      auto r = decode_image(png16_bytes(src, interlaced));
      ASSERT_TRUE(r) << src.width << "x" << src.height << " " << interlaced << ": " << r.error();
      EXPECT_EQ(*r, src) << src.width << "x" << src.height << " " << interlaced;
    }
  // A bad filter type in the very last row is refused.
  for (bool interlaced : {false, true}) {
    auto r = decode_image(png16_bytes(pattern_image(37, 21, 4), interlaced, true));
    ASSERT_FALSE(r) << interlaced;
    EXPECT_TRUE(r.error().starts_with("Изображение повреждено: ")) << r.error();
  }
}

// Decodes baseline and progressive JPEGs, both RGB and gray. Gray output must have equal red and
// blue, and alpha is always 255.
TEST(ImageDecode, JpegInEveryColourFormAndScanForm) {
  const RgbaImage src = pattern_image(40, 24, 2);
  for (bool gray : {false, true})
    for (bool progressive : {false, true}) {
      auto r = decode_image(libjpeg_bytes(src, gray, progressive));
      ASSERT_TRUE(r) << gray << progressive << ": " << r.error();
      ASSERT_EQ(r->pixels.size(), src.pixels.size());
      EXPECT_EQ(r->width, 40u);
      // The texel at x = 7, y = 5 sits at byte (5 × 40 + 7) × 4 = 828; its red sample must be
      // within 24 of the source.
      const std::uint8_t* p = &r->pixels[(5 * 40 + 7) * 4];  // close to the source texel, lossy as JPEG is
      EXPECT_NEAR(p[0], src.pixels[(5 * 40 + 7) * 4], 24) << gray << progressive;
      if (gray) EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[3], 255);
    }
}

// Each corrupted JPEG must fail with the "image damaged" prefix and a detail naming the cause.
TEST(ImageDecode, HostileJpegEndsInAClearError) {
  const std::string jpeg = jpeg_bytes(pattern_image(48, 32, 4));
  // The unmodified image decodes, so each failure below comes from its edit alone.
  ASSERT_TRUE(decode_image(jpeg));
  const struct {
    std::string bytes;
    std::string_view why;
  } cases[] = {
      {with_scan_tables(jpeg, 0x22), "Huffman table 0x02"},  // no DHT segment defines tables 2
      {with_scan_tables(jpeg, 0x13), "Huffman table 0x03"},
      {jpeg.substr(0, jpeg.size() - 200), "end of JPEG file"},
      {libjpeg_bytes(pattern_image(8, 8), true, true, 60), "scans"},  // 121 scans
  };
  for (const auto& c : cases) {
    auto r = decode_image(c.bytes);
    ASSERT_FALSE(r) << c.why;
    EXPECT_TRUE(r.error().starts_with("Изображение повреждено: ")) << r.error();
    EXPECT_TRUE(contains(r.error(), c.why)) << r.error();
  }
  // A script of fewer scans than the limit decodes.
  EXPECT_TRUE(decode_image(libjpeg_bytes(pattern_image(8, 8), true, true, 40)));
}

// Only PNG, JPEG, GIF and WebP are recognised from the leading bytes. Anything else, a prefix
// shorter than a signature, or empty input gives nullopt.
TEST(ImageDecode, FormatIsSniffedFromTheBytes) {
  const RgbaImage src = pattern_image(4, 4);
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  } cases[] = {
      {png_bytes(src), ImageFormat::Png},
      {jpeg_bytes(src), ImageFormat::Jpeg},
      {gif_one_red_pixel(), ImageFormat::Gif},
      {webp_lossless_bytes(src), ImageFormat::Webp},
      {"<!DOCTYPE html><html><body>Not found</body></html>", std::nullopt},
      {"BM\x36\x00\x00\x00", std::nullopt},  // BMP: stb could read it, the launcher takes only four formats
      {"RIFF\x10\x00\x00\x00WAVEfmt ", std::nullopt},
      {"\x89PNG", std::nullopt},  // shorter than the signature
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(bytes_of(c.bytes)), c.format) << c.bytes.size();
}

TEST(ImageDecode, TruncatedCorruptAndForeignBytesFailWithAText) {
  const RgbaImage src = pattern_image(64, 64, 3);
  const std::string png = png_bytes(src), jpeg = jpeg_bytes(src), webp = webp_lossless_bytes(src);
  std::string flipped = png;
  // Every seventh byte is flipped from offset 60 to 20 bytes before the end. This leaves the PNG
  // signature and header chunk whole and damages only the data after them.
  for (std::size_t i = 60; i < flipped.size() - 20; i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
  const std::string cases[] = {
      "",
      "<html>502 Bad Gateway</html>",
      png.substr(0, 8),
      png.substr(0, 40),
      png.substr(0, png.size() / 2),
      flipped,
      jpeg.substr(0, 3),
      jpeg.substr(0, jpeg.size() / 3),
      webp.substr(0, 20),
      webp.substr(0, webp.size() / 2),
      gif_one_red_pixel().substr(0, 13),
  };
  // Only a non-empty error text is required here, not a particular message.
  for (const std::string& bytes : cases) {
    auto r = decode_image(bytes);
    EXPECT_FALSE(r) << "length " << bytes.size();
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

// read_image_info refuses 30000 × 30000 from the header alone, quoting the dimensions, and
// decode_image reports the image as too large.
TEST(ImageDecode, HugeHeaderIsRefusedByThePixelCapBeforeDecoding) {
  const std::string huge = png_header_only(30000, 30000);
  auto info = read_image_info(bytes_of(huge));
  ASSERT_FALSE(info);
  EXPECT_TRUE(contains(info.error(), "30000 × 30000")) << info.error();
  auto r = decode_image(huge);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "слишком большое")) << r.error();

  // A wide strip within the pixel count but over the side limit, and the caller's tighter cap.
  EXPECT_FALSE(decode_image(png_header_only(20000, 2)));
  // The cap is inclusive: 65 × 64 = 4160 pixels exceeds 64 × 64 = 4096 and is refused, while
  // exactly 4096 passes.
  ImageLimits skins;
  skins.max_pixels = 64 * 64;
  EXPECT_FALSE(decode_image(png_bytes(pattern_image(65, 64)), skins));
  EXPECT_TRUE(decode_image(png_bytes(pattern_image(64, 64)), skins));
}

TEST(ImageDecode, PixelDataThatInflatesBeyondTheImageIsRefused) {
  // 16 x 16 RGBA needs 16 * (1 + 64) = 1,040 bytes; this stream holds 16 MiB.
  const std::string bomb = png_zlib_bomb(16ull << 20);
  // The compressed stream stays under 1 MiB while inflating to 16 MiB.
  ASSERT_LT(bomb.size(), 1u << 20);
  auto r = decode_image(bomb);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "больше изображения")) << r.error();
}

TEST(ImageDecode, InputOverTheSizeCapIsRefusedUnread) {
  const std::string png = png_bytes(pattern_image(32, 32));
  ImageLimits small;
  // One byte under the input's length, so the size check alone causes the refusal.
  small.max_input_bytes = png.size() - 1;
  auto r = decode_image(png, small);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error(), "слишком большой")) << r.error();

  TempDir dir;
  const auto file = dir.path() / "big.png";
  std::ofstream(file, std::ios::binary) << png;
  // The file path obeys the same input cap. The default limits read the file, while a folder or a
  // missing path is refused.
  EXPECT_FALSE(decode_image_file(file, small));
  EXPECT_TRUE(decode_image_file(file));
  EXPECT_FALSE(decode_image_file(dir.path()));  // a folder is not an image
  EXPECT_FALSE(decode_image_file(dir.path() / "missing.png"));
}
