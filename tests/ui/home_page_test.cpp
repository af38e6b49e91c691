// The home page and the pack card headless: the card's facts from a real
// game-data tree in a temporary folder, its texts and plurals, play time with
// a fake clock, PLAY, cancel and the update through recording starters, the
// layout's boundary widths, and the links, found and clicked through the
// widget log.
#include "app/design/theme.hpp"
#include "app/home_page.hpp"
#include "app/main_window.hpp"
#include "app/pack_card.hpp"
#include "core/settings.hpp"
#include "game/sync.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "launcher/offline_packs.hpp"
#include "launcher/optional_mods.hpp"
#include "launcher/pack_state.hpp"
#include "recording_window.hpp"
#include "launcher/starters.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessUi;

using kelvoran::test::pack;

// ---------------------------------------------------------------- pure texts and geometry

TEST(PackCardTexts, ModCountWords) {
  // Russian plural rule: a last digit of 1 (but not 11) takes the singular; 2–4 (but not 12–14)
  // take the paucal form; everything else takes the plural. So 21 and 1001 give the singular, 22
  // the paucal, and 0, 11–19, 111 and 114 the plural.
  struct Case {
    std::uint64_t n;
    const char* word;
  } cases[] = {{1, "МОД"},     {2, "МОДА"},   {3, "МОДА"},  {4, "МОДА"},  {5, "МОДОВ"},  {11, "МОДОВ"},
               {12, "МОДОВ"},  {14, "МОДОВ"}, {19, "МОДОВ"}, {20, "МОДОВ"}, {21, "МОД"},    {22, "МОДА"},
               {111, "МОДОВ"}, {112, "МОДОВ"}, {114, "МОДОВ"}, {1001, "МОД"}, {0, "МОДОВ"}};
  for (const Case& c : cases) EXPECT_EQ(mod_count_word(c.n), c.word) << c.n;
}

TEST(PackCardTexts, PlayTimeAndLastLaunch) {
  struct Case {
    std::uint64_t secs;
    const char* text;
  } cases[] = {{0, "0 сек."},        {59, "59 сек."},       {60, "1 мин."},
               {3599, "59 мин."},    {3600, "1 ч. 0 мин."}, {3661, "1 ч. 1 мин."},
               {UINT64_MAX, "5124095576030431 ч. 0 мин."}};
  // Under a minute the text is seconds, under an hour whole minutes, and from 3600 s up hours plus
  // minutes. UINT64_MAX is 5124095576030431 hours with 15 seconds left over, so the minutes show
  // 0.
  for (const Case& c : cases) EXPECT_EQ(card_playtime_text(c.secs), c.text) << c.secs;

  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(last_launch_text(std::nullopt), "Не запускалась");
  EXPECT_EQ(last_launch_text(0), "01.01.1970");
  EXPECT_EQ(last_launch_text(1765843200), "16.12.2025");
  // A timestamp too large to format gives the same text as a pack never launched.
  EXPECT_EQ(last_launch_text(INT64_MAX), "Не запускалась");
}

TEST(PackCardTexts, TextsByStateFirstMatchWins) {
  PackFacts none;
  // With no pack at all, the card still shows the play label with no tip, a prompt to choose a
  // pack, no version line and zero play time.
  PackCardTexts t = pack_card_texts(none, false);
  EXPECT_EQ(t.play_label, "ИГРАТЬ");
  EXPECT_FALSE(t.play_tip);
  EXPECT_EQ(t.status, "Выберите сборку");
  EXPECT_FALSE(t.version_line);
  EXPECT_EQ(t.play_time, "0 сек.");
  EXPECT_EQ(t.last_launch, "Не запускалась");

  PackFacts f;
  f.has_pack = f.enabled = f.needs_download = true;
  t = pack_card_texts(f, false);
  EXPECT_EQ(t.play_label, "ЗАГРУЗИТЬ");
  EXPECT_EQ(t.play_tip, "Загрузить файлы выбранной сборки");
  EXPECT_EQ(t.status, "Требуется загрузка");
  EXPECT_EQ(t.version_line, "Версия не указана");

  f.needs_download = false;
  f.files_ready = true;
  f.version = " 1.21.1 ";
  f.mod_count = 22;
  t = pack_card_texts(f, false);
  EXPECT_EQ(t.play_label, "ИГРАТЬ");
  EXPECT_EQ(t.play_tip, "Запустить Minecraft с выбранной сборкой");
  EXPECT_EQ(t.status, "Готово к запуску");
  // The version is not trimmed: its own spaces plus the separator give three spaces before the
  // slash.
  EXPECT_EQ(t.version_line, " 1.21.1   /  22 МОДА");

  f.running = true;
  f.enabled = false;
  t = pack_card_texts(f, false);
  EXPECT_EQ(t.play_label, "В ИГРЕ");
  EXPECT_FALSE(t.play_tip);
  EXPECT_EQ(t.status, "Клиент запущен");
  // The preparing argument wins over a running game, so the loading label and status replace the
  // in-game ones.
  t = pack_card_texts(f, true);
  EXPECT_EQ(t.play_label, "ЗАГРУЗКА…");
  EXPECT_EQ(t.status, "Подготовка клиента");
}

