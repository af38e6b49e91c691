// Under Xvfb: the launcher's start in preview mode registers the preview
// skin's head and the cached account skin's head as sharp textures, and the
// account figure shows the cached skin.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "launcher/account_skin.hpp"
#include "app/texture_registry.hpp"
#include "app/window.hpp"
#include "core/project_dirs.hpp"
#include "launcher/launcher_app.hpp"
#include "scratch_home.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
namespace fs = std::filesystem;

using kelvoran::test::ScratchHome;

namespace {

// Writes two solid-colour skin PNGs into the launcher's data folder, one for the preview skin and
// one as the cached account skin, then starts the launcher with --preview-account. The started
// hook records whether the app loaded the preview skin and whether the account figure's image
// equals the cached skin. It also records whether the app's head texture is the one registered for
// the cached head, and reads both head textures back from GL. After the run, both heads must be
// registered once, be 38 wide with nearest filtering and edge clamping, and show their skin's
// colour fully opaque at the centre. solid_skin builds a 64 by 64 RGBA image with every pixel the
// given colour and alpha 255.
RgbaImage solid_skin(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage img{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
    img.pixels[i + 3] = 255;
  }
  return img;
}

void write_png(const fs::path& path, const RgbaImage& img) {
  // Rows are width * 4 bytes apart, with no padding. ASSERT here only ends this helper, not the
  // test.
  ASSERT_TRUE(stbi_write_png(path.c_str(), int(img.width), int(img.height), 4, img.pixels.data(), int(img.width * 4)));
}

struct HeadSeen {
  std::size_t count = 0;
  int width = 0, min_filter = 0, mag_filter = 0, wrap_s = 0;
  unsigned char centre[4] = {};
};

// Reads level 0 of the named texture into a buffer sized for the 38 by 38 RGBA head the test
// expects. It keeps the pixel at (19, 19), byte offset (19*38+19)*4 = 2964.
HeadSeen look_at(const TextureRegistry& textures, std::string_view name) {
  HeadSeen s;
  s.count = textures.count(name);
  glBindTexture(GL_TEXTURE_2D, GLuint(textures.find(name)));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.mag_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s.wrap_s);
  std::vector<unsigned char> px(38 * 38 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::copy_n(&px[(19 * 38 + 19) * 4], 4, s.centre);
  return s;
}

}  // namespace

TEST(Startup, PreviewModeRegistersBothSkinHeads) {
  ScratchHome home;
  const fs::path data = *project_dirs();
  fs::create_directories(data);
  write_png(data / "quenby-preview-skin.png", solid_skin(10, 200, 30));
  const RgbaImage cached = solid_skin(220, 40, 90);
  write_png(data / "skin_cache.png", cached);

  HeadSeen preview, account;
  bool has_preview = false, figure_cached = false, account_head_is_field = false;
  WindowHooks hooks;
  hooks.started = [&](const LauncherApp& app, const TextureRegistry& textures) {
    has_preview = app.preview_skin.has_value();
    // The whole image must equal the cached skin that was written, not merely share its colour.
    figure_cached = app.account_skin_view.model.image == cached;
    account_head_is_field = app.skin_head_texture && app.skin_head_texture->id() == textures.find("skin_head_cached");
    preview = look_at(textures, "preview-skin-head");
    account = look_at(textures, "skin_head_cached");
  };
  // Frame 0 keeps rendering and frame 1 ends the run. All checks were taken in the started hook.
  hooks.after_render = [&](GLFWwindow*, int frame) { return frame < 1; };
  auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();

  EXPECT_TRUE(has_preview);
  EXPECT_TRUE(figure_cached);
  EXPECT_TRUE(account_head_is_field);
  for (const auto& [name, seen, colour] :
       {std::tuple{"preview", preview, std::array<unsigned char, 3>{10, 200, 30}},
        std::tuple{"cached", account, std::array<unsigned char, 3>{220, 40, 90}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(seen.count, 1u);
    EXPECT_EQ(seen.width, 38);
    EXPECT_EQ(seen.min_filter, GL_NEAREST);
    EXPECT_EQ(seen.mag_filter, GL_NEAREST);
    EXPECT_EQ(seen.wrap_s, GL_CLAMP_TO_EDGE);
    // Each skin is one solid colour, so any head pixel, including the centre, must carry exactly
    // that colour.
    EXPECT_EQ(seen.centre[0], colour[0]);
    EXPECT_EQ(seen.centre[1], colour[1]);
    EXPECT_EQ(seen.centre[2], colour[2]);
    EXPECT_EQ(seen.centre[3], 255);
  }
}
