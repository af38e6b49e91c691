// Draws the launcher's window icon (256 x 256 RGBA PNG) at build time:
// a dark rounded tile with a glowing "K" made of pixel blocks.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZE = 256;

// 8 x 8 block glyph of "K".
constexpr const char* GLYPH[8] = {
    "XX...XX.", "XX..XX..", "XX.XX...", "XXXX....", "XXXX....", "XX.XX...", "XX..XX..", "XX...XX.",
};

// Turns the signed distance to a rounded square (half-side half, corner radius radius) into
// coverage: the distance is negative inside, so alpha is 1 inside, 0 outside, and 0.5 exactly on
// the edge.
float rounded_box_alpha(float x, float y, float half, float radius) {
  float qx = std::fabs(x) - (half - radius), qy = std::fabs(y) - (half - radius);
  float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - radius;
  return std::clamp(0.5f - outside, 0.f, 1.f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: icon_gen OUT.png\n");
    return 2;
  }
  std::vector<std::uint8_t> px(SIZE * SIZE * 4);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      // Pixel centre relative to the image centre, e.g. x = 0 gives -127.5.
      float cx = x + 0.5f - SIZE / 2.f, cy = y + 0.5f - SIZE / 2.f;
      // A half-side of 120 leaves an 8 px transparent margin on each side.
      float a = rounded_box_alpha(cx, cy, 120.f, 36.f);
      float t = static_cast<float>(y) / SIZE;
      float r = 22 + 18 * t, g = 18 + 10 * t, b = 40 + 30 * t;
      // Glyph cell of 20 px, centred.
      int gx = (x - 48) / 20, gy = (y - 48) / 20;
      // The x, y >= 48 test is needed because division truncates toward zero: x = 40 would
      // otherwise give gx = 0.
      if (x >= 48 && y >= 48 && gx < 8 && gy < 8 && GLYPH[gy][gx] == 'X') {
        // The last 3 px of each 20 px cell get 0.75 shade, which outlines each block.
        float shade = 1.f - 0.25f * ((x - 48) % 20 >= 17 || (y - 48) % 20 >= 17);
        r = 120 * shade + 60;
        g = 200 * shade + 40;
        b = 255 * shade;
      }
      std::uint8_t* p = &px[(y * SIZE + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::min(r, 255.f));
      p[1] = static_cast<std::uint8_t>(std::min(g, 255.f));
      p[2] = static_cast<std::uint8_t>(std::min(b, 255.f));
      p[3] = static_cast<std::uint8_t>(a * 255.f);
    }
  }
  if (!stbi_write_png(argv[1], SIZE, SIZE, 4, px.data(), SIZE * 4)) {
    std::fprintf(stderr, "icon_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