TEST(HomeLayout, BoundaryWidths) {
  const ImVec2 o(10, 20);
  // Below 1130 px the hero is narrow and its strip is 152 px tall instead of 108.
  EXPECT_EQ(hero_layout(o, 1129).strip_height, 152.f);
  EXPECT_TRUE(hero_layout(o, 1129).narrow);
  EXPECT_EQ(hero_layout(o, 1130).strip_height, 108.f);
  EXPECT_FALSE(hero_layout(o, 1130).narrow);
  // With origin y 20, the strip starts at 370, below a 350 px banner, and ends 108 px lower at
  // 478.
  EXPECT_EQ(hero_layout(o, 1130).strip.min.y, 370.f);
  EXPECT_EQ(hero_layout(o, 1130).strip.max.y, 478.f);

  // cW = 939: side cards under the news; cW = 940: a right column.
  NewsRegionLayout narrow = news_region_layout(o, 939 + 56, 3);
  EXPECT_FALSE(narrow.wide);
  // The content width is the region width less 56, that is 28 px of margin on each side (see the
  // server card's x below). At 939 the side cards stack under the news at the full width, adding
  // 250 px to the height.
  EXPECT_EQ(narrow.side_width, 939.f);
  EXPECT_EQ(narrow.news_width, 939.f);
  EXPECT_EQ(narrow.height, narrow.news_height + 250.f);
  NewsRegionLayout wide = news_region_layout(o, 940 + 56, 3);
  EXPECT_TRUE(wide.wide);
  // At 940 the cards form a right column 322.66 px wide, and the news takes the rest after a 28 px
  // gap. The height is the taller of the news and the 324 px column; at a width of 3000 the column
  // stops at 510.
  EXPECT_NEAR(wide.side_width, 322.66f, 0.01f);
  EXPECT_NEAR(wide.news_width, 940.f - 28.f - 322.66f, 0.01f);
  EXPECT_EQ(wide.height, std::max(wide.news_height, 324.f));
  EXPECT_EQ(wide.server_card.min.x, o.x + 28.f + wide.news_width + 28.f);
  EXPECT_EQ(wide.server_card.min.y, o.y + 74.f);
  EXPECT_EQ(news_region_layout(o, 3000, 0).side_width, 510.f);

  NewsRegionLayout empty = news_region_layout(o, 900, 0);
  // With no news, the news part is still 245 px. The server card sits right below it, the
  // community card ends 243 px further down, and the total is 245 + 250 = 495.
  EXPECT_EQ(empty.news_height, 245.f);
  EXPECT_EQ(empty.server_card.min.y, o.y + 245.f);
  EXPECT_EQ(empty.discord_card.max.y, o.y + 245.f + 243.f);
  EXPECT_EQ(empty.height, 495.f);

  NewsRegionLayout one = news_region_layout(o, 1400, 1);
  EXPECT_EQ(one.news_height, 293.f);
  // With one item, the first item is 202 px tall starting 74 px below the origin. An index past
  // the count still gets a rectangle further down, 154 px tall.
  EXPECT_EQ(news_item_rect(o, one, 0).height(), 202.f);
  EXPECT_EQ(news_item_rect(o, one, 0).min.y, o.y + 74.f);
  EXPECT_EQ(news_item_rect(o, one, 2).min.y, o.y + 74.f + 48.f + 342.f);
  EXPECT_EQ(news_item_rect(o, one, 2).height(), 154.f);
  // At 1000 px the first item's cover is 380 px and later ones 346; at 500 px a later cover
  // shrinks to 241.62.
  EXPECT_EQ(news_cover_width(1000, 0), 380.f);
  EXPECT_EQ(news_cover_width(1000, 1), 346.f);
  EXPECT_NEAR(news_cover_width(500, 1), 241.62f, 0.01f);

  const PackCardLayout cw = pack_card_layout(ImVec2(0, 0), 1200, 108, false);
  // On the 1200 × 108 wide card, the settings button sits 74 px from the right edge and 31 px
  // down, a divider is drawn, and the status column is 220 px. The 1000 × 152 narrow card drops
  // the divider and moves the settings button down to 92.
  EXPECT_EQ(cw.settings.min.y, 31.f);
  EXPECT_EQ(cw.settings.min.x, 1126.f);
  EXPECT_TRUE(cw.divider);
  EXPECT_EQ(cw.time_label.min.x, 562.f);
  EXPECT_EQ(cw.launch_value.max.x, 717.f + 190.f);
  EXPECT_EQ(cw.status.width(), 220.f);
  const PackCardLayout cn = pack_card_layout(ImVec2(0, 0), 1000, 152, true);
  EXPECT_EQ(cn.settings.min.y, 92.f);
  EXPECT_FALSE(cn.divider);
  EXPECT_EQ(cn.time_value.min.y, 115.f);
  EXPECT_EQ(cn.launch_label.min.x, 183.f);
  EXPECT_EQ(cn.status.width(), 1000.f - 322.f);
  EXPECT_EQ(cn.version.width(), 1000.f - 337.f);
}

// Banner and strip are cut from one image 458 rows tall, so the banner's bottom v equals the
// strip's top v and the picture runs on unbroken.
TEST(HomeLayout, HeroCropCoversBothParts) {
  // A wide image is cropped at the sides; the banner takes 350 of the 458 rows.
  HeroCrop c = hero_crop(1200, 108, 2400, 600, 0.5f);
  EXPECT_NEAR(c.banner_uv.min.y, 0.f, 1e-5f);
  EXPECT_NEAR(c.strip_uv.max.y, 1.f, 1e-5f);
  EXPECT_NEAR(c.banner_uv.max.y, 350.f / 458.f, 1e-5f);
  EXPECT_EQ(c.banner_uv.max.y, c.strip_uv.min.y);
  // The 2400 × 600 image is scaled by 458/600 to fill the height, so 1200 px of screen covers 1200
  // / 0.763 ≈ 1572 of its 2400 columns, centred on 0.5.
  const float u_half = 1200.f / (458.f / 600.f) / 2400.f / 2.f;
  EXPECT_NEAR(c.banner_uv.min.x, 0.5f - u_half, 1e-5f);
  // A tall image keeps its preferred centre unless that would leave the image.
  c = hero_crop(1000, 108, 1000, 2000, 0.451623f);
  const float h = 458.f / 2000.f / 2.f;
  EXPECT_NEAR(c.banner_uv.min.y, 0.451623f - h, 1e-5f);
  c = hero_crop(1000, 108, 1000, 2000, 0.01f);
  EXPECT_NEAR(c.banner_uv.min.y, 0.f, 1e-5f);
}

