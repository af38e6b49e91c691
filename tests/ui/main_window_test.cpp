// The main window headless: regions, the status line's text, pack selection,
// the title bar's window commands and links, the shell's navigation, the
// mirror picker and the sidebar's pack rows, found and clicked through the
// widget log with fake window commands and a fake shell opener.
#include "app/main_shell.hpp"
#include "app/main_window.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "main_window_driver.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::HeadlessUi;
using testing::RecordingWindow;

using kelvoran::test::pack;

// The window spans (10,20) to (1450,980), and the expected rectangles follow from that. The title
// bar is 36 pixels tall (20 to 56) and the shell top 72 (56 to 128). The sidebar is 248 wide (10
// to 258), and the status line takes the bottom 44 pixels (936 to 980). The settings area is the
// content area minus that status line.
TEST(MainWindowModel, RegionsOfTheWindow) {
  const MainWindowRegions r = main_window_regions(Rect{ImVec2(10, 20), ImVec2(1450, 980)});
  // Each row pairs a computed rectangle with its expected one, so a failure can name the region it
  // belongs to.
  struct Row {
    const char* name;
    Rect got, want;
  } rows[] = {
      {"title bar", r.title_bar, {ImVec2(10, 20), ImVec2(1450, 56)}},
      {"content area", r.content_area, {ImVec2(10, 56), ImVec2(1450, 980)}},
      {"settings area", r.settings_area, {ImVec2(10, 56), ImVec2(1450, 936)}},
      {"shell top", r.shell_top, {ImVec2(10, 56), ImVec2(1450, 128)}},
      {"sidebar", r.sidebar, {ImVec2(10, 128), ImVec2(258, 936)}},
      {"page content", r.page_content, {ImVec2(258, 128), ImVec2(1450, 936)}},
      {"status line", r.status_line, {ImVec2(10, 936), ImVec2(1450, 980)}},
  };
  // The four coordinates are compared one by one, so a failure shows which edge of which region is
  // off.
  for (const Row& row : rows) {
    EXPECT_EQ(row.got.min.x, row.want.min.x) << row.name;
    EXPECT_EQ(row.got.min.y, row.want.min.y) << row.name;
    EXPECT_EQ(row.got.max.x, row.want.max.x) << row.name;
    EXPECT_EQ(row.got.max.y, row.want.max.y) << row.name;
  }
}

// The table shows that "Kelvoran " with a capital K and a space is dropped from the title, while
// the joined or lowercase form is kept and only upper-cased. The letter is the first character as
// written, not upper-cased. An empty name gives a middle dot, and each invalid byte becomes the
// same three-byte sequence.
TEST(MainWindowModel, PackRowTitlesAndLetters) {
  struct Case {
    const char* display, *title, *letter;
  } cases[] = {
      {"Kelvoran Выживание", "ВЫЖИВАНИЕ", "K"},
      {"KelvoranВыживание", "KELVORANВЫЖИВАНИЕ", "K"},
      {"kelvoran tech", "KELVORAN TECH", "k"},
      {"", "", "·"},
      {"Ёлка", "ЁЛКА", "Ё"},
      {"שלום", "שלום", "ש"},
      {"\xff\xfe bad", "\xEF\xBF\xBD\xEF\xBF\xBD BAD", "\xEF\xBF\xBD"},
  };
  // Both functions are checked on the same display string, which is streamed so a failing case can
  // be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(pack_row_title(c.display), c.title) << c.display;
    EXPECT_EQ(pack_row_letter(c.display), c.letter) << c.display;
  }
}

// Each test gets a headless UI in logic-only mode, a fake toolkit, a recording window and a
// recording shell opener. All of these are wired into one driver that draws the whole main window
// per frame.
class MainWindowTest : public ::testing::Test {
 protected:
  // The app is built with the preview-account argument and then emptied of packs, selection and
  // progress. This lets every test set exactly the state it checks.
  MainWindowTest() : ui_(testing::logic_only()), app_(tk_, {"launcher", "--preview-account"}) {
    app_.packs.clear();
    app_.selected_pack_index = 0;
    app_.progress = SyncProgress{};
    USE_EU_MIRROR.store(false);
  }
  // USE_EU_MIRROR is a global that outlives the fixture, so it is reset here as well as in the
  // constructor. That keeps one test's mirror choice from reaching the next.
  ~MainWindowTest() override { USE_EU_MIRROR.store(false); }

