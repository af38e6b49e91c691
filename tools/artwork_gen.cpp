// Draws the launcher's embedded pictures at build time, procedurally: the
// product emblem, the guest head, the blocky "THORNVALE" wordmark (rasterised
// from one of the embedded fonts), and the terrain and pattern covers.
//
//   artwork_gen OUT_DIR BOLD_FONT
//
// writes into OUT_DIR: kelvoran-logo.png, guest-avatar.png, thornvale-logo.png,
// thornvale-cover.png, survival-cover.jpg, creative-cover.jpg, event-cover.jpg,
// kelvoran-news-cover.jpg and background.jpg. Same inputs, same bytes.
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- basics

struct Rgb {
  // Channels are nominally in [0,1], but scale and add can push them past 1. Nothing clamps them
  // until byte() runs at output.
  float r = 0, g = 0, b = 0;
};

// Unpacks 0xRRGGBB into three channels and ignores any higher bits. For example, hex(0xff8000)
// gives r 1, g 128/255 ≈ 0.502 and b 0.
Rgb hex(std::uint32_t v) {
  return {float((v >> 16) & 255) / 255.f, float((v >> 8) & 255) / 255.f, float(v & 255) / 255.f};
}
// Interpolates each channel linearly: t 0 gives a, t 1 gives b, and a t outside [0,1] extrapolates
// past them.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// Mixes one word with xor-shifts and multiplications so that nearby inputs give unrelated outputs.
// It has no state, so every call with the same input returns the same value.
std::uint32_t hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
// Hashes the seed into y before combining with x. Changing x, y or the seed therefore picks an
// unrelated value, and separate seeds give independent random fields over the same grid.
std::uint32_t hash2(int x, int y, std::uint32_t seed) {
  return hash(std::uint32_t(x) * 0x9E3779B1U ^ hash(std::uint32_t(y) + seed * 0x85EBCA77U));
}
// Uniform in [0, 1).
float rnd(int x, int y, std::uint32_t seed) { return float(hash2(x, y, seed) >> 8) / 16777216.f; }

// Smoothstep maps [0,1] onto [0,1] with zero slope at both ends, which hides lattice seams. For
// example, 0.5 stays 0.5 and 0.25 becomes 0.15625.
float smooth(float t) { return t * t * (3.f - 2.f * t); }

// Value noise along a line: a random value at each integer point, eased between neighbours with
// smoothstep. The result is continuous and stays in [0,1).
float noise1(float x, std::uint32_t seed) {
  int i = int(std::floor(x));
  float f = x - float(i);
  return rnd(i, 0, seed) + (rnd(i + 1, 0, seed) - rnd(i, 0, seed)) * smooth(f);
}
// Sums four octaves of noise1, each with its own seed offset, about twice the frequency and half
// the weight of the last. Dividing by the weights' sum, 0.9375, keeps the result in the range of
// noise1.
float fbm1(float x, std::uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < 4; ++o) {
    sum += amp * noise1(x, seed + std::uint32_t(o) * 101U);
    norm += amp;
    x *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}
