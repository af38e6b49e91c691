// The main window under Xvfb: screenshots of the sign-in, registration,
// settings and library frames in the default and the light theme, with the
// regions' fills checked at a few pixels.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/news_reader.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::pixel_is;

using kelvoran::test::pack;

// Each of the four pages is rendered in both themes, saved to a PNG and probed at fixed pixels
// against the palette that apply_theme returned.
TEST(MainWindowPixels, FramesOfTheSignInSettingsAndLibraryPages) {
  // Declared first, so it is destroyed last, after everything below it.
  test::TempHome home;
  GlHarness gl(1280, 800);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // Fixed 0.05 s frames make the fake clock advance identically on every run.
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  // The pack list mixes ordinary entries with an empty one and one with a long name.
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
      // Six frames, 0.3 s of fake time, are drawn before the screenshot, and the checks read the
      // last frame.
      for (int i = 0; i < 6; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
      const std::string file = std::string("main-window-") + shot.name + "-" +
                               (preset == ThemePreset::Light ? "light" : "default") + ".png";
      EXPECT_TRUE(gl.save_png(file)) << file;

      EXPECT_TRUE(pixel_is(gl, 700, 8, p.background)) << file << " title bar";
      // Sign-in pages are checked on the left side at (20, 700) in extreme_bg, and the others on
      // the status line at y = 790.
      if (is_auth_page(shot.page)) {
        EXPECT_TRUE(pixel_is(gl, 20, 700, p.extreme_bg)) << file << " sign-in side";
      } else {
        EXPECT_TRUE(pixel_is(gl, 700, 790, p.background)) << file << " status line";
      }
      // On the library, the top bar is probed at y = 40, the content near the right edge at x =
      // 1256 and the sidebar at x = 5.
      if (shot.page == Page::Library) {
        EXPECT_TRUE(pixel_is(gl, 700, 40, p.faint_bg)) << file << " top bar";
        EXPECT_TRUE(pixel_is(gl, 1256, 700, p.panel)) << file << " content";
        EXPECT_TRUE(pixel_is(gl, 5, 600, p.surface)) << file << " sidebar";
      }
    }
  }
}

// The news reader over the library: the top bar and the sidebar show through
// faded. The download-mirror menu: a popup in the window colour.
TEST(MainWindowPixels, ReaderOverTheShellAndTheMirrorMenu) {
  test::TempHome home;
  GlHarness gl(1280, 800);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  app.packs = {pack("survival", "Kelvoran Выживание"), pack("tech", "Техномагия")};
  app.news = {NewsItem{"Обновление сборки", "01.12.2026", "Текст новости.", std::nullopt, std::nullopt}};
  app.page = Page::Library;
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell};
  const Rect whole{ImVec2(0, 0), ImVec2(1280, 800)};
  for (ThemePreset preset : {ThemePreset::Kelvoran, ThemePreset::Light}) {
    const ThemePalette& p = apply_theme(preset, std::nullopt, true);
    const std::string theme = preset == ThemePreset::Light ? "light" : "default";
    auto render = [&](int frames) {
      for (int i = 0; i < frames; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
    };
    // Moves the mouse onto the status line, away from the top bar that is sampled below.
    gl.ui().move_mouse(ImVec2(700, 790));
    render(2);
    // The top bar is sampled before the reader opens, so the reader frame can be compared against
    // this exact colour.
    const Color32 top_bar{gl.pixel(700, 40).r, gl.pixel(700, 40).g, gl.pixel(700, 40).b, 255};
    EXPECT_TRUE(pixel_is(gl, 700, 40, p.faint_bg));
    // Opens the first news item, starting from the current ImGui time; eight frames then cover 0.4
    // s.
    open_news_reader(app, 0, ImGui::GetTime());
    render(8);
    EXPECT_TRUE(gl.save_png("main-window-news-reader-" + theme + ".png"));
    EXPECT_FALSE(pixel_is(gl, 700, 40, top_bar)) << "the top bar is drawn faded";
    // Closes the reader so the mirror menu is exercised over the plain library.
    app.news_reader.reset();

    // The picker sits left of the account card, 163 wide and 44 high, centred in the top bar.
    const ImVec2 picker(1280.f - 220.f - 177.f + 80.f, 36.f + 36.f);
    // This places the mouse at (963, 72); the picker spans y 50…94 around that centre.
    gl.ui().move_mouse(picker);
    render(1);
    // Press and release happen in separate frames, followed by three frames for the popup to
    // appear.
    gl.ui().mouse_down();
    render(1);
    gl.ui().mouse_up();
    render(3);
    EXPECT_TRUE(gl.save_png("main-window-mirror-menu-" + theme + ".png"));
    // y = 36 + 14 + 44 + 3 = 97, which is 3 px below the picker's bottom edge at 94, inside the
    // opened menu.
    EXPECT_TRUE(pixel_is(gl, int(picker.x), 36 + 14 + 44 + 3, p.window)) << theme << " menu fill";
    // Escape is held for one frame and released in the next; after that no popup of any id is
    // open.
    gl.ui().key_down(ImGuiKey_Escape);
    render(1);
    gl.ui().key_up(ImGuiKey_Escape);
    render(1);
    EXPECT_FALSE(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId));
  }
}

}  // namespace
}  // namespace kelvoran::ui
