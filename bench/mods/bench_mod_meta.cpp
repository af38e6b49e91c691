// The mod metadata cache and catalogue icons: time to write (serialize) and to
// read back `mod_meta.json` with 7,700 / 15,000 / 30,000 recognised mods, and
// the time and peak heap of making one catalogue icon thumbnail from a 1024 x
// 1024 and a 2048 x 2048 PNG and from a 130 KB PNG that declares 16384 x 2048.
//   bench_mod_meta [repetitions]
#include "launcher/mod_meta_cache.hpp"
#include "support/counting_heap.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kelvoran;
using Clock = std::chrono::steady_clock;

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

// Multiplying by an odd constant is one-to-one modulo 2^64, so distinct n give distinct keys;
// "%040llx" pads the 16 hex digits with zeros to 40 characters, filling buf's 40 characters plus
// the terminator.
std::string hex40(std::uint64_t n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040llx", static_cast<unsigned long long>(n * 0x9E3779B97F4A7C15ull));
  return buf;
}

// Hits shaped like catalogue answers, and a tenth as many misses.
ModMetaDiskCache cache_of(std::size_t hits) {
  ModMetaDiskCache cache;
  for (std::size_t i = 0; i < hits; ++i) {
    ModMeta meta;
    meta.project_id = "P" + std::to_string(100000 + i);
    meta.title = "Mod number " + std::to_string(i);
    meta.description = "A description of some eighty characters, as the catalogue gives for most projects.";
    meta.tag = "utility";
    meta.icon_url = "https://cdn.modrinth.com/data/" + meta.project_id + "/icon.png";
    cache.hits.emplace(hex40(i), std::move(meta));
  }
  // Miss keys continue from the hits' indices, so the two maps share no key; e.g. 7700 hits give
  // 770 misses keyed from hex40(7700) to hex40(8469).
  for (std::size_t i = 0; i < hits / 10; ++i) cache.misses.emplace(hex40(hits + i), 1765000000 + i);
  return cache;
}

// Runs f the given number of times and returns the upper median of the wall times in seconds.
template <class F>
double median_seconds(int repetitions, F f) {
  std::vector<double> runs;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = Clock::now();
    f();
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// PNG stores integers big-endian, most significant byte first.
void put_be32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

// The length field counts only the data, while the CRC covers the chunk type and the data, as PNG
// defines it.
void put_chunk(std::string& s, const char* type, const std::string& data) {
  put_be32(s, std::uint32_t(data.size()));
  const std::string body = type + data;
  s += body;
  put_be32(s, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An 8-bit RGBA PNG of w x h zero pixels, compressed as hard as zlib goes.
std::string blank_png(std::uint32_t w, std::uint32_t h) {
  // Each scanline is one filter byte (0, none) plus four bytes per pixel; 16384 x 2048 gives 2048
  // * 65537 = 134,219,776 zero bytes that compress to a small IDAT.
  const std::string raw(std::size_t(h) * (1 + std::size_t(w) * 4), '\0');
  // compressBound gives the largest possible output size, and the buffer is then trimmed to the
  // length compress2 reports.
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  z.resize(len);
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // Bit depth 8, colour type 6 (RGBA), then default compression and filter methods and no
  // interlacing.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string s("\x89PNG\r\n\x1a\n", 8);
  put_chunk(s, "IHDR", ihdr);
  put_chunk(s, "IDAT", z);
  put_chunk(s, "IEND", "");
  return s;
}

std::string pattern_png(int side) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
      p[0] = std::uint8_t(x * 3), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  int len = 0;
  unsigned char* mem = stbi_write_png_to_mem(px.data(), side * 4, side, side, 4, &len);
  std::string out(reinterpret_cast<char*>(mem), std::size_t(len));
  std::free(mem);
  return out;
}

// The heap peak is reset once before all repetitions, so the printed peak is the largest growth of
// any run; "made" reflects the last run.
void thumbnail_figure(const char* what, const std::string& png, int repetitions) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  bool made = false;
  const std::size_t before = test::heap_live.load();
  test::heap_peak.store(before);
  const double secs = median_seconds(repetitions, [&] { made = icon_thumbnail(bytes).has_value(); });
  std::printf("%-34s %8zu B  %9.2f ms  peak heap %8.1f MiB  %s\n", what, png.size(), secs * 1e3,
              double(test::heap_peak.load() - before) / (1 << 20), made ? "icon" : "refused");
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("mod_meta.json, median of %d\n", repetitions);
  // Each size builds a fresh cache; text keeps the last serialization, which the read timing then
  // parses.
  for (std::size_t hits : {7700u, 15000u, 30000u}) {
    const ModMetaDiskCache cache = cache_of(hits);
    std::string text;
    const double write = median_seconds(repetitions, [&] { text = serialize_mod_meta_cache(cache); });
    bool same = false;
    const double read = median_seconds(repetitions, [&] {
      auto back = parse_mod_meta_cache(text);
      // The round trip holds only when parsing succeeds and the result compares equal to the cache
      // that was written.
      same = back && *back == cache;
    });
    std::printf("%6zu hits + %5zu misses: %5.1f MiB  write %8.1f ms  read %8.1f ms  %s\n", hits, hits / 10,
                double(text.size()) / (1 << 20), write * 1e3, read * 1e3, same ? "round trip ok" : "ROUND TRIP FAILED");
  }
  std::printf("catalogue icon thumbnail, median of %d\n", repetitions);
  thumbnail_figure("1024 x 1024 PNG", pattern_png(1024), repetitions);
  thumbnail_figure("2048 x 2048 PNG", pattern_png(2048), repetitions);
  // Repetitions for the blank 16384 x 2048 image are capped at 3.
  thumbnail_figure("16384 x 2048 PNG (blank)", blank_png(16384, 2048), std::min(repetitions, 3));
  return 0;
}
