// The launcher settings page headless: its layout, the navigation and the
// back button, each section's effect on the settings and on settings.json,
// the game-data folder through a scripted folder dialog, the folder cards
// over a temporary tree with a recording shell opener, and the red notice of
// a failed save or opening.
#include "app/main_window.hpp"
#include "app/settings_page.hpp"
#include "core/project_dirs.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/scripted_file_dialog.hpp"
#include "support/settings_blocker.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvoran::ui {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessUi;
using testing::logic_only;

using kelvoran::test::pack;

// The page spans y 36 to 916 on a 1440-wide window; the navigation column is 228 wide, its last
// point column being the 1-point separator at 227.
TEST(SettingsPageLayout, NavigationAndContentColumns) {
  const PaintRect page{ImVec2(0, 36), ImVec2(1440, 916)};
  const SettingsPageLayout l = settings_page_layout(page, 0);
  EXPECT_EQ(l.navigation, (PaintRect{ImVec2(0, 36), ImVec2(228, 916)}));
  EXPECT_EQ(l.separator, (PaintRect{ImVec2(227, 36), ImVec2(228, 916)}));
  // Entries start 76 below the page top, at 112, are 42 high and follow at a pitch of 47: entry 5
  // starts at 112 + 5 × 47 = 347.
  EXPECT_EQ(l.entries[0], (PaintRect{ImVec2(12, 112), ImVec2(216, 154)}));
  EXPECT_EQ(l.entries[5], (PaintRect{ImVec2(12, 347), ImVec2(216, 389)}));
  EXPECT_FLOAT_EQ(l.label_left[1], 12 + 27);  // "Анимации" sits further in
  EXPECT_FLOAT_EQ(l.label_left[2], 12 + 14);
  // The back button sits 24 above the page bottom: 916 − 24 = 892.
  EXPECT_EQ(l.back, (PaintRect{ImVec2(14, 856), ImVec2(214, 892)}));
  // Content begins 32 past the 228-wide navigation column.
  EXPECT_FLOAT_EQ(l.content_left, 260);
  EXPECT_FLOAT_EQ(l.content_width, 1110);  // at most 1110 …
  // For the 1440 page W − 292 is 1148, above the cap, so 1110 is used; at 1080 it gives 788.
  EXPECT_FLOAT_EQ(settings_page_layout({ImVec2(0, 0), ImVec2(1080, 600)}, 0).content_width, 1080 - 292);  // … else W − 292

  // The scroll area starts 19 below the page top plus the heading: 68 for sections 0 and 1, which
  // have no subtitle, and 99 for sections 2 and 5, which have one; in each case it ends at 916 −
  // 19 = 897.
  struct Case {
    std::uint8_t section;
    bool subtitle;
    float scroll_top;
  } cases[] = {{0, false, 36 + 19 + 68}, {1, false, 36 + 19 + 68}, {2, true, 36 + 19 + 99}, {5, true, 36 + 19 + 99}};
  for (const Case& c : cases) {
    const SettingsPageLayout s = settings_page_layout(page, c.section);
    EXPECT_EQ(s.subtitle.has_value(), c.subtitle) << int(c.section);
    EXPECT_FLOAT_EQ(s.scroll.min.y, c.scroll_top) << int(c.section);
    EXPECT_FLOAT_EQ(s.scroll.max.y, 916 - 19) << int(c.section);
  }
}

class SettingsPageTest : public ::testing::Test {
 protected:
  // Each test starts on the settings page with no packs; the scripted dialog is hooked into the
  // services in the constructor body, after every member has been constructed.
  SettingsPageTest() {
    app_.packs.clear();
    app_.selected_pack_index = 0;
    app_.page = Page::Settings;
    services_.dialog = &dialog_;
  }

