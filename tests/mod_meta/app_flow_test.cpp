// The launcher's own road: a frame starts the lookup for a pack's optional
// mods, the answer comes back as an event, and an unknown mod takes the
// catalogue's texts and icon.
#include "app/app_fixture.hpp"
#include "core/project_dirs.hpp"
#include "fake_catalogue.hpp"
#include "game/sha1.hpp"
#include "launcher_app.hpp"
#include "mod_meta_cache.hpp"
#include "pack_state.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

OptionalMod optional_mod(std::string key, bool installed) {
  OptionalMod m;
  m.key = key;
  m.file_name = key + ".jar";
  m.installed = installed;
  m.name = key;
  m.category = "Прочее";
  return m;
}

TEST(ModMetaFlow, AnUnknownModTakesTheCatalogueTitleTagAndIcon) {
  test::TempHome home;
  test::FakeToolkit tk;
  test::FakeCatalogue catalogue;
  catalogue.server.reply("GET", "/icons/zoom.png", 200, test::png_bytes(test::pattern_image(128, 128)), "image/png");
  start_runtime(4);

  LauncherApp app(tk, {"launcher"});
  app.settings.custom_game_dir = (home.root() / "Games").string();
  PackState& st = ensure_pack_state(app, "Surv10", true);
  const fs::path jar = st.mods_dir / "zoom-optional-mod.jar";
  test::write_file(jar, "zoom jar bytes");
  catalogue.add_project("ZOOM1234", {sha1_file_hex(jar).value()}, "Zoomify", catalogue.server.url("/icons/zoom.png"),
                        {"utility"});
  st.optional_mods = {optional_mod("zoom-optional-mod", true), optional_mod("other-optional-mod", false)};
  st.meta_lookup_wanted = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  app.begin_frame(tk);
  ASSERT_TRUE(st.meta_lookup_running);
  while (st.meta_lookup_running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app.begin_frame(tk);
  }
  ASSERT_FALSE(st.meta_lookup_running);

  const auto zoom = std::find_if(st.optional_mods.begin(), st.optional_mods.end(),
                                 [](const OptionalMod& m) { return m.key == "zoom-optional-mod"; });
  ASSERT_NE(zoom, st.optional_mods.end());
  EXPECT_EQ(zoom->name, "Zoomify");
  EXPECT_EQ(zoom->description, "описание ZOOM1234");
  EXPECT_EQ(zoom->category, "Утилиты");
  ASSERT_TRUE(st.meta_icons.contains("zoom-optional-mod"));
  EXPECT_EQ(st.meta_icons.at("zoom-optional-mod").name(), "mod-meta-zoom-optional-mod");
  EXPECT_EQ(st.meta_icons.at("zoom-optional-mod").width(), 64u);
  EXPECT_FALSE(st.meta_icons.contains("other-optional-mod"));
  EXPECT_EQ(st.mod_meta.size(), 1u);

  // The finding is kept in the launcher's data folder for the next start.
  const auto data = project_dirs();
  ASSERT_TRUE(data);
  EXPECT_TRUE(fs::exists(*data / "mod_meta.json"));
  EXPECT_TRUE(fs::exists(*data / "mod_icons" / "ZOOM1234"));
}

}  // namespace
}  // namespace kelvoran
