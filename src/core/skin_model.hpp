// The player's skin as the launcher keeps it: the decoded picture, whether
// its arms are slim and the view state of the turnable 3D figure; the faces
// of the figure's boxes in the box layout of Minecraft skins; the built-in
// skin shown when there is no other. No drawing here: the profile page
// projects and paints the faces.
#pragma once

#include "core/rgba_image.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kelvoran {

// A skin texel with at most this alpha counts as transparent (slim test, hat
// layer of the head avatar, drawing of the figure).
inline constexpr std::uint8_t SKIN_TRANSPARENT_ALPHA_MAX = 10;
inline constexpr std::uint32_t SKIN_SIZE = 64;
// Skins are 64 x 64 or 64 x 32, or a whole multiple of either up to this
// factor (high-resolution skins): at most 512 x 512, 1 MiB of pixels.
inline constexpr std::uint32_t SKIN_MAX_SCALE = 8;

inline constexpr float SKIN_DEFAULT_YAW = 25.0f;
inline constexpr float SKIN_DEFAULT_PITCH = 6.0f;
inline constexpr float SKIN_DEFAULT_ZOOM = 1.0f;

struct SkinModel {
  RgbaImage image;  // straight alpha; 64 x 64 for checked skins, any skin size is kept
  std::chrono::steady_clock::time_point last_interaction = std::chrono::steady_clock::now();
  float yaw = SKIN_DEFAULT_YAW;      // degrees, about the vertical axis
  float pitch = SKIN_DEFAULT_PITCH;  // degrees
  float zoom = SKIN_DEFAULT_ZOOM;
  bool slim = false;  // 3-texel arms instead of 4

  // Decodes skin bytes (any format the image decoder recognises, a skin size)
  // into the picture and sets `slim`; the view state stays. Bytes that do not
  // decode as a skin leave the model as it was.
  void from_png(std::span<const std::uint8_t> bytes);

  // The same for a picture already decoded.
  void set_image(RgbaImage picture);
};

// Whether a picture of this size can be a skin (see SKIN_MAX_SCALE).
bool is_skin_size(std::uint32_t width, std::uint32_t height);

// Skin bytes decoded (format from the content) when the header declares a skin
// size; any other size is refused before a pixel buffer exists. Pure.
std::expected<RgbaImage, std::string> decode_skin_image(std::span<const std::uint8_t> bytes);

// 64 x 64 and either arm's net leaves the texels of a fourth arm column
// transparent (columns 54-55 rows 20-31, or columns 46-47 rows 52-63).
bool skin_is_slim(const RgbaImage& image);

// Where a box's net lies in the skin picture, in texels.
struct BoxUv {
  std::int32_t u = 0, v = 0;  // top left corner of the net
  std::int32_t w = 0, h = 0, d = 0;
};

using Vec3 = std::array<float, 3>;

// One textured face of a box. Model space: y up, +z the front of the figure.
struct SkinFace {
  std::array<Vec3, 4> corners;  // side faces: top left, top right, bottom right, bottom left from outside
  Vec3 normal;                  // outward unit normal
  std::array<std::int32_t, 4> atlas;  // left, top (inclusive), right, bottom (exclusive); corner 0 at (left, top)
  bool overlay = false;               // part of an outer (second layer) box
};

// Appends the faces of a box centred on (cx, cy, 0) with size (sx, sy, sz):
// front, back, side -x, side +x, top, bottom. Overlay boxes leave out the top
// of the jacket and sleeves (nets at (16, 32), (40, 32), (48, 48)) and the
// bottom of the hat (net at (32, 0)).
void add_skin_box(std::vector<SkinFace>& faces, float cx, float cy, float sx, float sy, float sz, BoxUv uv,
                  bool overlay);

// The built-in 64 x 64 skin with 4-texel arms; overlay areas transparent.
RgbaImage default_skin_image();

// The built-in skin with the view state of a new figure, last interaction now.
SkinModel default_skin_model();

}  // namespace kelvoran