// Bilinear value noise with smoothstep weights. a to d are the four corner values, and the last
// term is the cross term, so the result equals each corner exactly at integer coordinates.
float noise2(float x, float y, std::uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = smooth(x - float(ix)), fy = smooth(y - float(iy));
  float a = rnd(ix, iy, seed), b = rnd(ix + 1, iy, seed), c = rnd(ix, iy + 1, seed), d = rnd(ix + 1, iy + 1, seed);
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// Row-major pixels with a separate alpha plane of the same size. Only outputs written with four
// channels carry the alpha plane into the file.
struct Image {
  int w, h;
  std::vector<Rgb> px;
  std::vector<float> alpha;
  Image(int width, int height, Rgb fill = {}, float a = 1.f)
      : w(width), h(height), px(std::size_t(width) * height, fill), alpha(std::size_t(width) * height, a) {}
  // at() and a() do no bounds checking, so callers test inside() or clamp their ranges first.
  Rgb& at(int x, int y) { return px[std::size_t(y) * w + x]; }
  float& a(int x, int y) { return alpha[std::size_t(y) * w + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  // Blends c over [x0,x1)×[y0,y1), clipped to the image. Alpha rises to at least the opacity, so
  // painting onto transparency makes it visible: opacity 0.85 over alpha 0 leaves alpha 0.85.
  void rect(int x0, int y0, int x1, int y1, Rgb c, float opacity = 1.f) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        at(x, y) = mix(at(x, y), c, opacity);
        a(x, y) = std::max(a(x, y), opacity);
      }
  }
};

// Scales to 0..255, rounds, then clamps. For example, 1.18 gives 255, -0.1 gives 0 and 0.5 gives
// 128 (127.5 rounded).
std::uint8_t byte(float v) { return std::uint8_t(std::clamp(std::lround(v * 255.f), 0L, 255L)); }

// Packs the float image into interleaved 8-bit channels, 3 for RGB or 4 with alpha. It then writes
// a JPEG at quality 90 or a PNG with rows exactly w·channels bytes apart. On failure it prints a
// message and returns false, and the caller carries on.
bool write(const Image& img, const std::string& path, int channels, bool jpeg) {
  std::vector<std::uint8_t> out(std::size_t(img.w) * img.h * channels);
  for (std::size_t i = 0; i < img.px.size(); ++i) {
    out[i * channels + 0] = byte(img.px[i].r);
    out[i * channels + 1] = byte(img.px[i].g);
    out[i * channels + 2] = byte(img.px[i].b);
    if (channels == 4) out[i * channels + 3] = byte(img.alpha[i]);
  }
  int ok = jpeg ? stbi_write_jpg(path.c_str(), img.w, img.h, channels, out.data(), 90)
                : stbi_write_png(path.c_str(), img.w, img.h, channels, out.data(), img.w * channels);
  if (!ok) std::fprintf(stderr, "artwork_gen: cannot write %s\n", path.c_str());
  return ok != 0;
}

// One bevelled block: lit top-left rim, shaded bottom-right rim, speckled face.
void block(Image& img, int x0, int y0, int size, Rgb c, std::uint32_t seed, float speckle = 0.07f) {
  // The rim is an eighth of the block, at least 1 pixel, so a 32-pixel block has a 4-pixel rim.
  // The shaded test comes second, so the top-right and bottom-left corners, which meet both rims,
  // end up shaded.
  int rim = std::max(1, size / 8);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      if (!img.inside(x0 + x, y0 + y)) continue;
      float k = 1.f;
      if (x < rim || y < rim) k = 1.18f;
      if (x >= size - rim || y >= size - rim) k = 0.72f;
      // The speckle is constant over cells a quarter of the block wide, keyed to absolute image
      // coordinates so neighbouring blocks differ. It moves k by up to ±speckle.
      int cell = std::max(1, size / 4);
      k += (rnd((x0 + x) / cell, (y0 + y) / cell, seed) - 0.5f) * 2.f * speckle;
      img.at(x0 + x, y0 + y) = scale(c, k);
      // A block always leaves full opacity, whatever alpha was there before.
      img.a(x0 + x, y0 + y) = 1.f;
    }
}

// ---------------------------------------------------------------- font mask

struct Mask {
  // Holds 8-bit coverage from stb_truetype, where a pixel counts as ink at 128 or more. on() is
  // false outside the grid, so callers can probe neighbours past the edges.
  int w = 0, h = 0;
  std::vector<std::uint8_t> v;
  bool on(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && v[std::size_t(y) * w + x] >= 128; }
};

