// PLAY from end to end without a window: a signed-in LauncherApp against a
// loopback gateway, file store and site; the game is the stand-in Java program.
#include "game/mods_check.hpp"
#include "game/sync.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/starters.hpp"

#include "support/pack_fixture.hpp"
#include "play_support.hpp"
#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr std::string_view PACK = "Pack";

constexpr std::string_view KNOWN_MOD = "game data/Pack/mods/known-mod.jar";

class PlayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    start_runtime(4);
    java_home_link_ = make_javaw_symlink(tmp.path() / "jdk");
    root_ = tmp.path() / "root";

    // The base package: shared assets and a runtime folder without Java, so
    // the lookup goes on to JAVA_HOME (the "javaw.exe" link to Debian's Java).
    servers.serve_base_package(test::make_zip({{"shared data/runtime/windows-x64/release", "JAVA_VERSION=21\n"},
                                               {"shared data/assets/indexes/1.21.1.json", "{}"},
                                               {"game data/common/readme.txt", "base"}},
                                              tmp.path() / "base.zip"));
    servers.add_file(std::string(KNOWN_MOD), "known mod v1");
    servers.add_file("\\game data\\Pack\\mods\\extra-optional-mod.jar", "optional mod");
    servers.add_file("/game data/Pack/libraries/org/lib/lib-1.0.jar", test::generated_bytes(7, 70000));
    servers.add_file("game data/Pack/config/settings.toml", "a = 1\n");
    servers.add_file("shared data/assets/objects/ab/abcdef", test::generated_bytes(9, 4096));
    servers.add_file("game data/Pack/Pack.jar", read_file(standin_game_jar()));
    servers.info = {{"profileName", "Pack"}, {"minecraftVersion", "1.21.1"}};
    set_net_config(servers.net_config());
  }

  // A launcher started with a remembered account and these settings.
  template <class Edit>
  std::unique_ptr<LauncherApp> make_headless_app(Edit edit) {
    LauncherSettings s = LauncherSettings::default_settings();
    edit(s);
    auto saved = save_settings(s);
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());
    return std::make_unique<LauncherApp>(toolkit_, std::vector<std::string>{"kelvoran-launcher"});
  }

  void sign_in(LauncherSettings& s) {
    s.saved_user = SavedUser{"Steve", "0f0e0d0c-uuid", "access-token-1", std::nullopt};
    s.custom_game_dir = root_.string();
    s.ram_mb = 3072;
    s.xms_mb = 1024;
    s.game_width = 1111;
    s.game_height = 777;
  }

  // Runs frames of the dispatcher until `done` holds (or a generous limit passes).
  template <class Pred>
  bool pump_until(LauncherApp& app, Pred done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      app.process_events(toolkit_);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // One PLAY: the pack card's start, then frames until the client is no longer being prepared.
  void play(LauncherApp& app) {
    ASSERT_TRUE(spawn_game_sync(app, PACK));
    ASSERT_TRUE(app.preparing_client);
    ASSERT_TRUE(pump_until(app, [&] { return !app.preparing_client; }));
  }

  fs::path game_folder() const { return root_ / "game data" / "Pack"; }

  // The launcher's own folders (settings, device id) in a folder of the test.
  test::TempHome home_;
  TempDir tmp;
  std::deque<ScopedEnv> env_;
  test::FakeToolkit toolkit_;
  test::PackServers servers{std::string(PACK)};
  fs::path root_;
  fs::path java_home_link_;
};

