// The skin model: loading and the slim test, the faces of a box and the
// built-in skin.
#include "core/skin_model.hpp"

#include "skin_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kelvoran;
using namespace kelvoran::test;

namespace {

// OPAQUE uses alpha 255 and CLEAR is all zero. The slim cases below test alpha 10 against alpha
// 11.
constexpr Rgba OPAQUE{200, 100, 50, 255};
constexpr Rgba CLEAR{0, 0, 0, 0};

RgbaImage opaque_skin(std::uint32_t w = 64, std::uint32_t h = 64) { return filled_image(w, h, OPAQUE); }

// The texels a 3-texel arm leaves empty: A in the right arm's net, B in the left arm's.
void clear_a(RgbaImage& img, Rgba c = CLEAR) { fill_rect(img, 54, 55, 20, 31, c); }
// Region B covers columns 46-47, rows 52-63: 24 texels, the same count as region A.
void clear_b(RgbaImage& img, Rgba c = CLEAR) { fill_rect(img, 46, 47, 52, 63, c); }

}  // namespace

// A skin is slim when either region is wholly at alpha 10 or lower. A single texel at alpha 11
// spoils only its own region, and only 64×64 images are ever judged slim.
TEST(SkinModel, SlimTestOverEitherArm) {
  struct Case {
    const char* name;
    std::function<RgbaImage()> make;
    bool slim;
  };
  const Case cases[] = {
      {"opaque skin", [] { return opaque_skin(); }, false},
      {"right arm column empty", [] { auto i = opaque_skin(); clear_a(i); return i; }, true},
      {"left arm column empty", [] { auto i = opaque_skin(); clear_b(i); return i; }, true},
      {"alpha 10 counts as empty (A)", [] { auto i = opaque_skin(); clear_a(i, {9, 9, 9, 10}); return i; }, true},
      {"alpha 10 counts as empty (B)", [] { auto i = opaque_skin(); clear_b(i, {9, 9, 9, 10}); return i; }, true},
      {"one alpha 11 texel in A",
       [] { auto i = opaque_skin(); clear_a(i); set_texel(i, 55, 31, {0, 0, 0, 11}); return i; }, false},
      {"one alpha 11 texel in B",
       [] { auto i = opaque_skin(); clear_b(i); set_texel(i, 46, 52, {0, 0, 0, 11}); return i; }, false},
      {"A broken, B empty: B decides",
       [] { auto i = opaque_skin(); clear_a(i); set_texel(i, 54, 20, {0, 0, 0, 11}); clear_b(i); return i; }, true},
      {"64 x 32 never slim", [] { auto i = opaque_skin(64, 32); clear_a(i); return i; }, false},
      {"128 x 128 never slim",
       [] { auto i = opaque_skin(128, 128); clear_a(i); clear_b(i); return i; }, false},
  };
  for (const Case& c : cases) {
    const RgbaImage picture = c.make();
    SkinModel model = default_skin_model();
    // from_png decodes the bytes itself, so each case goes through PNG encoding and back.
    model.from_png(as_bytes(png_bytes(picture)));
    EXPECT_EQ(model.slim, c.slim) << c.name;
    // A 64×32 or 128×128 picture is stored unscaled.
    EXPECT_EQ(model.image, picture) << c.name;  // any decoded size is kept as it is
  }
}

TEST(SkinModel, LoadingKeepsTheViewStateAndBadBytesKeepEverything) {
  SkinModel model = default_skin_model();
  model.yaw = 123.5f;
  model.pitch = -7.0f;
  model.zoom = 1.75f;
  // This is a time point five hours after the clock's epoch, a value that loading must leave
  // untouched.
  model.last_interaction = std::chrono::steady_clock::time_point(std::chrono::hours(5));
  const auto mark = model.last_interaction;

  RgbaImage slim = opaque_skin();
  clear_a(slim);
  model.from_png(as_bytes(png_bytes(slim)));
  ASSERT_TRUE(model.slim);
  EXPECT_EQ(model.image, slim);
  EXPECT_EQ(model.yaw, 123.5f);
  EXPECT_EQ(model.pitch, -7.0f);
  EXPECT_EQ(model.zoom, 1.75f);
  EXPECT_EQ(model.last_interaction, mark);

  const std::string png = png_bytes(opaque_skin());
  // Each of these bytes fails to decode or has a refused size (64×48, or 1024×1024 at sixteen
  // times). Each one must leave both the image and slim exactly as they were.
  for (const std::string& bad : {std::string(), std::string("not an image at all"), png.substr(0, png.size() / 2),
                                 png_header_only(100'000, 100'000), png_header_only(16384, 2048),
                                 png_bytes(opaque_skin(64, 48)), png_bytes(opaque_skin(1024, 1024))}) {
    model.from_png(as_bytes(bad));
    EXPECT_EQ(model.image, slim);
    EXPECT_TRUE(model.slim);
  }

  // The format comes from the bytes: a JPEG is a picture too.
  model.from_png(as_bytes(jpeg_bytes(opaque_skin())));
  // A JPEG is decoded by its content. It is opaque throughout, so slim turns false.
  EXPECT_EQ(model.image.width, 64u);
  EXPECT_FALSE(model.slim);
}

