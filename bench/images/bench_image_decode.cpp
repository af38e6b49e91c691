// Peak heap and time of decoding one picture at the cover cap (4096 x 2048,
// 32 MiB of RGBA) in each format and form the launcher reads, and of a 16-bit
// PNG refused for a bad filter byte in its last row.
//   bench_image_decode [repetitions]
// The decoders allocate with malloc, which the counting heap of the tests (it
// replaces operator new) does not see, so glibc's malloc is wrapped here:
// every block is counted by its usable size, operator new's included.
#include "core/image_decode.hpp"
#include "launcher/image_cache.hpp"
#include "support/image_fixtures.hpp"

#include <malloc.h>

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// glibc's own allocator entry points, so the replacements below reach the real allocator directly,
// with no lookup on the first call.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// `live` is the usable bytes allocated right now. `peak` is the highest `live` seen since figure
// last reset it.
std::atomic<std::size_t> live{0}, peak{0};

// Null is returned uncounted. The usable size, which can exceed the request, is added to `live`.
// The loop raises `peak` only while it is below the new total: on failure, compare_exchange_weak
// reloads `seen`, and the loop stops once `peak` is at least `now`.
void* counted(void* p) {
  if (!p) return p;
  // fetch_add returns the total before the add, so adding the size again gives the new total.
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) { return counted(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t m) { return counted(__libc_calloc(n, m)); }
// The size is taken before the block is released, because it cannot be asked for afterwards. Null
// is skipped.
void free(void* p) {
  if (p) live.fetch_sub(malloc_usable_size(p));
  __libc_free(p);
}
// The old size is read first, because realloc may free p. On success, the old block is subtracted
// and the new one counted; on failure with n > 0, p survives and stays counted. For n = 0, glibc
// frees p and returns null, so only the subtraction happens.
void* realloc(void* p, std::size_t n) {
  const std::size_t old = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q || n == 0) live.fetch_sub(old);
  return counted(q);
}
void* memalign(std::size_t a, std::size_t n) { return counted(__libc_memalign(a, n)); }
// Served through memalign, so it is counted the same way.
void* aligned_alloc(std::size_t a, std::size_t n) { return counted(__libc_memalign(a, n)); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  void* p = counted(__libc_memalign(a, n));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

using namespace kelvoran;
using Clock = std::chrono::steady_clock;

namespace {

// 4096 × 2048 × 4 bytes = 33,554,432, the 32 MiB each decode produces.
constexpr std::uint32_t W = 4096, H = 2048;

// Smooth gradients with some texture: compresses like a real cover, well under the input cap.
RgbaImage cover(bool opaque) {
  // Allocated before any figure resets `peak`, so the source images count towards `before` and
  // never towards a rise.
  RgbaImage img{W, H, std::vector<std::uint8_t>(std::size_t(W) * H * 4)};
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t(y) * W + x) * 4];
      // A gradient with small integer noise. The uint8 cast wraps: at x = 4095, 255 plus up to 7
      // can become 0 to 6.
      p[0] = std::uint8_t(x / 16 + ((x * y) >> 12) % 8);
      p[1] = std::uint8_t(y / 8 + (x ^ y) % 5);
      p[2] = std::uint8_t((x + y) / 24);
      // Unless opaque, alpha steps through 128 to 255, changing every 64 columns.
      p[3] = opaque ? 255 : std::uint8_t(128 + (x / 64) % 128);
    }
  return img;
}

