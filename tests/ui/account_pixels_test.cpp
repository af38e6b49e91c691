// The account card, the account page and the news reader under Xvfb:
// screenshots with a few fills checked at their pixels.
#include "app/artwork.hpp"
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/news_reader.hpp"
#include "app/window_screenshot.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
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
using testing::Rgba;

// The window size; the card and column positions checked below are derived from W.
constexpr int W = 1280, H = 800;

using kelvoran::test::pack;

// An opaque RGBA test image whose channels change with position. Warm: R fixed at 200, G follows
// x, B follows y. Cool: R follows x, G follows y, B fixed at 180. At x = w/2 the x channel is 127.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, bool warm) {
  RgbaImage img{w, h, {}};
  img.pixels.reserve(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto a = std::uint8_t(255 * x / w), b = std::uint8_t(255 * y / h);
      img.pixels.insert(img.pixels.end(), {warm ? std::uint8_t(200) : a, warm ? a : b, warm ? b : std::uint8_t(180), 255});
    }
  return img;
}

::testing::AssertionResult pixel_is(const GlHarness& gl, int x, int y, Color32 want, int tolerance = 2) {
  const Rgba got = gl.pixel(x, y);
  // Only RGB is compared, and the distance is the largest difference on any one channel, so each
  // channel may be off by up to `tolerance`.
  const int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << x << "," << y << " got " << int(got.r) << "," << int(got.g) << ","
                                       << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                                       << int(want.b);
}

class AccountPixels : public ::testing::Test {
 protected:
  // app_ gets a startup hook that loads the artwork from artwork_, which is declared earlier and
  // so is already constructed when app_ is built.
  AccountPixels() : gl_(W, H), toolkit_(gl_.window()), app_(toolkit_, {"launcher"}, artwork_hooks()) {
    // Each rendered frame advances UI time by 0.05 s, so the default six frames cover 0.3 s.
    gl_.ui().set_frame_seconds(0.05);
    // Only survival gets a background and an icon, tech only an icon, and sky neither.
    app_.packs = {pack("survival", "Kelvoran Выживание"), pack("tech", "Техномагия"), pack("sky", "Небесные острова")};
    app_.pack_backgrounds["survival"] = toolkit_.load_texture("bg", gradient(320, 180, true), TextureFilter::Linear);
    app_.pack_icons["survival"] = toolkit_.load_texture("icon", gradient(16, 16, false), TextureFilter::Nearest);
    app_.pack_icons["tech"] = toolkit_.load_texture("icon2", gradient(16, 16, true), TextureFilter::Nearest);
  }
  void render(int frames = 6) {
    for (int i = 0; i < frames; ++i) gl_.render([&] { draw_main_window(app_, services_, whole_, palette().accent); });
  }
  // The palette is recomputed from the current theme preset each time it is asked for.
  const ThemePalette& palette() { return apply_theme(app_.settings.theme_preset, std::nullopt, true); }

  StartupHooks artwork_hooks() {
    StartupHooks hooks;
    hooks.artwork_textures = [this](LauncherApp& a, ToolkitContext& c) { load_artwork_textures(a, c, artwork_); };
    return hooks;
  }

  test::TempHome home_;
  ArtworkDecode artwork_;
  GlHarness gl_;
  GlToolkit toolkit_;
  LauncherApp app_;
  testing::RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_, &toolkit_};
  const Rect whole_{ImVec2(0, 0), ImVec2(W, H)};
};

