// The pack properties window: opening, refocusing and re-targeting from the
// pack card, the per-pack override as a state machine and through the
// window's check box and rows, the tab rules, the Files rows over a temporary
// tree, failures shown under the content, and the host's close and Escape.
#include "app/pack_properties.hpp"
#include "core/project_dirs.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "recording_window.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/pack_state.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/scripted_file_dialog.hpp"
#include "support/settings_blocker.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>

namespace kelvoran::ui {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessUi;
using testing::logic_only;

using kelvoran::test::pack;

class PackPropertiesTest : public ::testing::Test {
 protected:
  PackPropertiesTest() {
    app_.packs = {pack("survival", "Kelvoran Выживание"), pack("tech", "Техномагия")};
    app_.selected_pack_index = 0;
    app_.settings.custom_game_dir = (home_.root() / "games").string();
  }

  std::function<void()> drawer() {
    return [this] { show_pack_properties_window(app_, services_, Color32::hex(0x8a6cff), Color32::hex(0x1e1b26)); };
  }
  void frame() { ui_.frame(drawer()); }
  const WidgetLogEntry* widget(std::string_view label) { return ui_.find_widget(label); }
  bool click(std::string_view label) {
    frame();
    const WidgetLogEntry* w = widget(label);
    if (!w) return false;
    ui_.click(w->centre(), drawer());
    frame();
    return true;
  }
  PackPropertiesWindow& window() { return *app_.pack_properties_open; }
  void open() {
    open_pack_properties(app_, PaintRect{ImVec2(0, 0), ImVec2(1440, 960)});
    frame();
    frame();
  }

