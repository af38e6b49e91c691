// The preview skin: a local PNG file read with a size cap, checked strictly,
// and its head registered; every failure has its own text and registers nothing.
#include "core/preview_skin.hpp"

#include "skin_fixtures.hpp"
#include "support/fake_toolkit.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8_lossy.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kelvoran;
using namespace kelvoran::test;

namespace {

// These are the exact user-facing error texts the loader must return: one for read failures, one
// for size, and one for a wrong picture. The size text's 256 KB equals the 262144-byte limit
// checked below.
constexpr std::string_view READ_FAILED = "Не удалось прочитать файл скина.";
constexpr std::string_view TOO_LARGE = "Размер PNG должен быть не больше 256 КБ.";
constexpr std::string_view WRONG_PICTURE = "Выберите PNG-скин размером 64 × 64 пикселя.";

// A 64×64 opaque skin with columns 54-55 and rows 20-31 cleared. That is region A of the slim test
// in skin_model_test, so this skin loads as slim.
RgbaImage slim_skin() {
  RgbaImage img = filled_image(64, 64, {90, 60, 30, 255});
  fill_rect(img, 54, 55, 20, 31, {0, 0, 0, 0});
  return img;
}

// The PNG grown to exactly `size` bytes by an ancillary text chunk before IEND.
std::string padded_png(const RgbaImage& img, std::size_t size) {
  const std::string png = png_bytes(img);
  // IEND is the last chunk and has no data, so it takes exactly the final 12 bytes (length, type
  // and CRC).
  const std::size_t iend = png.size() - 12;
  std::string out = png.substr(0, iend);
  // A tEXt chunk's data is a keyword ended by a NUL byte, followed by the text.
  std::string text = std::string("Comment") + '\0';
  // The new chunk adds 12 bytes of framing plus its data. The data is therefore sized to size −
  // png.size() − 12, which makes the file exactly `size` bytes. For example, a 1000-byte PNG
  // padded to 262144 gets 261132 bytes of data. `size` must exceed png.size() + 20 for the keyword
  // to survive.
  text.resize(size - png.size() - 12, 'x');
  put_png_chunk(out, "tEXt", text);
  out += png.substr(iend);
  return out;
}

}  // namespace

TEST(PreviewSkin, EachFailureHasItsText) {
  TempDir dir;
  const std::string png = png_bytes(slim_skin());
  struct Case {
    const char* name;
    std::string file;  // empty: written as given below
    std::string_view text;
  };
  // A directory named like a PNG must fail as a read error, not as a bad picture.
  std::filesystem::create_directories(dir / "folder.png");
  const Case cases[] = {
      {"missing.png", "", READ_FAILED},
      {"folder.png", "", READ_FAILED},
      {"too-large.png", padded_png(slim_skin(), PREVIEW_SKIN_MAX_BYTES + 1), TOO_LARGE},
      {"huge.png", padded_png(slim_skin(), 3 * PREVIEW_SKIN_MAX_BYTES), TOO_LARGE},
      {"jpeg.png", jpeg_bytes(slim_skin()), WRONG_PICTURE},
      {"big.png", png_bytes(filled_image(128, 128, {1, 2, 3, 255})), WRONG_PICTURE},
      {"short.png", png_bytes(filled_image(64, 32, {1, 2, 3, 255})), WRONG_PICTURE},
      {"small.png", png_bytes(filled_image(32, 32, {1, 2, 3, 255})), WRONG_PICTURE},
      {"truncated.png", png.substr(0, png.size() / 2), WRONG_PICTURE},
      {"hostile.png", png_header_only(100'000, 100'000), WRONG_PICTURE},
      {"text.png", "this is no picture", WRONG_PICTURE},
      {"empty.png", "", WRONG_PICTURE},
  };
  // The loop writes only non-empty contents, so empty.png is written here; missing.png relies on
  // that same skip to stay absent.
  write_file(dir / "empty.png", "");
  for (const Case& c : cases) {
    if (!c.file.empty()) write_file(dir / c.name, c.file);
    // A fresh toolkit for each case makes the upload check below see only that case.
    FakeToolkit tk;
    auto skin = load_preview_skin(tk, dir / c.name);
    ASSERT_FALSE(skin) << c.name;
    EXPECT_EQ(skin.error(), c.text) << c.name;
    // A failure must register no head texture.
    EXPECT_TRUE(tk.uploads.empty()) << c.name;
  }
  // The face error has a text of its own, separate from the three load failures.
  EXPECT_EQ(skin_face_error_text(), "Не удалось прочитать лицо скина.");
}

