/*
 * Scales mod icons into the MOD_ICON_SIZE square by box filtering: mod_icon_size picks the target
 * size, spans lists for each target column or row the source cells it overlaps and by how much,
 * and fit_mod_icon multiplies those weights to average each source rectangle.
 */
#include "core/mod_icon.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvoran {
namespace {

// Per target position along one axis: the source cells it covers and how much
// of each (in source pixels), for a box filter of scale src/dst.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// Target cell i covers the source interval [i*scale, (i+1)*scale); for src 100 and dst 64, cell 1
// covers 1.5625 to 3.125, so cells 1, 2 and 3 weigh 0.4375, 1 and 0.125.
std::vector<Span> spans(std::uint32_t src, std::uint32_t dst) {
  std::vector<Span> out(dst);
  const double scale = double(src) / double(dst);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double lo = i * scale;
    const double hi = (i + 1) * scale;
    const auto first = static_cast<std::uint32_t>(std::floor(lo));
    // The clamp keeps a rounding overshoot of hi on the last cell from indexing past the source.
    const auto last = std::min<std::uint32_t>(src - 1, static_cast<std::uint32_t>(std::ceil(hi)) - 1);
    out[i].first = first;
    for (std::uint32_t s = first; s <= last; ++s) {
      const double w = std::min(hi, double(s) + 1.0) - std::max(lo, double(s));
      out[i].weights.push_back(std::max(w, 0.0));
    }
  }
  return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> mod_icon_size(std::uint32_t width, std::uint32_t height) {
  // The smaller ratio makes the longer side MOD_ICON_SIZE: 100 x 50 gives 0.64, so 64 x 32.
  const double ratio = std::min(double(MOD_ICON_SIZE) / double(width), double(MOD_ICON_SIZE) / double(height));
  auto side = [&](std::uint32_t v) {
    const double scaled = std::round(double(v) * ratio);  // halves away from zero
    // 1000 x 1 would round its short side to 0; it becomes 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
  };
  return {side(width), side(height)};
}

RgbaImage fit_mod_icon(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return {};
  const auto [tw, th] = mod_icon_size(image.width, image.height);
  const std::vector<Span> xs = spans(image.width, tw);
  const std::vector<Span> ys = spans(image.height, th);

  RgbaImage out{tw, th, std::vector<std::uint8_t>(std::size_t(tw) * th * 4)};
  for (std::uint32_t ty = 0; ty < th; ++ty) {
    const Span& sy = ys[ty];
    for (std::uint32_t tx = 0; tx < tw; ++tx) {
      const Span& sx = xs[tx];
      double r = 0, g = 0, b = 0, a = 0, area = 0;
      for (std::size_t j = 0; j < sy.weights.size(); ++j) {
        const std::uint8_t* row = image.pixels.data() + (std::size_t(sy.first + j) * image.width) * 4;
        for (std::size_t i = 0; i < sx.weights.size(); ++i) {
          const double w = sy.weights[j] * sx.weights[i];
          const std::uint8_t* p = row + std::size_t(sx.first + i) * 4;
          // Colour sums carry alpha times coverage, so dividing them by a gives an alpha-weighted
          // mean, while a divided by area gives the average alpha.
          const double pa = p[3] * w;
          r += p[0] * pa;
          g += p[1] * pa;
          b += p[2] * pa;
          a += pa;
          area += w;
        }
      }
      std::uint8_t* q = out.pixels.data() + (std::size_t(ty) * tw + tx) * 4;
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
      // A fully transparent area keeps its colour at the buffer's initial zero.
      if (a > 0) {
        q[0] = byte(r / a);
        q[1] = byte(g / a);
        q[2] = byte(b / a);
      }
      q[3] = area > 0 ? byte(a / area) : 0;
    }
  }
  return out;
}

}  // namespace kelvoran