// The text rasterised at `pixel_height`, trimmed to its ink.
Mask rasterise(const std::vector<unsigned char>& font, const char* text, float pixel_height, int spacing) {
  stbtt_fontinfo info;
  // A font that fails to load gives an empty mask, and callers check for zero width.
  if (!stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0))) return {};
  float sc = stbtt_ScaleForPixelHeight(&info, pixel_height);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  int baseline = int(std::ceil(float(ascent) * sc));
  Mask m;
  // The scratch canvas allows one pixel_height of width per character plus a margin. The pen
  // starts at 2 to leave room for negative bearings, and glyph pixels that fall outside the canvas
  // are dropped.
  m.w = int(pixel_height * float(std::char_traits<char>::length(text))) + 8;
  m.h = int(std::ceil(float(ascent - descent) * sc)) + 4;
  m.v.assign(std::size_t(m.w) * m.h, 0);
  float pen = 2.f;
  for (const char* p = text; *p; ++p) {
    int advance = 0, lsb = 0, x0, y0, x1, y1;
    stbtt_GetCodepointHMetrics(&info, *p, &advance, &lsb);
    stbtt_GetCodepointBitmapBox(&info, *p, sc, sc, &x0, &y0, &x1, &y1);
    int gw = x1 - x0, gh = y1 - y0;
    if (gw > 0 && gh > 0) {
      std::vector<unsigned char> glyph(std::size_t(gw) * gh);
      stbtt_MakeCodepointBitmap(&info, glyph.data(), gw, gh, gw, sc, sc, *p);
      int ox = int(std::lround(pen)) + x0, oy = baseline + y0;
      for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
          int tx = ox + x, ty = oy + y;
          // Where glyphs overlap, the higher coverage wins instead of the two adding up.
          if (tx >= 0 && ty >= 0 && tx < m.w && ty < m.h)
            m.v[std::size_t(ty) * m.w + tx] = std::max(m.v[std::size_t(ty) * m.w + tx], glyph[std::size_t(y) * gw + x]);
        }
    }
    // spacing adds whole pixels between letters on top of the font's advance and kerning.
    pen += float(advance) * sc + float(spacing);
    if (p[1]) pen += float(stbtt_GetCodepointKernAdvance(&info, p[0], p[1])) * sc;
  }
  // Trim to the ink.
  int minx = m.w, miny = m.h, maxx = -1, maxy = -1;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.on(x, y)) minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
  // No pixel reached the ink threshold, so the result is an empty mask.
  if (maxx < 0) return {};
  Mask t;
  t.w = maxx - minx + 1;
  t.h = maxy - miny + 1;
  t.v.resize(std::size_t(t.w) * t.h);
  for (int y = 0; y < t.h; ++y)
    for (int x = 0; x < t.w; ++x) t.v[std::size_t(y) * t.w + x] = m.v[std::size_t(y + miny) * m.w + x + minx];
  return t;
}

// ---------------------------------------------------------------- theme colours

const Rgb NIGHT = hex(0x1c1822), DUSK = hex(0x2d2638), ACCENT = hex(0xac96e2), ACCENT_DEEP = hex(0x6a4fb8),
          GOLD = hex(0xf2c45a), GRASS = hex(0x5dab3f), DIRT = hex(0x7a5233), STONE = hex(0x7d7a86);

// ---------------------------------------------------------------- the emblem

// A pixel-art crest: bevelled shield of 12-pixel blocks with a glowing "K".
Image emblem(const std::vector<unsigned char>& font) {
  // Works on a 36×40 grid of 12-pixel blocks, giving a 432×480 image. Cells outside the shield are
  // never drawn, so they stay transparent.
  constexpr int CELL = 12, GW = 36, GH = 40;
  Image img(GW * CELL, GH * CELL, {}, 0.f);
  // Shield outline: straight sides down to two thirds, then a point.
  auto half_width = [](int row) -> float {
    // Rows 0–1 are empty and rows 2–3 widen from 14 to 15. Rows 4–23 hold the full width of 16,
    // and below that the width narrows to the point. At row 39, for example, t is 1 and sqrt(0.04)
    // = 0.2, so 16·0.2·0.65 gives 2.08.
    if (row < 2) return 0;
    if (row < 4) return 14.f + float(row - 2);
    if (row < 24) return 16.f;
    float t = float(row - 24) / 15.f;
    return 16.f * std::sqrt(std::max(0.f, 1.f - t * t * 0.96f)) * (1.f - t * 0.35f);
  };
  auto in_shield = [&](int gx, int gy) {
    if (gy < 0 || gy >= GH) return false;
    // The centre is 17.5, so at half width 16 the columns 2 through 33 fall inside.
    float c = float(GW) / 2.f - 0.5f;
    return std::fabs(float(gx) - c) < half_width(gy);
  };
  // The letter is rasterised at 18 pixels, with one mask pixel per grid cell. It is then centred
  // on the grid and lifted 2 cells.
  Mask k = rasterise(font, "K", 18.f, 0);
  int kx = (GW - k.w) / 2, ky = (GH - k.h) / 2 - 2;
  for (int gy = 0; gy < GH; ++gy)
    for (int gx = 0; gx < GW; ++gx) {
      if (!in_shield(gx, gy)) continue;
      // A cell is border when any 4-neighbour lies outside the shield. It is inner border when
      // that holds only at distance 2, which makes a two-cell frame.
      bool border = !in_shield(gx - 1, gy) || !in_shield(gx + 1, gy) || !in_shield(gx, gy - 1) ||
                    !in_shield(gx, gy + 1);
      bool inner_border = !border && (!in_shield(gx - 2, gy) || !in_shield(gx + 2, gy) || !in_shield(gx, gy - 2) ||
                                      !in_shield(gx, gy + 2));
      bool letter = k.on(gx - kx, gy - ky);
      bool letter_shadow = !letter && k.on(gx - kx - 1, gy - ky - 1);
      float t = float(gy) / GH;
      Rgb c = mix(hex(0x4a3a78), hex(0x241c38), t);
      // Later assignments win, so the letter covers the border, which covers the inner border,
      // which covers the shadow and the gradient.
      if (((gx + gy) & 1) == 0) c = scale(c, 1.05f);
      if (letter_shadow) c = hex(0x150f22);
      if (inner_border) c = GOLD;
      if (border) c = hex(0x2b2340);
      if (letter) c = mix(hex(0xe9e0ff), ACCENT, t);
      block(img, gx * CELL, gy * CELL, CELL, c, 11);
    }
  return img;
}