  std::function<void()> drawer() {
    return [this] {
      draw_main_window(app_, services_, Rect{ImVec2(0, 0), ImVec2(1440, 960)}, Color32::hex(0x8a6cff));
    };
  }
  // Draws one frame and then ends it on the app, in that order, so checks made afterwards see the
  // state that frame left.
  void frame() {
    ui_.frame(drawer());
    app_.end_frame(tk_);
  }
  const WidgetLogEntry* widget(std::string_view label) { return ui_.find_widget(label); }
  // Returns false when no widget carries the label. A frame is drawn first so the widget log holds
  // the current layout before the lookup, and the click lands at the widget's centre.
  bool click(std::string_view label) {
    frame();
    const WidgetLogEntry* w = widget(label);
    if (!w) return false;
    ui_.click(w->centre(), drawer());
    frame();
    frame();  // drawn again after the page applied the click
    return true;
  }
  // An ASSERT inside a void helper returns only from the helper; the failure is recorded and the
  // test body goes on.
  void go_to_section(std::string_view title) { ASSERT_TRUE(click(title)) << title; }
  LauncherSettings on_disk() { return load_settings_from(settings_path()); }

  // Members are built in declaration order: the temporary home exists before app_, and services_
  // receives a window and shell opener already constructed.
  test::TempHome home_;
  test::FakeToolkit tk_{testing::imgui_pointer_down};
  HeadlessUi ui_{logic_only()};
  LauncherApp app_{tk_, {"launcher"}};
  testing::RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_};
  test::ScriptedFileDialog dialog_;
};

TEST_F(SettingsPageTest, OpeningShowsTheFirstSectionAndTheNavigationSwitches) {
  app_.page = Page::Library;
  app_.settings_section = 4;
  app_.settings_notice = "старое";
  // Starting on section 4 with a notice shows that opening the page resets both.
  ASSERT_TRUE(click("Настройки"));  // the title bar's button
  EXPECT_EQ(app_.page, Page::Settings);
  EXPECT_EQ(app_.settings_section, 0);
  EXPECT_FALSE(app_.settings_notice);
  frame();
  EXPECT_NE(widget("Показывать"), nullptr);  // the theme editor's tooltip switch

  // Each switch clears a notice set just before it, in an order visiting sections 0 to 5, ending
  // on 0.
  for (std::uint8_t i : {1, 5, 2, 3, 4, 0}) {
    app_.settings_notice = "прежняя ошибка";
    go_to_section(settings_section_title(i));
    EXPECT_EQ(app_.settings_section, i);
    EXPECT_FALSE(app_.settings_notice) << int(i);
  }
  // Leaving also returns the section to 0.
  ASSERT_TRUE(click("К библиотеке"));
  EXPECT_EQ(app_.page, Page::Library);
  EXPECT_EQ(app_.settings_section, 0);
}

TEST_F(SettingsPageTest, AnimationSwitchAndLaunchRowsSaveAtOnce) {
  go_to_section("Анимации");
  // Each change is written to settings.json at once, with no separate save step, as the reload
  // from disk shows.
  ASSERT_TRUE(click("Показывать"));
  EXPECT_FALSE(app_.settings.pack_transition);
  EXPECT_FALSE(on_disk().pack_transition);

  go_to_section("Запуск игры");
  ASSERT_TRUE(click("Запускать на весь экран"));
  EXPECT_TRUE(app_.settings.fullscreen);
  EXPECT_TRUE(on_disk().fullscreen);

  go_to_section("Java");
  // The dialog answers the next request with this path, which becomes the global Java path and
  // leaves the per-pack overrides empty.
  dialog_.queue_choice("/usr/lib/jvm/bin/java.exe");
  ASSERT_TRUE(click("Выбрать Java"));
  EXPECT_EQ(app_.settings.java_path, "/usr/lib/jvm/bin/java.exe");
  EXPECT_EQ(on_disk().java_path, "/usr/lib/jvm/bin/java.exe");
  EXPECT_TRUE(on_disk().pack_launch_overrides.empty());
  EXPECT_FALSE(app_.settings_notice);
}

