// Under Xvfb: the launcher's start registers each artwork texture once, with
// its size and sampling; dragging the window's corners with xdotool resizes it
// and never below its minimum.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/artwork.hpp"
#include "app/texture_registry.hpp"
#include "app/window.hpp"
#include "launcher/launcher_app.hpp"
#include "scratch_home.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
namespace fs = std::filesystem;

using kelvoran::test::ScratchHome;

namespace {

// Runs the launcher's real window and checks it through its hooks. The artwork test uses the
// started hook to compare each embedded picture's texture, as held by the app, with the registry's
// lookup for its name and with the texture's GL state. It looks the names up again a few frames
// later. The resize test queues steps by frame number that move, press and release the mouse
// through xdotool and read back the window's position and size. All checks run after
// run_launcher_window returns. The xdotool helper runs xdotool with the given arguments through
// the shell and reports whether it exited with status 0.
bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

struct TextureSeen {
  std::uint64_t field_id = 0, registered_id = 0;
  std::size_t count = 0;
  // max_level starts at -1 so that a value never read cannot pass the check for 0, and a field_id
  // left at 0 is caught by the non-zero check.
  int width = 0, height = 0, min_filter = 0, mag_filter = 0, wrap_s = 0, max_level = -1;
};

}  // namespace

TEST(Startup, RegistersEachArtworkTextureOnce) {
  ScratchHome home;
  std::map<std::string, TextureSeen> seen;
  std::map<std::string, std::uint64_t> later;  // the ids a few frames on
  bool background = false;
  const TextureRegistry* registry = nullptr;
  const LauncherApp* app_seen = nullptr;

  WindowHooks hooks;
  // For each picture, records the texture in the app field the picture names, what the registry
  // returns for that name, how many times the name is registered, and the texture's GL state.
  hooks.started = [&](const LauncherApp& app, const TextureRegistry& textures) {
    registry = &textures;
    app_seen = &app;
    for (const EmbeddedPicture& p : embedded_pictures()) {
      TextureSeen& s = seen[std::string(p.texture_name)];
      // p.field is a pointer to a Texture member of LauncherApp, so this reads the texture the app
      // itself holds, not a registry copy.
      const Texture& t = app.*p.field;
      s.field_id = t.id();
      s.registered_id = textures.find(p.texture_name);
      s.count = textures.count(p.texture_name);
      // Binding the field's texture makes the level-0 size query and the parameter queries below
      // apply to it.
      glBindTexture(GL_TEXTURE_2D, GLuint(t.id()));
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.height);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.min_filter);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.mag_filter);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s.wrap_s);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &s.max_level);
    }
    // The background is checked apart from the pictures: it must exist and be registered exactly
    // once under bg_artwork.
    background = app.background_texture.has_value() && textures.count("bg_artwork") == 1;
  };
  hooks.after_render = [&](GLFWwindow*, int frame) {
    // Frames 0 to 2 just keep rendering. Frame 3 re-reads the registry and returns false to end
    // the run.
    if (frame < 3) return true;
    for (const EmbeddedPicture& p : embedded_pictures()) {
      later[std::string(p.texture_name)] = registry->find(p.texture_name);
      EXPECT_EQ(registry->count(p.texture_name), 1u) << p.texture_name;
    }
    return false;
  };
  auto result = run_launcher_window({"kelvoran-launcher"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_NE(app_seen, nullptr);

  // The map is keyed by texture name, so pictures that share a name would leave fewer than 8
  // entries.
  ASSERT_EQ(seen.size(), 8u);
  for (const EmbeddedPicture& p : embedded_pictures()) {
    const TextureSeen& s = seen[std::string(p.texture_name)];
    SCOPED_TRACE(std::string(p.texture_name));
    EXPECT_NE(s.field_id, 0u);
    EXPECT_EQ(s.field_id, s.registered_id);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(later[std::string(p.texture_name)], s.field_id);  // never replaced
    EXPECT_EQ(s.width, int(p.width));
    EXPECT_EQ(s.height, int(p.height));
    // The picture's own filter choice must reach both the min and mag filters. A max level of 0
    // means no mipmap levels are used.
    const int filter = p.filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    EXPECT_EQ(s.min_filter, filter);
    EXPECT_EQ(s.mag_filter, filter);
    EXPECT_EQ(s.wrap_s, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(s.max_level, 0);
  }
  EXPECT_TRUE(background);
}

TEST(WindowResize, DraggingCornersResizesWithinTheMinimum) {
  ScratchHome home;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::string> failures;
  struct Step {
    int frame;
    std::function<void(GLFWwindow*)> run;
  };
  // Frames between steps let the events arrive; each step runs once.
  std::vector<Step> steps;
  auto at = [&](int frame, std::function<void(GLFWwindow*)> f) { steps.push_back({frame, std::move(f)}); };
  auto read = [&](GLFWwindow* win) {
    glfwGetWindowPos(win, &x, &y);
    glfwGetWindowSize(win, &w, &h);
  };
  struct Rect {
    int x, y, w, h;
  };
  Rect grown{}, shrunk{};

  at(0, [&](GLFWwindow* win) {
    glfwSetWindowPos(win, 50, 20);
    glfwFocusWindow(win);  // no window manager focuses it for us
  });
  // Bottom-right corner: 3 points inside the corner zone, then a drag.
  at(3, [&](GLFWwindow* win) {
    read(win);
    if (!xdotool("mousemove " + std::to_string(x + w - 3) + " " + std::to_string(y + h - 3) + " mousedown 1"))
      failures.push_back("xdotool failed");
  });
  at(6, [&](GLFWwindow*) { xdotool("mousemove_relative -- 20 5"); });
  at(9, [&](GLFWwindow*) { xdotool("mousemove_relative -- 80 10"); });
  at(12, [&](GLFWwindow*) { xdotool("mouseup 1"); });
  at(15, [&](GLFWwindow* win) {
    read(win);
    grown = {x, y, w, h};
  });
  // Top-left corner dragged far inwards: the window stops at its minimum and
  // its bottom-right corner stays put.
  at(16, [&](GLFWwindow* win) {
    read(win);
    xdotool("mousemove " + std::to_string(x + 3) + " " + std::to_string(y + 3) + " mousedown 1");
  });
  at(19, [&](GLFWwindow*) { xdotool("mousemove_relative -- 30 30"); });
  at(22, [&](GLFWwindow*) { xdotool("mousemove_relative -- 600 500"); });
  at(25, [&](GLFWwindow*) { xdotool("mouseup 1"); });
  at(28, [&](GLFWwindow* win) {
    read(win);
    shrunk = {x, y, w, h};
  });

  WindowHooks hooks;
  std::size_t next = 0;
  // After each frame, runs every step whose frame has been reached, in the order added. It keeps
  // asking for frames while steps remain.
  hooks.after_render = [&](GLFWwindow* win, int frame) {
    while (next < steps.size() && steps[next].frame <= frame) steps[next++].run(win);
    return next < steps.size();
  };
  auto result = run_launcher_window({"kelvoran-launcher"}, hooks);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(failures.empty()) << failures.front();

  EXPECT_EQ(grown.x, 50);
  EXPECT_EQ(grown.y, 20);
  // The drag moved 20+80 = 100 right and 5+10 = 15 down, so the window grows by exactly that from
  // the 1440 by 960 the test expects at start.
  EXPECT_EQ(grown.w, 1440 + 100);
  EXPECT_EQ(grown.h, 960 + 15);

  // The top-left drag moves 30+600 = 630 and 30+500 = 530 inwards. From 1540 by 975 that would
  // leave 910 by 445, so both sides stop at the 1080 by 680 minimum.
  EXPECT_EQ(shrunk.w, 1080);
  EXPECT_EQ(shrunk.h, 680);
  EXPECT_EQ(shrunk.x + shrunk.w, grown.x + grown.w);
  EXPECT_EQ(shrunk.y + shrunk.h, grown.y + grown.h);
}