TEST(HomeTexts, LabelsAndFigures) {
  // Index 0 takes the latest-news label, index 4 the update label, and a non-empty date follows
  // after the separator.
  EXPECT_EQ(news_label_line(0, ""), "ПОСЛЕДНЯЯ НОВОСТЬ");
  EXPECT_EQ(news_label_line(0, "12.03.2026"), "ПОСЛЕДНЯЯ НОВОСТЬ  /  12.03.2026");
  EXPECT_EQ(news_label_line(4, ""), "ОБНОВЛЕНИЕ");
  // TPS is rounded to one decimal (19.96 gives 20.0), and a missing ping shows a dash.
  EXPECT_EQ(tps_and_ping_text(19.96, std::nullopt), "20.0 TPS  /  — мс");
  EXPECT_EQ(tps_and_ping_text(7.04, 43), "7.0 TPS  /  43 мс");
}

// ---------------------------------------------------------------- the information file

TEST(PackInfoFacts, VersionAndManifestMods) {
  test::TempDir root;
  auto write_info = [&](std::string_view pack_name, std::string_view text) {
    test::write_file(root / "offline-mode" / std::string(pack_name) / "profileInfo.json", text);
  };
  // The version is read from inside the data wrapper. Of the entries, three count as mods; the
  // config entry, the entry with no directory, the one whose directory is a number and the
  // non-object entries do not.
  write_info("wrapped", R"({"data":{"minecraftVersion":"1.20.1","files":[
      {"directory":"client/mods/","name":"a.txt"},
      {"directory":"mods","name":"b.jar"},
      {"directory":"mods","name":"c.jar.disabled"},
      {"directory":"mods","name":"d.zip"},
      {"directory":"config","name":"e.jar"},
      {"name":"f.jar"}, 7, null, {"directory":5,"name":"g.jar"}]}})");
  // A version of only spaces counts as none, yet an entry with an empty name under a mods path
  // still counts.
  write_info("plain", R"({"minecraftVersion":"   ","files":[{"directory":"x/mods/y","name":""}]})");
  // A data value that is not an object yields nothing, even though a version sits at the top
  // level.
  write_info("data-not-object", R"({"data":[1,2],"minecraftVersion":"1.0"})");
  write_info("broken", R"({"minecraftVersion":"1.0",)");
  write_info("array", R"([{"minecraftVersion":"1.0"}])");
  write_info("version-number", R"({"minecraftVersion":121,"files":{}})");

  struct Case {
    const char* pack;
    std::optional<std::string> version;
    std::uint64_t mods;
  } cases[] = {
      {"wrapped", "1.20.1", 3},   {"plain", std::nullopt, 1},       {"data-not-object", std::nullopt, 0},
      {"broken", std::nullopt, 0}, {"array", std::nullopt, 0},      {"version-number", std::nullopt, 0},
      {"missing", std::nullopt, 0}, {"../offline-mode/wrapped", std::nullopt, 0}, {"..", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const PackInfoFacts f = read_pack_info_facts(root.path(), c.pack);
    EXPECT_EQ(f.version, c.version) << c.pack;
    EXPECT_EQ(f.mod_files, c.mods) << c.pack;
  }

  // A file far larger than any manifest is not read at all.
  std::string huge = R"({"minecraftVersion":"1.0","files":[)";
  const std::string entry = R"({"directory":"/mods/","name":"x.jar"},)";
  while (huge.size() < (9u << 20)) huge += entry;
  huge += R"({}]})";
  write_info("huge", huge);
  EXPECT_FALSE(read_pack_info_facts(root.path(), "huge").version);
}

// ---------------------------------------------------------------- the page in the main window

struct RecordingStarters {
  std::vector<SyncRequest> syncs;
  std::vector<std::string> update_bases;
  std::vector<EventSender> update_senders;
  int status_refreshes = 0;
  // The callbacks capture this, so a RecordingStarters must stay where it was built. A copy would
  // keep recording into the original.
  TaskStarters starters{
      [this](SyncRequest r) { syncs.push_back(std::move(r)); },
      [this](std::string base, PlatformBuildDto, EventSender tx) {
        update_bases.push_back(std::move(base));
        update_senders.push_back(std::move(tx));
      },
      [this](const LauncherApp&) { ++status_refreshes; },
  };
};

class HomePageTest : public ::testing::Test {
 protected:
  static testing::HeadlessOptions tall() {
    testing::HeadlessOptions o = testing::logic_only();
    // A 1600 px display fits the whole page, so every widget is laid out and logged without
    // scrolling.
    o.display = ImVec2(1440.f, 1600.f);  // the whole page without scrolling
    return o;
  }
  // tk_ is declared before app_, and members are built in declaration order, so the toolkit exists
  // by the time app_ receives it.
  HomePageTest() : ui_(tall()), app_(tk_, {"launcher", "--preview-account"}) {
    app_.packs = {pack("tech", "Kelvoran Техномагия")};
    app_.selected_pack_index = 0;
    app_.news.clear();
    app_.progress = SyncProgress{};
    app_.last_error.reset();
    app_.update_offer.reset();
    app_.settings.saved_user.reset();
    app_.settings.custom_game_dir = data_.path().string();
    app_.page = Page::Library;
    // The mirror flag is global; it is cleared here and in the destructor so one test's choice of
    // mirror does not leak into the next.
    USE_EU_MIRROR.store(false);
  }
  ~HomePageTest() override { USE_EU_MIRROR.store(false); }