TEST_F(SettingsPageTest, FailedSaveShowsTheRedLineKeepsTheValueAndLeavesWithTheSection) {
  // With the settings folder blocked the save fails; the notice reports it while the new value
  // stays in memory.
  test::block_settings_folder();
  go_to_section("Запуск игры");
  ASSERT_TRUE(click("Запускать на весь экран"));
  EXPECT_TRUE(app_.settings.fullscreen);  // the change stays in memory
  ASSERT_TRUE(app_.settings_notice);
  // rfind from position 0 can only match at the start, so this checks that the notice begins with
  // the prefix.
  EXPECT_EQ(app_.settings_notice->rfind("Не удалось сохранить настройки: ", 0), 0u) << *app_.settings_notice;
  frame();
  // The notice is drawn as a widget labelled with its own text.
  EXPECT_NE(widget(*app_.settings_notice), nullptr);
  go_to_section("Java");
  EXPECT_FALSE(app_.settings_notice);
}

TEST_F(SettingsPageTest, GameDataFolderIsChosenThroughTheDialogAndReset) {
  go_to_section("Хранилище");
  const std::string default_root = game_data_root(app_.settings).string();
  EXPECT_NE(widget(default_root), nullptr);  // the card's description
  // With no custom folder set, reset is disabled.
  EXPECT_FALSE(widget("Сбросить")->enabled);

  // Cancelled: nothing changes, nothing is written.
  dialog_.queue_cancel();
  // Two queued answers, cancel and unavailable, serve two clicks; after both the setting is
  // unchanged and settings.json does not exist.
  dialog_.queue_unavailable();
  ASSERT_TRUE(click("Изменить"));
  ASSERT_TRUE(click("Изменить"));
  ASSERT_EQ(dialog_.folder_requests.size(), 2u);
  // The folder request carries no title and no start folder.
  EXPECT_TRUE(dialog_.folder_requests[0].title.empty());
  EXPECT_TRUE(dialog_.folder_requests[0].start_folder.empty());
  EXPECT_FALSE(app_.settings.custom_game_dir);
  EXPECT_FALSE(fs::exists(settings_path()));

  // The chosen folder is never created on disk; the check after Открыть relies on this.
  const fs::path chosen = home_.root() / "Игры";
  dialog_.queue_choice(chosen);
  ASSERT_TRUE(click("Изменить"));
  EXPECT_EQ(app_.settings.custom_game_dir, chosen.string());
  EXPECT_EQ(on_disk().custom_game_dir, chosen.string());
  frame();
  EXPECT_TRUE(widget("Сбросить")->enabled);
  EXPECT_NE(widget(chosen.string()), nullptr);

  // Opening passes the chosen path to the shell opener unchanged.
  ASSERT_TRUE(click("Открыть"));
  ASSERT_EQ(shell_.folders.size(), 1u);
  EXPECT_EQ(shell_.folders[0], chosen);
  EXPECT_FALSE(fs::exists(chosen));  // opened as it is, never created

  // Reset clears the custom folder in memory and on disk.
  ASSERT_TRUE(click("Сбросить"));
  EXPECT_FALSE(app_.settings.custom_game_dir);
  EXPECT_FALSE(on_disk().custom_game_dir);
}