// ---------------------------------------------------------------- the guest head

// An 8 x 8 block face drawn at 4 pixels per texel: hood, face, eyes, mouth.
Image guest_head() {
  static const char* FACE[8] = {
      "hhhhhhhh",  //
      "hhhhhhhh",  //
      "hsssssh.",  //
      "sssssssh",  //
      "swpsswps",  //
      "ssssssss",  //
      "sssmmsss",  //
      "ssssssss",
  };
  Image img(32, 32, {}, 0.f);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      char c = FACE[y][x];
      // Each character picks a colour. '.' uses the same colour as 'h', and any unlisted character
      // takes the last colour.
      Rgb col = c == 'h' ? hex(0x4b3d6e) : c == 'w' ? hex(0xf4f1fa) : c == 'p' ? hex(0x6a4fb8)
              : c == 'm' ? hex(0x8a5a48) : c == '.' ? hex(0x4b3d6e) : hex(0xd9a98a);
      // Brightness varies by up to 12% per texel from a fixed seed. rnd 0.5, for example, gives k
      // 1.0.
      float k = 0.94f + 0.12f * rnd(x, y, 7);
      // Each texel is a 4×4 rect at full opacity, so all 64 texels together fill the 32×32 image
      // and set its alpha to 1 everywhere.
      img.rect(x * 4, y * 4, x * 4 + 4, y * 4 + 4, scale(col, k));
    }
  return img;
}

// ---------------------------------------------------------------- the wordmark

// "THORNVALE" in chunky blocks with a stone extrusion below, on transparency.
Image wordmark(const std::vector<unsigned char>& font) {
  constexpr int W = 913, H = 316, MARGIN = 16;
  Image img(W, H, {}, 0.f);
  Mask m = rasterise(font, "THORNVALE", 40.f, 2);
  // An empty mask leaves the image fully transparent.
  if (m.w == 0) return img;
  const int depth = 4;  // extrusion in blocks
  // Picks the largest cell that fits the mask, plus one spare column and the extrusion rows,
  // inside the margins. A 200×30 mask, for instance, gives min(881/201, 284/35) = min(4, 8) = 4.
  int cell = std::min((W - 2 * MARGIN) / (m.w + 1), (H - 2 * MARGIN) / (m.h + depth + 1));
  // Centres the block grid, counting the spare column and the extrusion.
  int ox = (W - cell * (m.w + 1)) / 2, oy = (H - cell * (m.h + depth)) / 2;
  // Extrusion first, deepest layer first, then the face on top.
  for (int d = depth; d >= 1; --d)
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x)
        if (m.on(x, y)) {
          // Deeper layers are darker, and each is shifted a quarter cell right and one cell down.
          // Painting them back to front lets the nearer layers and then the face cover them.
          Rgb side = mix(hex(0x3a3346), hex(0x1b1722), float(d) / depth);
          block(img, ox + x * cell + d * cell / 4, oy + (y + d) * cell, cell, side, 23, 0.12f);
        }
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.on(x, y)) {
        float t = float(y) / float(m.h);
        Rgb face = mix(hex(0x9be07a), hex(0x3e8a3a), t);  // mossy top, darker foot
        if (!m.on(x, y - 1)) face = hex(0xc8f29a);          // lit upper rims
        if (rnd(x, y, 31) < 0.08f) face = hex(0x7a5233);    // a few earthy blocks, like bark
        block(img, ox + x * cell, oy + y * cell, cell, face, 29, 0.1f);
      }
  return img;
}

// ---------------------------------------------------------------- terrain

struct Layer {
  float base, amplitude, frequency;  // heights as fractions of the picture height
  Rgb colour;
  // block is both the column width and the step in pixels, and seed picks the height profile.
  int block;
  std::uint32_t seed;
};