TEST(SkinModel, HeadBoxFacesFollowTheNet) {
  std::vector<SkinFace> faces;
  // The box is centred at (1, 20, 0) with sides of 8, and its net starts at (0, 0). The faces come
  // out as front, back, −x, +x, top, bottom.
  add_skin_box(faces, 1.0f, 20.0f, 8.0f, 8.0f, 8.0f, BoxUv{0, 0, 8, 8, 8}, false);
  ASSERT_EQ(faces.size(), 6u);
  using Atlas = std::array<std::int32_t, 4>;
  // Each atlas entry is {u0, v0, u1, v1}. With net origin (u, v) and sizes w, h, d, the front is
  // at (u+d, v+d), the back at (u+2d+w, v+d), −x at (u, v+d), +x at (u+d+w, v+d), the top at (u+d,
  // v), and the bottom at (u+d+w, v).
  const Atlas atlas[] = {{8, 8, 16, 16}, {24, 8, 32, 16}, {0, 8, 8, 16}, {16, 8, 24, 16}, {8, 0, 16, 8}, {16, 0, 24, 8}};
  const Vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(faces[i].atlas, atlas[i]) << i;
    EXPECT_EQ(faces[i].normal, normals[i]) << i;
    EXPECT_FALSE(faces[i].overlay);
    // Every corner lies on the face's own plane, on the outside of the box.
    for (const Vec3& c : faces[i].corners) {
      // The dot product with the normal, minus that of the centre, is half the side. For the front
      // face at z = 4 that gives 4 − 0 = 4.
      const float along = c[0] * normals[i][0] + c[1] * normals[i][1] + c[2] * normals[i][2];
      const float centre = 1.0f * normals[i][0] + 20.0f * normals[i][1];
      EXPECT_FLOAT_EQ(along - centre, 4.0f) << i;
    }
  }
  // The front as seen from outside: top left, top right, bottom right, bottom left.
  const std::array<Vec3, 4> front{{{-3, 24, 4}, {5, 24, 4}, {5, 16, 4}, {-3, 16, 4}}};
  EXPECT_EQ(faces[0].corners, front);
  // The back lists the same corners mirrored in x, which keeps it clockwise when seen from behind.
  const std::array<Vec3, 4> back{{{5, 24, -4}, {-3, 24, -4}, {-3, 16, -4}, {5, 16, -4}}};
  EXPECT_EQ(faces[1].corners, back);

  // A body-shaped net: width, height and depth differ.
  faces.clear();
  add_skin_box(faces, 0, 0, 8, 12, 4, BoxUv{16, 16, 8, 12, 4}, false);
  // Body net with u = 16, v = 16, w = 8, h = 12, d = 4: the front spans 20..28 by 20..32, the back
  // starts at 16+8+8 = 32, +x at 28, and the bottom at 28..36 by 16..20.
  EXPECT_EQ(faces[0].atlas, (Atlas{20, 20, 28, 32}));
  EXPECT_EQ(faces[1].atlas, (Atlas{32, 20, 40, 32}));
  EXPECT_EQ(faces[3].atlas, (Atlas{28, 20, 32, 32}));
  EXPECT_EQ(faces[5].atlas, (Atlas{28, 16, 36, 20}));
}

// The faces dropped depend only on the net position and the overlay flag. The hat loses its
// bottom, the jacket and sleeves lose their top, and the trouser leg keeps both. Without the flag,
// all six faces stay.
TEST(SkinModel, OverlayBoxesDropTheirHiddenFace) {
  struct Case {
    BoxUv uv;
    bool overlay;
    bool has_top, has_bottom;
  };
  const Case cases[] = {
      {{32, 0, 8, 8, 8}, true, true, false},    // hat
      {{16, 32, 8, 12, 4}, true, false, true},  // jacket
      {{40, 32, 4, 12, 4}, true, false, true},  // right sleeve
      {{48, 48, 4, 12, 4}, true, false, true},  // left sleeve
      {{0, 32, 4, 12, 4}, true, true, true},    // right trouser leg
      {{32, 0, 8, 8, 8}, false, true, true},    // the same net without the overlay flag
      {{16, 32, 8, 12, 4}, false, true, true},
  };
  for (const Case& c : cases) {
    std::vector<SkinFace> faces;
    add_skin_box(faces, 0, 0, 1, 1, 1, c.uv, c.overlay);
    const std::string at = std::to_string(c.uv.u) + "," + std::to_string(c.uv.v) + (c.overlay ? " overlay" : "");
    // Four side faces are always kept, plus one each for top and bottom when present.
    ASSERT_EQ(faces.size(), 4u + c.has_top + c.has_bottom) << at;
    bool top = false, bottom = false;
    for (const SkinFace& f : faces) {
      EXPECT_EQ(f.overlay, c.overlay) << at;
      top |= f.normal == Vec3{0, 1, 0};
      bottom |= f.normal == Vec3{0, -1, 0};
    }
    EXPECT_EQ(top, c.has_top) << at;
    EXPECT_EQ(bottom, c.has_bottom) << at;
  }
}

