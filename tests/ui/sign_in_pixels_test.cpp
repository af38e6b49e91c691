// The sign-in screens under Xvfb: screenshots of the form idle, with an error,
// during a request, the registration panel and the two-factor card, with the
// fixed colours, the card and the dimming checked at pixels.
#include "app/artwork.hpp"
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/sign_in_page.hpp"
#include "app/two_factor.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvoran::ui {
namespace {

using testing::GlHarness;
using testing::pixel_is;
using testing::Rgba;

int distance(Rgba got, Color32 want) {
  return std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
}

// Some pixel of the rectangle has the colour (small text is anti-aliased: only near it).
bool colour_in(const GlHarness& gl, Rect r, Color32 want, int tolerance = 6) {
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
    for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
      if (distance(gl.pixel(x, y), want) <= tolerance) return true;
  return false;
}

TEST(SignInPixels, ScreenshotsOfTheFormTheRegistrationPanelAndTheCard) {
  test::TempHome home;
  GlHarness gl(1280, 800);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher"});
  ArtworkDecode artwork;
  load_artwork_textures(app, toolkit, artwork);
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell};
  const Rect whole{ImVec2(0, 0), ImVec2(1280, 800)};
  const Rect content = main_window_regions(whole).content_area;

  struct Shot {
    const char* file;
    Page page;
    bool signing_in, two_factor;
    const char* error;
    const char* code;
    bool light = false;
  } shots[] = {
      {"sign-in-idle.png", Page::Login, false, false, nullptr, ""},
      {"sign-in-error.png", Page::Login, false, false,
       "Не удалось подключиться к серверу авторизации: соединение отклонено (проверьте интернет и попробуйте ещё раз "
       "через минуту, сервер может быть на обслуживании)",
       ""},
      {"sign-in-busy.png", Page::Login, true, false, nullptr, ""},
      {"sign-in-register.png", Page::Register, false, false, nullptr, ""},
      {"sign-in-two-factor.png", Page::Login, false, true, "Неверный код 2FA", "123 45"},
      {"sign-in-two-factor-light.png", Page::Login, false, true, nullptr, "", true},
  };
  for (const Shot& shot : shots) {
    app.page = shot.page;
    app.login_input = "Игрок_1";
    app.password_input = "секрет";
    app.signing_in = shot.signing_in;
    app.two_factor_pending = shot.two_factor;
    app.last_error = shot.error ? std::optional<std::string>(shot.error) : std::nullopt;
    app.two_factor_code = shot.code;
    const ThemePalette& p = apply_theme(shot.light ? ThemePreset::Light : ThemePreset::Kelvoran, std::nullopt, true);
    gl.ui().move_mouse(ImVec2(-100, -100));
    for (int i = 0; i < 6; ++i) gl.render([&] { draw_main_window(app, services, whole, p.accent); });
    EXPECT_TRUE(gl.save_png(shot.file)) << shot.file;

    const Rect form = auth_layout(content).form;
    if (!shot.two_factor) {
      // The heading in the accent, the blue submit face, nothing over the side.
      EXPECT_TRUE(colour_in(gl, Rect{form.min, ImVec2(form.max.x, form.min.y + 40.f)}, p.accent)) << shot.file;
      EXPECT_TRUE(pixel_is(gl, 20, 700, p.extreme_bg)) << shot.file;
    }
    if (shot.error && !shot.two_factor) {
      EXPECT_TRUE(colour_in(gl, Rect{ImVec2(form.min.x, form.min.y + 50.f), ImVec2(form.max.x, form.min.y + 110.f)},
                            SIGN_IN_ERROR_COLOUR, 48))
          << shot.file;
    }
    if (shot.two_factor) {
      const Rect card = two_factor_card_rect(content);
      // The card's fill between its outline and its content, the outline in the accent.
      EXPECT_TRUE(pixel_is(gl, static_cast<int>(card.min.x) + 10, static_cast<int>(card.max.y) - 10, p.window))
          << shot.file;
      EXPECT_TRUE(colour_in(gl, Rect{ImVec2(card.min.x - 1.f, centre_of(card).y), ImVec2(card.min.x + 2.f,
                                                                                          centre_of(card).y + 1.f)},
                            p.accent, 12))
          << shot.file;
      // The content area outside the card: black at 210 over the page.
      const auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 45.0 / 255.0)); };
      const Color32 dimmed{dim(p.extreme_bg.r), dim(p.extreme_bg.g), dim(p.extreme_bg.b), 255};
      EXPECT_TRUE(pixel_is(gl, 20, 700, dimmed)) << shot.file;
      if (shot.error) {
        EXPECT_TRUE(colour_in(gl, two_factor_content_rect(content), TWO_FACTOR_WARNING, 48)) << shot.file;
      }
      // The heading stands out from the card in every theme.
      const Rect inner = two_factor_content_rect(content);
      EXPECT_TRUE(colour_in(gl, Rect{inner.min, ImVec2(inner.max.x, inner.min.y + 26.f)},
                            p.adapt_colour(TWO_FACTOR_WHITE), 12))
          << shot.file;
    }
  }
}

}  // namespace
}  // namespace kelvoran::ui