std::string jpeg_of(const RgbaImage& src, bool progressive, bool full_chroma) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows `mem`. It is copied into the string and then released with free,
  // which the counting heap also sees.
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = src.width;
  info.image_height = src.height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // Setting the first component's sampling to 1 × 1 makes it match the other components, which
  // gives 4:4:4 instead of the default subsampling.
  if (full_chroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&src.pixels[std::size_t(info.next_scanline) * src.width * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return out;
}

std::string webp_of(const RgbaImage& src, bool lossless) {
  std::uint8_t* mem = nullptr;
  const int stride = int(src.width * 4);
  // Lossy encoding uses quality 85. The returned length is the size of the WebP data in `mem`.
  const std::size_t len = lossless ? WebPEncodeLosslessRGBA(src.pixels.data(), int(src.width), int(src.height), stride, &mem)
                                   : WebPEncodeRGBA(src.pixels.data(), int(src.width), int(src.height), stride, 85, &mem);
  std::string out(reinterpret_cast<const char*>(mem), len);
  WebPFree(mem);
  return out;
}

// A GIF of 256 grey levels whose LZW codes are all literals of 9 bits: a clear
// code before the table would grow to 10 bits.
std::string gif_of(const RgbaImage& src) {
  std::string s = "GIF89a";
  auto le16 = [&](unsigned v) { s += char(v & 255), s += char(v >> 8); };
  le16(src.width), le16(src.height);
  s += {char(0xF7), 0, 0};
  // Palette entry i is the grey (i, i, i), so each pixel's green value used as an index becomes a
  // grey of that level.
  for (int i = 0; i < 256; ++i) s += {char(i), char(i), char(i)};
  s += ',';
  le16(0), le16(0), le16(src.width), le16(src.height);
  s += {0, 8};
  std::string data;
  std::uint32_t bits = 0;
  int count = 0;
  // Packs 9-bit codes least significant bit first into bytes, and pushes out each byte as soon as
  // 8 bits are ready.
  auto put = [&](unsigned code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) data += char(bits & 255), bits >>= 8, count -= 8;
  };
  const std::size_t pixels = std::size_t(src.width) * src.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    // A clear code every 200 pixels: after a clear, the table starts at 258 entries and gains one
    // per later code, reaching at most 457, below the 512 that would widen codes.
    if (i % 200 == 0) put(256);
    // The green channel of the opaque cover is used as the palette index.
    put(src.pixels[i * 4 + 1]);
  }
  // End code. The flush after it writes any remaining bits, fewer than 8, as a final byte.
  put(257);
  if (count > 0) data += char(bits & 255);
  // The LZW data goes out in sub-blocks of at most 255 bytes, each preceded by its length.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    s += char(n);
    s.append(data, i, n);
  }
  // A zero-length block ends the image data, and ';' ends the file.
  s += {0, ';'};
  return s;
}

// Each repetition resets `peak` to the current `live`, so `rise` is the extra heap reached during
// the decode, including the decoded image held until the block ends. The worst rise and the median
// time are printed. The ratio is relative to the 32 MiB output; for example, a 48 MiB rise prints
// 1.50x.
void figure(const char* what, const std::string& bytes, int repetitions) {
  std::vector<double> times;
  std::size_t rise = 0;
  std::string outcome;
  for (int r = 0; r < repetitions; ++r) {
    const std::size_t before = live.load();
    peak.store(before);
    const auto start = Clock::now();
    {
      auto image = decode_image(bytes, PICTURE_LIMITS);
      // A refusal is measured too: its error text is printed, and the peak covers what the decoder
      // held before refusing.
      outcome = image ? "decoded" : image.error();
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    rise = std::max(rise, peak.load() - before);
  }
  std::sort(times.begin(), times.end());
  const double result = double(W) * H * 4;
  std::printf("%-44s %7.2f MiB in  peak %6.1f MiB = %4.2fx  %7.1f ms  %s\n", what, bytes.size() / 1048576.0,
              rise / 1048576.0, rise / result, times[times.size() / 2] * 1e3, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 3 repetitions and never goes below 1, so the median in figure always has at least
  // one time to take.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const RgbaImage alpha = cover(false), opaque = cover(true);
  std::printf("one %u x %u picture (%.0f MiB of RGBA), worst peak and median time of %d\n", W, H,
              W * H * 4 / 1048576.0, repetitions);
  figure("PNG 8-bit RGBA", test::png_bytes(alpha), repetitions);
  figure("PNG 16-bit RGBA", test::png16_bytes(alpha), repetitions);
  figure("PNG 16-bit RGBA, interlaced", test::png16_bytes(alpha, true), repetitions);
  figure("PNG 16-bit RGBA, bad filter in the last row", test::png16_bytes(alpha, false, true), repetitions);
  figure("JPEG baseline 4:2:0", jpeg_of(opaque, false, false), repetitions);
  figure("JPEG progressive 4:2:0", jpeg_of(opaque, true, false), repetitions);
  figure("JPEG progressive 4:4:4", jpeg_of(opaque, true, true), repetitions);
  figure("WebP lossless", webp_of(alpha, true), repetitions);
  figure("WebP lossy with alpha", webp_of(alpha, false), repetitions);
  // The GIF is built from the opaque cover, since it carries only the green channel and no alpha.
  figure("GIF", gif_of(opaque), repetitions);
}
