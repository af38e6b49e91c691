// The embedded pictures: each decodes to the size and format the launcher
// expects of it, and packs without pictures of their own get artwork by id.
#include "app/artwork.hpp"

#include "support/fake_toolkit.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// PNG: bit depth and colour type from the IHDR chunk.
struct PngHeader {
  int bit_depth = -1, colour_type = -1;
};
PngHeader png_header(std::span<const std::uint8_t> b) {
  if (b.size() < 33) return {};
  return {b[24], b[25]};
}

// The JPEG's frame marker: 0xC0 baseline, 0xC2 progressive; 0 when none.
int jpeg_frame_marker(std::span<const std::uint8_t> b) {
  std::size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    int m = b[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
    i += 2 + (std::size_t(b[i + 2]) << 8 | b[i + 3]);
  }
  return 0;
}

}  // namespace

TEST(Artwork, EveryPictureDecodesToItsSizeAndFormat) {
  auto pictures = embedded_pictures();
  ASSERT_EQ(pictures.size(), 8u);
  const char* names[] = {"kelvoran-logo",  "guest-avatar",   "thornvale-logo", "thornvale-cover",
                         "survival-cover", "creative-cover", "event-cover",    "kelvoran-news-cover"};
  std::vector<EmbeddedPicture> all(pictures.begin(), pictures.end());
  all.push_back(background_picture());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const EmbeddedPicture& p = all[i];
    SCOPED_TRACE(std::string(p.texture_name));
    if (i < 8) {
      EXPECT_EQ(p.texture_name, names[i]);
    }
    ASSERT_FALSE(p.bytes.empty());
    EXPECT_EQ(sniff_image_format(p.bytes), p.format);
    if (p.format == ImageFormat::Png) {
      PngHeader h = png_header(p.bytes);
      EXPECT_EQ(h.bit_depth, 8);
      EXPECT_EQ(h.colour_type, p.alpha ? 6 : 2);  // RGBA or RGB
    } else {
      EXPECT_EQ(jpeg_frame_marker(p.bytes), 0xC0);  // baseline
    }
    auto image = decode_image(p.bytes);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, p.width);
    EXPECT_EQ(image->height, p.height);
    EXPECT_EQ(image->pixels.size(), std::size_t(p.width) * p.height * 4);
  }
  EXPECT_EQ(background_picture().texture_name, "bg_artwork");
}

TEST(Artwork, SamplingAndFieldsFollowTheTable) {
  auto p = embedded_pictures();
  const TextureFilter want[] = {TextureFilter::Nearest, TextureFilter::Nearest, TextureFilter::Nearest,
                                TextureFilter::Linear,  TextureFilter::Linear,  TextureFilter::Linear,
                                TextureFilter::Linear,  TextureFilter::Linear};
  const Texture LauncherApp::*fields[] = {
      &LauncherApp::logo_texture,           &LauncherApp::guest_avatar_texture,
      &LauncherApp::thornvale_logo_texture, &LauncherApp::thornvale_cover_texture,
      &LauncherApp::survival_cover_texture, &LauncherApp::creative_cover_texture,
      &LauncherApp::event_cover_texture,    &LauncherApp::news_cover_texture};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(p[i].filter, want[i]) << p[i].texture_name;
    EXPECT_EQ(p[i].field, fields[i]) << p[i].texture_name;
  }
}

TEST(Artwork, PicturesAreNotBlank) {
  // A generator that drew nothing would still decode: every picture must show
  // something, and the transparent ones must have both ink and clear pixels.
  for (const EmbeddedPicture& p : embedded_pictures()) {
    auto image = decode_image(p.bytes);
    ASSERT_TRUE(image.has_value());
    std::set<std::uint32_t> colours;
    std::size_t clear = 0, opaque = 0;
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      const std::uint8_t* px = &image->pixels[i];
      colours.insert(std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2]);
      clear += px[3] == 0;
      opaque += px[3] == 255;
    }
    EXPECT_GT(colours.size(), 8u) << p.texture_name;
    EXPECT_GT(opaque, 0u) << p.texture_name;
    if (p.alpha && p.texture_name != "guest-avatar") {
      EXPECT_GT(clear, 0u) << p.texture_name;
    }
  }
}

TEST(Artwork, WindowIconIsTheLogoOnASquare) {
  auto logo = decode_image(embedded_pictures()[0].bytes);
  ASSERT_TRUE(logo.has_value());
  RgbaImage icon = window_icon_from(*logo);
  EXPECT_EQ(icon.width, 480u);
  EXPECT_EQ(icon.height, 480u);
  // Row 0 of the logo lands unchanged in the middle of row 0 of the icon.
  for (std::uint32_t x = 0; x < logo->width; ++x)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(icon.pixels[(24 + x) * 4 + c], logo->pixels[x * 4 + c]);
  EXPECT_EQ(icon.pixels[3], 0);  // the added side is transparent
}

TEST(Artwork, LoadEmbeddedTextureUploadsOnceUnderItsName) {
  test::FakeToolkit tk;
  const EmbeddedPicture& avatar = embedded_pictures()[1];
  Texture t = load_embedded_texture(tk, avatar.texture_name, avatar.bytes, avatar.filter);
  ASSERT_EQ(tk.uploads.size(), 1u);
  EXPECT_EQ(tk.uploads[0].name, "guest-avatar");
  EXPECT_EQ(tk.uploads[0].filter, TextureFilter::Nearest);
  EXPECT_EQ(t.width(), 32u);
  EXPECT_EQ(t.height(), 32u);
}

TEST(ArtworkDeathTest, CorruptPictureEndsTheStartLoudly) {
  test::TempDir tmp;
  // The PNG's first half only: the header reads, the pixels do not.
  const EmbeddedPicture& cover = embedded_pictures()[3];
  auto cut = cover.bytes.first(cover.bytes.size() / 2);
  auto load = [&](std::span<const std::uint8_t> bytes) {
    setenv("TMPDIR", tmp.path().c_str(), 1);
    test::FakeToolkit tk;
    load_embedded_texture(tk, cover.texture_name, bytes, cover.filter);
  };
  EXPECT_EXIT(load(cut), testing::ExitedWithCode(101), "");
  EXPECT_TRUE(std::filesystem::exists(tmp / "kelvoran-launcher-panic.log"));
  const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EXIT(load(garbage), testing::ExitedWithCode(101), "");
}

TEST(PackArtwork, KeywordTable) {
  using L = LauncherApp;
  struct Case {
    const char* id;
    Texture L::*want;
  };
  const Case cases[] = {
      {"Creative-2024", &L::creative_cover_texture},  // rule 3 before "create"
      {"CreatePelk", &L::survival_cover_texture},
      {"qtv-event", &L::thornvale_logo_texture},      // rule 1 first
      {"QTV", &L::thornvale_logo_texture},
      {"lobby", nullptr},
      {"", nullptr},
      {"Surv10", &L::survival_cover_texture},
      {"winter-EVENT", &L::event_cover_texture},
      {"SURVIVAL-creative", &L::creative_cover_texture},  // creative before surv
      {"ЭвентEVENT", &L::event_cover_texture},
      {"ЭВЕНТ", nullptr},
      {"Q\xC5\xA2V", nullptr},  // "QŢV" is not "qtv"
      {"cre ate", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_artwork_field(c.id), c.want) << c.id;
}
