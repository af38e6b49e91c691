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
#include "launcher/launcher_app.hpp"
#include "launcher/offline_packs.hpp"
#include "scratch_home.hpp"
#include "window_pixels.hpp"

#include <gtest/gtest.h>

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

}  // namespace

TEST(IdleWindow, RestingLibraryPaintsNothingAndTheGlassFollowsThePageUnderIt) {
  test::ScratchHome home;
  write_cached_packs();
  // The start settles once ten frames in a row were not painted (never, while
  // every frame is painted: then at frame 200); the next 40 frames are the rest.
  constexpr int QUIET = 10, SETTLE_CAP = 200, REST = 40, AFTER = 10;
  LauncherApp* app = nullptr;
  bool glass_drawn = false;
  int frame = 0, last_paint = 0, settled_at = 0, changed_at = 0;
  int paints_at_rest = 0, paints_after_change = 0;
  std::optional<Strip> strip;
  std::vector<unsigned char> before, after;

  WindowHooks hooks;
  hooks.started = [&](const LauncherApp& a, const TextureRegistry&) {
    app = const_cast<LauncherApp*>(&a);  // the test plays a change arriving from elsewhere in the launcher
    glass_drawn = a.background_texture.has_value();  // the hero picture the glass shows at rest
  };
  hooks.draw = [&] {
    ui_memory().repaint().request_repaint();  // frames back to back, painted or not
    ++frame;
    if (!settled_at && (frame - last_paint > QUIET || frame == SETTLE_CAP)) settled_at = frame;
    if (settled_at && !changed_at && frame == settled_at + REST) {
      changed_at = frame;
      app->pack_backgrounds["second"] = app->thornvale_cover_texture;
      app->selected_pack_index = 1;
    }
    if (changed_at && frame == changed_at + AFTER) glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
  };
  hooks.painted = [&](GLFWwindow* w, int) {
    last_paint = frame;
    if (settled_at && !changed_at) ++paints_at_rest;
    if (!strip) strip = glass_strip();
    if (!strip) return;
    if (!settled_at) {
      before = read_strip(w, *strip);
      test::save_window_png(w, "idle-library-resting.png");
    }
    if (changed_at && frame > changed_at && ++paints_after_change == 1) {
      after = read_strip(w, *strip);
      test::save_window_png(w, "idle-library-changed.png");
    }
  };

  auto result = run_launcher_window({"kelvoran-launcher", "--preview-account"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(glass_drawn);
  ASSERT_TRUE(strip.has_value()) << "no pack card on the Library";

  EXPECT_LT(settled_at, SETTLE_CAP) << "every frame of the start was painted";
  EXPECT_EQ(paints_at_rest, 0) << REST << " frames after frame " << settled_at << " changed nothing";
  EXPECT_GE(paints_after_change, 1) << "the change of pack was not painted";
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after) << "the glass does not show the new pack's picture";
}