  void draw() { draw_main_window(app_, services_, Rect{ImVec2(0, 0), ImVec2(1440, 1600)}, Color32::hex(0x8a6cff)); }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void frame() { ui_.frame(drawer()); }
  // Each lookup draws one fresh frame first, so the widget log reflects any state set since the
  // last call.
  const WidgetLogEntry* widget(std::string_view label) {
    frame();
    return ui_.find_widget(label);
  }
  bool click(std::string_view label) {
    const WidgetLogEntry* w = widget(label);
    if (!w) return false;
    // ui_.click runs a frame with the button held at the widget's centre. The extra frame after it
    // lets the click's effects show in both the state and the log.
    ui_.click(w->centre(), drawer());
    frame();
    return true;
  }
  void sign_in() {
    SavedUser u;
    u.uuid = "uuid-1";
    u.name = "Игрок";
    u.access_token = "token-1";
    app_.settings.saved_user = u;
  }
  fs::path pack_folder() const { return data_.path() / "game data" / "tech"; }

  test::TempHome home_;
  test::TempDir data_;
  test::FakeToolkit tk_;
  HeadlessUi ui_;
  LauncherApp app_;
  testing::RecordingWindow window_;
  test::RecordingShellOpener shell_;
  RecordingStarters rec_;
  // The services refer to window_, shell_ and rec_, all declared, and therefore built, before this
  // member.
  FrameServices services_{.window = window_, .shell = shell_, .starters = &rec_.starters};
};

TEST_F(HomePageTest, CardFactsFollowTheGameDataTree) {
  PackFacts f = pack_card_facts(app_);
  EXPECT_TRUE(f.has_pack);
  EXPECT_FALSE(f.files_ready);
  // With no files at all, the pack needs a download and counts no mods.
  EXPECT_TRUE(f.needs_download);
  EXPECT_EQ(f.mod_count, 0u);

  std::string manifest = R"({"minecraftVersion":"1.21.1","files":[)";
  for (int i = 0; i < 10; ++i) manifest += R"({"directory":"mods","name":"m)" + std::to_string(i) + R"(.jar"},)";
  manifest += "{}]}";
  test::write_file(data_ / "offline-mode" / "tech" / "profileInfo.json", manifest);
  fs::create_directories(pack_folder() / "mods");
  f = pack_card_facts(app_);
  EXPECT_TRUE(f.files_ready);
  EXPECT_EQ(f.version, "1.21.1");
  EXPECT_EQ(f.folder_mods, 0u);
  // The manifest at offline-mode/tech lists 10 jars. An empty mods folder makes the files ready
  // but contributes 0, so the card shows the manifest's 10.
  EXPECT_EQ(f.mod_count, 10u);  // an empty mods folder falls back to the manifest

  test::write_file(pack_folder() / "mods" / "a.jar", "x");
  test::write_file(pack_folder() / "mods" / "b.jar.disabled", "x");
  test::write_file(pack_folder() / "mods" / "c.zip", "x");
  test::write_file(pack_folder() / "mods" / "d.JAR", "x");
  f = pack_card_facts(app_);
  // Once the folder holds mod files, its own count of 2 replaces the manifest's 10 in both the
  // facts and the version line.
  EXPECT_EQ(f.mod_count, 2u);
  EXPECT_EQ(pack_card_texts(f, false).version_line, "1.21.1  /  2 МОДА");

  // A "client" folder alone makes the files ready too; a plain file named "mods" does not.
  fs::remove_all(pack_folder() / "mods");
  test::write_file(pack_folder() / "mods", "not a folder");
  // A plain file named mods does not make the files ready, but a client directory does.
  EXPECT_FALSE(pack_card_facts(app_).files_ready);
  fs::create_directories(pack_folder() / "client");
  EXPECT_TRUE(pack_card_facts(app_).files_ready);
}

// The card keeps what it read of the pack's files while their stamps stay as
// they were (an hour old here, long settled), and reads again when the
// launcher itself has changed the files, whatever the stamps say.
TEST_F(HomePageTest, CardReadsThePackFilesAgainOnlyWhenTheyChange) {
  const fs::path info = data_ / "offline-mode" / "tech" / "profileInfo.json";
  const fs::path mods = pack_folder() / "mods";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int jars = 0;
  // A same-sized information file and one more jar, the times put back: no stat sees it.
  auto change_unseen = [&](int version) {
    // The version digit stays 0–4 here, so every rewrite has the same size. Together with the
    // restored times, nothing a stat returns changes.
    test::write_file(info, R"({"minecraftVersion":"1.0.)" + std::to_string(version) + R"("})");
    // The jar names carry OPTIONAL_MOD_MARK, so the pack state lists them as optional mods for the
    // switching case below.
    test::write_file(mods / ("m" + std::to_string(jars++) + std::string(OPTIONAL_MOD_MARK) + ".jar"), "x");
    fs::last_write_time(info, old);
    fs::last_write_time(mods, old);
  };
  fs::create_directories(mods);
  std::error_code ec;
  // If the platform cannot set a directory's time, the test cannot hide changes, so it is skipped
  // instead of failing.
  fs::last_write_time(mods, old, ec);
  if (ec) GTEST_SKIP() << "this system's library cannot set a folder's time: " << ec.message();
  change_unseen(0);
  PackFacts f = pack_card_facts(app_);
  EXPECT_EQ(f.version, "1.0.0");
  EXPECT_EQ(f.mod_count, 1u);
  change_unseen(1);
  f = pack_card_facts(app_);
  // The second unseen change leaves the cached facts in place: still version 1.0.0 and one mod.
  EXPECT_EQ(f.version, "1.0.0") << "read again although nothing seen changed";
  EXPECT_EQ(f.mod_count, 1u);

  struct Case {
    const char* what;
    std::function<void()> done;
  };
  // Each case hides a change, checks the card still shows the cache, and then performs one
  // launcher action that must make the card read the files again.
  const Case cases[] = {
      {"a mod switched off",
       [&] {
         PackState& state = ensure_pack_state(app_, "tech", true);
         ASSERT_FALSE(state.optional_mods.empty());
         toggle_optional_mod(state, 0, false);
       }},
      {"an optional mod downloaded",
       [&] {
         app_.event_tx.try_send(AppEvent{event::FileDownloaded{"tech", "m1-optional-mod", std::nullopt}});
         app_.process_events(tk_);
       }},
      {"a synchronisation ended with an error",
       [&] {
         app_.preparing_client = true;
         app_.event_tx.try_send(AppEvent{event::Error{"Сервер недоступен", ErrorSource::Sync}});
         app_.process_events(tk_);
       }},
  };
  for (const Case& c : cases) {
    // The version written next equals the jar count before change_unseen adds one. It runs 2, 3, 4
    // across the three cases.
    const int version = jars;
    change_unseen(version);
    EXPECT_EQ(pack_card_facts(app_).version, f.version) << c.what << ": read before the launcher's change";
    c.done();
    fs::last_write_time(mods, old);  // a rename in the folder would show by itself
    f = pack_card_facts(app_);
    EXPECT_EQ(f.version, "1.0." + std::to_string(version)) << c.what;
    EXPECT_EQ(f.mod_count, static_cast<std::uint64_t>(jars)) << c.what;
  }
}

