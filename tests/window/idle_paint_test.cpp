// Under Xvfb: the real window resting on the Library, whose pack card lies
// under the launch glass, paints nothing while nothing changes; when the page
// under the glass changes (another pack with its own picture), the next frame
// is painted and the glass shows the new picture.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/design/ui_memory.hpp"
#include "app/window.hpp"
#include "core/project_dirs.hpp"
#include "launcher_app.hpp"
#include "offline_packs.hpp"
#include "scratch_home.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
namespace fs = std::filesystem;

namespace {

// Two packs in the cached list, so that a start without network rests on the Library.
void write_cached_packs() {
  const fs::path folder = default_game_data_root() / OFFLINE_FOLDER;
  fs::create_directories(folder);
  std::ofstream(folder / OFFLINE_PROFILES_FILE, std::ios::binary)
      << R"({"data":[{"name":"first","display_name":"Первая"},{"name":"second","display_name":"Вторая"}]})";
}

// The glass between the PLAY button and the status line: no widget over it.
struct Strip {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::optional<Strip> glass_strip() {
  for (const WidgetLogEntry& e : ui_memory().widget_log())
    if (e.kind == WidgetKind::Button && (e.label == "ЗАГРУЗИТЬ" || e.label == "ИГРАТЬ"))
      return Strip{static_cast<int>(e.max.x) + 4, static_cast<int>(e.min.y), static_cast<int>(e.max.x) + 20,
                   static_cast<int>(e.max.y)};
  return std::nullopt;
}

std::vector<unsigned char> read_strip(GLFWwindow* w, const Strip& s) {
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(w, &fb_w, &fb_h);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(s.x1 - s.x0) * (s.y1 - s.y0) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(s.x0, fb_h - s.y1, s.x1 - s.x0, s.y1 - s.y0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

void save_window(GLFWwindow* w, const char* name) {
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(w, &fb_w, &fb_h);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(fb_w) * fb_h * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, fb_w, fb_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  stbi_flip_vertically_on_write(1);
  stbi_write_png(name, fb_w, fb_h, 3, rgb.data(), fb_w * 3);
}

}  // namespace

TEST(IdleWindow, RestingLibraryPaintsNothingAndTheGlassFollowsThePageUnderIt) {
  test::ScratchHome home;
  write_cached_packs();
  constexpr int SETTLE = 40, REST = 80, CHANGE = 80, END = 90;

  LauncherApp* app = nullptr;
  int frame = 0;
  int paints_at_rest = 0, paints_after_change = 0;
  std::optional<Strip> strip;
  std::vector<unsigned char> before, after;
  bool glass_drawn = false;

  WindowHooks hooks;
  // The test plays the part of a change arriving from elsewhere in the launcher.
  hooks.started = [&](const LauncherApp& a, const TextureRegistry&) {
    app = const_cast<LauncherApp*>(&a);
    glass_drawn = a.background_texture.has_value();  // the hero picture the glass shows at rest
  };
  hooks.draw = [&] {
    ui_memory().repaint().request_repaint();  // frames back to back, painted or not
    ++frame;
    if (frame == CHANGE) {
      app->pack_backgrounds["second"] = app->thornvale_cover_texture;
      app->selected_pack_index = 1;
    }
    if (frame >= END) glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
  };
  hooks.painted = [&](GLFWwindow* w, int) {
    if (frame > SETTLE && frame < REST) ++paints_at_rest;
    if (!strip) strip = glass_strip();
    if (!strip) return;
    if (frame <= SETTLE) {
      before = read_strip(w, *strip);
      save_window(w, "idle-library-resting.png");
    }
    if (frame >= CHANGE && ++paints_after_change == 1) {
      after = read_strip(w, *strip);
      save_window(w, "idle-library-changed.png");
    }
  };

  auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(glass_drawn);
  ASSERT_TRUE(strip.has_value()) << "no pack card on the Library";

  EXPECT_EQ(paints_at_rest, 0) << "frames " << SETTLE + 1 << " to " << REST - 1 << " changed nothing";
  EXPECT_GE(paints_after_change, 1) << "the change of pack was not painted";
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after) << "the glass does not show the new pack's picture";
}
