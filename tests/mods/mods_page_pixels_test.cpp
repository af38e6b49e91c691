// The mods page under Xvfb on a fixture pack: the main window's Mods page at
// a wide and at the smallest window size, and the page alone at a narrow width
// (the pack properties window's size), saved as screenshots; a few fills are
// checked at pixels.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/mods_page.hpp"
#include "core/runtime.hpp"
#include "core/settings.hpp"
#include "gl_harness.hpp"
#include "pixel_check.hpp"
#include "install/zip_builder.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/pack_state.hpp"
#include "recording_window.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvoran::ui {
namespace {

namespace fs = std::filesystem;
using testing::GlHarness;
using testing::pixel_is;

// A pack's mods folder: icons from Forge, Fabric and plain jars, a switched-off
// mod, a jar without an icon, and two mods still on the server.
void make_fixture_mods(const fs::path& mods) {
  auto jar = [&](const std::string& name, std::vector<test::ZipEntry> entries) {
    entries.push_back({"x.class", std::string(3000, 'c')});
    fs::create_directories(mods);
    test::write_zip(mods / name, entries);
  };
  jar("distanthorizons-optional-mod.jar",
      {{"META-INF/mods.toml", "[[mods]]\nmodId=\"dh\"\nlogoFile=\"dh.png\"\n"},
       {"dh.png", test::png_bytes(test::pattern_image(128, 96, 7))}});
  jar("sodium-extra-optional-mod.jar.disabled",
      {{"fabric.mod.json", R"({"id":"se","icon":{"64":"assets/se/icon.png"}})"},
       {"assets/se/icon.png", test::png_bytes(test::pattern_image(64, 64, 90))}});
  jar("justzoom-optional-mod.jar", {{"icon.png", test::png_bytes(test::pattern_image(16, 16, 200))}});
  jar("Better_Sleep-optional-mod.jar", {});
  jar("ßeta_tools-optional-mod.jar.disabled", {});
}

PackState& fixture_state(PackState& state) {
  state.optional_files = {
      ProfileFileDto{"game data/Fixture/mods/vivecraft-optional-mod.jar.disabled", "vivecraft-optional-mod.jar", 48u << 20,
                     "aa"},
      ProfileFileDto{"game data/Fixture/mods/roxy-optional-mod.jar", "roxy-optional-mod.jar", 1023, "bb"}};
  state.downloads_in_flight.insert("roxy-optional-mod");
  scan_optional_mods(state);
  return state;
}

bool icons_done(const PackState& s) { return s.icon_load.phase == JarIconLoad::Phase::Done; }

TEST(ModsPagePixels, WideAndSmallestWindowAndTheNarrowPage) {
  start_runtime(2);
  test::TempHome home;
  test::TempDir games;
  GlHarness gl(1440, 900);
  ASSERT_TRUE(gl.ok()) << gl.error();
  gl.ui().set_frame_seconds(0.05);
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  app.settings.saved_user.reset();  // no server requests from the page
  app.settings.custom_game_dir = games.path().string();
  ProfileItemDto pack;
  pack.name = "Fixture";
  pack.display_name = "Kelvoran Фикстура";
  app.packs = {pack};
  app.selected_pack_index = 0;
  app.page = Page::Mods;
  make_fixture_mods(games / "game data" / "Fixture" / "mods");
  PackState& state = fixture_state(ensure_pack_state(app, "Fixture", true));
  ASSERT_EQ(state.optional_mods.size(), 7u);
  state.manifest_error = "Список модов с сервера не получен: нет соединения";

  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell, &toolkit, [] {}};
  for (ThemePreset preset : {ThemePreset::Kelvoran, ThemePreset::Light}) {
    const ThemePalette& p = apply_theme(preset, std::nullopt, true);
    const std::string theme = preset == ThemePreset::Light ? "light" : "default";
    for (auto [w, h] : {std::pair{1440, 900}, std::pair{1080, 680}}) {
      const Rect whole{ImVec2(0, 0), ImVec2(float(w), float(h))};
      gl.ui().move_mouse(ImVec2(600, float(h) - 20));  // over the status line, away from every row
      auto draw = [&] { draw_main_window(app, services, whole, p.accent); };
      state.icon_load = JarIconLoad{};
      ASSERT_TRUE(gl.ui().frames_until_ready(draw, [&] { return icons_done(state); }));
      for (int i = 0; i < 4; ++i) gl.render(draw);
      EXPECT_EQ(state.jar_icons.size(), 3u);
      const std::string file = "mods-page-" + std::to_string(w) + "-" + theme + ".png";
      EXPECT_TRUE(gl.save_png(file)) << file;
      // Page rectangle: content left + 24, content top + 18 + 66 (content from 248, 108).
      const float x0 = 272.f, y0 = 192.f, x1 = float(w) - 24.f, tt = y0 + 52.f;
      EXPECT_TRUE(pixel_is(gl, int(x0 + 105), int(tt + 4), p.widget)) << file << " header band";
      const int gap = int(x1 - 106);  // between the category and size columns: no text there
      EXPECT_TRUE(pixel_is(gl, gap, int(tt + 34 + 3), p.window)) << file << " first row";
      EXPECT_TRUE(pixel_is(gl, gap, int(tt + 34 + 49 + 3), p.faint_bg)) << file << " second row";
      EXPECT_TRUE(pixel_is(gl, gap, int(tt + 34 + 48), p.border)) << file << " row line";
    }

    // The page alone at the width of a small secondary window: columns and search narrow.
    GlHarness* g = &gl;
    const Rect page{ImVec2(20, 20), ImVec2(700, 580)};
    auto draw_page = [&] {
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(720, 600), to_imgui(p.panel));
      show_mods_page(services, page, p.accent, state);
    };
    g->ui().move_mouse(ImVec2(600, 20 + 91 + 34 + 49 + 20));  // over the second row
    for (int i = 0; i < 6; ++i) g->render(draw_page);
    const std::string file = "mods-page-narrow-" + theme + ".png";
    EXPECT_TRUE(g->save_png(file)) << file;
    EXPECT_TRUE(pixel_is(*g, 20 + 86, 20 + 91 + 4, p.widget)) << file << " header band under the search line";
  }
}

}  // namespace
}  // namespace kelvoran::ui