  test::TempHome home_;
  test::FakeToolkit tk_{testing::imgui_pointer_down};
  HeadlessUi ui_{logic_only()};
  LauncherApp app_{tk_, {"launcher"}};
  test::RecordingShellOpener shell_;
  test::ScriptedFileDialog dialog_;
  testing::RecordingWindow window_;
  FrameServices services_{.window = window_, .shell = shell_, .toolkit = &tk_, .dialog = &dialog_};
};

TEST_F(PackPropertiesTest, OpeningFocusingAndRetargeting) {
  app_.selected_pack_index = 7;  // nothing selected: nothing opens
  open_pack_properties(app_, std::nullopt);
  EXPECT_FALSE(app_.pack_properties_open);

  app_.selected_pack_index = 0;
  open_pack_properties(app_, PaintRect{ImVec2(100, 50), ImVec2(1540, 1010)});
  ASSERT_TRUE(app_.pack_properties_open);
  EXPECT_EQ(window().pack_id, "survival");
  EXPECT_EQ(window().pack_name, "Kelvoran Выживание");
  EXPECT_EQ(window().tab, PackPropertiesTab::General);
  EXPECT_TRUE(window().focus_requested);
  EXPECT_FALSE(window().message);
  EXPECT_EQ(window().viewport.title, "Настройки сборки · Kelvoran");
  EXPECT_EQ(window().viewport.position, (std::pair(820.f - 474.f, 530.f - 308.f)));
  EXPECT_EQ(window().viewport.inner_size, (std::pair(948.f, 616.f)));
  EXPECT_EQ(window().viewport.min_inner_size, (std::pair(780.f, 480.f)));
  EXPECT_FALSE(window().viewport.decorations);
  EXPECT_FALSE(window().viewport.taskbar);
  frame();
  EXPECT_FALSE(window().focus_requested);  // taken by the host

  // The same pack again: only brought forward.
  window().tab = PackPropertiesTab::Files;
  window().message = "ошибка";
  open_pack_properties(app_, std::nullopt);
  EXPECT_TRUE(window().focus_requested);
  EXPECT_EQ(window().tab, PackPropertiesTab::Files);
  EXPECT_EQ(window().message, "ошибка");

  // Another pack: re-targeted, back on General, the window keeps its place.
  const WindowDescription before = window().viewport;
  app_.selected_pack_index = 1;
  open_pack_properties(app_, PaintRect{ImVec2(0, 0), ImVec2(10, 10)});
  EXPECT_EQ(window().pack_id, "tech");
  EXPECT_EQ(window().pack_name, "Техномагия");
  EXPECT_EQ(window().tab, PackPropertiesTab::General);
  EXPECT_FALSE(window().message);
  EXPECT_EQ(window().viewport.position, before.position);
}

TEST(PackWindowPlace, KeptWholeInsideTheArea) {
  const PaintRect area{ImVec2(0, 36), ImVec2(1080, 636)};
  EXPECT_EQ(pack_window_area(PaintRect{ImVec2(0, 0), ImVec2(1080, 680)}), area);
  auto rect = [](float x, float y, float w, float h) { return PaintRect{ImVec2(x, y), ImVec2(x + w, y + h)}; };
  struct Case {
    const char* name;
    PaintRect wanted, area, placed;
  } cases[] = {
      {"inside stays", rect(66, 40, 948, 580), area, rect(66, 40, 948, 580)},
      {"too tall: cut to the area", rect(66, 32, 948, 616), area, rect(66, 36, 948, 600)},
      {"past the right and bottom", rect(300, 400, 948, 500), area, rect(132, 136, 948, 500)},
      {"past the left and top", rect(-500, -20, 800, 480), area, rect(0, 36, 800, 480)},
      {"wider than the area", rect(-10, 36, 2000, 480), area, rect(0, 36, 1080, 480)},
      {"under the minimum: grown back", rect(10, 40, 100, 100), area, rect(10, 40, 780, 480)},
      {"an area under the minimum size", rect(0, 0, 948, 616), rect(0, 36, 600, 300), rect(0, 36, 600, 300)},
      {"an empty area changes nothing", rect(-50, 900, 948, 616), rect(0, 36, 0, 0), rect(-50, 900, 948, 616)},
  };
  for (const Case& c : cases) {
    const PaintRect p = keep_pack_window_inside(c.wanted, c.area);
    EXPECT_EQ(p, c.placed) << c.name << ": (" << p.min.x << ", " << p.min.y << ") to (" << p.max.x << ", "
                           << p.max.y << ")";
  }
}

TEST(PackOverride, StateMachine) {
  LauncherSettings s;
  s.ram_mb = 4096;
  s.java_path = "/jdk/java.exe";
  const LaunchOptions global = s.launch_options();

  // No entry: off, the global values shown.
  EXPECT_FALSE(pack_override_enabled(s, "p"));
  EXPECT_EQ(pack_override_options(s, "p", false), global);
  EXPECT_EQ(pack_override_options(s, "p", true), global);

  // Switched on: the entry starts from the global values.
  store_pack_override(s, "p", true, pack_override_options(s, "p", true));
  ASSERT_TRUE(s.pack_launch_overrides.count("p"));
  EXPECT_TRUE(s.pack_launch_overrides["p"].enabled);
  EXPECT_EQ(s.pack_launch_overrides["p"].options, global);

  // Edited while on: only the pack's entry changes.
  LaunchOptions edited = pack_override_options(s, "p", true);
  edited.xms_mb = 1024;
  edited.ram_mb = 6144;
  store_pack_override(s, "p", true, edited);
  EXPECT_EQ(s.launch_options(), global);
  EXPECT_EQ(pack_override_options(s, "p", true), edited);

  // Off: the stored options stay, the global ones are shown.
  store_pack_override(s, "p", false, pack_override_options(s, "p", false));
  EXPECT_FALSE(pack_override_enabled(s, "p"));
  EXPECT_EQ(s.pack_launch_overrides["p"].options, edited);
  EXPECT_EQ(pack_override_options(s, "p", false), global);

  // On again: the pack's own values come back.
  store_pack_override(s, "p", true, pack_override_options(s, "p", true));
  EXPECT_EQ(s.pack_launch_overrides["p"].options, edited);

  // Switched off for a pack that never had one: the entry keeps the global values.
  store_pack_override(s, "q", false, edited);
  EXPECT_FALSE(s.pack_launch_overrides["q"].enabled);
  EXPECT_EQ(s.pack_launch_overrides["q"].options, global);
}

TEST_F(PackPropertiesTest, OverrideCheckBoxAndRowsWriteOnlyThePacksEntry) {
  open();
  EXPECT_NE(widget("Используются общие настройки"), nullptr);
  ASSERT_NE(widget("Оперативная память"), nullptr);
  EXPECT_FALSE(widget("Оперативная память")->enabled);  // global values, greyed and inert
  EXPECT_TRUE(widget("Переопределить")->enabled);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(fs::exists(settings_path()));  // nothing written until the box is toggled

  ASSERT_TRUE(click("Переопределить"));
  LauncherSettings disk = load_settings_from(settings_path());
  ASSERT_TRUE(disk.pack_launch_overrides.count("survival"));
  EXPECT_TRUE(disk.pack_launch_overrides["survival"].enabled);
  EXPECT_EQ(disk.pack_launch_overrides["survival"].options, app_.settings.launch_options());
  frame();
  EXPECT_NE(widget("Применяются только к этой сборке"), nullptr);
  EXPECT_TRUE(widget("Оперативная память")->enabled);

  // The Java tab edits the same entry: "Авто" of Xms and a chosen Java.
  ASSERT_TRUE(click("Java"));
  EXPECT_EQ(window().tab, PackPropertiesTab::Java);
  dialog_.queue_choice("/opt/jdk21/bin/javaw.exe");
  ASSERT_TRUE(click("Выбрать Java"));
  ASSERT_TRUE(click("Авто"));
  disk = load_settings_from(settings_path());
  EXPECT_EQ(disk.pack_launch_overrides["survival"].options.java_path, "/opt/jdk21/bin/javaw.exe");
  EXPECT_EQ(disk.pack_launch_overrides["survival"].options.xms_mb, std::nullopt);
  EXPECT_EQ(disk.java_path, std::nullopt);  // the global values never change here
  EXPECT_EQ(disk.xms_mb, LauncherSettings{}.xms_mb);

  // Off keeps the stored values and greys the rows again.
  ASSERT_TRUE(click("Переопределить"));
  disk = load_settings_from(settings_path());
  EXPECT_FALSE(disk.pack_launch_overrides["survival"].enabled);
  EXPECT_EQ(disk.pack_launch_overrides["survival"].options.java_path, "/opt/jdk21/bin/javaw.exe");
  frame();
  EXPECT_FALSE(widget("Выбрать Java")->enabled);
}

TEST_F(PackPropertiesTest, TabsChangeHeaderClearTheMessageAndModsRebuildsTheList) {
  open();
  window().message = "ошибка";
  ASSERT_TRUE(click("Общие"));  // the selected tab again: nothing happens
  EXPECT_EQ(window().message, "ошибка");
  EXPECT_EQ(window().tab, PackPropertiesTab::General);

  struct Case {
    const char* label;
    PackPropertiesTab tab;
    const char* header;
  } cases[] = {{"Файлы сборки", PackPropertiesTab::Files, "Установленные файлы"},
               {"Java", PackPropertiesTab::Java, "Java"},
               {"Моды", PackPropertiesTab::Mods, "Дополнительные моды"},
               {"Общие", PackPropertiesTab::General, "Параметры запуска"}};
  for (const Case& c : cases) {
    window().message = "ошибка";
    if (c.tab == PackPropertiesTab::Mods) app_.pack_states.clear();
    ASSERT_TRUE(click(c.label)) << c.label;
    EXPECT_EQ(window().tab, c.tab);
    EXPECT_EQ(pack_tab_header(window().tab), c.header);
    EXPECT_FALSE(window().message) << c.label;
    if (c.tab == PackPropertiesTab::Mods) {
      ASSERT_TRUE(app_.pack_states.count("survival"));  // made by the tab's selection
      EXPECT_EQ(app_.pack_states["survival"].mods_dir, home_.root() / "games" / "game data" / "survival" / "mods");
      EXPECT_NE(widget("Открыть папку mods"), nullptr);  // the mods page fills the tab
    }
  }
}

TEST_F(PackPropertiesTest, FilesRowsFollowTheTreeAndOpenFolders) {
  const fs::path base = home_.root() / "games" / "game data" / "survival";
  fs::create_directories(base / "logs");
  std::ofstream(base / "screenshots") << "a file, not a folder";
  const auto rows = pack_folder_rows(app_.settings, "survival");
  struct Want {
    const char* label;
    fs::path path;
    bool present;
  } want[] = {{"Папка сборки", base / "", true},
              {"Журналы игры", base / "logs", true},
              {"Скриншоты", base / "screenshots", false},
              {"Отчёты о сбоях", base / "crash-reports", false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, want[i].label);
    EXPECT_EQ(rows[i].path, want[i].path) << want[i].label;
    EXPECT_EQ(rows[i].present, want[i].present) << want[i].label;
  }
  EXPECT_EQ(rows[0].text.back(), '/');  // the pack folder's path ends with a separator

  // A pack id that is not one plain folder name names no folder at all.
  for (std::string_view bad : {"..", "../x", "a/b", "", "C:x"})
    for (const PackFolderRow& r : pack_folder_rows(app_.settings, bad)) {
      EXPECT_FALSE(r.path) << bad;
      EXPECT_FALSE(r.present) << bad;
      EXPECT_TRUE(r.text.empty()) << bad;
    }

  open();
  ASSERT_TRUE(click("Файлы сборки"));
  ASSERT_TRUE(click("Открыть папку"));  // the pack folder's button, the first one
  ASSERT_EQ(shell_.folders.size(), 1u);
  EXPECT_EQ(shell_.folders[0], base / "");
  EXPECT_FALSE(window().message);

  shell_.fail_with = "xdg-open завершился с кодом 2";
  ASSERT_TRUE(click("Открыть папку"));
  EXPECT_EQ(window().message, "Не удалось открыть папку: xdg-open завершился с кодом 2");
  frame();
  EXPECT_NE(widget(*window().message), nullptr);  // shown under the rows
  int disabled = 0;
  for (const WidgetLogEntry& w : ui_.widget_log())
    if (w.label == "Открыть папку" && !w.enabled) ++disabled;
  EXPECT_EQ(disabled, 2);  // the file and the missing folder
}

TEST_F(PackPropertiesTest, FailedSaveShowsTheMessageAndKeepsTheChange) {
  test::block_settings_folder();
  open();
  ASSERT_TRUE(click("Переопределить"));
  EXPECT_TRUE(pack_override_enabled(app_.settings, "survival"));
  ASSERT_TRUE(window().message);
  EXPECT_EQ(window().message->rfind("Не удалось сохранить настройки: ", 0), 0u) << *window().message;
  // Re-targeting clears it.
  app_.selected_pack_index = 1;
  open_pack_properties(app_, std::nullopt);
  EXPECT_FALSE(window().message);
}

TEST_F(PackPropertiesTest, EscapeClosesUnlessAFieldIsInUseAndTheCloseButtonCloses) {
  open();
  ASSERT_TRUE(click("Java"));
  ASSERT_TRUE(click("Переопределить"));
  ASSERT_TRUE(click("Аргументы JVM"));
  ASSERT_TRUE(widget("Аргументы JVM")->focused);
  ui_.press_key(ImGuiKey_Escape, drawer());
  frame();
  ASSERT_TRUE(app_.pack_properties_open);  // Escape left the field only
  EXPECT_FALSE(widget("Аргументы JVM")->focused);
  ui_.press_key(ImGuiKey_Escape, drawer());
  frame();
  EXPECT_FALSE(app_.pack_properties_open);

  // Opened again: a fresh record on General; the title bar's close button closes it.
  open();
  EXPECT_EQ(window().tab, PackPropertiesTab::General);
  ImGuiWindow* w = ImGui::FindWindowByName("Настройки сборки###pack-properties");
  ASSERT_NE(w, nullptr);
  const ImRect bar = w->TitleBarRect();
  ui_.click(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, bar.GetCenter().y),
            drawer());
  frame();
  EXPECT_FALSE(app_.pack_properties_open);
}

}  // namespace
}  // namespace kelvoran::ui