TEST_F(AccountPixels, CardInThreeStatesAndTheAccountPage) {
  ASSERT_TRUE(gl_.ok()) << gl_.error();
  const ThemePalette& p = palette();
  // 1060 and 50 for the 1280-wide window.
  const int card_x = W - 220, card_y = 36 + 14;
  // The mouse is parked at the lower left, away from the card.
  gl_.ui().move_mouse(ImVec2(20, 700));
  struct Shot {
    const char* name;
    bool preview, signed_in;
  } shots[] = {{"guest", false, false}, {"signed-in", false, true}, {"preview", true, false}};
  for (const Shot& s : shots) {
    app_.preview_mode = s.preview;
    app_.settings.saved_user.reset();
    if (s.signed_in) app_.settings.saved_user = SavedUser{"Steve_Builder", "uuid-1", "token", std::nullopt};
    app_.page = Page::Library;
    render();
    EXPECT_TRUE(gl_.save_png(std::string("account-card-") + s.name + ".png"));
    // The same card pixel is checked in all three states: accent mixed at 0.17 over faint_bg.
    EXPECT_TRUE(pixel_is(gl_, card_x + 185, card_y + 5, mix_linear(p.faint_bg, p.accent, 0.17f))) << s.name;
  }

  // The account page of a signed-in player with play time on two packs, one running.
  app_.preview_mode = false;
  app_.settings.saved_user = SavedUser{"Steve_Builder", "uuid-1", "token", std::nullopt};
  // Unlike the page test, the app's own clock is used; today is its UTC day number.
  const std::int64_t now = app_.clock.unix_seconds(), today = now / 86400;
  auto& stats = app_.settings.account_profile_stats["uuid-1"];
  // 7 * 3600 + 120 = 25320 s in total, of which 5400 falls inside the window.
  stats["survival"].total = ProfileGameStats{7 * 3600 + 120, now - 2 * 86400};
  stats["survival"].playtime_by_day = {{today - 2, 5400}};
  stats["tech"].total = ProfileGameStats{950, now - 600};
  stats["tech"].playtime_by_day = {{today, 950}};
  stats["gone"].total = ProfileGameStats{60, std::nullopt};
  stats["gone"].playtime_by_day = {{today - 1, 60}};
  app_.game_running = true;
  app_.play_session = PlaySession{"tech", "uuid-1"};
  app_.page = Page::Account;
  render();
  EXPECT_TRUE(gl_.save_png("account-page.png"));
  // The column is min(1224, 984) = 984 wide, so left = (1280 - 984) / 2 = 148 and the probe x is
  // 548.
  const float column = std::min(float(W) - 56.f, 984.f), left = (W - column) / 2.f;
  // 36 + 72 + 28 = 136, plus the style's vertical item spacing.
  const int header_top = 36 + 72 + 28 + int(ImGui::GetStyle().ItemSpacing.y);
  EXPECT_TRUE(pixel_is(gl_, int(left) + 400, header_top + 1, p.accent));  // the accent strip
  EXPECT_TRUE(pixel_is(gl_, int(left) + 400, header_top + 20, p.surface));
  EXPECT_TRUE(pixel_is(gl_, card_x + 100, card_y + 43, p.accent));  // the card's bar on the account page

  // Preview is only captured as a screenshot; no pixels are checked.
  app_.preview_mode = true;
  render();
  EXPECT_TRUE(gl_.save_png("account-page-preview.png"));
}

TEST_F(AccountPixels, NewsReaderOpenOnItsBlurredBackdrop) {
  ASSERT_TRUE(gl_.ok()) << gl_.error();
  const ThemePalette& p = palette();
  app_.preview_mode = true;
  app_.page = Page::Library;
  app_.news = {NewsItem{"Обновление сборки «Выживание»", "01.12.2026",
                        "Мы обновили сборку: новые биомы, исправления и ускорение загрузки. Заходите на сервер!\n\n"
                        "Полный список изменений — на сайте.",
                        "https://kelvoran.example/news/1", "https://img.example/1.png"},
               NewsItem{"Вторая новость", "30.11.2026", "Текст.", std::nullopt, std::nullopt}};
  app_.news_banners["https://img.example/1.png"] =
      toolkit_.load_texture("banner", gradient(640, 360, false), TextureFilter::Linear);
  // Two frames are drawn before the reference pixel at (300, 500) is read with the reader still
  // closed.
  render(2);
  const Rgba before = gl_.pixel(300, 500);

  gl_.render([&] {
    // The reader is opened inside a frame because it takes ImGui::GetTime.
    open_news_reader(app_, 0, ImGui::GetTime());
    draw_main_window(app_, services_, whole_, p.accent);
  });
  // Opening the reader requests a screenshot of the window; once it is served, the backdrop turns
  // into a Texture.
  ASSERT_TRUE(window_screenshot_requested());
  serve_window_screenshot(W, H);  // what the window loop does after rendering
  render(8);
  ASSERT_TRUE(app_.news_reader);
  ASSERT_TRUE(std::holds_alternative<Texture>(app_.news_reader->backdrop));
  EXPECT_TRUE(gl_.save_png("news-reader-open.png"));

  // The layout is computed from the same page content region at scale 1, so the probes line up
  // with what was drawn.
  const NewsReaderLayout l = news_reader_layout(main_window_regions(whole_).page_content, 1.f);
  EXPECT_TRUE(pixel_is(gl_, int(l.card.min.x) + 10, int(l.card.max.y) - 60, p.window));
  EXPECT_TRUE(pixel_is(gl_, int(l.footer.max.x) - 10, int(l.footer.min.y) + 20, p.background));
  EXPECT_TRUE(pixel_is(gl_, int(l.accent_bar.min.x) + 20, int(l.accent_bar.min.y) + 1, p.accent));
  // Beside the card the page is dimmed over its blurred picture.
  const Rgba after = gl_.pixel(300, 500);
  // The sum of R, G and B beside the card must drop, showing that the dimming covers the page.
  EXPECT_LT(after.r + after.g + after.b, before.r + before.g + before.b);
}

}  // namespace
}  // namespace kelvoran::ui
