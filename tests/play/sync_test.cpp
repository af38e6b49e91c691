// The synchronisation task on its own: its reports and its one final message.
#include "game/sync.hpp"

#include "support/pack_fixture.hpp"
#include "play_support.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The server holds a base package with a runtime release file and one common file, plus two pack
// files: a.jar ("mod a", 5 bytes) and l.jar (5000 bytes). The runtime is started and the net
// config points at these servers before any run spawns the task.
class SyncTask : public ::testing::Test {
 protected:
  void SetUp() override {
    start_runtime(4);
    root_ = tmp.path() / "root";
    servers.serve_base_package(
        test::make_zip({{"shared data/runtime/windows-x64/release", "21"}, {"game data/common/a.txt", "a"}},
                       tmp.path() / "base.zip"));
    servers.add_file("game data/Pack/mods/a.jar", "mod a");
    servers.add_file("game data/Pack/libraries/l.jar", test::generated_bytes(1, 5000));
    set_net_config(servers.net_config());
  }

  // reports holds every DownloadProgress in arrival order; last is the first event of any other
  // kind, and it ends the polling loop.
  struct Outcome {
    std::vector<SyncProgress> reports;
    std::optional<AppEvent> last;
  };

  // Runs one synchronisation and collects everything it sent.
  Outcome run(LaunchOptions options = {}, bool pack_override = false, std::function<void(const SyncProgress&)> on_report = {}) {
    // run polls the channel with try_recv and 1 ms sleeps until a final event arrives or 60 s
    // pass. On timeout last stays empty, so the callers' ASSERT_TRUE fails instead of hanging.
    // on_report runs on the test thread for each report, so a test can act mid-run.
    auto [tx, rx] = app_event_channel();
    // cancel is the fixture's flag, shared by every run of a test, so a test that sets it must
    // clear it before the next run.
    SyncRequest req{root_, "Pack", "Steve", "uuid-1", "token-1", options, pack_override, tx, cancel};
    spawn(sync_game_files(std::move(req)));
    Outcome out;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!out.last && std::chrono::steady_clock::now() < limit) {
      auto ev = rx.try_recv();
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (auto* p = std::get_if<event::DownloadProgress>(&*ev)) {
        out.reports.push_back(p->progress);
        if (on_report) on_report(p->progress);
      } else {
        out.last = std::move(*ev);
      }
    }
    return out;
  }

  // The launcher's own folders (settings, device id) in a folder of the test.
  test::TempHome home_;
  TempDir tmp;
  test::PackServers servers{"Pack"};
  fs::path root_;
  // Shared pointer so the spawned task and the test thread hold the same flag.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Only the status strings of the reports, for matching their sequence with ElementsAre.
std::vector<std::string> statuses(const std::vector<SyncProgress>& reports) {
  std::vector<std::string> s;
  for (const auto& r : reports) s.push_back(r.status);
  return s;
}

// The first run passes options and pack_override = true, and both must reach the plan unchanged.
// bytes_total 5005 is the 5 bytes of a.jar plus the 5000 of l.jar, and files_done is 2.
TEST_F(SyncTask, FirstRunInstallsAndDownloadsThenAnUpToDatePackGoesStraightToTheLaunch) {
  LaunchOptions options;
  options.ram_mb = 5000;
  options.game_width = 640;
  auto first = run(options, true);
  ASSERT_TRUE(first.last);
  auto* ready = std::get_if<event::GameFilesReady>(&*first.last);
  ASSERT_TRUE(ready) << "final event kind " << first.last->index();
  EXPECT_EQ(ready->plan.profile_name, "Pack");
  EXPECT_EQ(ready->plan.options, options);
  EXPECT_TRUE(ready->plan.pack_override);
  EXPECT_EQ(ready->plan.info.files.size(), 2u);
  EXPECT_EQ(read_file(root_ / "game data" / "Pack" / "mods" / "a.jar"), "mod a");
  EXPECT_TRUE(fs::exists(root_ / ".base_package_installed"));
  ASSERT_FALSE(first.reports.empty());
  const auto& done = first.reports.back();
  EXPECT_EQ(done.status, "Готово");
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(done.files_done, 2u);
  EXPECT_EQ(done.bytes_total, 5005u);
  EXPECT_FLOAT_EQ(done.percent, 100.0f);
  // The manifest request carries the run's memory size.
  auto log = servers.gateway.log();
  auto req = std::find_if(log.begin(), log.end(), [](auto& r) { return r.path == "/api/v1/profiles/info"; });
  ASSERT_NE(req, log.end());
  EXPECT_THAT(req->body, HasSubstr("\"ramSize\":5000"));

  // An up-to-date pack sends only two reports, at 10 and 20 percent, before the ready event;
  // file_requests stays at 2 and the base package is fetched only once over both runs.
  auto second = run();
  ASSERT_TRUE(second.last);
  EXPECT_TRUE(std::holds_alternative<event::GameFilesReady>(*second.last));
  EXPECT_THAT(statuses(second.reports),
              testing::ElementsAre("Запрос конфигурации сборки с сервера...", "Проверка целостности модов и файлов сборки..."));
  EXPECT_FLOAT_EQ(second.reports[0].percent, 10.0f);
  EXPECT_FLOAT_EQ(second.reports[1].percent, 20.0f);
  EXPECT_EQ(servers.file_requests.load(), 2);
  EXPECT_EQ(servers.base_package_requests(), 1u);
}

