// Saves the X root window as a PNG: xshot OUT.png [X Y W H] [--check]
// (used by scripts/run without a display and by the end-to-end run). With a
// rectangle only that part is saved; with --check the exit code is 3 when the
// picture is blank (one colour nearly everywhere: a black or empty window).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// True when one colour covers more than 98 % of the picture.
bool blank(const std::vector<std::uint8_t>& rgb) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  std::size_t n = rgb.size() / 3, top = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    std::size_t k = ++counts[c];
    if (k > top) top = k;
  }
  return n == 0 || top * 100 > n * 98;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc > 2 && std::strcmp(argv[argc - 1], "--check") == 0;
  int positional = check ? argc - 1 : argc;
  if (positional != 2 && positional != 6) {
    std::fprintf(stderr, "usage: xshot OUT.png [X Y W H] [--check]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xshot: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  int x0 = 0, y0 = 0, w = a.width, h = a.height;
  if (positional == 6) {
    x0 = std::atoi(argv[2]);
    y0 = std::atoi(argv[3]);
    w = std::atoi(argv[4]);
    h = std::atoi(argv[5]);
    if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + w > a.width || y0 + h > a.height) {
      std::fprintf(stderr, "xshot: the rectangle is outside the screen\n");
      return 2;
    }
  }
  XImage* img = XGetImage(d, root, x0, y0, w, h, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    return 1;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      std::uint8_t* o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o[0] = static_cast<std::uint8_t>((p & img->red_mask) >> 16);
      o[1] = static_cast<std::uint8_t>((p & img->green_mask) >> 8);
      o[2] = static_cast<std::uint8_t>(p & img->blue_mask);
    }
  }
  int ok = stbi_write_png(argv[1], w, h, 3, rgb.data(), w * 3);
  XDestroyImage(img);
  XCloseDisplay(d);
  if (!ok) return 1;
  if (check && blank(rgb)) {
    std::fprintf(stderr, "xshot: %s is blank\n", argv[1]);
    return 3;
  }
  return 0;
}
