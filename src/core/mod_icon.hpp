// Mod icons, whether read from a mod's jar or fetched from the mod catalogue,
// are shown at one size: scaled to fit a square, aspect ratio kept.
#pragma once

#include "core/rgba_image.hpp"

#include <cstdint>
#include <utility>

namespace kelvoran {

// Side of the square every mod icon is scaled to fit.
inline constexpr std::uint32_t MOD_ICON_SIZE = 64;

// The size a w x h image takes in the square: the longer side becomes
// MOD_ICON_SIZE (small images grow too), each side rounded half away from zero
// and at least 1. Both inputs must be at least 1.
std::pair<std::uint32_t, std::uint32_t> mod_icon_size(std::uint32_t width, std::uint32_t height);

// Resamples an image (straight alpha) to mod_icon_size by area averaging: each
// target pixel averages the source area under it, partly covered pixels by the
// fraction covered. Colours are weighted by alpha, so transparent pixels do not
// darken the edges. An empty image stays empty.
RgbaImage fit_mod_icon(const RgbaImage& image);

}  // namespace kelvoran
