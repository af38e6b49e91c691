// The main window under Xvfb: screenshots of the sign-in, registration,
// settings and library frames in the default and the light theme, with the
// regions' fills checked at a few pixels.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher_app.hpp"
#include "recording_window.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::pixel_is;

ProfileItemDto pack(std::string name, std::string display) {
  ProfileItemDto p;
  p.name = std::move(name);
  p.display_name = std::move(display);
  return p;
}

TEST(MainWindowPixels, FramesOfTheSignInSettingsAndLibraryPages) {
  test::TempHome home;
  GlHarness gl(1280, 800);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  app.packs = {pack("survival", "Kelvoran Выживание"), pack("tech", "Техномагия"), pack("", ""),
               pack("sky", "Небесные острова с очень длинным названием сборки")};
  app.selected_pack_index = 1;
  app.progress.last_message = "Игра закрыта, можно играть снова";
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell};
  const Rect whole{ImVec2(0, 0), ImVec2(1280, 800)};

  struct Shot {
    Page page;
    const char* name;
  } shots[] = {{Page::Login, "login"}, {Page::Register, "register"}, {Page::Settings, "settings"},
               {Page::Library, "library"}};
  for (ThemePreset preset : {ThemePreset::Kelvoran, ThemePreset::Light}) {
    for (const Shot& shot : shots) {
      app.page = shot.page;
      const ThemePalette& p = apply_theme(preset, std::nullopt, true);
      gl.ui().move_mouse(ImVec2(120, 230));  // over the second pack row on the library
      for (int i = 0; i < 6; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
      const std::string file = std::string("main-window-") + shot.name + "-" +
                               (preset == ThemePreset::Light ? "light" : "default") + ".png";
      EXPECT_TRUE(gl.save_png(file)) << file;

      EXPECT_TRUE(pixel_is(gl, 700, 8, p.background)) << file << " title bar";
      if (is_auth_page(shot.page)) {
        EXPECT_TRUE(pixel_is(gl, 20, 700, p.extreme_bg)) << file << " sign-in side";
      } else {
        EXPECT_TRUE(pixel_is(gl, 700, 790, p.background)) << file << " status line";
      }
      if (shot.page == Page::Library) {
        EXPECT_TRUE(pixel_is(gl, 700, 40, p.faint_bg)) << file << " top bar";
        EXPECT_TRUE(pixel_is(gl, 1256, 700, p.panel)) << file << " content";
        EXPECT_TRUE(pixel_is(gl, 5, 600, p.surface)) << file << " sidebar";
      }
    }
  }
}

}  // namespace
}  // namespace kelvoran::ui