  std::function<void()> drawer() { return driver_.drawer(); }
  void frame() { driver_.frame(); }
  // Clicks the widget with this label; false when it is not drawn.
  bool click(std::string_view label) { return driver_.click(label); }
  bool drawn(std::string_view label) { return driver_.drawn(label); }
  // Presses the primary button at `at`, drags it 40 pixels right and 12 down, releases.
  void drag_from(ImVec2 at) {
    // A frame is drawn after each pointer change, so hover, press, motion and release are each
    // seen by the UI in their own frame.
    ui_.move_mouse(at);
    frame();
    ui_.mouse_down();
    frame();
    // Four steps of (10, 3) add up to the documented 40 right and 12 down. Spreading them over
    // frames makes the drag register as movement rather than a jump.
    for (int i = 1; i <= 4; ++i) {
      ui_.move_mouse(ImVec2(at.x + 10.f * i, at.y + 3.f * i));
      frame();
    }
    ui_.mouse_up();
    frame();
  }

  // Members are built in declaration order. app_ is built from tk_, services_ holds window_ and
  // shell_, and driver_ holds ui_, app_ and services_, so each must stay below what it uses.
  test::TempHome home_;
  test::FakeToolkit tk_;
  HeadlessUi ui_;
  LauncherApp app_;
  RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_};
  testing::MainWindowDriver driver_{ui_, app_, services_};
};

// Each assignment turns on a condition that outranks the previous one, so the sequence shows the
// priority. The update status beats updating the launcher, which beats an active download, then
// preparing the client, then finished, then the last message, then the idle text.
TEST_F(MainWindowTest, StatusLineTextFirstMatchWins) {
  EXPECT_EQ(download_status_text(app_), "Нет активных загрузок");
  app_.progress.last_message = "Игра закрыта";
  EXPECT_EQ(download_status_text(app_), "Игра закрыта");
  app_.progress.finished = true;
  EXPECT_EQ(download_status_text(app_), "Загрузки завершены");
  app_.preparing_client = true;
  EXPECT_EQ(download_status_text(app_), "Подготовка клиента…");
  // With files_total set, the download line appears: 12.4 percent is shown as 12%, and 1.234 MB/s
  // as 1.23.
  app_.progress.files_total = 10;
  app_.progress.percent = 12.4f;
  app_.progress.speed_mb_per_s = 1.234;
  app_.progress.status = "Проверка файлов";
  EXPECT_EQ(download_status_text(app_), "Загрузка 12%  •  1.23 МБ/с  •  Проверка файлов");
  app_.updating_launcher = true;
  EXPECT_EQ(download_status_text(app_), "Обновление лаунчера…");
  app_.update_status = "Скачивание обновления";
  EXPECT_EQ(download_status_text(app_), "Скачивание обновления");
}

// A missing id or the already selected id returns false, writes no settings file and keeps the
// ping. Only a real change clears the ping, zeroes the player maximum and saves the profile id.
TEST_F(MainWindowTest, SelectPackIsBoundsCheckedAndSavesOnlyChanges) {
  app_.packs = {pack("a", "A"), pack("b", "B")};
  app_.selected_pack_index = 0;
  app_.ping_ms = 42;
  app_.server_players = {5, 100};
  EXPECT_FALSE(app_.select_pack("missing"));
  EXPECT_FALSE(app_.select_pack("a"));  // already selected
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
  EXPECT_EQ(app_.ping_ms, 42u);

  EXPECT_TRUE(app_.select_pack("b"));
  EXPECT_EQ(app_.selected_pack_index, 1u);
  EXPECT_FALSE(app_.ping_ms);
  EXPECT_EQ(app_.server_players.second, 0u);
  EXPECT_EQ(load_settings().selected_profile, "b");

  // "No pack selected" (an index past the end) lets any listed pack be selected.
  app_.selected_pack_index = 7;
  EXPECT_TRUE(app_.select_pack("a"));
  EXPECT_EQ(app_.selected_pack_index, 0u);
  // With no packs, every id is missing, even one that was just selectable.
  app_.packs.clear();
  EXPECT_FALSE(app_.select_pack("a"));
}

// The empty-list label appears on the library page and again after switching to the mods page with
// the header item.
TEST_F(MainWindowTest, EmptyPackListShowsItsLabelAndModsShowNoPack) {
  app_.page = Page::Library;
  EXPECT_TRUE(drawn("Сборок пока нет"));
  ASSERT_TRUE(click("МОДЫ"));
  EXPECT_EQ(app_.page, Page::Mods);
  EXPECT_TRUE(drawn("Сборок пока нет"));
}

