// The home page under Xvfb: screenshots of the main window on the library in
// the wide and the narrow layout, with no, one and three news, the server
// status known and unknown, a running download and an error; and the whole
// page drawn alone, with the fills of its regions checked at a few pixels.
#include "app/artwork.hpp"
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/home_page.hpp"
#include "app/main_window.hpp"
#include "app/paint_callback.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "game/sync.hpp"
#include "launcher/starters.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::pixel_is;

using kelvoran::test::pack;

// Builds the three sample items and keeps the first n, so 0, 1 and 3 give an empty, single and
// full news list. The second item has no title or date, a body of 100 KiB and a cover address,
// which pushes text wrapping and the cover path to their limits. The third has no date.
std::vector<NewsItem> news(std::size_t n) {
  std::vector<NewsItem> all = {
      NewsItem{"Открытие нового сезона на сервере Техномагия: вайп, новые квесты и награды за первые недели",
               "12.03.2026",
               "Мы обновили мир, добавили три новых биома и переработали экономику. Первые игроки получат особые "
               "значки, а за выполнение сезонных заданий — уникальные плащи. Подробности в полной версии новости.",
               std::nullopt, std::nullopt},
      NewsItem{"", "", std::string(100 * 1024, 'x'), std::nullopt, std::string("https://example.invalid/c.png")},
      NewsItem{"Технические работы", "", "Сервер будет недоступен с 03:00 до 05:00 по Москве.", std::nullopt,
               std::nullopt},
  };
  all.resize(n);
  return all;
}

// The embedded artwork as the window loads it, and the textures the glass reads
// (kept with the harness's own context).
void load_artwork(LauncherApp& app, GlToolkit& toolkit) {
  // Decodes the embedded artwork first and uploads textures from that decode. The paint callbacks
  // then get the address of the toolkit's textures, so each test keeps the toolkit alive for every
  // frame drawn after this call.
  ArtworkDecode decoded;
  load_background_artwork(app, toolkit, decoded);
  load_artwork_textures(app, toolkit, decoded);
  set_paint_textures(&toolkit.textures());
}

// Starters whose three callbacks do nothing. A frame that would start a synchronisation, an update
// or a status refresh then launches nothing and records nothing.
struct NoTasks {
  TaskStarters starters{[](SyncRequest) {}, [](std::string, PlatformBuildDto, EventSender) {},
                        [](const LauncherApp&) {}};
};

// Known status means 37 of 120 players and a 42 ms ping; unknown means 0 of 0 and no ping. TPS is
// 19.96 either way, so only players and ping tell the two apart.
void set_status(LauncherApp& app, bool known) {
  app.server_players = known ? std::pair<std::uint32_t, std::uint32_t>{37, 120} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  app.server_tps = 19.96;
  app.ping_ms = known ? std::optional<std::uint64_t>(42) : std::nullopt;
}