// This probes the built-in skin's painted colours at region corners, checks every other texel is
// fully clear, and checks the default model wraps that image with the starting view.
TEST(SkinModel, BuiltInSkin) {
  const RgbaImage img = default_skin_image();
  ASSERT_EQ(img.width, 64u);
  ASSERT_EQ(img.height, 64u);
  struct Probe {
    std::uint32_t x, y;
    Rgba colour;
  };
  const Probe probes[] = {
      {0, 0, {0x46, 0x2d, 0x1c, 255}},     {31, 15, {0x46, 0x2d, 0x1c, 255}},  // hair over the head net
      {8, 8, {0xd4, 0xa3, 0x73, 255}},     {15, 15, {0xd4, 0xa3, 0x73, 255}},  // face
      {8, 12, {255, 255, 255, 255}},       {15, 12, {255, 255, 255, 255}},     // eye whites
      {9, 12, {0x25, 0x45, 0x80, 255}},    {14, 12, {0x25, 0x45, 0x80, 255}},  // eyes
      {11, 13, {0x7a, 0x44, 0x38, 255}},   {12, 13, {0x7a, 0x44, 0x38, 255}},  // mouth
      {10, 13, {0xd4, 0xa3, 0x73, 255}},                                       // beside the mouth
      {0, 16, {0x24, 0x36, 0x75, 255}},    {15, 27, {0x24, 0x36, 0x75, 255}},  // right leg
      {0, 28, {0x3e, 0x3e, 0x3e, 255}},    {15, 31, {0x3e, 0x3e, 0x3e, 255}},
      {16, 16, {0x00, 0xa2, 0x99, 255}},   {39, 31, {0x00, 0xa2, 0x99, 255}},  // shirt
      {20, 20, {0xd4, 0xa3, 0x73, 255}},   {23, 21, {0xd4, 0xa3, 0x73, 255}},  // patch
      {24, 21, {0x00, 0xa2, 0x99, 255}},   {20, 22, {0x00, 0xa2, 0x99, 255}},
      {40, 16, {0x00, 0xa2, 0x99, 255}},   {55, 19, {0x00, 0xa2, 0x99, 255}},  // right arm
      {40, 20, {0xd4, 0xa3, 0x73, 255}},   {55, 31, {0xd4, 0xa3, 0x73, 255}},
      {16, 48, {0x24, 0x36, 0x75, 255}},   {31, 59, {0x24, 0x36, 0x75, 255}},  // left leg
      {16, 60, {0x3e, 0x3e, 0x3e, 255}},   {31, 63, {0x3e, 0x3e, 0x3e, 255}},
      {32, 48, {0x00, 0xa2, 0x99, 255}},   {47, 51, {0x00, 0xa2, 0x99, 255}},  // left arm
      {32, 52, {0xd4, 0xa3, 0x73, 255}},   {47, 63, {0xd4, 0xa3, 0x73, 255}},
      {32, 0, CLEAR},  {63, 15, CLEAR},  {40, 8, CLEAR},                       // hat
      {56, 16, CLEAR}, {16, 32, CLEAR},  {0, 48, CLEAR},  {48, 48, CLEAR},     // jacket, sleeves, trousers
      {63, 63, CLEAR},
  };
  for (const Probe& p : probes) EXPECT_EQ(texel(img, p.x, p.y), p.colour) << p.x << "," << p.y;
  // Painted texels are opaque, the rest fully transparent.
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) {
    const std::uint8_t a = img.pixels[i];
    // Each texel is either fully opaque or entirely zero; there are no partial alphas or coloured
    // clear texels.
    ASSERT_TRUE(a == 255 || (a == 0 && img.pixels[i - 1] == 0 && img.pixels[i - 2] == 0 && img.pixels[i - 3] == 0));
  }
  // Its arm regions are painted opaque, so the built-in skin is not slim.
  EXPECT_FALSE(skin_is_slim(img));

  const auto before = std::chrono::steady_clock::now();
  const SkinModel model = default_skin_model();
  EXPECT_EQ(model.image, img);
  EXPECT_FALSE(model.slim);
  EXPECT_EQ(model.yaw, 25.0f);
  EXPECT_EQ(model.pitch, 6.0f);
  EXPECT_EQ(model.zoom, 1.0f);
  // The default model's last_interaction is taken when the model is created.
  EXPECT_GE(model.last_interaction, before);
}