TEST_F(PlayEndToEnd, InstallsDownloadsChecksModsAndStartsJava) {
  ScopedEnv java_home("JAVA_HOME", (tmp.path() / "jdk").string());
  ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dinjected.by.env=1");
  auto app = make_headless_app([&](LauncherSettings& s) { sign_in(s); });

  write_file(game_folder() / "mods" / "stray.jar", "foreign");
  play(*app);
  ASSERT_FALSE(app->last_error) << *app->last_error;
  EXPECT_EQ(servers.base_package_requests(), 1u);
  EXPECT_TRUE(fs::exists(root_ / ".base_package_installed"));
  EXPECT_EQ(read_file(root_ / "game data" / "common" / "readme.txt"), "base");
  EXPECT_EQ(servers.file_requests.load(), 6);
  EXPECT_EQ(read_file(root_ / KNOWN_MOD), "known mod v1");
  EXPECT_EQ(read_file(root_ / "removed-mods" / "stray.jar"), "foreign");

  ASSERT_TRUE(app->game_process);
  EXPECT_TRUE(app->game_running);
  EXPECT_EQ(wait_exit_code(*app->game_process), 0);
  ASSERT_TRUE(app->settings.profile_stats.contains("Pack"));
  EXPECT_TRUE(app->settings.profile_stats["Pack"].last_launch_time);

  auto report = read_report(game_folder() / "launch-report.txt");
  ASSERT_TRUE(report.found);
  EXPECT_EQ(report.main_class, "net.minecraft.client.main.Main");
  EXPECT_THAT(report.args, testing::ElementsAre("--username", "Steve", "--version", "Pack", "--gameDir",
                                                game_folder().string(), "--assetsDir",
                                                (root_ / "shared data" / "assets").string(), "--assetIndex", "1.21.1",
                                                "--uuid", "0f0e0d0c-uuid", "--accessToken", "access-token-1",
                                                "--userType", "mojang", "--versionType", "release", "--width", "1111",
                                                "--height", "777"));
  EXPECT_THAT(report.jvm, Contains("-Xms1024M"));
  EXPECT_THAT(report.jvm, Contains("-Xmx3072M"));
  EXPECT_THAT(report.jvm, Contains("-XX:+UseG1GC"));
  EXPECT_FALSE(report.env.contains("JAVA_TOOL_OPTIONS"));
  EXPECT_FALSE(report.props.contains("injected.by.env"));
  EXPECT_THAT(report.props["java.class.path"], HasSubstr("lib-1.0.jar"));

  // A second PLAY downloads nothing; files outside the mods folders are not read
  // again: a library changed in place with its size and time kept goes unnoticed.
  fs::path lib = game_folder() / "libraries" / "org" / "lib" / "lib-1.0.jar";
  auto mtime = fs::last_write_time(lib);
  std::string other = test::generated_bytes(8, 70000);
  write_file(lib, other);
  fs::last_write_time(lib, mtime);
  fs::remove(game_folder() / "launch-report.txt");
  int downloads = servers.file_requests.load();
  play(*app);
  ASSERT_FALSE(app->last_error) << *app->last_error;
  EXPECT_EQ(servers.file_requests.load(), downloads);
  EXPECT_EQ(servers.base_package_requests(), 1u);
  EXPECT_TRUE(read_file(lib) == other) << "the library was read and fetched again";
  ASSERT_TRUE(app->game_process);
  EXPECT_EQ(wait_exit_code(*app->game_process), 0);
  EXPECT_TRUE(read_report(game_folder() / "launch-report.txt").found);
}

TEST_F(PlayEndToEnd, ForeignAndChangedModsAreMovedAsideAndTheLaunchRefused) {
  ScopedEnv java_home("JAVA_HOME", (tmp.path() / "jdk").string());
  auto app = make_headless_app([&](LauncherSettings& s) { sign_in(s); });
  // A foreign mod, and an old switched-off copy of a known mod with other content.
  write_file(game_folder() / "mods" / "foreign.jar", "foreign");
  write_file(game_folder() / "mods" / "known-mod.jar.disabled", "known mod v0");

  testing::internal::CaptureStdout();
  play(*app);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(app->last_error);
  EXPECT_EQ(*app->last_error,
            "Файлы модов были изменены и убраны. Нажмите «Играть» ещё раз: лаунчер скачает их заново.");
  EXPECT_THAT(out, HasSubstr("Изменённые моды перенесены в removed-mods: known-mod.jar.disabled\n"));
  EXPECT_FALSE(app->game_process);
  EXPECT_EQ(read_file(root_ / "removed-mods" / "foreign.jar"), "foreign");
  EXPECT_EQ(read_file(root_ / "removed-mods" / "known-mod.jar.disabled"), "known mod v0");
  EXPECT_EQ(read_file(root_ / KNOWN_MOD), "known mod v1");
  EXPECT_FALSE(fs::exists(game_folder() / "launch-report.txt"));
}