// A 401 on the manifest ends the run with SessionExpired, whose text begins with the dead-session
// marker, and before any file is fetched.
TEST_F(SyncTask, DeadSessionEndsWithSessionExpiredCarryingTheWholeText) {
  servers.set_manifest_status(401);
  auto out = run();
  ASSERT_TRUE(out.last);
  auto* dead = std::get_if<event::SessionExpired>(&*out.last);
  ASSERT_TRUE(dead);
  EXPECT_TRUE(dead->text.starts_with("[session-dead] "));
  EXPECT_EQ(servers.file_requests.load(), 0);
}

// Other failing statuses end in a plain Error whose text is compared whole.
TEST_F(SyncTask, OtherManifestFailuresAreErrorsWithTheTextUnchanged) {
  const std::pair<int, std::string> cases[] = {
      {500, "Сервер отклонил запрос файлов сборки (500 Internal Server Error)"},
      {403, "Сервер отказал в доступе (403). Обновите лаунчер до последней версии или обратитесь в поддержку."},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    servers.set_manifest_status(status);
    auto out = run();
    ASSERT_TRUE(out.last);
    auto* err = std::get_if<event::Error>(&*out.last);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text, text);
  }
  // The dead-session marker counts only at the very start of the text.
  servers.set_manifest_status(200);
  servers.add_file("C:[session-dead] x", "x");
  auto out = run();
  ASSERT_TRUE(out.last);
  auto* err = std::get_if<event::Error>(&*out.last);
  ASSERT_TRUE(err) << "final event kind " << out.last->index();
  EXPECT_EQ(err->text, "Манифест файлов отклонён: недопустимый путь файла \"C:[session-dead] x\" (диск или поток в имени)");
  EXPECT_EQ(servers.file_requests.load(), 0);
}

// The expectations imply that the ".." components are dropped: "../../game
// data/Pack/../escape.txt" lands at root/game data/Pack/escape.txt, and nothing is written above
// root.
TEST_F(SyncTask, EntryWithDotDotComponentsIsPlacedUnderTheRootAndTheRunGoesOn) {
  servers.add_file("../../game data/Pack/../escape.txt", "kept inside");
  auto out = run();
  ASSERT_TRUE(out.last);
  auto* ready = std::get_if<event::GameFilesReady>(&*out.last);
  ASSERT_TRUE(ready) << "final event kind " << out.last->index();
  EXPECT_EQ(ready->plan.info.files.size(), 3u);
  EXPECT_EQ(read_file(root_ / "game data" / "Pack" / "escape.txt"), "kept inside");
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp.path() / "game data"));
  // The next run finds it in place and fetches nothing.
  const int fetched = servers.file_requests.load();
  auto again = run();
  ASSERT_TRUE(again.last);
  EXPECT_TRUE(std::holds_alternative<event::GameFilesReady>(*again.last));
  EXPECT_EQ(servers.file_requests.load(), fetched);
}