// Another program changes the pack's files while the card shows them: the
// card shows the change by the next frame, and a vanished folder is no error.
TEST_F(HomePageTest, CardFollowsChangesOnDiskByTheNextFrame) {
  const fs::path info = data_ / "offline-mode" / "tech" / "profileInfo.json";
  const fs::path mods = pack_folder() / "mods";
  auto settle = [&] {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::error_code ec;
    // Errors are ignored because earlier cases remove the information file or the whole pack
    // folder.
    for (const fs::path& p : {info, mods, pack_folder()}) fs::last_write_time(p, old, ec);
    (void)pack_card_facts(app_);  // read once with settled stamps: kept from now on
  };
  // The manifest names one jar while the folder holds two, so the folder's count of 2 is what the
  // card shows.
  test::write_file(info, R"({"minecraftVersion":"1.20.1","files":[{"directory":"mods","name":"a.jar"}]})");
  test::write_file(mods / "a.jar", "x");
  test::write_file(mods / "b.jar", "x");

  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<std::string> version;
    bool files_ready;
    std::uint64_t mod_count;
  };
  // The cases run in order, and each changes the state the previous one left. Removing the
  // information file keeps the folder's 2 mods, and a vanished folder gives not-ready with 0 mods.
  const Case cases[] = {
      {"the information file rewritten",
       [&] { test::write_file(info, R"({"minecraftVersion":"1.21.4","files":[]})"); }, "1.21.4", true, 2},
      {"a mod added", [&] { test::write_file(mods / "c.jar.disabled", "x"); }, "1.21.4", true, 3},
      {"a mod removed", [&] { fs::remove(mods / "a.jar"); }, "1.21.4", true, 2},
      {"the information file removed", [&] { fs::remove(info); }, std::nullopt, true, 2},
      {"the pack folder vanishes", [&] { fs::remove_all(pack_folder()); }, std::nullopt, false, 0},
      {"the pack folder back with a client folder only",
       [&] { fs::create_directories(pack_folder() / "client"); }, std::nullopt, true, 0},
      {"the pack folder replaced by another",
       [&] {
         fs::remove_all(pack_folder());
         test::write_file(pack_folder() / "mods" / "z.jar", "x");
       },
       std::nullopt, true, 1},
  };
  for (const Case& c : cases) {
    // settle puts every time an hour back and reads once. Each change then writes with a current
    // time, which the next read must notice.
    settle();
    c.change();
    const PackFacts f = pack_card_facts(app_);
    EXPECT_EQ(f.version, c.version) << c.what;
    EXPECT_EQ(f.files_ready, c.files_ready) << c.what;
    EXPECT_EQ(f.mod_count, c.mod_count) << c.what;
  }
}

TEST_F(HomePageTest, HostilePackNamesTouchNothingOutsideTheRoot) {
  // A folder next to the root that a name with ".." would reach, ready in every way.
  fs::create_directories(data_ / "game data" / "mods");
  fs::create_directories(data_ / "outside" / "mods");
  test::write_file(data_ / "outside" / "mods" / "x.jar", "x");
  test::write_file(data_ / "offline-mode" / "profileInfo.json", R"({"minecraftVersion":"1.0"})");
  // Every name is one that would leave "game data" or hit the prepared folders: ".." and "." or ""
  // reach the data root or "game data" itself, and "../outside" reaches a folder holding x.jar.
  // None may yield facts.
  for (const char* name : {"..", "../outside", "..\\outside", "/etc", ".", "", "a/b", "C:evil"}) {
    app_.packs = {pack(name)};
    const PackFacts f = pack_card_facts(app_);
    EXPECT_FALSE(f.files_ready) << name;
    EXPECT_FALSE(f.version) << name;
    EXPECT_EQ(f.mod_count, 0u) << name;
    EXPECT_TRUE(f.needs_download) << name;
  }
}

