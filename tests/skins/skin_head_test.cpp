// The head avatar: hat over face, the 8 -> 38 enlargement, and which bytes
// count as a usable skin.
#include "core/skin_head.hpp"

#include "skin_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::test;

namespace {

// Face texel (x, y) gets a colour that names it; the hat layer is empty.
RgbaImage labelled_face_skin(std::uint32_t w = 64, std::uint32_t h = 64) {
  // The base is fully transparent, so the hat layer is empty unless a test paints it.
  RgbaImage img = filled_image(w, h, {0, 0, 0, 0});
  for (std::uint8_t y = 0; y < 8; ++y)
    for (std::uint8_t x = 0; x < 8; ++x) set_texel(img, 8 + x, 8 + y, {std::uint8_t(10 + x), std::uint8_t(20 + y), 7, 255});
  return img;
}

// The skin goes through PNG encoding and the byte-level entry point, so decoding is exercised as
// well.
std::optional<RgbaImage> head_of(const RgbaImage& skin) { return skin_head_avatar(as_bytes(png_bytes(skin))); }

}  // namespace

TEST(SkinHead, NearestEnlargementRuns) {
  auto head = head_of(labelled_face_skin());
  ASSERT_TRUE(head);
  ASSERT_EQ(head->width, HEAD_AVATAR_SIZE);
  ASSERT_EQ(head->height, HEAD_AVATAR_SIZE);
  // Output columns 0-4 from face column 0, 5-8 from 1, 9-13 from 2, ... : runs 5,4,5,5,5,4,5,5.
  const std::vector<int> runs{5, 4, 5, 5, 5, 4, 5, 5};
  std::vector<int> column_runs, row_runs;
  for (std::uint32_t i = 0; i < HEAD_AVATAR_SIZE; ++i) {
    // Along row 17, red − 10 recovers the source column; down column 17, green − 20 recovers the
    // source row.
    const std::uint8_t col = texel(*head, i, 17)[0] - 10, row = texel(*head, 17, i)[1] - 20;
    if (column_runs.size() <= col) column_runs.resize(col + 1);
    if (row_runs.size() <= row) row_runs.resize(row + 1);
    ++column_runs[col];
    ++row_runs[row];
  }
  EXPECT_EQ(column_runs, runs);
  EXPECT_EQ(row_runs, runs);
  // Every output texel is exactly its source texel, both axes at once.
  for (std::uint32_t j = 0; j < HEAD_AVATAR_SIZE; ++j)
    for (std::uint32_t i = 0; i < HEAD_AVATAR_SIZE; ++i) {
      // Each output texel's centre maps to source floor((i + 0.5)·8/38) = floor((2i+1)·8/76). For
      // i = 4 this gives 72/76 → 0, and for i = 5 it gives 88/76 → 1, which is where the first run
      // of 5 ends.
      const std::uint8_t sx = std::uint8_t((2 * i + 1) * 8 / 76), sy = std::uint8_t((2 * j + 1) * 8 / 76);
      ASSERT_EQ(texel(*head, i, j), (Rgba{std::uint8_t(10 + sx), std::uint8_t(20 + sy), 7, 255})) << i << "," << j;
    }
}

// Hat alpha 10 or lower counts as empty and shows the face. Alpha 11 or higher replaces the face
// texel as it is, with no blending. A faint face under a faint hat is shown with its own low
// alpha.
TEST(SkinHead, HatLayerOverTheFace) {
  struct Case {
    const char* name;
    Rgba face, hat, shown;
  };
  const Case cases[] = {
      {"hat alpha 10 shows the face", {1, 2, 3, 255}, {200, 201, 202, 10}, {1, 2, 3, 255}},
      {"hat alpha 11 taken unchanged", {1, 2, 3, 255}, {200, 201, 202, 11}, {200, 201, 202, 11}},
      {"opaque hat", {1, 2, 3, 255}, {90, 91, 92, 255}, {90, 91, 92, 255}},
      {"clear face under clear hat", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"half-clear face under a faint hat", {40, 50, 60, 5}, {200, 201, 202, 3}, {40, 50, 60, 5}},
  };
  for (const Case& c : cases) {
    RgbaImage skin = labelled_face_skin();
    // Face texel (3, 6) sits at (11, 14), and its hat texel is 32 columns to the right, at (43,
    // 14).
    set_texel(skin, 8 + 3, 8 + 6, c.face);
    set_texel(skin, 40 + 3, 8 + 6, c.hat);
    auto head = head_of(skin);
    ASSERT_TRUE(head) << c.name;
    // Face texel (3, 6) covers output columns 14-18 and rows 28-32.
    for (std::uint32_t j = 28; j <= 32; ++j)
      for (std::uint32_t i = 14; i <= 18; ++i) ASSERT_EQ(texel(*head, i, j), c.shown) << c.name;
    // Output (13, 28) comes from face column 2, row 6, which is red 12 and green 26.
    EXPECT_EQ(texel(*head, 13, 28), (Rgba{12, 26, 7, 255})) << c.name;  // the neighbour keeps its face texel
  }
}

// Accepted here: a width that is a multiple of 64 up to 512, with height equal to the width or
// half of it; the format is judged by content, so JPEG passes. Refused: 576 (nine times), 64×48,
// 96×96, odd sizes, cut or non-image bytes, and headers claiming huge sizes.
TEST(SkinHead, WhichBytesMakeAHead) {
  struct Case {
    const char* name;
    std::string bytes;
    bool head;
  };
  const std::string good = png_bytes(labelled_face_skin());
  const Case cases[] = {
      {"64 x 64 PNG", good, true},
      {"64 x 32 PNG", png_bytes(labelled_face_skin(64, 32)), true},
      {"128 x 128 PNG", png_bytes(labelled_face_skin(128, 128)), true},
      {"512 x 256 PNG", png_bytes(labelled_face_skin(512, 256)), true},
      {"576 x 576 PNG: over eight times a skin", png_bytes(labelled_face_skin(576, 576)), false},
      {"64 x 48 PNG: no skin form", png_bytes(labelled_face_skin(64, 48)), false},
      {"96 x 96 PNG: no whole multiple", png_bytes(labelled_face_skin(96, 96)), false},
      {"header claiming 16384 x 2048", png_header_only(16384, 2048), false},
      {"64 x 64 JPEG", jpeg_bytes(labelled_face_skin()), true},
      {"32 x 32 PNG", png_bytes(filled_image(32, 32, {1, 2, 3, 255})), false},
      {"63 x 64 PNG", png_bytes(filled_image(63, 64, {1, 2, 3, 255})), false},
      {"64 x 31 PNG", png_bytes(filled_image(64, 31, {1, 2, 3, 255})), false},
      {"truncated PNG", good.substr(0, good.size() - 40), false},
      {"HTML page", "<html><body>not found</body></html>", false},
      {"empty", "", false},
      {"header claiming 100000 x 100000", png_header_only(100'000, 100'000), false},
  };
  for (const Case& c : cases) {
    auto head = skin_head_avatar(as_bytes(c.bytes));
    EXPECT_EQ(head.has_value(), c.head) << c.name;
    if (head) {
      EXPECT_EQ(head->width, 38u) << c.name;
      EXPECT_EQ(head->height, 38u) << c.name;
      // A head is always 38 × 38 × 4 = 5776 bytes, whatever the skin's scale.
      EXPECT_EQ(head->pixels.size(), 38u * 38u * 4u) << c.name;
    }
  }
}