TEST(PreviewSkin, AFileOfExactlyTheLimitIsLoaded) {
  TempDir dir;
  const std::string file = padded_png(slim_skin(), PREVIEW_SKIN_MAX_BYTES);
  // The limit is 256 × 1024 = 262144 bytes, and a file of exactly that size must still load.
  ASSERT_EQ(file.size(), 262'144u);
  write_file(dir / "quenby-preview-skin.png", file);

  FakeToolkit tk;
  const auto before = std::chrono::steady_clock::now();
  auto skin = load_preview_skin(tk, dir / "quenby-preview-skin.png");
  ASSERT_TRUE(skin) << skin.error();
  // The stored bytes are the whole file, tEXt padding included, not a re-encoding.
  EXPECT_EQ(skin->png, byte_vector(file));  // exactly the file's bytes
  EXPECT_EQ(skin->file_name, "quenby-preview-skin.png");
  EXPECT_EQ(skin->model.image, slim_skin());
  EXPECT_TRUE(skin->model.slim);
  // A loaded preview starts with the same view values as default_skin_model: yaw 25, pitch 6, zoom
  // 1.
  EXPECT_EQ(skin->model.yaw, 25.0f);
  EXPECT_EQ(skin->model.pitch, 6.0f);
  EXPECT_EQ(skin->model.zoom, 1.0f);
  EXPECT_GE(skin->model.last_interaction, before);
  // Exactly one texture is uploaded: the 38×38 head, with nearest filtering.
  ASSERT_EQ(tk.uploads.size(), 1u);
  EXPECT_EQ(tk.uploads[0].name, "preview-skin-head");
  EXPECT_EQ(tk.uploads[0].filter, TextureFilter::Nearest);
  EXPECT_EQ(skin->head_texture.width(), 38u);
  EXPECT_EQ(skin->head_texture.height(), 38u);
}

TEST(PreviewSkin, FileNameWithInvalidBytesIsReplaced) {
  TempDir dir;
#ifdef _WIN32
  // Names are UTF-16 there: a lone surrogate is what has no UTF-8 form.
  const std::filesystem::path name = std::wstring(L"скин-") + wchar_t(0xD800) + L".png";
  if (test::under_wine()) {
    EXPECT_EQ(path_to_utf8_lossy(name), "скин-\xEF\xBF\xBD.png");  // the text the name is shown as
    GTEST_SKIP() << "wine keeps file names as UTF-8 on the host and cannot create one holding a lone UTF-16 surrogate";
  }
#else
  // Byte 0xff never occurs in UTF-8, so this name has no valid UTF-8 form on POSIX.
  const std::string name = "скин-\xff.png";
#endif
  write_file(dir / name, png_bytes(filled_image(64, 64, {5, 6, 7, 255})));
  FakeToolkit tk;
  auto skin = load_preview_skin(tk, dir / name);
  ASSERT_TRUE(skin) << skin.error();
  // The invalid part of the name becomes U+FFFD (bytes EF BF BD), and the file itself still loads.
  EXPECT_EQ(skin->file_name, "скин-\xEF\xBF\xBD.png");
  // A fully opaque 64×64 skin is not slim.
  EXPECT_FALSE(skin->model.slim);
}