TEST_F(HomePageTest, PlayTimeCountsFromTheLastCredit) {
  Clock::time_point now = Clock::now();
  app_.clock.monotonic = [&] { return now; };
  app_.settings.profile_stats["tech"].total_playtime_secs = 100;
  // With no game running, the card shows only the stored total.
  EXPECT_EQ(pack_card_facts(app_).play_time_secs, 100u);

  app_.game_running = true;
  app_.play_session.pack = "tech";
  app_.playtime_mark = now;
  now += std::chrono::milliseconds(7400);
  // While this pack's game runs, the time since playtime_mark is added in whole seconds: 100 + 7.4
  // s gives 107.
  EXPECT_EQ(pack_card_facts(app_).play_time_secs, 107u);
  EXPECT_TRUE(pack_card_facts(app_).running);

  // Seven seconds are credited: the card must not count them again.
  app_.credit_elapsed_playtime(now, std::chrono::seconds(5));
  EXPECT_EQ(app_.settings.profile_stats["tech"].total_playtime_secs, 107u);
  EXPECT_EQ(pack_card_facts(app_).play_time_secs, 107u);
  now += std::chrono::seconds(3);
  // Three more seconds after the credit give 110, counted from the new mark rather than from the
  // old one.
  EXPECT_EQ(pack_card_facts(app_).play_time_secs, 110u);

  // A game of another pack: this card is not running and adds nothing.
  app_.play_session.pack = "other";
  // A game of another pack leaves this card not running, still enabled, and at the stored 107.
  const PackFacts f = pack_card_facts(app_);
  EXPECT_FALSE(f.running);
  EXPECT_TRUE(f.enabled);
  EXPECT_EQ(f.play_time_secs, 107u);
  // A mark ahead of the clock adds nothing either.
  app_.play_session.pack = "tech";
  // A mark an hour ahead of the clock adds nothing, rather than a negative or wrapped amount.
  app_.playtime_mark = now + std::chrono::hours(1);
  EXPECT_EQ(pack_card_facts(app_).play_time_secs, 107u);
}

TEST_F(HomePageTest, PlayWithoutAccountOpensSignIn) {
  // With no saved user, the download button opens the sign-in page and starts no synchronisation.
  ASSERT_TRUE(click("ЗАГРУЗИТЬ"));
  EXPECT_EQ(app_.page, Page::Login);
  EXPECT_FALSE(app_.preparing_client);
  EXPECT_TRUE(rec_.syncs.empty());
}

TEST_F(HomePageTest, PlayStartsTheSynchronisationOnce) {
  sign_in();
  // Every leftover here (the old error, a finished 80 % progress, the raised cancel flag) must be
  // cleared by the click.
  app_.last_error = "старая ошибка";
  app_.progress.percent = 80.f;
  app_.progress.finished = true;
  app_.sync_cancel->store(true);
  app_.settings.ram_mb = 3072;
  ASSERT_TRUE(click("ЗАГРУЗИТЬ"));
  ASSERT_EQ(rec_.syncs.size(), 1u);
  const SyncRequest& r = rec_.syncs[0];
  EXPECT_EQ(r.profile_name, "tech");
  EXPECT_EQ(r.user_uuid, "uuid-1");
  EXPECT_EQ(r.user_name, "Игрок");
  EXPECT_EQ(r.access_token, "token-1");
  EXPECT_EQ(r.data_root, data_.path());
  EXPECT_EQ(r.options.ram_mb, 3072u);
  EXPECT_FALSE(r.pack_override);
  // The request holds the same cancel flag as the app, so cancelling from the card reaches the
  // running task.
  EXPECT_EQ(r.cancel, app_.sync_cancel);
  EXPECT_FALSE(app_.sync_cancel->load());
  EXPECT_TRUE(app_.preparing_client);
  EXPECT_FALSE(app_.last_error);
  EXPECT_EQ(app_.progress.status, "Подготовка и проверка базового пакета игры...");
  EXPECT_EQ(app_.progress.percent, 0.f);
  EXPECT_FALSE(app_.progress.finished);

  // While preparing: the label changes, the button is disabled, a click does nothing.
  const WidgetLogEntry* play = widget("ЗАГРУЗКА…");
  ASSERT_TRUE(play);
  EXPECT_FALSE(play->enabled);
  ui_.click(play->centre(), drawer());
  EXPECT_EQ(rec_.syncs.size(), 1u);
  EXPECT_FALSE(widget("Настройки сборки") == nullptr);
}

TEST_F(HomePageTest, PlayTakesTheEnabledOverrideOnly) {
  sign_in();
  // A client folder makes the files ready, so the button reads play instead of download.
  fs::create_directories(pack_folder() / "client");
  app_.settings.ram_mb = 2048;
  PackLaunchOverride over;
  over.enabled = false;
  over.options.ram_mb = 6144;
  over.options.custom_jvm_args = "-XX:+UseG1GC";
  app_.settings.pack_launch_overrides["tech"] = over;
  ASSERT_TRUE(click("ИГРАТЬ"));
  ASSERT_EQ(rec_.syncs.size(), 1u);
  EXPECT_EQ(rec_.syncs[0].options.ram_mb, 2048u);
  EXPECT_FALSE(rec_.syncs[0].pack_override);

  // Both the app's preparing flag and the first request's running flag are cleared, as a finished
  // run would leave them, before the second click.
  app_.preparing_client = false;  // the first run has ended
  rec_.syncs[0].running->store(false);
  app_.settings.pack_launch_overrides["tech"].enabled = true;
  ASSERT_TRUE(click("ИГРАТЬ"));
  ASSERT_EQ(rec_.syncs.size(), 2u);
  EXPECT_EQ(rec_.syncs[1].options.ram_mb, 6144u);
  EXPECT_EQ(rec_.syncs[1].options.custom_jvm_args, "-XX:+UseG1GC");
  EXPECT_TRUE(rec_.syncs[1].pack_override);
}

