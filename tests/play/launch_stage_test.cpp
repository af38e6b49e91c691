// The launch stage of the mods check: what GameFilesReady does to the
// application object after the mods folders passed (or without an account).
#include "launcher/launcher_app.hpp"
#include "platform/process.hpp"

#include "play_support.hpp"
#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

// The text for a missing Java; the failure test expects it behind two different prefixes, one kept
// in last_error and one printed.
constexpr std::string_view JAVA_NOT_FOUND =
    "Java не найдена на вашем компьютере. Пожалуйста, убедитесь, что базовый пакет Java 21 загружен, либо "
    "установите Java 21 вручную.";

// Wall-clock seconds since the epoch, the unit the saved last_launch_time values are compared in.
int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class LaunchStage : public ::testing::Test {
 protected:
  void SetUp() override {
    // JAVA_HOME is cleared for every test, so only a test that sets its own sees a Java folder
    // from the environment.
    env_.emplace_back("JAVA_HOME", std::nullopt);
    root_ = tmp.path() / "root";
    LauncherSettings s = LauncherSettings::default_settings();
    s.custom_game_dir = root_.string();
    // Another pack with a known time, so the success test can show that recording Pack leaves this
    // one at 5.
    s.profile_stats["Other"].last_launch_time = 5;
    ASSERT_TRUE(save_settings(s).has_value());
    app_ = std::make_unique<LauncherApp>(toolkit_, std::vector<std::string>{"kelvoran-launcher"});
    // Signed in after the start: with an account remembered at start the session
    // check and pack-list tasks would run and print into the captured output.
    app_->settings.saved_user = SavedUser{"Steve", "uuid-7", "token-7", std::nullopt};
    // The stage is handled as if a launch were being prepared; the failure and no-account tests
    // check that this flag ends up cleared.
    app_->preparing_client = true;
    // A game started earlier, still held by the launcher.
    platform::ProcessSpec earlier;
#ifdef _WIN32
    // A short process that exits with code 0, kept so the tests can tell by its id whether
    // game_process was replaced.
    earlier.program = "cmd.exe";
    earlier.args = {"/c", "exit", "0"};
#else
    earlier.program = "true";
#endif
    auto child = platform::start_process(earlier);
    ASSERT_TRUE(child.has_value()) << child.error();
    earlier_pid_ = child->id();
    app_->game_process = std::move(*child);
    // Stale state that a failure or a missing account must leave as it is and that success must
    // replace.
    app_->game_running = false;
    app_->last_error = "an earlier error";
  }

  LaunchPlan plan() const {
    LaunchPlan p;
    p.profile_name = "Pack";
    p.options.ram_mb = 512;
    p.options.xms_mb = 256;
    p.options.game_width = 640;
    p.options.game_height = 480;
    // One listed mod under the pack's mods folder, so any other jar there is foreign to the check.
    p.info.files.push_back({"game data/Pack/mods/known.jar", "known.jar", 1, std::string(40, '0')});
    p.info.files.front().hash = "2a3a8a2f33ff7e5b1a9b4c5b0b4b5e2f0b3f0a11";
    return p;
  }

  // What the dispatcher printed: standard output, then standard error.
  std::pair<std::string, std::string> apply(LaunchPlan p) {
    // The event is queued before output capture starts and a single process_events call handles
    // it, so only the dispatcher's printing is caught.
    EXPECT_TRUE(app_->event_tx.try_send(AppEvent{event::GameFilesReady{std::move(p)}}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app_->process_events(toolkit_);
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), std::move(err)};
  }

  // The launcher's own folders (settings, device id) in a folder of the test.
  test::TempHome home_;
  TempDir tmp;
  // A deque keeps each ScopedEnv at a fixed address while more are added.
  std::deque<ScopedEnv> env_;
  test::FakeToolkit toolkit_;
  fs::path root_;
  std::unique_ptr<LauncherApp> app_;
  // Id of the earlier process, compared against game_process after the stage.
  uint32_t earlier_pid_ = 0;
};

