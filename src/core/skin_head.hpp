// The head avatar of a skin: the 8 x 8 face with the hat layer over it,
// enlarged to 38 x 38. Also the test that downloaded bytes are a usable skin.
#pragma once

#include "core/rgba_image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvoran {

inline constexpr std::uint32_t HEAD_AVATAR_SIZE = 38;

// The head of a decoded skin (straight alpha); none when the picture is
// narrower than 64 or lower than 32 texels.
std::optional<RgbaImage> skin_head_from_image(const RgbaImage& skin);

// The head of skin image bytes (any format the decoder recognises); none when
// they do not decode as a picture of a skin's size. Pure; any thread.
std::optional<RgbaImage> skin_head_avatar(std::span<const std::uint8_t> bytes);

// A received skin's picture and head, made by the task that received it so
// that the UI thread never decodes what a server sent.
struct DecodedSkin {
  RgbaImage picture;
  RgbaImage head;
  bool operator==(const DecodedSkin&) const = default;
};

// Picture and head of skin bytes; none when they make no head. Pure; any thread.
std::optional<DecodedSkin> decode_received_skin(std::span<const std::uint8_t> bytes);

}  // namespace kelvoran