TEST(HomePagePixels, MainWindowWideAndNarrow) {
  test::TempHome home;
  test::TempDir data;
  struct Shot {
    const char* name;
    int width, height;
    std::size_t news;
    bool known, preparing, error, offer;
    const char* pack_id;
    bool light = false;
  } shots[] = {
      {"home-wide-3news-known-progress-error", 1440, 960, 3, true, true, true, false, "tech"},
      {"home-wide-1news-unknown-update", 1440, 960, 1, false, false, false, true, "QTV-thornvale"},
      {"home-narrow-0news-unknown", 1180, 800, 0, false, false, false, false, "tech"},
      {"home-narrow-3news-known-progress", 1180, 800, 3, true, true, false, false, "tech"},
      {"home-narrowest-1news-progress-error-light", 1080, 800, 1, true, true, true, false, "tech", true},
  };
  // Each shot gets its own harness, toolkit and app at its own size, so nothing drawn or cached
  // carries over from the previous shot.
  for (const Shot& shot : shots) {
    GlHarness gl(shot.width, shot.height);
    ASSERT_TRUE(gl.ok()) << gl.error();
    // A fixed 0.05 s per frame makes the six frames below advance any animation by the same 0.3 s
    // on every run.
    gl.ui().set_frame_seconds(0.05);
    GlToolkit toolkit(gl.window());
    LauncherApp app(toolkit, {"launcher", "--preview-account"});
    load_artwork(app, toolkit);
    app.settings.custom_game_dir = data.path().string();
    // Index 0 selects the pack carrying the shot's id, which is the id whose play time and last
    // launch are filled in further down.
    app.packs = {pack(shot.pack_id, "Kelvoran Техномагия", "Магия и механизмы в одном мире"),
                 pack("sky", "Небесные острова")};
    app.selected_pack_index = 0;
    app.page = Page::Library;
    app.news = news(shot.news);
    set_status(app, shot.known);
    app.preparing_client = shot.preparing;
    app.progress.percent = 42.f;
    const std::string error_text = shot.error ? "Не удалось загрузить файл mods/example.jar: соединение прервано" : "";
    app.last_error.reset();
    if (!error_text.empty()) app.last_error.emplace(error_text);
    app.update_offer.reset();
    if (shot.offer) app.update_offer = PlatformBuildDto{"guid", "2027.1.0", std::nullopt, std::nullopt};
    // 3 × 3600 + 25 × 60 = 12300 seconds of play time for the selected pack's card.
    app.settings.profile_stats[shot.pack_id].total_playtime_secs = 3 * 3600 + 25 * 60;
    app.settings.profile_stats[shot.pack_id].last_launch_time = 1765843200;
    testing::RecordingWindow window;
    test::RecordingShellOpener shell;
    NoTasks tasks;
    FrameServices services{.window = window, .shell = shell, .starters = &tasks.starters};
    const Rect whole{ImVec2(0, 0), ImVec2(static_cast<float>(shot.width), static_cast<float>(shot.height))};
    // The returned palette supplies the expected colours for the pixel checks, so each check
    // follows the shot's theme.
    const ThemePalette& p = apply_theme(shot.light ? ThemePreset::Light : ThemePreset::Kelvoran, std::nullopt, true);
    // The mouse is parked at a fixed point so hover states are the same in every screenshot.
    gl.ui().move_mouse(ImVec2(5, 5));
    // Six frames are drawn before the read-back, and only the last one is saved and checked.
    for (int i = 0; i < 6; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
    const std::string file = std::string(shot.name) + ".png";
    EXPECT_TRUE(gl.save_png(file)) << file;
    // A point 20 px from the right edge and 8 px down must match the theme background within 2 per
    // channel.
    EXPECT_TRUE(pixel_is(gl, shot.width - 20, 8, p.background)) << file << " title bar";
  }
}

// The page alone in a tall window, so that the news region is in view.
TEST(HomePagePixels, WholePageRegions) {
  test::TempHome home;
  test::TempDir data;
  struct Shot {
    const char* name;
    int width;
    std::size_t news;
    bool known;
    ThemePreset preset;
    bool artwork;
  } shots[] = {
      {"home-page-wide-3news-known", 1400, 3, true, ThemePreset::Kelvoran, true},
      {"home-page-narrow-1news-unknown", 1000, 1, false, ThemePreset::Kelvoran, false},
      {"home-page-wide-0news-light", 1400, 0, true, ThemePreset::Light, true},
  };
  for (const Shot& shot : shots) {
    // A fixed 1180 px height leaves room for the hero and the news region below it.
    const int height = 1180;
    GlHarness gl(shot.width, height);
    ASSERT_TRUE(gl.ok()) << gl.error();
    gl.ui().set_frame_seconds(0.05);
    GlToolkit toolkit(gl.window());
    LauncherApp app(toolkit, {"launcher", "--preview-account"});
    if (shot.artwork) load_artwork(app, toolkit);
    app.settings.custom_game_dir = data.path().string();
    app.packs = {pack("tech", "Kelvoran Техномагия")};
    app.selected_pack_index = 0;
    app.news = news(shot.news);
    app.last_error.reset();
    app.update_offer.reset();
    app.preparing_client = false;
    set_status(app, shot.known);
    const ThemePalette& p = apply_theme(shot.preset, std::nullopt, true);
    gl.ui().move_mouse(ImVec2(2, 2));
    HomeActions actions;
    // Only the page content is drawn, at the window's origin and full width. This is why the
    // hero_layout and news_region_layout calls below reproduce the rectangles it used.
    for (int i = 0; i < 6; ++i) gl.render([&] { draw_home_page_content(app, p.accent, actions); });
    const std::string file = std::string(shot.name) + ".png";
    EXPECT_TRUE(gl.save_png(file)) << file;

    const float W = static_cast<float>(shot.width);
    const HeroLayout hero = hero_layout(ImVec2(0, 0), W);
    // The news region starts at the bottom of the hero's strip, the same origin the page passes
    // on.
    const ImVec2 origin(0, hero.strip.max.y);
    const NewsRegionLayout l = news_region_layout(origin, W, shot.news);
    // 10 px into the region from its top-left corner must show the panel fill.
    EXPECT_TRUE(pixel_is(gl, 10, static_cast<int>(origin.y + 10), p.panel)) << file << " region";
    EXPECT_TRUE(pixel_is(gl, static_cast<int>(l.underline.min.x + 30), static_cast<int>(l.underline.min.y + 1), p.accent))
        << file << " underline";
    const PaintRect& s = l.server_card;
    // The player bar's row lies 93 px below the server card's top. With 37 of 120 players, about
    // 31 % of the track is filled, so its left end is fill while the right end, 22 px in, stays
    // track.
    const int bar_y = static_cast<int>(s.min.y + 93);
    EXPECT_TRUE(pixel_is(gl, static_cast<int>(s.max.x - 22), bar_y, p.extreme_bg)) << file << " bar track";
    if (shot.known) {
      EXPECT_TRUE(pixel_is(gl, static_cast<int>(s.min.x + 22), bar_y, p.adapt_colour(Color32::hex(0xA798D4))))
          << file << " bar fill";
    }
    // adapt_colour maps the fixed card colours onto the current theme, so the same constants serve
    // both the dark and the light presets.
    EXPECT_TRUE(pixel_is(gl, static_cast<int>(s.min.x + 60), static_cast<int>(s.min.y + 115),
                         p.adapt_colour(Color32::hex(0x312B3E))))
        << file << " server card";
    // 4 px above the community card's bottom edge, 150 px in from its left, must show the muted
    // accent.
    EXPECT_TRUE(pixel_is(gl, static_cast<int>(l.discord_card.min.x + 150), static_cast<int>(l.discord_card.max.y - 4),
                         p.accent_muted))
        << file << " community card";
    if (!shot.artwork) {
      // Without a picture the banner is the darkest fill under its shade and the strip is plain.
      EXPECT_TRUE(pixel_is(gl, shot.width - 5, static_cast<int>(hero.strip.min.y + 5), p.surface_raised)) << file;
    }
  }
}

}  // namespace
}  // namespace kelvoran::ui