TEST_F(LaunchStage, LaunchFailureShowsTheTextAndChangesNothingElse) {
  const std::string settings_before = read_file(settings_path());
  const auto mark_before = app_->playtime_mark;
  auto printed = apply(plan());
  EXPECT_FALSE(app_->preparing_client);
  ASSERT_TRUE(app_->last_error);
  // The player-facing error and the standard error line use different prefixes around the same
  // Java text; standard output stays empty.
  EXPECT_EQ(*app_->last_error, "Ошибка запуска: " + std::string(JAVA_NOT_FOUND));
  EXPECT_EQ(printed.first, "");
  EXPECT_EQ(printed.second, "Ошибка запуска Minecraft: " + std::string(JAVA_NOT_FOUND) + "\n");
  ASSERT_TRUE(app_->game_process);
  EXPECT_EQ(app_->game_process->id(), earlier_pid_);
  EXPECT_FALSE(app_->game_running);
  EXPECT_EQ(app_->playtime_mark, mark_before);
  EXPECT_FALSE(app_->play_session.pack);
  EXPECT_FALSE(app_->play_session.account_uuid);
  EXPECT_FALSE(app_->settings.profile_stats.contains("Pack"));
  EXPECT_FALSE(app_->settings.account_profile_stats.contains("uuid-7"));
  // The saved settings file is byte for byte the same, so nothing was written.
  EXPECT_EQ(read_file(settings_path()), settings_before);
}

TEST_F(LaunchStage, WithoutAnAccountThePlanIsDropped) {
  // Removing the account after setup means a Java and a foreign mod are both present, yet the plan
  // must be dropped untouched.
  app_->settings.saved_user.reset();
  // A foreign mod that the check would move, and a Java that would start.
  write_file(root_ / "game data" / "Pack" / "mods" / "foreign.jar", "f");
  ScopedEnv java_home("JAVA_HOME", (tmp.path() / "jdk").string());
  make_javaw_symlink(tmp.path() / "jdk");
  const std::string settings_before = read_file(settings_path());
  auto printed = apply(plan());
  EXPECT_FALSE(app_->preparing_client);
  EXPECT_EQ(printed, (std::pair<std::string, std::string>{}));
  EXPECT_EQ(app_->last_error, "an earlier error");
  EXPECT_EQ(app_->game_process->id(), earlier_pid_);
  EXPECT_FALSE(app_->game_running);
  EXPECT_TRUE(fs::exists(root_ / "game data" / "Pack" / "mods" / "foreign.jar"));
  // The foreign jar stays and no removed-mods folder appears, so the mods move never ran.
  EXPECT_FALSE(fs::exists(root_ / "removed-mods"));
  EXPECT_EQ(read_file(settings_path()), settings_before);
}

TEST_F(LaunchStage, SuccessStoresTheGameAndItsBookkeeping) {
  ScopedEnv java_home("JAVA_HOME", (tmp.path() / "jdk").string());
  make_javaw_symlink(tmp.path() / "jdk");
  const fs::path game = root_ / "game data" / "Pack";
  fs::create_directories(game);
  // The started Java runs this jar; the test later waits for exit code 0 and finds the
  // launch-report.txt it leaves in the pack folder.
  fs::copy_file(standin_game_jar(), game / "Pack.jar");
  LaunchPlan p = plan();
  p.info.files.clear();

  // Both clocks are read before and after the stage, so the stored launch time must fall between
  // them.
  const auto before = Clock::now();
  const int64_t unix_before = unix_now();
  auto printed = apply(p);
  const int64_t unix_after = unix_now();
  EXPECT_EQ(printed, (std::pair<std::string, std::string>{"Minecraft успешно запущен!\n", ""}));
  EXPECT_FALSE(app_->last_error);
  EXPECT_TRUE(app_->game_running);
  ASSERT_TRUE(app_->game_process);
  EXPECT_NE(app_->game_process->id(), earlier_pid_);
  EXPECT_GE(app_->playtime_mark, before);
  EXPECT_EQ(app_->play_session.pack, "Pack");
  EXPECT_EQ(app_->play_session.account_uuid, "uuid-7");

  // Run on the in-memory settings and on a fresh load, so the stats are shown to be saved and not
  // just set.
  auto check = [&](const LauncherSettings& s, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(s.profile_stats.contains("Pack"));
    const auto pack_time = s.profile_stats.at("Pack").last_launch_time;
    ASSERT_TRUE(pack_time);
    EXPECT_GE(*pack_time, unix_before);
    EXPECT_LE(*pack_time, unix_after);
    ASSERT_TRUE(s.account_profile_stats.contains("uuid-7"));
    ASSERT_TRUE(s.account_profile_stats.at("uuid-7").contains("Pack"));
    EXPECT_EQ(s.account_profile_stats.at("uuid-7").at("Pack").total.last_launch_time, pack_time);
    EXPECT_EQ(s.profile_stats.at("Other").last_launch_time, 5);
  };
  check(app_->settings, "in memory");
  check(load_settings(), "saved");
  EXPECT_EQ(wait_exit_code(*app_->game_process), 0);
  EXPECT_TRUE(read_report(game / "launch-report.txt").found);
}

}  // namespace
}  // namespace kelvoran