TEST_F(HomePageTest, NoPackOrRunningGameDisablesPlay) {
  sign_in();
  app_.packs.clear();
  const WidgetLogEntry* play = widget("ИГРАТЬ");
  ASSERT_TRUE(play);
  EXPECT_FALSE(play->enabled);
  const WidgetLogEntry* settings = widget("Настройки сборки");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->enabled);
  ui_.click(play->centre(), drawer());
  EXPECT_TRUE(rec_.syncs.empty());

  app_.packs = {pack("tech")};
  // An index past the end of the list counts as no pack selected.
  app_.selected_pack_index = 5;  // past the end: no pack either
  EXPECT_FALSE(widget("ИГРАТЬ")->enabled);

  app_.selected_pack_index = 0;
  app_.game_running = true;
  play = widget("В ИГРЕ");
  ASSERT_TRUE(play);
  EXPECT_FALSE(play->enabled);
}

TEST_F(HomePageTest, CancelSetsTheSharedFlag) {
  // The status frame with the cancel button appears only once there is something to report, such
  // as a preparation.
  EXPECT_EQ(widget("Отменить"), nullptr);  // no status frame without a reason
  app_.preparing_client = true;
  // A percentage of 250 must not break the bar's drawing.
  app_.progress.percent = 250.f;  // clamped by the bar
  ASSERT_TRUE(click("Отменить"));
  EXPECT_TRUE(app_.sync_cancel->load());
  // The click only raises the shared flag; preparing_client stays true until the task reports its
  // own end.
  EXPECT_TRUE(app_.preparing_client);  // the task ends the preparation with its own event
}

// The inner vertices of one colour left of "Отменить" on its row: the bar's
// track or fill without their soft edges.
std::vector<ImVec2> bar_points(const ImDrawData* dd, const WidgetLogEntry& cancel, ImU32 colour) {
  std::vector<ImVec2> points;
  for (int i = 0; i < dd->CmdListsCount; ++i)
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
      if (v.col == colour && v.pos.x < cancel.min.x && v.pos.y >= cancel.min.y - 4.f && v.pos.y <= cancel.max.y + 4.f)
        points.push_back(v.pos);
  return points;
}

// Both ends of a filled bar are round: its top edge starts right of its
// leftmost point and ends left of its rightmost one.
void expect_round_ends(const std::vector<ImVec2>& points, const std::string& what) {
  float left = FLT_MAX, right = -FLT_MAX, top = FLT_MAX;
  // left, right and top are the extremes of all the points. The top row is every point within 0.5
  // px of the top.
  for (const ImVec2& pt : points) left = std::min(left, pt.x), right = std::max(right, pt.x), top = std::min(top, pt.y);
  float top_left = FLT_MAX, top_right = -FLT_MAX;
  for (const ImVec2& pt : points)
    if (pt.y <= top + 0.5f) top_left = std::min(top_left, pt.x), top_right = std::max(top_right, pt.x);
  // On a round end, the top row starts and stops more than 3 px inside the fill's outermost
  // points.
  EXPECT_GT(top_left - left, 3.f) << what << " left end";
  EXPECT_GT(right - top_right, 3.f) << what << " right end";
}

TEST_F(HomePageTest, ProgressBarFillsWithTheThemesSelectionColourAndRoundedEnds) {
  app_.preparing_client = true;
  app_.progress.percent = 60.f;
  struct Case {
    const char* name;
    ThemePreset preset;
    std::optional<RgbBytes> custom;
  } cases[] = {{"kelvoran", ThemePreset::Kelvoran, std::nullopt},
               {"light", ThemePreset::Light, std::nullopt},
               {"slate", ThemePreset::Slate, std::nullopt},
               {"custom", ThemePreset::Light, RgbBytes{0x20, 0xa0, 0x40}}};
  for (const Case& c : cases) {
    // Applying the case's theme changes the colour the bar must use. The next widget lookup draws
    // a frame with it.
    const ImU32 fill = to_imgui(apply_theme(c.preset, c.custom, true).accent_soft);
    const WidgetLogEntry* cancel = widget("Отменить");
    ASSERT_TRUE(cancel) << c.name;
    const std::vector<ImVec2> points = bar_points(ui_.draw_data(), *cancel, fill);
    ASSERT_FALSE(points.empty()) << c.name;
    expect_round_ends(points, c.name);
  }
}

TEST_F(HomePageTest, ProgressFillHasItsOwnRoundLeadingEndAtEveryPercentage) {
  const ThemePalette& p = apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  app_.preparing_client = true;
  for (float percent : {3.f, 50.f, 99.f}) {
    app_.progress.percent = percent;
    const WidgetLogEntry* cancel = widget("Отменить");
    ASSERT_TRUE(cancel) << percent;
    const std::vector<ImVec2> track = bar_points(ui_.draw_data(), *cancel, to_imgui(p.extreme_bg));
    const std::vector<ImVec2> fill = bar_points(ui_.draw_data(), *cancel, to_imgui(p.accent_soft));
    ASSERT_FALSE(track.empty()) << percent;
    ASSERT_FALSE(fill.empty()) << percent;
    expect_round_ends(fill, std::to_string(percent) + " %");
    // The fill's outline: a bar of the track's height from the track's left end
    // to the percentage of its length, with a half circle at each end.
    float x0 = FLT_MAX, x1 = -FLT_MAX, y0 = FLT_MAX, y1 = -FLT_MAX, fill_right = -FLT_MAX;
    for (const ImVec2& pt : track) x0 = std::min(x0, pt.x), x1 = std::max(x1, pt.x), y0 = std::min(y0, pt.y),
                                   y1 = std::max(y1, pt.y);
    for (const ImVec2& pt : fill) fill_right = std::max(fill_right, pt.x);
    const float r = (y1 - y0) * 0.5f, cy = (y0 + y1) * 0.5f;
    // The fill must reach x0 + (x1 − x0) × percent / 100, within 2 px. At 50 % that is the track's
    // midpoint.
    const float end = x0 + (x1 - x0) * percent / 100.f;
    EXPECT_NEAR(fill_right, end, 2.f) << percent;
    // At small percentages end − r can fall left of a. Clamping b to a then shrinks the capsule to
    // a single circle at the left end.
    const float a = x0 + r, b = std::max(a, end - r);
    for (const ImVec2& pt : fill) {
      // dx is how far the point lies left of a or right of b, and 0 inside the straight part.
      // Every point must stay within r + 1 of the centre line.
      const float dx = pt.x < a ? a - pt.x : pt.x > b ? pt.x - b : 0.f;
      EXPECT_LE(std::hypot(dx, pt.y - cy), r + 1.f) << percent << " % at " << pt.x << "," << pt.y;
    }
  }
}

