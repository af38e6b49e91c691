// Pictures made inside the tests: PNG and JPEG through stb_image_write, WebP
// through libwebp, a one-pixel GIF by hand, and hostile PNGs built chunk by chunk.
#pragma once

#include "core/rgba_image.hpp"

#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace kelvoran::test {

// A deterministic picture: colour stripes that differ per seed.
inline RgbaImage pattern_image(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 7 + seed);
      p[1] = std::uint8_t(y * 5 + seed * 3);
      p[2] = std::uint8_t((x ^ y) + seed);
      p[3] = 255;
    }
  return img;
}

inline std::string png_bytes(const RgbaImage& img) {
  int len = 0;
  unsigned char* mem = stbi_write_png_to_mem(img.pixels.data(), int(img.width * 4), int(img.width), int(img.height),
                                             4, &len);
  std::string out(reinterpret_cast<const char*>(mem), std::size_t(len));
  std::free(mem);
  return out;
}

inline std::string jpeg_bytes(const RgbaImage& img, int quality = 90) {
  std::string out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, int(img.width), int(img.height), 4, img.pixels.data(), quality);
  return out;
}

inline std::string webp_lossless_bytes(const RgbaImage& img) {
  std::uint8_t* mem = nullptr;
  std::size_t len = WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width), int(img.height), int(img.width * 4), &mem);
  std::string out(reinterpret_cast<const char*>(mem), len);
  WebPFree(mem);
  return out;
}

// Standard Base64 with padding, for icons embedded in pack records.
inline std::string base64_encode(std::string_view bytes) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// One red pixel.
inline std::string gif_one_red_pixel() {
  static const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, ',',  0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 'D',  0x01, 0x00, ';'};
  return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

inline void put_be32(std::string& s, std::uint32_t v) {
  s.push_back(char(v >> 24));
  s.push_back(char(v >> 16));
  s.push_back(char(v >> 8));
  s.push_back(char(v));
}

inline void put_png_chunk(std::string& s, std::string_view type, std::string_view data) {
  put_be32(s, std::uint32_t(data.size()));
  std::string body = std::string(type) + std::string(data);
  s += body;
  put_be32(s, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

inline std::string png_signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

inline std::string png_ihdr(std::uint32_t w, std::uint32_t h) {
  std::string d;
  put_be32(d, w);
  put_be32(d, h);
  d += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  return d;
}

// A PNG whose header claims w x h and whose data are a few zero rows.
inline std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string s = png_signature();
  put_png_chunk(s, "IHDR", png_ihdr(w, h));
  std::string zeros(1024, '\0');
  uLongf len = compressBound(uLong(zeros.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()));
  z.resize(len);
  put_png_chunk(s, "IDAT", z);
  put_png_chunk(s, "IEND", "");
  return s;
}

// A 16 x 16 PNG whose pixel data inflate to `inflated` bytes of zeros.
inline std::string png_zlib_bomb(std::uint64_t inflated) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string zeros(64 * 1024, '\0'), out;
  std::string buf(64 * 1024, '\0');
  std::uint64_t left = inflated;
  do {
    std::size_t n = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(n);
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = uInt(buf.size());
      deflate(&z, flush);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  std::string s = png_signature();
  put_png_chunk(s, "IHDR", png_ihdr(16, 16));
  put_png_chunk(s, "IDAT", out);
  put_png_chunk(s, "IEND", "");
  return s;
}

// The picture as an Adam7-interlaced 8-bit RGBA PNG (filter 0 on every row).
inline std::string png_interlaced_bytes(const RgbaImage& img) {
  static constexpr std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string raw;
  for (const auto& p : passes)
    for (std::uint32_t y = p[1]; y < img.height; y += p[3]) {
      if (p[0] >= img.width) break;
      raw.push_back('\0');
      for (std::uint32_t x = p[0]; x < img.width; x += p[2])
        raw.append(reinterpret_cast<const char*>(&img.pixels[(std::size_t(y) * img.width + x) * 4]), 4);
    }
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(len);
  std::string ihdr = png_ihdr(img.width, img.height);
  ihdr.back() = '\1';
  std::string s = png_signature();
  put_png_chunk(s, "IHDR", ihdr);
  put_png_chunk(s, "IDAT", z);
  put_png_chunk(s, "IEND", "");
  return s;
}

// A PNG of any colour type and bit depth from its scanlines as they are
// stored (packed samples, no filter bytes; filter 0 is written on every row),
// with an optional palette and transparency chunk.
inline std::string png_from_rows(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                                 const std::vector<std::string>& rows, std::string_view plte = {},
                                 std::string_view trns = {}) {
  std::string raw;
  for (const std::string& row : rows) raw += '\0' + row;
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(len);
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += {char(depth), char(colour), 0, 0, 0};
  std::string s = png_signature();
  put_png_chunk(s, "IHDR", ihdr);
  if (!plte.empty()) put_png_chunk(s, "PLTE", plte);
  if (!trns.empty()) put_png_chunk(s, "tRNS", trns);
  put_png_chunk(s, "IDAT", z);
  put_png_chunk(s, "IEND", "");
  return s;
}

// The picture as a 16-bit RGBA PNG, Adam7-interlaced or not. Each sample's
// high byte is the picture's byte and its low byte differs from it, so a
// decoder that keeps the wrong byte shows. With `bad_last_filter` the last
// row stored starts with an invalid filter type.
inline std::string png16_bytes(const RgbaImage& img, bool interlaced = false, bool bad_last_filter = false) {
  static constexpr std::uint32_t adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr std::uint32_t whole[1][4] = {{0, 0, 1, 1}};
  const std::span<const std::uint32_t[4]> passes = interlaced ? std::span<const std::uint32_t[4]>(adam7)
                                                                : std::span<const std::uint32_t[4]>(whole);
  std::string raw;
  std::size_t last_row = 0;
  for (const auto& p : passes)
    for (std::uint32_t y = p[1]; y < img.height; y += p[3]) {
      if (p[0] >= img.width) break;
      last_row = raw.size();
      raw.push_back('\0');
      for (std::uint32_t x = p[0]; x < img.width; x += p[2])
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t v = img.pixels[(std::size_t(y) * img.width + x) * 4 + c];
          raw.push_back(char(v));
          raw.push_back(char(v ^ 0xA5));
        }
    }
  if (bad_last_filter) raw[last_row] = 5;
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(len);
  std::string ihdr;
  put_be32(ihdr, img.width);
  put_be32(ihdr, img.height);
  ihdr += {char(16), char(6), 0, 0, char(interlaced ? 1 : 0)};
  std::string s = png_signature();
  put_png_chunk(s, "IHDR", ihdr);
  put_png_chunk(s, "IDAT", z);
  put_png_chunk(s, "IEND", "");
  return s;
}

}  // namespace kelvoran::test
