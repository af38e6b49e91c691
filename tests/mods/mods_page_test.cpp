// The mods page without a window: its geometry and texts as pure functions,
// and the page itself driven through the widget log over a real mods folder.
#include "app/mods_page.hpp"

#include "core/runtime.hpp"
#include "headless_ui.hpp"
#include "install/zip_builder.hpp"
#include "launcher/pack_state.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace kelvoran::ui {
namespace {

namespace fs = std::filesystem;
using testing::drawn_textures;
using testing::HeadlessUi;
using testing::RecordingWindow;

// Builds a row for the filter test with no folder behind it. Only an installed, switched-off mod
// gets the ".jar.disabled" name; a server mod keeps ".jar" whatever its switch says. So
// entry("c-optional-mod", …, true, false) is the only row whose file name holds "disabled".
OptionalMod entry(std::string key, std::string name, std::string category, std::string description,
                  bool installed, bool enabled) {
  OptionalMod m;
  m.key = key;
  m.file_name = key + (enabled || !installed ? ".jar" : ".jar.disabled");
  m.name = std::move(name);
  m.category = std::move(category);
  m.description = std::move(description);
  m.installed = installed;
  m.enabled = enabled;
  return m;
}

// The cases sit on both sides of two thresholds. From 760 up, the search field shares the toolbar
// line and the table starts 52 below the top. Below 760, the search drops to its own line and the
// table starts at 91. Below 700, the columns narrow as well. Example at 699 with x0 = 40:
// category_left = 40 + 699 - 172 = 567, against 40 + 700 - 230 = 510 one pixel wider.
TEST(ModsPageModel, GeometryAtTheWidthThresholds) {
  struct Case {
    float width;
    bool search_beside;
    float table_top;
    float name_left, category_left, size_left;  // from the page's left edge
  };
  const Case cases[] = {
      {760.f, true, 52.f, 108.f, 760.f - 230.f, 760.f - 102.f},
      {759.f, false, 91.f, 108.f, 759.f - 230.f, 759.f - 102.f},
      {700.f, false, 91.f, 108.f, 700.f - 230.f, 700.f - 102.f},
      {699.f, false, 91.f, 84.f, 699.f - 172.f, 699.f - 78.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The page does not start at the origin, so every expected value also checks that the layout
    // adds the rect's corner rather than using absolute positions.
    const float x0 = 40.f, y0 = 100.f;
    const ModsPageLayout L = mods_page_layout(Rect{ImVec2(x0, y0), ImVec2(x0 + c.width, y0 + 600.f)});
    EXPECT_EQ(L.table_top, y0 + c.table_top);
    // The table always ends 32 above the page's bottom, whatever the width.
    EXPECT_EQ(L.table_bottom, y0 + 600.f - 32.f);
    if (c.search_beside) {
      EXPECT_EQ(L.search, (Rect{ImVec2(x0 + 532.f, y0), ImVec2(x0 + c.width, y0 + 35.f)}));
    } else {
      EXPECT_EQ(L.search, (Rect{ImVec2(x0, y0 + 42.f), ImVec2(x0 + c.width, y0 + 77.f)}));
    }
    EXPECT_EQ(L.header_name.min.x, x0 + c.name_left);
    EXPECT_EQ(L.icon_left, x0 + c.name_left);
    // Row text always starts 47 to the right of the icon's left edge.
    EXPECT_EQ(L.text_left, x0 + c.name_left + 47.f);
    EXPECT_EQ(L.category_left, x0 + c.category_left);
    EXPECT_EQ(L.size_left, x0 + c.size_left);
    EXPECT_EQ(L.size_right, x0 + c.width - 12.f);
    // The fourth toolbar button keeps the same place at every width, so only the search field and
    // the columns react to narrowing.
    EXPECT_EQ(L.buttons[3], (Rect{ImVec2(x0 + 388.f, y0), ImVec2(x0 + 510.f, y0 + 35.f)}));
    // The row area starts 34 below the table top, under the header band. It is inset by one pixel
    // at the sides and bottom, inside the table's frame.
    EXPECT_EQ(L.rows, (Rect{ImVec2(x0 + 1.f, L.table_top + 34.f), ImVec2(x0 + c.width - 1.f, L.table_bottom - 1.f)}));
    EXPECT_EQ(L.footer, (Rect{ImVec2(x0, y0 + 577.f), ImVec2(x0 + c.width, y0 + 600.f)}));
  }
}

// Sizes use binary units. They stay in bytes up to 1023 and in КиБ up to one byte short of 1 МиБ,
// so 1048575 prints as "1024.0 КиБ" rather than switching unit. A running download replaces any
// size, known or not, and an unknown size prints a dash.
TEST(ModsPageModel, SizesLettersFooterAndEmptyTexts) {
  struct SizeCase {
    std::optional<std::uint64_t> size;
    bool downloading;
    const char* text;
  };
  const SizeCase sizes[] = {{0, false, "0 Б"},           {1023, false, "1023 Б"},          {1024, false, "1.0 КиБ"},
                            {1535, false, "1.5 КиБ"},     {1048575, false, "1024.0 КиБ"},  {1048576, false, "1.0 МиБ"},
                            {5u << 20, false, "5.0 МиБ"}, {std::nullopt, false, "—"},      {12, true, "загрузка…"},
                            {std::nullopt, true, "загрузка…"}};
  for (const auto& c : sizes) EXPECT_EQ(mod_size_text(c.size, c.downloading), c.text);

  // The letter skips leading spaces and punctuation, then takes the first character upper-cased:
  // "ß" gives "SS" and "ё" gives "Ё". Digits and "½" are kept as they are. A name with nothing
  // usable, including the empty one, gives a middle dot.
  const std::pair<const char*, const char*> letters[] = {
      {"ßeta", "SS"}, {"...!", "·"}, {"", "·"}, {"  9 lives", "9"}, {"ёжик", "Ё"}, {"— Zoom", "Z"}, {"½ cup", "½"}};
  for (const auto& [name, letter] : letters) EXPECT_EQ(mod_icon_letter(name), letter) << name;

  // The server error is appended as a third " · " part only when one is given.
  EXPECT_EQ(mods_footer_text(0, 0, 0, std::nullopt), "Показано 0 из 0  ·  Включено 0");
  EXPECT_EQ(mods_footer_text(2, 5, 3, std::string("Список модов с сервера не получен: нет сети")),
            "Показано 2 из 5  ·  Включено 3  ·  Список модов с сервера не получен: нет сети");
  // The empty text depends only on the total count: zero means the pack has no optional mods,
  // anything else means the query hid them all.
  EXPECT_EQ(mods_empty_text(0), "В этой сборке нет дополнительных модов");
  EXPECT_EQ(mods_empty_text(4), "По запросу ничего не найдено");
}

// The filter returns indices into the input in their original order. The query is trimmed,
// including the ideographic space U+3000, and matched without case, Cyrillic too. Example:
// "disabled" hits only row 2, through its file name, while "optional-mod.jar" hits every row
// because every file name contains it.
TEST(ModsPageModel, FilterLooksAtNameCategoryDescriptionAndFileName) {
  const std::vector<OptionalMod> mods = {
      entry("a-optional-mod", "Cool Rain", "Графика", "Дождь", true, true),
      entry("b-optional-mod", "Voxy", "Графика", "Будет загружен с сервера. Рендерер", false, true),
      entry("c-optional-mod", "Punchy", "Геймплей", "Удары", true, false),
      entry("d-optional-mod", "Ёлка", "Прочее", "Новогодняя", true, true),
  };
  using Idx = std::vector<std::size_t>;
  const std::pair<const char*, Idx> cases[] = {
      {"", Idx{0, 1, 2, 3}},        {" \u3000 ", Idx{0, 1, 2, 3}}, {"сервера", Idx{1}},     {"disabled", Idx{2}},
      {"  COOL ", Idx{0}},          {"графика", Idx{0, 1}},        {"ЁЛ", Idx{3}},          {"nothing", Idx{}},
      {"optional-mod.jar", Idx{0, 1, 2, 3}},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(filter_optional_mods(mods, query), want) << query;
}

// The page over a real mods folder, drawn in a headless frame.
struct ModsPageTest : ::testing::Test {
  test::TempDir dir;
  PackState state;
  // The headless UI records a widget log per frame. The tests find controls by label in that log
  // instead of reading pixels.
  HeadlessUi ui{testing::logic_only()};
  RecordingWindow window;
  test::RecordingShellOpener shell;
  test::FakeToolkit toolkit{testing::imgui_pointer_down};
  // Counts calls of the wake callback handed to FrameServices; the icon test expects at least one
  // once its icons are loaded.
  std::atomic<int> wakes{0};
  FrameServices services{window, shell, &toolkit, [this] { ++wakes; }};
  // 1000 wide is above the 760 threshold, so these tests see the wide layout with the search
  // beside the buttons.
  Rect page{ImVec2(0.f, 0.f), ImVec2(1000.f, 700.f)};

  // The runtime is started once for the whole suite, before any test's frames are drawn.
  static void SetUpTestSuite() { start_runtime(2); }

  // The folder path is set but not created; the empty-pack test depends on it being absent until
  // the folder button makes it.
  ModsPageTest() { state.mods_dir = dir / "game data" / "Pack" / "mods"; }

  // Each jar gets one class entry, plus an icon.png only when bytes are given. The folder is
  // created on first use.
  void jar(const std::string& name, std::string icon_png = {}) {
    std::vector<test::ZipEntry> entries = {{"a.class", "x"}};
    if (!icon_png.empty()) entries.push_back({"icon.png", icon_png});
    fs::create_directories(state.mods_dir);
    test::write_zip(state.mods_dir / name, entries);
  }
  void draw() { show_mods_page(services, page, Color32::hex(0x7f5af0), state); }
  void frame() { ui.frame([this] { draw(); }); }
  // A missing label records a failure and returns a static empty entry, so the test goes on
  // without dereferencing null.
  const WidgetLogEntry& widget(std::string_view label) {
    const WidgetLogEntry* w = ui.find_widget(label);
    EXPECT_TRUE(w) << label;
    static const WidgetLogEntry none;
    return w ? *w : none;
  }
  void click(std::string_view label) {
    // The press lands at the centre of the widget as logged in the previous frame.
    const ImVec2 at = widget(label).centre();
    ui.click(at, [this] { draw(); });
    frame();  // the release: the click acts in this frame
    frame();  // and the next frame's log shows its result
  }
  // Sorted, so comparisons do not depend on the order the directory iterator returns.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(state.mods_dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ModsPageTest, ASwitchClickRenamesTheFileAndTheToolbarFollowsTheCounts) {
  jar("a-optional-mod.jar");
  jar("b-optional-mod.jar.disabled");
  scan_optional_mods(state);
  frame();
  // Rows are looked up by the displayed name, which here is the key without its "-optional-mod"
  // suffix.
  const WidgetLogEntry& a_switch = widget("a");
  EXPECT_EQ(a_switch.kind, WidgetKind::Checkbox);
  EXPECT_TRUE(a_switch.enabled);
  EXPECT_TRUE(widget(MODS_ENABLE_ALL).enabled);
  EXPECT_TRUE(widget(MODS_DISABLE_ALL).enabled);
  // Wide page: the search field beside the buttons, the rows below the header band.
  EXPECT_EQ(widget(MODS_SEARCH_HINT).min.x, 532.f);
  // 52 is the table top at this width and 34 the header band, as in the geometry test.
  EXPECT_GE(a_switch.min.y, 52.f + 34.f);

  // With a switched off, no mod is enabled, so "disable all" greys out while "enable all" stays
  // live.
  click("a");
  EXPECT_EQ(files(), (std::vector<std::string>{"a-optional-mod.jar.disabled", "b-optional-mod.jar.disabled"}));
  EXPECT_FALSE(widget(MODS_DISABLE_ALL).enabled);
  EXPECT_TRUE(widget(MODS_ENABLE_ALL).enabled);

  click(MODS_ENABLE_ALL);
  EXPECT_EQ(files(), (std::vector<std::string>{"a-optional-mod.jar", "b-optional-mod.jar"}));
  EXPECT_FALSE(widget(MODS_ENABLE_ALL).enabled);

  // Typing a query hides the other row; its switch is no longer drawn.
  click(MODS_SEARCH_HINT);
  // The padded query is stored as typed; only the filter trims it and ignores case, so it matches
  // b alone.
  ui.type_text("  B ");
  frame();
  frame();
  EXPECT_EQ(state.search, "  B ");
  EXPECT_TRUE(ui.find_widget("b"));
  EXPECT_FALSE(ui.find_widget("a"));
}

// A mod known only from the server list: its switch queues a download instead of renaming a file.
// The switch stays disabled while that key is in flight.
TEST_F(ModsPageTest, ServerModsQueueOnceAndTheirSwitchWaits) {
  state.optional_files = {ProfileFileDto{"game data/Pack/mods/s-optional-mod.jar", "s-optional-mod.jar", 10, "h"}};
  scan_optional_mods(state);
  frame();
  click("s");
  ASSERT_EQ(state.download_queue.size(), 1u);
  EXPECT_FALSE(state.download_queue[0].enabled);  // it was listed on, so the click asked for off
  EXPECT_FALSE(widget("s").enabled);
  // Nothing more is queued while it runs, even through the toolbar.
  click(MODS_ENABLE_ALL);
  EXPECT_EQ(state.download_queue.size(), 1u);
}

// With no mods, both bulk buttons are off and icon loading never starts. The folder button creates
// the missing folder and hands exactly that path to the shell.
TEST_F(ModsPageTest, EmptyPackDisablesBothBulkButtonsAndTheFolderButtonCreatesTheFolder) {
  frame();
  EXPECT_FALSE(widget(MODS_ENABLE_ALL).enabled);
  EXPECT_FALSE(widget(MODS_DISABLE_ALL).enabled);
  EXPECT_EQ(state.icon_load.phase, JarIconLoad::Phase::NotStarted);  // nothing to load for no mods
  click(MODS_OPEN_FOLDER);
  EXPECT_TRUE(fs::is_directory(state.mods_dir));
  ASSERT_EQ(shell.folders.size(), 1u);
  EXPECT_EQ(shell.folders[0], state.mods_dir);

  // A mods folder that is a file: nothing is opened, nothing breaks.
  fs::remove(state.mods_dir);
  test::write_file(state.mods_dir, "not a folder");
  click(MODS_OPEN_FOLDER);
  EXPECT_EQ(shell.folders.size(), 1u);
  scan_optional_mods(state);
  frame();
  EXPECT_TRUE(state.optional_mods.empty());
}

// Texture ids 501–503 let the draw data show which source each row used. A jar icon hides the
// catalogue icon of the same key, and a catalogue icon still shows for a key without a jar icon.
TEST_F(ModsPageTest, AJarIconWinsOverACatalogueIconWhichWinsOverTheLetter) {
  jar("both-optional-mod.jar");
  jar("meta-optional-mod.jar");
  scan_optional_mods(state);
  state.icon_load.phase = JarIconLoad::Phase::Done;  // no loader in this test
  state.jar_icons["both-optional-mod"] = Texture(501, 64, 64, "optional-mod-both-optional-mod", nullptr);
  state.meta_icons["both-optional-mod"] = Texture(502, 64, 64, "mod-meta-both-optional-mod", nullptr);
  state.meta_icons["meta-optional-mod"] = Texture(503, 32, 64, "mod-meta-meta-optional-mod", nullptr);
  frame();
  const auto ids = drawn_textures(ui.draw_data());
  EXPECT_TRUE(ids.contains(501));
  EXPECT_FALSE(ids.contains(502));
  EXPECT_TRUE(ids.contains(503));
  // Without either texture the letter stands in: no icon texture is drawn at all.
  state.jar_icons.clear();
  state.meta_icons.clear();
  frame();
  const auto letters = drawn_textures(ui.draw_data());
  EXPECT_FALSE(letters.contains(501) || letters.contains(502) || letters.contains(503));
}

// The 16×16 PNG comes back as a 64-wide texture named "optional-mod-" plus the key. The plain jar
// gives no texture, so the map holds exactly one entry.
TEST_F(ModsPageTest, JarIconsArriveAsTexturesAndRefreshLoadsThemAgain) {
  jar("red-optional-mod.jar", test::png_bytes(test::pattern_image(16, 16, 1)));
  jar("plain-optional-mod.jar");
  scan_optional_mods(state);
  // Seeded so that the refresh's clearing of the metadata requests can be seen.
  state.meta_requested = {"red-optional-mod"};
  ASSERT_TRUE(
      ui.frames_until_ready([this] { draw(); }, [this] { return state.icon_load.phase == JarIconLoad::Phase::Done; }));
  ASSERT_EQ(state.jar_icons.size(), 1u);
  EXPECT_EQ(state.jar_icons.at("red-optional-mod").name(), "optional-mod-red-optional-mod");
  EXPECT_EQ(state.jar_icons.at("red-optional-mod").width(), 64u);
  EXPECT_GE(wakes.load(), 1);

  // A jar that appeared meanwhile: "Обновить" lists it and loads every icon again.
  jar("blue-optional-mod.jar", test::png_bytes(test::pattern_image(8, 8, 2)));
  // Refresh rescans the folder, clears the metadata requests, asks for a manifest rescan and
  // restarts the icon load. The newly written blue jar then yields the second icon.
  click(MODS_REFRESH);
  EXPECT_TRUE(state.meta_requested.empty());
  EXPECT_TRUE(state.manifest_rescan_requested);
  ASSERT_TRUE(ui.frames_until_ready([this] { draw(); }, [this] { return state.jar_icons.size() == 2u; }));
  EXPECT_EQ(state.icon_load.phase, JarIconLoad::Phase::Done);
}

}  // namespace
}  // namespace kelvoran::ui