TEST_F(HomePageTest, UpdateButtonUsesTheMirrorsGatewayAndRecoversFromFailure) {
  PlatformBuildDto offer;
  offer.guid = "file-guid";
  offer.version = "2027.1.0";
  app_.update_offer = offer;
  ASSERT_NE(widget("Доступна версия 2027.1.0"), nullptr);

  // With the mirror flag set, the update goes through the second gateway base; with it cleared,
  // through the first.
  USE_EU_MIRROR.store(true);
  ASSERT_TRUE(click("Обновить"));
  ASSERT_EQ(rec_.update_bases.size(), 1u);
  EXPECT_EQ(rec_.update_bases[0], GATEWAY_BASES[1]);
  EXPECT_TRUE(app_.updating_launcher);
  const WidgetLogEntry* button = widget("Обновить");
  ASSERT_TRUE(button);
  // During the update the button is disabled, and a click on it starts nothing more.
  EXPECT_FALSE(button->enabled);
  ui_.click(button->centre(), drawer());
  EXPECT_EQ(rec_.update_bases.size(), 1u);

  // The task fails the way the installer reports it: an error, then the end of its run.
  rec_.update_senders[0].try_send(AppEvent{event::Error{"Не удалось загрузить обновление: 404", ErrorSource::Update}});
  rec_.update_senders[0].try_send(AppEvent{event::UpdateStatus{std::string(), false}});
  app_.process_events(tk_);
  EXPECT_FALSE(app_.updating_launcher);
  EXPECT_NE(widget("Не удалось загрузить обновление: 404"), nullptr);
  button = widget("Обновить");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->enabled);

  USE_EU_MIRROR.store(false);
  ASSERT_TRUE(click("Обновить"));
  ASSERT_EQ(rec_.update_bases.size(), 2u);
  EXPECT_EQ(rec_.update_bases[1], GATEWAY_BASES[0]);
}

TEST_F(HomePageTest, NewsLinksAndCards) {
  app_.news = {NewsItem{"Первая", "01.02.2026", "Текст", std::nullopt, std::nullopt},
               NewsItem{"", "", std::string(100 * 1024, 'w'), std::nullopt, std::string("https://x/cover.png")},
               NewsItem{"Третья", "", "", std::nullopt, std::nullopt}};
  // Clicking a news title opens the reader at that item's index, with the whole list.
  ASSERT_TRUE(click("Третья"));
  ASSERT_TRUE(app_.news_reader);
  EXPECT_EQ(app_.news_reader->index, 2u);
  EXPECT_EQ(app_.news_reader->items.size(), 3u);
  app_.news_reader.reset();

  ASSERT_TRUE(click("Все новости"));
  ASSERT_TRUE(click("Перейти в Discord"));
  // The all-news button and the community button each open one address. The first is the site's
  // news page on the first site base.
  ASSERT_EQ(shell_.addresses.size(), 2u);
  EXPECT_EQ(shell_.addresses[0], SITE_BASES[0] + "/news");
  USE_EU_MIRROR.store(true);
  // The mirror flag switches the news address to the second site base.
  ASSERT_TRUE(click("Все новости"));
  EXPECT_EQ(shell_.addresses.back(), SITE_BASES[1] + "/news");

  ASSERT_TRUE(click("Обновить статус сервера"));
  EXPECT_EQ(rec_.status_refreshes, 1);
}

TEST(HomeWrap, RowsAreLimitedAndElided) {
  HeadlessUi ui(testing::logic_only());
  ui.frame([] {
    ImFont* font = ImGui::GetFont();
    const float size = 13.f;
    // Empty text gives no rows, and short text one row.
    EXPECT_TRUE(wrap_text_rows(font, size, "", 200, 3).empty());
    EXPECT_EQ(wrap_text_rows(font, size, "коротко", 200, 3), std::vector<std::string>{"коротко"});

    const std::string long_text = "слово " + std::string(100 * 1024, 'a');
    // The long word has no break point, so it is cut to fit 120 px. At most 3 rows are kept, and
    // the last ends with an ellipsis.
    std::vector<std::string> rows = wrap_text_rows(font, size, long_text, 120, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "слово");
    EXPECT_TRUE(rows[2].ends_with("…"));
    for (const std::string& r : rows) EXPECT_LE(ImGui::CalcTextSize(r.c_str()).x, 120.f + 0.5f) << r;

    // When the lines outnumber the rows, the rest joins the last row with spaces. "two three four"
    // fits 500 px, so no ellipsis is added.
    rows = wrap_text_rows(font, size, "one\ntwo\nthree\nfour", 500, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "one");
    EXPECT_EQ(rows[1], "two three four");
    // A row too narrow for one glyph still makes progress.
    rows = wrap_text_rows(font, size, "abc", 0.5f, 5);
    EXPECT_FALSE(rows.empty());
  });
}

}  // namespace
}  // namespace kelvoran::ui