// A 404 for the base package ends the run before the manifest is ever requested.
TEST_F(SyncTask, MissingBasePackageIsAnError) {
  servers.site.reply("GET", "/storage/packages/*", 404, "");
  auto out = run();
  ASSERT_TRUE(out.last);
  auto* err = std::get_if<event::Error>(&*out.last);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "Не удалось загрузить базовый пакет игры с серверов Kelvoran.");
  EXPECT_EQ(servers.gateway.count("/api/v1/profiles/info"), 0u);
}

// The store sends one byte a second. Once the 3 s grace has passed, the average over a 2 s window
// stays far below 1024 B/s and ends the run. Finished files are kept, and no big.jar or
// big.jar.part is left behind.
TEST_F(SyncTask, TrickleFromTheFileStoreEndsTheRunAndTheFilesAlreadyProvedStay) {
  // A byte a second keeps the stall limit quiet: without a floor on the average rate
  // the run would never end.
  const std::string big = test::generated_bytes(2, 20'000);
  const std::string big_path = "/api/v1/file/" + test::sha1_hex(big);
  servers.add_file("game data/Pack/mods/big.jar", big);
  servers.gateway.slow_body("GET", big_path, big, 1, std::chrono::seconds(1));
  NetConfig config = servers.net_config();
  config.file_store_rate_grace = std::chrono::seconds(3);
  config.file_store_rate_window = std::chrono::seconds(2);
  config.file_store_min_average_rate = 1024;
  set_net_config(config);

  auto first = run();
  ASSERT_TRUE(first.last);
  auto* err = std::get_if<event::Error>(&*first.last);
  ASSERT_TRUE(err) << "final event kind " << first.last->index();
  EXPECT_EQ(err->text,
            "Файл big.jar загружается слишком медленно. Проверьте подключение к интернету и повторите попытку.");
  EXPECT_EQ(read_file(root_ / "game data" / "Pack" / "mods" / "a.jar"), "mod a");
  EXPECT_EQ(read_file(root_ / "game data" / "Pack" / "libraries" / "l.jar"), test::generated_bytes(1, 5000));
  EXPECT_FALSE(fs::exists(root_ / "game data" / "Pack" / "mods" / "big.jar"));
  EXPECT_FALSE(fs::exists(root_ / "game data" / "Pack" / "mods" / "big.jar.part"));

  // PLAY again, the store at speed: only the file that was cut off is fetched.
  servers.gateway.reply("GET", big_path, 200, big, "application/octet-stream");
  // The second run fetches only big.jar: file_requests stays at 2, and big_path is requested once
  // per run.
  auto second = run();
  ASSERT_TRUE(second.last);
  EXPECT_TRUE(std::holds_alternative<event::GameFilesReady>(*second.last))
      << "final event kind " << second.last->index();
  EXPECT_EQ(read_file(root_ / "game data" / "Pack" / "mods" / "big.jar"), big);
  EXPECT_EQ(servers.file_requests.load(), 2);  // a.jar and l.jar, each once
  EXPECT_EQ(servers.gateway.count(big_path), 2u);
}

// A 300 ms delay per file keeps transfers running while the check status is reported. In the first
// case the flag is already set before the run starts, and in the second it is set from that
// report; each case expects its own error text.
TEST_F(SyncTask, CancelBeforeTheGameStartsIsHonoured) {
  // Pressed before the run reaches the base package, and while the file check
  // runs (the store is slow, so it lands before the last transfer ends): the
  // game must not be started, and each says what the download it stopped says.
  servers.file_delay = std::chrono::milliseconds(300);
  struct Case {
    const char* when;
    bool from_start;
    std::string text;
  };
  const Case cases[] = {{"before the base package", true, "Загрузка отменена"},
                        {"during the file check", false, "Загрузка отменена пользователем"}};
  for (const auto& c : cases) {
    // The first case sets the flag before spawning. The second case clears the flag the first case
    // left set.
    cancel->store(c.from_start);
    // The callback raises the flag when the check status arrives; in the first case it is already
    // set.
    auto out = run({}, false, [&](const SyncProgress& p) {
      if (p.status == "Проверка целостности модов и файлов сборки...") cancel->store(true);
    });
    ASSERT_TRUE(out.last) << c.when;
    auto* err = std::get_if<event::Error>(&*out.last);
    ASSERT_TRUE(err) << c.when;
    EXPECT_EQ(err->text, c.text) << c.when;
  }
}

}  // namespace
}  // namespace kelvoran