// With the pack transition off, a click applies the selection in the same frame. The test can
// therefore check the index and the saved file right after the click.
TEST_F(MainWindowTest, ClickOnAPackRowSelectsAndSavesIt) {
  app_.page = Page::Library;
  app_.settings.pack_transition = false;  // selected in the same frame
  app_.packs = {pack("survival", "Kelvoran Выживание", "Классика"), pack("tech", "Техно"), pack("magic", "Магия")};
  app_.selected_pack_index = 0;
  frame();
  // After one frame each pack's display name is in the widget log as its own row.
  for (const char* label : {"Kelvoran Выживание", "Техно", "Магия"}) EXPECT_TRUE(ui_.find_widget(label)) << label;
  ASSERT_TRUE(click("Магия"));
  EXPECT_EQ(app_.selected_pack_index, 2u);
  EXPECT_EQ(load_settings().selected_profile, "magic");
  // The selected row again: nothing changes, nothing is saved.
  std::filesystem::remove(settings_path());
  ASSERT_TRUE(click("Магия"));
  EXPECT_EQ(app_.selected_pack_index, 2u);
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

// The picture chosen is read back from the frame's draw data, so exactly one of the ids 700, 601
// and 602 must appear, or none for the letter case. A server icon wins; "kelvoran-survival" and
// "CreatePelk" fall back to the survival artwork, "Creative-2024" to the creative one, and "lobby"
// to no picture.
TEST_F(MainWindowTest, PackRowIconIsTheServerIconElseTheBuiltInArtworkElseTheLetter) {
  app_.page = Page::Library;
  app_.survival_cover_texture = Texture(601, 1024, 1024, "survival-cover", nullptr);
  app_.creative_cover_texture = Texture(602, 1024, 1024, "creative-cover", nullptr);
  const Texture server_icon(700, 64, 64, "pack-icon", nullptr);
  struct Case {
    const char* id;
    bool server_icon;
    std::uint64_t shown;  // 0: the letter, no picture
  } cases[] = {{"kelvoran-survival", true, 700},
               {"kelvoran-survival", false, 601},
               {"CreatePelk", false, 601},
               {"Creative-2024", false, 602},
               {"lobby", false, 0}};
  for (const Case& c : cases) {
    app_.packs = {pack(c.id, "Kelvoran Survival")};
    // The icon map is cleared per case so an earlier case's server icon cannot decide a later one.
    app_.pack_icons.clear();
    if (c.server_icon) app_.pack_icons[c.id] = server_icon;
    frame();
    const auto drawn_ids = testing::drawn_textures(ui_.draw_data());
    for (std::uint64_t id : {700u, 601u, 602u}) EXPECT_EQ(drawn_ids.contains(id), id == c.shown) << c.id << " " << id;
  }
}

// The fixture leaves the pack transition at its default. Here a click only marks the pick, and the
// index changes a few frames later, within 30 here.
TEST_F(MainWindowTest, WithTheTransitionAPickIsSelectedOnceItsPictureIsTakenOrLate) {
  app_.page = Page::Library;
  app_.packs = {pack("a", "Альфа"), pack("b", "Бета"), pack("c", "Гамма")};
  ASSERT_TRUE(click("Бета"));
  EXPECT_EQ(app_.selected_pack_index, 0u);  // waiting for the old picture
  EXPECT_TRUE(ui_.frames_until(drawer(), [&] { return app_.selected_pack_index == 1; }, 30));

  // A click on the selected pack calls off a pick still waiting for its picture.
  ASSERT_TRUE(click("Гамма"));
  ASSERT_TRUE(click("Бета"));
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(app_.selected_pack_index, 1u);

  // On the settings page a pending pick is applied at once.
  ASSERT_TRUE(click("Гамма"));
  app_.page = Page::Settings;
  frame();
  EXPECT_EQ(app_.selected_pack_index, 2u);
}

// With the reader open, the pack row and МОДЫ are still drawn and clickable, which is why the
// click returns true. Yet neither the selection nor the page changes, and Настройки is not drawn
// at all.
TEST_F(MainWindowTest, OpenNewsReaderBlocksTheShellAndHidesHeaderButtons) {
  app_.page = Page::Library;
  app_.packs = {pack("a", "Альфа"), pack("b", "Бета")};
  app_.news_reader = NewsReader{};
  EXPECT_FALSE(drawn("Настройки"));
  ASSERT_TRUE(click("Бета"));
  EXPECT_EQ(app_.selected_pack_index, 0u);
  ASSERT_TRUE(click("МОДЫ"));
  EXPECT_EQ(app_.page, Page::Library);
}

// Only a Button entry counts as the sidebar row, since the account page may log the same name as
// plain text.
TEST_F(MainWindowTest, AccountPagesHaveNoSidebarAndAuthPagesNoHeaderButtons) {
  app_.packs = {pack("a", "Альфа")};
  // The pack row of the sidebar is a button; the account page's activity may name the pack as a label.
  auto pack_row_drawn = [&] {
    frame();
    const WidgetLogEntry* w = ui_.find_widget("Альфа");
    return w && w->kind == WidgetKind::Button;
  };
  app_.page = Page::Account;
  EXPECT_FALSE(pack_row_drawn());
  EXPECT_TRUE(drawn("Настройки"));
  app_.page = Page::ProfileEditor;
  EXPECT_FALSE(pack_row_drawn());
  // Escape on the profile editor leads back to the account page.
  ui_.press_key(ImGuiKey_Escape, drawer());
  frame();
  EXPECT_EQ(app_.page, Page::Account);
  // Sign-in pages keep the window's close button but lose the settings button, the header help
  // button and the sidebar rows.
  for (Page auth : {Page::Login, Page::Register}) {
    app_.page = auth;
    frame();
    EXPECT_FALSE(ui_.find_widget("Настройки"));
    // The sign-in screen's help row has a "Помощь" of its own, below the title bar.
    for (const WidgetLogEntry& w : ui_.widget_log())
      EXPECT_FALSE(w.label == "Помощь" && w.min.y < TITLE_BAR_HEIGHT) << "header button on an auth page";
    EXPECT_FALSE(ui_.find_widget("Альфа"));
    EXPECT_TRUE(ui_.find_widget("Закрыть"));
  }
}

// Настройки flips between the settings page and the library, not back to the mods page it came
// from, and clears the settings notice. Помощь opens the first mirror's support tickets address.
TEST_F(MainWindowTest, HeaderButtonsToggleSettingsAndOpenSupport) {
  app_.page = Page::Mods;
  app_.settings_notice = "Сохранено";
  ASSERT_TRUE(click("Настройки"));
  EXPECT_EQ(app_.page, Page::Settings);
  EXPECT_FALSE(app_.settings_notice);
  ASSERT_TRUE(click("Настройки"));
  EXPECT_EQ(app_.page, Page::Library);
  ASSERT_TRUE(click("Помощь"));
  ASSERT_EQ(shell_.addresses.size(), 1u);
  EXPECT_EQ(shell_.addresses[0], site_bases_in_mirror_order()[0] + "/support/tickets");
  // A failing opener changes nothing on screen.
  shell_.fail_with = "нет браузера";
  ASSERT_TRUE(click("САЙТ"));
  EXPECT_EQ(shell_.addresses.back(), site_bases_in_mirror_order()[0]);
  EXPECT_EQ(app_.page, Page::Library);
}

// After maximize the button is replaced by Восстановить. The recording window keeps every command
// in the order sent.
TEST_F(MainWindowTest, WindowCommandsGoToTheNativeWindow) {
  app_.page = Page::Library;
  ASSERT_TRUE(click("Свернуть"));
  ASSERT_TRUE(click("Развернуть"));
  EXPECT_TRUE(drawn("Восстановить"));
  EXPECT_FALSE(ui_.find_widget("Развернуть"));
  ASSERT_TRUE(click("Восстановить"));
  ASSERT_TRUE(click("Закрыть"));
  EXPECT_EQ(window_.commands, (std::vector<std::string>{"minimize", "maximize", "restore", "close"}));
}

// On the login page a press-and-drag in the title bar first sends a move.
TEST_F(MainWindowTest, TitleBarDragMovesAndDoubleClickToggles) {
  app_.page = Page::Login;
  drag_from(ImVec2(600, 20));
  ASSERT_FALSE(window_.commands.empty());
  EXPECT_EQ(window_.commands.front(), "move");
  window_.commands.clear();
  // The rightmost 150 pixels never start a move (the window buttons' strip).
  drag_from(ImVec2(1440 - 140, 34));
  EXPECT_TRUE(window_.commands.empty());

  // Two clicks two 0.02-second frames apart count as a double click. That yields a single maximize
  // and no move.
  ui_.set_frame_seconds(0.02);
  ui_.click(ImVec2(500, 20), drawer());
  frame();
  ui_.click(ImVec2(500, 20), drawer());
  frame();
  EXPECT_EQ(window_.commands, std::vector<std::string>{"maximize"});
}

// The zones sit over the title bar, the sidebar and every page's content, and
// win the drag there; a maximized window has none.
TEST_F(MainWindowTest, ResizeZonesWinTheDragOnEveryPageUntilMaximized) {
  // Packs are listed so the sidebar has rows under the west and south-west points, which must
  // still lose to the resize zones.
  app_.packs = {pack("survival", "Kelvoran Выживание"), pack("tech", "Техномагия")};
  struct Case {
    ImVec2 at;
    const char* want;
  } cases[] = {
      {ImVec2(2, 2), "resize NorthWest"},      {ImVec2(700, 2), "resize North"},
      {ImVec2(1437, 2), "resize NorthEast"},   {ImVec2(2, 300), "resize West"},
      {ImVec2(1437, 480), "resize East"},      {ImVec2(700, 957), "resize South"},
      {ImVec2(1430, 950), "resize SouthEast"}, {ImVec2(3, 957), "resize SouthWest"},
  };
  // The sign-in, settings, shell and account pages all get the same eight points two or three
  // pixels from the edges. The unchanged page shows the press went to the zone and not to whatever
  // lies beneath.
  for (Page page : {Page::Login, Page::Register, Page::Settings, Page::Library, Page::Mods, Page::Account}) {
    app_.page = page;
    for (const Case& c : cases) {
      window_.commands.clear();
      drag_from(c.at);
      ASSERT_FALSE(window_.commands.empty()) << page_title(page) << " at " << c.at.x << "," << c.at.y;
      EXPECT_EQ(window_.commands.front(), c.want) << page_title(page) << " at " << c.at.x << "," << c.at.y;
      EXPECT_EQ(app_.page, page);
    }
  }
  // Once the recording window reports maximized, no drag at those points may produce any resize
  // command.
  window_.maximized = true;
  app_.page = Page::Library;
  for (const Case& c : cases) {
    window_.commands.clear();
    drag_from(c.at);
    for (const auto& command : window_.commands) EXPECT_FALSE(command.starts_with("resize")) << command;
  }
}

// Choosing Europe sets only the global flag: no settings file is written and the settings struct
// is unchanged.
TEST_F(MainWindowTest, MirrorPickerWritesTheFlagOnly) {
  app_.page = Page::Library;
  const LauncherSettings before = app_.settings;
  ASSERT_TRUE(click("Сервер загрузки"));
  ASSERT_TRUE(click("Europe (EU)"));
  EXPECT_TRUE(USE_EU_MIRROR.load());
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
  EXPECT_EQ(app_.settings, before);
  // The popup closed with the choice.
  EXPECT_FALSE(drawn("Russia (RU)"));
  // After the choice, the first base in mirror order, used by САЙТ, is SITE_BASES[1].
  ASSERT_TRUE(click("САЙТ"));
  EXPECT_EQ(shell_.addresses.back(), site_bases_in_mirror_order()[0]);
  EXPECT_EQ(site_bases_in_mirror_order()[0], SITE_BASES[1]);
}

// Invalid bytes, a 500-character name, right-to-left text and an empty name are drawn with 1000
// plain rows after them.
TEST_F(MainWindowTest, AwkwardPackNamesAndAThousandPacksDrawClipped) {
  app_.page = Page::Library;
  std::string long_name(500, 'x');
  app_.packs = {pack("bad", "\xc3\x28\xff\xfe"), pack("long", long_name), pack("rtl", "שלום עולם مرحبا"),
                pack("empty", "")};
  for (int i = 0; i < 1000; ++i) app_.packs.push_back(pack("p" + std::to_string(i), "Сборка " + std::to_string(i)));
  frame();
  frame();
  // Only rows in view are logged, so fewer than 40 of the thousand appear. The long name is still
  // found by its full label.
  int rows = 0;
  for (const WidgetLogEntry& w : ui_.widget_log())
    if (w.label.starts_with("Сборка ")) ++rows;
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 40);  // only the rows in view
  EXPECT_TRUE(ui_.find_widget(long_name));
}

}  // namespace
}  // namespace kelvoran::ui