TEST_F(PlayEndToEnd, DeadSessionDuringTheManifestSignsOut) {
  servers.set_manifest_status(401);
  auto app = make_headless_app([&](LauncherSettings& s) { sign_in(s); });
  play(*app);
  EXPECT_FALSE(app->settings.saved_user);
  EXPECT_EQ(app->last_error, "Сессия устарела или недействительна. Пожалуйста, выполните вход заново.");
  EXPECT_EQ(servers.file_requests.load(), 0);
  EXPECT_FALSE(app->game_process);
}

// A self-update that fails while the files download ends only itself: PLAY stays
// disabled, no second synchronisation starts, and the first one starts the game.
TEST_F(PlayEndToEnd, AFailedUpdateDuringTheSynchronisationLeavesItRunning) {
  ScopedEnv java_home("JAVA_HOME", (tmp.path() / "jdk").string());
  auto app = make_headless_app([&](LauncherSettings& s) { sign_in(s); });
  servers.hold_files();
  ASSERT_TRUE(spawn_game_sync(*app, PACK));
  ASSERT_TRUE(pump_until(*app, [&] { return servers.file_requests.load() >= 1; }));

  app->update_offer = PlatformBuildDto{"no-such-build", "2099.1", std::nullopt, std::nullopt};
  start_launcher_update(*app);  // the store has no such build: the update fails at once
  ASSERT_TRUE(pump_until(*app, [&] { return !app->updating_launcher; }));
  ASSERT_TRUE(app->last_error);
  EXPECT_TRUE(app->last_error->starts_with("Ошибка обновления: ")) << *app->last_error;
  EXPECT_TRUE(app->preparing_client);
  EXPECT_FALSE(spawn_game_sync(*app, PACK));
  // The starter knows a synchronisation runs, whatever the flags say.
  app->preparing_client = false;
  EXPECT_FALSE(spawn_game_sync(*app, PACK));
  app->preparing_client = true;

  testing::internal::CaptureStdout();
  servers.release_files();
  ASSERT_TRUE(pump_until(*app, [&] { return !app->preparing_client; }));
  std::string out = testing::internal::GetCapturedStdout();
  const std::string launched = "Minecraft успешно запущен!";
  EXPECT_EQ(out.find(launched), out.rfind(launched)) << out;
  ASSERT_FALSE(app->last_error) << *app->last_error;
  EXPECT_EQ(servers.file_requests.load(), 6);
  EXPECT_EQ(servers.base_package_requests(), 1u);
  ASSERT_TRUE(app->game_process);
  EXPECT_EQ(wait_exit_code(*app->game_process), 0);
  EXPECT_TRUE(read_report(game_folder() / "launch-report.txt").found);
}

TEST_F(PlayEndToEnd, CancelDuringDownloadsLeavesNoHalfWrittenFile) {
  // Many files that each take a while, so the cancel lands mid-download.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) {
    std::string dir = "game data/Pack/libraries/many/lib-" + std::to_string(i) + ".jar";
    std::string content = test::generated_bytes(100 + i, 300000);
    servers.add_file(dir, content);
    files.emplace_back(dir, std::move(content));
  }
  servers.file_delay = std::chrono::milliseconds(40);
  auto app = make_headless_app([&](LauncherSettings& s) { sign_in(s); });
  ASSERT_TRUE(spawn_game_sync(*app, PACK));
  ASSERT_TRUE(pump_until(*app, [&] { return servers.file_requests.load() >= 3; }));
  app->sync_cancel->store(true);
  ASSERT_TRUE(pump_until(*app, [&] { return !app->preparing_client; }));
  EXPECT_EQ(app->last_error, "Загрузка отменена пользователем");
  EXPECT_FALSE(app->game_process);
  EXPECT_LT(servers.file_requests.load(), 46);
  for (const auto& [dir, content] : files) {
    fs::path p = root_ / dir;
    if (fs::exists(p)) {
      EXPECT_TRUE(read_file(p) == content) << dir << " is half-written";
    }
  }
}

}  // namespace
}  // namespace kelvoran
