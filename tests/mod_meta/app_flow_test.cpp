// The launcher's own road: a frame starts the lookup for a pack's optional
// mods, the answer comes back as an event, and an unknown mod shows the
// catalogue's texts and icon on the mods page.
#include "app/app_fixture.hpp"
#include "app/mods_page.hpp"
#include "headless_ui.hpp"
#include "install/zip_builder.hpp"
#include "recording_window.hpp"
#include "support/recording_shell_opener.hpp"
#include "core/project_dirs.hpp"
#include "game/sha1.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/mod_meta_cache.hpp"
#include "launcher/pack_state.hpp"
#include "support/fake_catalogue.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

TEST(ModMetaFlow, AnUnknownModShowsTheCatalogueTitleTagAndIconOnTheModsPage) {
  test::TempHome home;
  ui::testing::HeadlessUi headless{ui::testing::logic_only()};
  test::FakeToolkit tk;
  tk.next_id = 900;  // apart from the font atlas
  test::FakeCatalogue catalogue;
  catalogue.server.reply("GET", "/icons/zoom.png", 200, test::png_bytes(test::pattern_image(128, 128)), "image/png");
  start_runtime(4);

  LauncherApp app(tk, {"launcher"});
  app.settings.custom_game_dir = (home.root() / "Games").string();
  // A jar the built-in catalogue does not describe, and a server mod the catalogue does not know.
  const fs::path jar = home.root() / "Games" / "game data" / "Surv10" / "mods" / "pelican-optional-mod.jar";
  fs::create_directories(jar.parent_path());
  test::write_zip(jar, {{"a.class", "x"}});
  catalogue.add_project("PELI1234", {sha1_file_hex(jar).value()}, "Pelican Tools",
                        catalogue.server.url("/icons/zoom.png"), {"utility"});
  PackState& st = ensure_pack_state(app, "Surv10", true);
  st.optional_files = {ProfileFileDto{"game data/Surv10/mods/heron-optional-mod.jar", "heron-optional-mod.jar", 5,
                                      "0123456789abcdef0123456789abcdef01234567"}};
  ensure_pack_state(app, "Surv10", true);
  ASSERT_EQ(st.optional_mods.size(), 2u);
  ASSERT_TRUE(st.meta_lookup_wanted);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  app.begin_frame(tk);
  ASSERT_TRUE(st.meta_lookup_running);
  while (st.meta_lookup_running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app.begin_frame(tk);
  }
  ASSERT_FALSE(st.meta_lookup_running);

  const auto pelican = std::find_if(st.optional_mods.begin(), st.optional_mods.end(),
                                 [](const OptionalMod& m) { return m.key == "pelican-optional-mod"; });
  ASSERT_NE(pelican, st.optional_mods.end());
  EXPECT_EQ(pelican->name, "Pelican Tools");
  EXPECT_EQ(pelican->description, "описание PELI1234");
  EXPECT_EQ(pelican->category, "Утилиты");
  ASSERT_TRUE(st.meta_icons.contains("pelican-optional-mod"));
  EXPECT_EQ(st.meta_icons.at("pelican-optional-mod").name(), "mod-meta-pelican-optional-mod");
  EXPECT_EQ(st.meta_icons.at("pelican-optional-mod").width(), 64u);
  EXPECT_FALSE(st.meta_icons.contains("heron-optional-mod"));
  EXPECT_EQ(st.mod_meta.size(), 1u);

  // The finding is kept in the launcher's data folder for the next start.
  const auto data = project_dirs();
  ASSERT_TRUE(data);
  EXPECT_TRUE(fs::exists(*data / "mod_meta.json"));
  EXPECT_TRUE(fs::exists(*data / "mod_icons" / "PELI1234"));

  // The page names the row after the catalogue and draws its icon (the jar has none).
  ui::testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  ui::FrameServices services{window, shell, &tk, [] {}};
  const ui::Rect page{ImVec2(0.f, 0.f), ImVec2(1000.f, 700.f)};
  auto draw = [&] { ui::show_mods_page(services, page, ui::Color32::hex(0x7f5af0), st); };
  const auto icons_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    headless.frame(draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (st.icon_load.phase != JarIconLoad::Phase::Done && std::chrono::steady_clock::now() < icons_deadline);
  headless.frame(draw);
  EXPECT_TRUE(headless.find_widget("Pelican Tools"));
  EXPECT_TRUE(headless.find_widget("heron"));
  EXPECT_TRUE(ui::testing::drawn_textures(headless.draw_data()).contains(st.meta_icons.at("pelican-optional-mod").id()));
}

}  // namespace
}  // namespace kelvoran