struct Scene {
  Rgb sky_top, sky_bottom;
  bool stars = false;
  bool clouds = false;
  Rgb orb;  // sun or moon
  // The orb position is a fraction of the width and height, and its radius a fraction of the
  // picture's diagonal.
  float orb_x = 0.75f, orb_y = 0.22f, orb_radius = 0.05f;
  std::vector<Layer> far;  // silhouettes, far to near
  Layer ground;            // the detailed front layer
  Rgb grass = GRASS, leaves = hex(0x2f7a32), trunk = hex(0x5b3b22);
  float tree_chance = 0.12f;
  float shade = 1.f;  // overall light of the front layer
};

// Paints back to front, each stage over the last: sky gradient with glow and stars, the orb disc,
// clouds, far silhouettes, then the ground columns with their trees. The returned image is fully
// opaque.
Image terrain(int W, int H, const Scene& s) {
  Image img(W, H);
  float diag = std::hypot(float(W), float(H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The exponent 1.3 holds the top colour a little longer before the gradient reaches the
      // bottom colour.
      Rgb c = mix(s.sky_top, s.sky_bottom, std::pow(float(y) / float(H), 1.3f));
      float dx = float(x) - s.orb_x * W, dy = float(y) - s.orb_y * H;
      float d = std::hypot(dx, dy) / diag;
      // A Gaussian glow is added around the orb, with distance measured as a fraction of the
      // diagonal. It only adds light, and byte() clamps any excess at output.
      c = add(c, scale(s.orb, 0.35f * std::exp(-d * d / (s.orb_radius * s.orb_radius * 6.f))));
      // About one pixel in 900 in the top 60% becomes a star. Positions come from a hash, so they
      // are the same every run.
      if (s.stars && y < H * 0.6f && hash2(x, y, 5) % 900 == 0) c = mix(c, hex(0xf4f1fa), 0.5f + 0.5f * rnd(x, y, 6));
      img.at(x, y) = c;
    }
  // The orb as a blocky disc.
  int ob = std::max(4, W / 160), ocx = int(s.orb_x * W), ocy = int(s.orb_y * H), orad = int(s.orb_radius * diag);
  for (int by = ocy - orad; by < ocy + orad; by += ob)
    for (int bx = ocx - orad; bx < ocx + orad; bx += ob)
      if (std::hypot(float(bx + ob / 2 - ocx), float(by + ob / 2 - ocy)) < float(orad)) img.rect(bx, by, bx + ob, by + ob, s.orb);
  if (s.clouds) {
    int cb = std::max(8, W / 64);
    for (int by = 0; by < H / 3; by += cb)
      for (int bx = 0; bx < W; bx += cb) {
        // The noise is stretched wider than it is tall, so clouds come out long and flat. Only
        // values above 0.72 draw, each one block below its sample row.
        float n = noise2(float(bx) / (cb * 7.f), float(by) / (cb * 2.5f), 77);
        if (n > 0.72f) img.rect(bx, by + cb, bx + cb, by + 2 * cb, hex(0xf7f5fb), 0.85f);
      }
  }
  for (const Layer& l : s.far) {
    for (int x0 = 0; x0 < W; x0 += l.block) {
      float n = fbm1(float(x0) / float(W) * l.frequency, l.seed);
      // The top is base plus amplitude times noise, as a fraction of H, so it falls between base
      // and base+amplitude. The line after snaps it up to a multiple of the block so the skyline
      // steps in whole blocks.
      int top = H - int((l.base + l.amplitude * n) * H);
      top -= top % l.block;
      for (int y = std::max(0, top); y < H; ++y)
        for (int x = x0; x < std::min(W, x0 + l.block); ++x) img.at(x, y) = l.colour;
    }
  }
  const Layer& g = s.ground;
  const int b = g.block;
  for (int bx = 0; bx * b < W; ++bx) {
    float n = fbm1(float(bx * b) / float(W) * g.frequency, g.seed);
    // The ground height is counted in whole blocks from the top of the picture.
    int top_block = (H - int((g.base + g.amplitude * n) * H)) / b;
    for (int by = top_block; by * b < H; ++by) {
      int depth = by - top_block;
      // Depth 0 is grass. Depth 1 to 2, or 1 to 3 depending on the column, is dirt, and stone lies
      // below.
      Rgb c = depth == 0 ? s.grass : depth < 3 + int(rnd(bx, 0, 3) * 2) ? DIRT : STONE;
      if (depth > 4 && rnd(bx, by, 9) < 0.04f) c = hex(0x3a3340);  // coal-like specks
      // The fade reaches a third at depth 3 and its 0.7 cap at depth 6.3 and below.
      float fog = std::clamp(float(depth) / 9.f, 0.f, 0.7f);  // deeper blocks fade into the dark
      block(img, bx * b, by * b, b, scale(mix(c, hex(0x15121b), fog), s.shade), g.seed + 1);
    }
    // Trees stand on the grass, never on the picture's edge.
    if (bx > 1 && bx * b < W - 3 * b && rnd(bx, 1, g.seed) < s.tree_chance) {
      // The trunk is 3 to 5 blocks tall, stacked upward from the block just above the grass.
      int height = 3 + int(rnd(bx, 2, g.seed) * 3);
      for (int t = 1; t <= height; ++t) block(img, bx * b, (top_block - t) * b, b, scale(s.trunk, s.shade), 41);
      int crown = top_block - height;
      // The crown is three rows ending at the trunk's top block, which its bottom row paints over.
      // The (cy == -2) terms trim the top row from 5 blocks to 3.
      for (int cy = -2; cy <= 0; ++cy)
        for (int cx = -2 + (cy == -2); cx <= 2 - (cy == -2); ++cx)
          block(img, (bx + cx) * b, (crown + cy) * b, b, scale(s.leaves, s.shade * (0.9f + 0.2f * rnd(cx, cy, bx))), 43);
    }
  }
  return img;
}

// ---------------------------------------------------------------- patterns

// Tumbling blocks: an isometric field of cubes in bright building colours.
Image cubes(int W, int H) {
  // Covers the picture with staggered isometric cubes in seven colours, then darkens the edges
  // with a vignette. Background pixels that no cube reaches keep the fill.
  Image img(W, H, hex(0x1c1822));
  const std::array<Rgb, 7> colours = {hex(0xe85d75), hex(0xf2c45a), hex(0x5dab3f), hex(0x4fb3d9),
                                      hex(0xac96e2), hex(0xf08a3c), hex(0x3fd1a8)};
  // s is the cube edge, and a = s·cos 30°, about 55.4 for 64, is the horizontal half width of each
  // cube's hexagon.
  const float s = 64.f, a = s * 0.8660254f;  // edge and half width
  // An even-odd ray-crossing test against a quadrilateral given as four x,y pairs. j trails i, so
  // each of the four edges is tested once.
  auto inside = [](float px, float py, const std::array<float, 8>& q) {
    bool in = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
      float xi = q[i * 2], yi = q[i * 2 + 1], xj = q[j * 2], yj = q[j * 2 + 1];
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  // Rows step 1.5 edges and odd rows shift by a, so the hexagons interlock. Starting at -1 and
  // running 2 edges past the border leaves no gaps at the edges.
  for (int row = -1; row * 1.5f * s < H + 2 * s; ++row)
    for (int col = -1; col * 2 * a < W + 2 * a; ++col) {
      float cx = float(col) * 2 * a + ((row & 1) ? a : 0.f), cy = float(row) * 1.5f * s;
      Rgb c = colours[hash2(col, row, 3) % colours.size()];
      // Top, left and right faces around the cube's centre (cx, cy).
      std::array<std::array<float, 8>, 3> faces = {{
          {cx, cy - s, cx + a, cy - s / 2, cx, cy, cx - a, cy - s / 2},
          {cx - a, cy - s / 2, cx, cy, cx, cy + s, cx - a, cy + s / 2},
          {cx, cy, cx + a, cy - s / 2, cx + a, cy + s / 2, cx, cy + s},
      }};
      // The top face is brightest and the right face darkest, which gives every cube the same
      // light direction.
      const float light[3] = {1.08f, 0.78f, 0.56f};
      // Each face scans the cube's bounding box plus one pixel and tests pixel centres. A later
      // cube overwrites an earlier one where they overlap.
      for (int f = 0; f < 3; ++f)
        for (int y = int(cy - s) - 1; y <= int(cy + s) + 1; ++y)
          for (int x = int(cx - a) - 1; x <= int(cx + a) + 1; ++x)
            if (img.inside(x, y) && inside(float(x) + 0.5f, float(y) + 0.5f, faces[f])) {
              float grain = 0.96f + 0.08f * rnd(x / 8, y / 8, 17);
              img.at(x, y) = scale(c, light[f] * grain);
            }
    }
  // A soft vignette towards the theme's night colour keeps text readable.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float dx = float(x) / W - 0.5f, dy = float(y) / H - 0.5f;
      // The blend grows with squared distance from the centre and is capped at 0.75. A corner, for
      // example, gives 0.5·1.6 = 0.8, which is capped to 0.75.
      img.at(x, y) = mix(img.at(x, y), NIGHT, std::clamp((dx * dx + dy * dy) * 1.6f, 0.f, 0.75f));
    }
  return img;
}

// Fireworks over a festive night: bursts of square sparks and drifting confetti.
Image fireworks(int W, int H) {
  Image img(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Rgb c = mix(hex(0x120e1a), hex(0x3b2354), float(y) / H);
      if (((x + y) / 48) % 2 == 0) c = scale(c, 1.06f);  // faint diagonal bunting stripes
      img.at(x, y) = c;
    }
  const std::array<Rgb, 5> colours = {GOLD, hex(0xff6fa8), ACCENT, hex(0x6fe3ff), hex(0xfff1c2)};
  for (int burst = 0; burst < 7; ++burst) {
    // Burst centres stay within 12–88% across and 12–62% down. The radius is 12–22% of the width.
    float cx = (0.12f + 0.76f * rnd(burst, 0, 51)) * W, cy = (0.12f + 0.5f * rnd(burst, 1, 51)) * H;
    float radius = (0.12f + 0.1f * rnd(burst, 2, 51)) * W;
    Rgb c = colours[hash2(burst, 3, 51) % colours.size()];
    // Glow behind the burst.
    for (int y = int(cy - radius * 1.3f); y < int(cy + radius * 1.3f); ++y)
      for (int x = int(cx - radius * 1.3f); x < int(cx + radius * 1.3f); ++x)
        if (img.inside(x, y)) {
          float d = std::hypot(float(x) - cx, float(y) - cy) / radius;
          img.at(x, y) = add(img.at(x, y), scale(c, 0.16f * std::exp(-d * d * 2.5f)));
        }
    // Each burst has 18 to 27 rays, each jittered by up to 0.3 of the gap between rays.
    int rays = 18 + int(rnd(burst, 4, 51) * 10);
    for (int r = 0; r < rays; ++r) {
      float ang = 6.2831853f * (float(r) + rnd(burst, r, 53) * 0.3f) / float(rays);
      for (int step = 3; step < 12; ++step) {
        float t = float(step) / 12.f;
        int sz = std::max(4, int(12.f * (1.f - t)));
        // Sparks move outward along the ray and drop by a t² term. Over steps 3 to 11 they shrink
        // from 9 pixels to 4, turn from white to the burst colour, and fall in opacity from 0.875
        // to about 0.54.
        int px = int(cx + std::cos(ang) * radius * t), py = int(cy + std::sin(ang) * radius * t + radius * t * t * 0.2f);
        // Snapping to a 4-pixel grid keeps sparks aligned with the blocky style.
        px -= px % 4, py -= py % 4;
        img.rect(px, py, px + sz, py + sz, mix(hex(0xffffff), c, t), 1.f - t * 0.5f);
      }
    }
  }
  // Scatters 260 confetti squares, 8 pixels each, on the same 4-pixel grid in the burst colours.
  for (int i = 0; i < 260; ++i) {
    int x = int(rnd(i, 0, 61) * W), y = int(rnd(i, 1, 61) * H);
    x -= x % 4, y -= y % 4;
    img.rect(x, y, x + 8, y + 8, colours[hash2(i, 2, 61) % colours.size()], 0.8f);
  }
  // Rooftops of a festival village in silhouette along the bottom.
  for (int bx = 0; bx < W; bx += 32) {
    // Rooftops rise up to 140 pixels above a 96-pixel base. They snap to 32-pixel steps to match
    // the column width.
    int top = H - 96 - int(fbm1(float(bx) / 180.f, 71) * 140.f);
    top -= top % 32;
    img.rect(bx, top, bx + 32, H, hex(0x0d0a12));
    if (rnd(bx, 0, 73) < 0.35f) img.rect(bx + 10, top + 20, bx + 22, top + 34, GOLD, 0.9f);  // lit windows
  }
  return img;
}

// Reads the whole file. A file that cannot be opened gives an empty vector, which main treats as
// an error.
std::vector<unsigned char> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Returns 2 on bad usage and 1 when the font cannot be read or any write fails. A failed write
// does not stop the later pictures, because ok is only combined with &=.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: artwork_gen OUT_DIR BOLD_FONT\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<unsigned char> font = read_all(argv[2]);
  if (font.empty()) {
    std::fprintf(stderr, "artwork_gen: cannot read the font %s\n", argv[2]);
    return 1;
  }

  Scene valley;  // Thornvale: a violet dusk over a thorny valley
  valley.sky_top = hex(0x1a1430);
  valley.sky_bottom = hex(0xd9826a);
  valley.stars = true;
  valley.orb = hex(0xffd9a0);
  valley.orb_x = 0.3f, valley.orb_y = 0.4f, valley.orb_radius = 0.045f;
  // Each far layer is {base, amplitude, frequency, colour, block, seed}, ordered far to near, so
  // the second one paints over the first.
  valley.far = {{0.55f, 0.25f, 3.f, hex(0x5a3f6e), 16, 101}, {0.42f, 0.2f, 5.f, hex(0x3a2a4c), 16, 102}};
  valley.ground = {0.12f, 0.14f, 4.f, {}, 32, 103};
  valley.grass = hex(0x4f8a3a), valley.leaves = hex(0x2a4a2c), valley.trunk = hex(0x3a2618);
  valley.tree_chance = 0.16f, valley.shade = 0.85f;

  Scene meadow;  // survival: a bright day over green hills
  meadow.sky_top = hex(0x4f8fd9);
  meadow.sky_bottom = hex(0xcfe8f7);
  meadow.clouds = true;
  meadow.orb = hex(0xfff4c2);
  meadow.orb_x = 0.78f, meadow.orb_y = 0.16f, meadow.orb_radius = 0.04f;
  meadow.far = {{0.5f, 0.2f, 3.f, hex(0x8fb3cf), 16, 201}, {0.38f, 0.16f, 4.f, hex(0x5f9a6a), 16, 202}};
  meadow.ground = {0.16f, 0.14f, 3.f, {}, 32, 203};

  Scene night;  // news: the network's lavender night
  night.sky_top = hex(0x120e1a);
  night.sky_bottom = hex(0x4a3a78);
  night.stars = true;
  night.orb = hex(0xe9e0ff);
  night.orb_x = 0.82f, night.orb_y = 0.25f, night.orb_radius = 0.035f;
  night.far = {{0.45f, 0.22f, 4.f, hex(0x3a2f58), 12, 301}, {0.32f, 0.18f, 6.f, hex(0x282040), 12, 302}};
  night.ground = {0.14f, 0.12f, 5.f, {}, 24, 303};
  night.grass = hex(0x3f7a4a), night.leaves = hex(0x244a3a);
  night.shade = 0.6f;

  // Starts from night so the stars, orb position and trunk colour carry over. It then replaces the
  // sky, orb colour, layers and light.
  Scene dim = night;  // the window background: low contrast under the pages
  dim.sky_top = hex(0x15121b);
  dim.sky_bottom = hex(0x2d2638);
  dim.orb = hex(0x6a5a8a);
  dim.far = {{0.42f, 0.2f, 3.f, hex(0x241e30), 16, 401}, {0.28f, 0.16f, 5.f, hex(0x1e1928), 16, 402}};
  dim.ground = {0.1f, 0.1f, 4.f, {}, 32, 403};
  dim.shade = 0.32f, dim.tree_chance = 0.08f;

  bool ok = true;
  // The logo, avatar and wordmark keep alpha as 4-channel PNGs. The covers and the background are
  // opaque, so they are written with 3 channels.
  ok &= write(emblem(font), dir + "/kelvoran-logo.png", 4, false);
  ok &= write(guest_head(), dir + "/guest-avatar.png", 4, false);
  ok &= write(wordmark(font), dir + "/thornvale-logo.png", 4, false);
  ok &= write(terrain(1232, 864, valley), dir + "/thornvale-cover.png", 3, false);
  ok &= write(terrain(1024, 1024, meadow), dir + "/survival-cover.jpg", 3, true);
  ok &= write(cubes(1024, 1024), dir + "/creative-cover.jpg", 3, true);
  ok &= write(fireworks(1024, 1024), dir + "/event-cover.jpg", 3, true);
  ok &= write(terrain(1584, 672, night), dir + "/kelvoran-news-cover.jpg", 3, true);
  ok &= write(terrain(1920, 1280, dim), dir + "/background.jpg", 3, true);
  return ok ? 0 : 1;
}