TEST_F(SettingsPageTest, GameFilesCardsFollowTheSelectedPackFolder) {
  const fs::path root = home_.root() / "games";
  app_.settings.custom_game_dir = root.string();
  // The files folder is the selected pack's folder under root/game data only when that folder
  // exists; otherwise, and for ids like ".." or "a/../../b", it is the root itself.
  struct Case {
    std::vector<ProfileItemDto> packs;
    bool make_pack_folder;
    const char* subtitle;
    fs::path folder;
  } cases[] = {
      {{}, false, "Файлы лаунчера", root},
      {{pack("survival", "Выживание")}, false, "Выживание", root},  // folder not there yet: the root
      {{pack("survival", "Выживание")}, true, "Выживание", root / "game data" / "survival"},
      {{pack("..", "Точки")}, false, "Точки", root},                // never a folder outside
      {{pack("a/../../b", "Путь")}, false, "Путь", root},
  };
  // Each case starts from an empty tree: root is removed and the pack folder made only when the
  // case asks.
  for (const Case& c : cases) {
    app_.packs = c.packs;
    app_.selected_pack_index = 0;
    fs::remove_all(root);
    if (c.make_pack_folder) fs::create_directories(root / "game data" / "survival");
    // Section 5's subtitle names the selected pack, or the launcher's files when there is no pack.
    EXPECT_EQ(settings_section_subtitle(app_, 5), c.subtitle);
    EXPECT_EQ(game_files_folder(app_), c.folder) << c.subtitle;
    const auto cards = game_files_cards(app_);
    // The first card opens the folder itself and is enabled only when it exists; the second is
    // logs under it and may be created on opening.
    EXPECT_EQ(cards[0].enabled, c.make_pack_folder) << c.subtitle;
    EXPECT_EQ(cards[1].path, c.folder / "logs");
    EXPECT_TRUE(cards[1].create);
    EXPECT_FALSE(cards[0].create);
  }

  // "Журналы игры" on a fresh installation creates the folder and opens it.
  app_.packs = {pack("survival", "Выживание")};
  // With root removed the game folder is missing, so the first card is disabled while the logs
  // card still works.
  fs::remove_all(root);
  go_to_section("Файлы игры");
  EXPECT_FALSE(widget("Открыть папку")->enabled);  // the game folder itself is missing
  const std::vector<WidgetLogEntry> log = ui_.widget_log();
  const WidgetLogEntry* logs_button = nullptr;
  int seen = 0;
  // Both cards label their button the same; the second occurrence in the widget log is the logs
  // card.
  for (const WidgetLogEntry& w : log)
    if (w.label == "Открыть папку" && ++seen == 2) logs_button = &w;
  ASSERT_NE(logs_button, nullptr);
  // A successful opening creates root/logs, passes it to the shell and leaves no notice.
  ui_.click(logs_button->centre(), drawer());
  frame();
  EXPECT_TRUE(fs::is_directory(root / "logs"));
  ASSERT_EQ(shell_.folders.size(), 1u);
  EXPECT_EQ(shell_.folders[0], root / "logs");
  EXPECT_FALSE(app_.settings_notice);
  frame();
  // Creating logs made root exist, so the first card is enabled on the next frame.
  EXPECT_TRUE(widget("Открыть папку")->enabled);  // the root exists now
}

TEST_F(SettingsPageTest, FolderOpeningFailuresShowTheirText) {
  const fs::path root = home_.root() / "games";
  fs::create_directories(root);
  // A regular file named logs blocks creating a folder at that path.
  std::ofstream(root / "logs") << "a file in the way";
  struct Case {
    fs::path path;
    bool create;
    std::optional<std::string> opener_error;
    std::optional<std::string> notice_start;
  } cases[] = {
      {root / "logs", true, std::nullopt, "Не удалось открыть папку: "},  // cannot be created
      {root, false, "xdg-open завершился с кодом 4", "Не удалось открыть папку: xdg-open завершился с кодом 4"},
      {root / "screenshots", true, std::nullopt, std::nullopt},
  };
  // Each case starts with an old notice: a failure replaces it with text starting with the given
  // prefix, a success clears it and leaves the folder in place.
  for (const Case& c : cases) {
    shell_.fail_with = c.opener_error;
    app_.settings_notice = "прежняя";
    // The second case opens the existing root without creating it and carries the opener's error
    // text into the notice.
    open_folder(app_, shell_, c.path, c.create);
    if (c.notice_start) {
      ASSERT_TRUE(app_.settings_notice) << c.path;
      EXPECT_EQ(app_.settings_notice->rfind(*c.notice_start, 0), 0u) << *app_.settings_notice;
    } else {
      EXPECT_FALSE(app_.settings_notice) << c.path;
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
}

}  // namespace
}  // namespace kelvoran::ui
