// The settings page and the pack properties window under Xvfb: a screenshot of
// every settings section and of the properties window on each tab, with the
// fills of their columns checked at a few pixels.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/pack_properties.hpp"
#include "app/settings_page.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::pixel_is;

using kelvoran::test::pack;

class SettingsPixels : public ::testing::Test {
 protected:
  SettingsPixels() {
    // The long first pack name and the second pack give the sections and the properties window
    // more than one entry and a long title.
    app_.packs = {pack("survival", "Kelvoran Выживание: очень длинное название сборки с приключениями"),
                  pack("tech", "Техномагия")};
    app_.selected_pack_index = 0;
    app_.settings.custom_game_dir = (home_.root() / "Игры Kelvoran").string();
    app_.settings.java_path = "C:/Program Files/Eclipse Adoptium/jdk-21.0.5.11-hotspot/bin/javaw.exe";
    app_.settings.custom_jvm_args = "-XX:+UseG1GC -Dfile.encoding=UTF-8";
    // The survival pack's logs folder is created so the file cards find existing folders.
    std::filesystem::create_directories(home_.root() / "Игры Kelvoran" / "game data" / "survival" / "logs");
  }
  // Six frames by default, each rendered through the GL harness, before any screenshot.
  void render(const std::function<void()>& draw, int frames = 6) {
    for (int i = 0; i < frames; ++i) gl_.render(draw);
  }

  test::TempHome home_;
  // Declaration order matters: the GL window exists before the toolkit that wraps it, and the
  // toolkit before app_, which is built on it.
  GlHarness gl_{1440, 960};
  GlToolkit toolkit_{gl_.window()};
  LauncherApp app_{toolkit_, {"launcher", "--preview-account"}};
  testing::RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_};
  const Rect whole_{ImVec2(0, 0), ImVec2(1440, 960)};
};

TEST_F(SettingsPixels, EverySection) {
  ASSERT_TRUE(gl_.ok()) << gl_.error();
  // A fixed frame time of 0.05 s for every rendered frame.
  gl_.ui().set_frame_seconds(0.05);
  app_.page = Page::Settings;
  for (std::uint8_t section = 0; section < SETTINGS_SECTION_COUNT; ++section) {
    app_.settings_section = section;
    app_.settings_notice.reset();
    // Section 2 also carries a failed-save notice so its screenshot shows the red line.
    if (section == 2) app_.settings_notice = "Не удалось сохранить настройки: отказано в доступе";
    const ThemePalette& p = apply_theme(app_.settings.theme_preset, app_.settings.theme_color, true);
    // 36 + 76 + 47 × 3 + 20 = 273, 20 points into the fourth entry.
    gl_.ui().move_mouse(ImVec2(100, 36 + 76 + 47 * 3 + 20));  // over the "Java" entry
    render([&] { draw_main_window(app_, services_, whole_, p.accent); });
    const std::string file = "settings-section-" + std::to_string(section) + ".png";
    EXPECT_TRUE(gl_.save_png(file)) << file;
    // x 100 lies in the 228-wide navigation, x 227 on its separator and x 240 in the gap before
    // the content at 260.
    EXPECT_TRUE(pixel_is(gl_, 100, 600, p.surface)) << file << " navigation";
    EXPECT_TRUE(pixel_is(gl_, 227, 600, p.border)) << file << " separator";
    EXPECT_TRUE(pixel_is(gl_, 240, 600, p.panel)) << file << " content";
    // The current entry's bar is sampled at x 14, 20 points into the entry whose index is section.
    EXPECT_TRUE(pixel_is(gl_, 14, 36 + 76 + 47 * section + 20, p.accent)) << file << " current entry's bar";
  }
}

TEST_F(SettingsPixels, PropertiesWindowOnEachTab) {
  ASSERT_TRUE(gl_.ok()) << gl_.error();
  gl_.ui().set_frame_seconds(0.05);
  app_.page = Page::Library;
  // Opened against the whole 1440 x 960 window, so the 948 x 616 window is centred: (1440 − 948) /
  // 2 = 246, (960 − 616) / 2 = 172.
  open_pack_properties(app_, whole_);
  struct Shot {
    PackPropertiesTab tab;
    const char* name;
  } shots[] = {{PackPropertiesTab::General, "general"},
               {PackPropertiesTab::Java, "java"},
               {PackPropertiesTab::Files, "files"},
               {PackPropertiesTab::Mods, "mods"}};
  for (const Shot& shot : shots) {
    app_.pack_properties_open->tab = shot.tab;
    app_.pack_properties_open->message.reset();
    if (shot.tab == PackPropertiesTab::Java) {
      // The Java tab with the pack's own values switched on.
      PackLaunchOverride o{true, app_.settings.launch_options()};
      o.options.java_path.reset();
      app_.settings.pack_launch_overrides["survival"] = o;
    }
    // The Files tab's shot carries an opening failure message.
    if (shot.tab == PackPropertiesTab::Files) app_.pack_properties_open->message = "Не удалось открыть папку: нет программы";
    const ThemePalette& p = apply_theme(app_.settings.theme_preset, app_.settings.theme_color, true);
    render([&] {
      draw_main_window(app_, services_, whole_, p.accent);
      show_pack_properties_window(app_, services_, p.accent, p.panel);
    });
    // Rendering must leave the properties window open, since the next tab is set through
    // pack_properties_open.
    ASSERT_TRUE(app_.pack_properties_open);
    const std::string file = std::string("pack-properties-") + shot.name + ".png";
    EXPECT_TRUE(gl_.save_png(file)) << file;
    // The window opens centred: 948 x 616 at (246, 172), its content under the title bar.
    EXPECT_TRUE(pixel_is(gl_, 246 + 100, 172 + 560, p.surface)) << file << " side column";
    // Samples at x 346 and 846 fall in the side column and the content, both low in the window.
    EXPECT_TRUE(pixel_is(gl_, 246 + 600, 172 + 600, p.panel)) << file << " content";
  }
}

}  // namespace
}  // namespace kelvoran::ui
