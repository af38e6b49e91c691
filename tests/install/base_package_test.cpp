/*
 * Tests ensure_base_package, which makes sure a game data root holds the base package. It returns
 * at once when base_package_installed finds the marker or a javaw executable under the runtime
 * folder. Otherwise it copies from a local store when one is installed, or downloads the archive
 * from a list of mirror URLs into a temporary file, unpacks it through a staging folder and writes
 * the marker. Each test serves the archive from one TestServer under the prefixes "/a", "/b" and
 * "/c". It runs the job to completion through run_sync with the fixture's cancel flag, then checks
 * the files, the server log and the progress reports. SetUp and TearDown reset the global network
 * config because some tests change it.
 */
#include "game/base_package.hpp"
#include "game/downloader.hpp"
#include "game/java_lookup.hpp"
#include "net/net_config.hpp"
#include "support/links.hpp"
#include "support/portable.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;

namespace {

// The archive path every mirror serves for the pack name "pack"; base_package_urls appends it to
// each site base.
const std::string ARCHIVE_PATH = "/storage/packages/base-pack-windows-x64.zip";
// The error expected when no mirror delivers the archive.
const std::string NOT_INSTALLED = "Не удалось загрузить базовый пакет игры с серверов Kelvoran.";

// Builds the archive in the TempDir, optionally with junk bytes in front, and returns its bytes
// for the server. The file is removed so that tree checks of the TempDir never see it.
std::string zip_bytes(const TempDir& t, const std::vector<ZipEntry>& entries, std::size_t junk = 0) {
  fs::path p = t / "built.zip";
  write_zip(p, entries);
  if (junk) prepend_junk(p, junk);
  std::string bytes = read_file(p);
  fs::remove(p);
  return bytes;
}

// The smallest package that counts as installed: a javaw under the runtime folder, plus one file
// each for shared and game data.
const std::vector<ZipEntry> PACKAGE = {
    {"shared data/runtime/windows-x64/java-runtime-delta/bin/javaw.exe", "java"},
    {"shared data/assets/index.json", "{}"},
    {"game data/options.txt", "opts"},
};

// Collects reports sent from the job's thread under a mutex, with the arrival time of each for the
// rate check in ChunkReportsAreCoalesced.
struct Progress {
  std::mutex mutex;
  std::vector<SyncProgress> reports;
  std::vector<std::chrono::steady_clock::time_point> times;  // when each came
  ProgressFn fn() {
    return [this](const SyncProgress& p) {
      std::lock_guard lock(mutex);
      reports.push_back(p);
      times.push_back(std::chrono::steady_clock::now());
    };
  }
  // Collapses consecutive repeats, so each phase appears once in order.
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : reports)
      if (out.empty() || out.back() != r.status) out.push_back(r.status);
    return out;
  }
};

class BasePackage : public ::testing::Test {
 protected:
  void SetUp() override { set_net_config(loopback_net_config()); }
  void TearDown() override { set_net_config(loopback_net_config()); }

  // Storage base "/a", main site "/b", EU site "/c", all on `server`.
  BasePackageJob job(const fs::path& root, bool eu = false) {
    // With eu false the URL order is "/a", then "/b", then "/c"; with eu true the EU site "/c"
    // comes second, before "/b".
    NetConfig c = loopback_net_config();
    c.storage_site_base = server.url("/a");
    c.site_bases = {server.url("/b"), server.url("/c")};
    BasePackageJob j;
    j.game_data_root = root;
    j.archive_urls = base_package_urls(c, eu, "pack");
    return j;
  }
  // Each run gets a fresh client with a 3 s connect timeout. The cancel flag is a fixture member,
  // so a cancel stored during one run is still set for the next run in the same test.
  std::expected<void, std::string> run(BasePackageJob j, Progress* progress = nullptr) {
    HttpClient client;
    client.connect_timeout = std::chrono::milliseconds(3000);
    return run_sync(ensure_base_package(std::move(j), client, progress ? progress->fn() : ProgressFn{}, cancel));
  }
  // A failed run must leave no marker, no shared data and no staging folder, and the root must not
  // count as installed.
  void expect_not_installed(const fs::path& root) {
    EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_MARKER));
    EXPECT_FALSE(fs::exists(root / "shared data"));
    EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_STAGING));
    EXPECT_FALSE(base_package_installed(root));
  }

  TestServer server;
  std::atomic<bool> cancel{false};
  TempDir t;
};

}  // namespace

// Storage base first, then the site bases. The pack name is percent-encoded, so "a/b?c" becomes
// "a%2Fb%3Fc" and cannot add path segments or a query.
TEST(BasePackageUrls, MirrorOrderAndEncoding) {
  NetConfig c;
  c.storage_site_base = "http://s";
  c.site_bases = {"http://main", "http://eu"};
  EXPECT_EQ(base_package_urls(c, false, "pack"),
            (std::vector<std::string>{"http://s/storage/packages/base-pack-windows-x64.zip",
                                      "http://main/storage/packages/base-pack-windows-x64.zip",
                                      "http://eu/storage/packages/base-pack-windows-x64.zip"}));
  EXPECT_EQ(base_package_urls(c, true, "a/b?c")[1], "http://eu/storage/packages/base-a%2Fb%3Fc-windows-x64.zip");
}

TEST_F(BasePackage, FreshRootFromSecondAddressThenNothing) {
  // Only "/b" answers. The counts show that "/a" is tried once, fails, and the next mirror is
  // used.
  server.reply("GET", "/b" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  fs::path root = t / "root";
  Progress progress;
  auto r = run(job(root), &progress);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  EXPECT_EQ(read_file(root / "game data/options.txt"), "opts");
  EXPECT_EQ(read_file(java_runtime_dir(root) / "java-runtime-delta/bin/javaw.exe"), "java");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_STAGING));
  EXPECT_EQ(server.count("/a" + ARCHIVE_PATH), 1u);
  EXPECT_EQ(server.count("/b" + ARCHIVE_PATH), 1u);

  // The lock is taken because the reports vector belongs to the job's callback.
  std::vector<SyncProgress> reports;
  {
    std::lock_guard lock(progress.mutex);
    reports = progress.reports;
  }
  // The order is two announcement reports with the default package size, then the download chunks,
  // then one unpack report for the single archive file.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[0].status, "Загрузка базового пакета игры (1.78 ГБ)...");
  EXPECT_EQ(reports[0].bytes_total, BASE_PACKAGE_DEFAULT_SIZE);
  EXPECT_EQ(reports[1].status, "Загрузка базового пакета игры (1.78 ГБ)...");
  EXPECT_EQ(reports[2].status, "Скачивание базового пакета игры...");
  const auto& last = reports.back();
  EXPECT_EQ(last.status, "Распаковка базовых файлов и Java 21...");
  EXPECT_EQ(last.files_done, 1u);
  EXPECT_EQ(last.bytes_done, last.bytes_total);
  EXPECT_FLOAT_EQ(last.percent, 99.5f);
  // The second-to-last report is the final download chunk: every byte has arrived, but the
  // percentage is held at 99.
  const auto& chunk = reports[reports.size() - 2];
  EXPECT_EQ(chunk.bytes_done, chunk.bytes_total);
  EXPECT_FLOAT_EQ(chunk.percent, 99.0f);  // capped until unpacked

  // Installed: a second run (even for another pack) fetches nothing.
  server.clear_log();
  // The marker makes the second run return before any request.
  ASSERT_TRUE(run(job(root)).has_value());
  EXPECT_TRUE(server.log().empty());
}

TEST_F(BasePackage, EuMirrorOrder) {
  server.reply("GET", "/c" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  ASSERT_TRUE(run(job(t / "root", true)).has_value());
  EXPECT_EQ(server.count("/b" + ARCHIVE_PATH), 0u);
  EXPECT_EQ(server.count("/c" + ARCHIVE_PATH), 1u);
}

// The junk in front defeats the built-in reader, so the install succeeds only through the tar
// fallback.
TEST_F(BasePackage, JunkInFrontUnpackedBySystemTar) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE, 4096), "application/zip");
  fs::path root = t / "root";
  auto r = run(job(root));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  EXPECT_EQ(read_file(root / "game data/options.txt"), "opts");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
}

TEST_F(BasePackage, HostileNamesSkippedLinksRefusedNothingOutside) {
  struct Case {
    ZipEntry hostile;
    bool installs;
  };
  // Names that leave the target are skipped and the install goes on. A link entry refuses the
  // whole archive.
  const Case cases[] = {
      {{"../evil", "x"}, true},
      {{"/abs", "x"}, true},
      {{"C:\\x", "x"}, true},
      {{"game data/../../evil", "x"}, true},
      {{"shared data/link", "/etc", true}, false},
  };
  for (const auto& c : cases) {
    TempDir local;
    // The hostile entry sits between the runtime and the options file, so skipping it must not
    // stop the entries after it.
    server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(local, {PACKAGE[0], c.hostile, PACKAGE[2]}),
                 "application/zip");
    fs::path root = local / "games/root";
    auto r = run(job(root));
    if (c.installs) {
      ASSERT_TRUE(r.has_value()) << c.hostile.name << ": " << r.error();
      EXPECT_EQ(read_file(root / "game data/options.txt"), "opts");
      EXPECT_TRUE(base_package_installed(root));
    } else {
      ASSERT_FALSE(r.has_value()) << c.hostile.name;
      EXPECT_NE(r.error().find("Архив отклонён"), std::string::npos) << r.error();
      expect_not_installed(root);
    }
    // Each case has its own TempDir and zip_bytes removed its archive file, so anything outside
    // games/root comes from the install.
    for (const auto& entry : tree(local.path()))
      EXPECT_TRUE(entry.starts_with("games/root") || entry == "games") << entry;
    EXPECT_FALSE(fs::exists(root / "evil")) << c.hostile.name;
  }
}

// The root's "game data" is a directory symlink to another disk, holding the player's worlds and
// options.
TEST_F(BasePackage, ExistingRootKeepsThePlayersData) {
  fs::path root = t / "root";
  fs::path elsewhere = t / "second disk/game data";
  write_file(elsewhere / "saves/world/level.dat", "my world");
  write_file(elsewhere / "options.txt", "my options");
  fs::create_directories(root);
  KL_DIRECTORY_SYMLINK_OR_SKIP(elsewhere, root / "game data");

  // A file named like the folder of worlds: refused, nothing replaced.
  std::vector<ZipEntry> clash = PACKAGE;
  // In the archive "game data/saves" is a file, while in the linked folder it is a directory. The
  // whole install is refused, and the error names the entry and says nothing was replaced.
  clash.push_back({"game data/saves", "not a folder"});
  server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(t, clash), "application/zip");
  auto r = run(job(root));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "Не удалось распаковать базовый пакет игры. «game data/saves» уже есть в папке распаковки как папка, "
            "а в архиве это файл; ничего не заменено");
  EXPECT_EQ(read_file(elsewhere / "saves/world/level.dat"), "my world");
  EXPECT_EQ(read_file(elsewhere / "options.txt"), "my options");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_MARKER));
  EXPECT_FALSE(fs::exists(root / "shared data"));

  // The package itself merges into the linked folder.
  server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  r = run(job(root));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(fs::is_symlink(root / "game data"));
  EXPECT_EQ(read_file(elsewhere / "saves/world/level.dat"), "my world");
  EXPECT_EQ(read_file(elsewhere / "options.txt"), "opts");
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
}

TEST_F(BasePackage, ShortBodiesFail) {
  std::string archive = zip_bytes(t, PACKAGE);
  // Fewer bytes than the Content-Length promises, even for a small package.
  server.short_body("GET", "/a" + ARCHIVE_PATH, archive, archive.size() + 5'000);
  fs::path root = t / "root";
  auto r = run(job(root));
  ASSERT_FALSE(r.has_value());
  expect_not_installed(root);

  // No length given: measured against the known package size.
  server.no_content_length("GET", "/a" + ARCHIVE_PATH, archive);
  r = run(job(root));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Загрузка базового пакета прервана (получено 0.0 МБ из 1700.1 МБ). Повторите попытку.");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
  expect_not_installed(root);
}

TEST_F(BasePackage, CancelDuringAndBeforeDownload) {
  std::string archive = zip_bytes(t, PACKAGE);
  // The zero padding lets the slow body (4096 bytes every 20 ms) send several chunks, so the
  // cancel lands in the middle of the download.
  archive += std::string(64 * 1024, '\0');  // room for several chunks
  server.slow_body("GET", "/a" + ARCHIVE_PATH, archive, 4096, std::chrono::milliseconds(20));
  fs::path root = t / "root";
  Progress progress;
  // Records each report and sets the cancel flag on the first download-chunk report.
  ProgressFn cancel_on_first_chunk = [&](const SyncProgress& p) {
    progress.fn()(p);
    if (p.status == "Скачивание базового пакета игры...") cancel.store(true);
  };
  HttpClient client;
  auto r = run_sync(ensure_base_package(job(root), client, cancel_on_first_chunk, cancel));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Загрузка отменена пользователем");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
  expect_not_installed(root);

  server.clear_log();
  // The flag is still set, so the second run stops before any request and gives the shorter cancel
  // text.
  r = run(job(root));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Загрузка отменена");
  EXPECT_TRUE(server.log().empty());
}

TEST_F(BasePackage, ServerThatStopsSendingEndsTheDownload) {
  // The stall limit is shortened to 1.5 s. The server sends half the archive in 64-byte chunks and
  // then goes silent.
  set_file_store_stall_timeout(std::chrono::milliseconds(1500));
  std::string archive = zip_bytes(t, PACKAGE);
  server.slow_body("GET", "/a" + ARCHIVE_PATH, archive, 64, std::chrono::milliseconds(0), archive.size() / 2);
  fs::path root = t / "root";
  // The run is started asynchronously so the test can bound its wait and cancel it if the stall
  // limit never fires.
  auto pending = std::async(std::launch::async, [&] { return run(job(root)); });
  // Far above the limit: without one the download waits for the server for ever.
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) cancel.store(true);
  auto r = pending.get();
  // The limit is restored before the assertions, so a failing assertion cannot leave the short
  // limit set for later tests.
  set_file_store_stall_timeout(std::chrono::seconds(30));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("Ошибка загрузки пакета: ", 0), 0u) << r.error();
  expect_not_installed(root);
}

TEST_F(BasePackage, TrickleEndsTheDownloadWithItsOwnText) {
  // After a 3 s grace, the average rate over a 2 s window must stay at or above 1024 bytes a
  // second. One byte a second falls far below that floor.
  NetConfig config = loopback_net_config();
  config.file_store_rate_grace = std::chrono::seconds(3);
  config.file_store_rate_window = std::chrono::seconds(2);
  config.file_store_min_average_rate = 1024;
  set_net_config(config);
  std::string archive = zip_bytes(t, PACKAGE);
  // A byte a second keeps the stall limit quiet.
  server.slow_body("GET", "/a" + ARCHIVE_PATH, archive, 1, std::chrono::seconds(1));
  fs::path root = t / "root";
  auto pending = std::async(std::launch::async, [&] { return run(job(root)); });
  // Far above the floor's window: without one the download runs for the archive's length in seconds.
  if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) cancel.store(true);
  auto r = pending.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "Базовый пакет игры загружается слишком медленно. Проверьте подключение к интернету и повторите попытку.");
  expect_not_installed(root);
  server.stop();
}

TEST_F(BasePackage, ChunkReportsAreCoalesced) {
  // 256 KiB in 2048-byte chunks is 128 chunks, one about every millisecond.
  const std::string body(256 * 1024, 'x');
  server.slow_body("GET", "/a" + ARCHIVE_PATH, body, 2048, std::chrono::milliseconds(1));
  Progress progress;
  (void)run(job(t / "root"), &progress);  // not an archive: only the reports matter
  std::vector<std::chrono::steady_clock::time_point> at;
  std::vector<std::uint64_t> counts;
  for (std::size_t i = 0; i < progress.reports.size(); ++i) {
    if (progress.reports[i].status != "Скачивание базового пакета игры...") continue;
    at.push_back(progress.times[i]);
    counts.push_back(progress.reports[i].bytes_done);
  }
  ASSERT_GE(counts.size(), 2u);
  EXPECT_LT(counts.front(), body.size());  // the first chunk at once
  EXPECT_EQ(counts.back(), body.size());   // and the whole count at the end
  // At most one report per 100 ms, plus the first and the last. Counted over the whole span rather than
  // gap by gap: a reporting thread descheduled on a loaded machine records one report late, not the rate.
  const auto span = at.back() - at.front();
  EXPECT_LE(at.size(), 2u + std::size_t(span / std::chrono::milliseconds(100))) << "of " << at.size() << " reports";
  // Fewer than 128 / 4 = 32 reports proves the chunk reports are coalesced, not sent one per
  // chunk.
  EXPECT_LT(at.size(), body.size() / 2048 / 4) << "one report per chunk";
}

// Checks that a download whose file write blocks does not hold up other requests made through a
// separate HttpClient.
TEST_F(BasePackage, DiskThatDoesNotTakeTheBytesHoldsNoOtherRequest) {
#ifdef _WIN32
  GTEST_SKIP() << "a named pipe stands in for the disk here";
#else
  fs::path root = t / "root";
  fs::create_directories(root);
  // Nobody reads the pipe yet: writing the archive waits, as on a disk that hangs.
  ASSERT_EQ(mkfifo((root / BASE_PACKAGE_TMP).c_str(), 0600), 0);
  std::string archive = zip_bytes(t, PACKAGE);
  server.slow_body("GET", "/a" + ARCHIVE_PATH, archive, 64, std::chrono::milliseconds(0), archive.size() / 2);
  server.reply("GET", "/status", 200, "{}");
  auto pending = std::async(std::launch::async, [&] { return run(job(root)); });
  while (server.count("/a" + ARCHIVE_PATH) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the first chunks arrive

  auto status = std::async(std::launch::async, [&] { return run_sync(HttpClient{}.get(server.url("/status"))); });
  // Far above any answer time: a request held by the archive's disk never ends.
  EXPECT_TRUE(status.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
      << "another request waited for the archive's disk";
  cancel.store(true);
  {
    // Opening the read end releases the blocked writer, and reading to the end drains what it
    // wrote, so the job can notice the cancel and finish.
    std::ifstream pipe(root / BASE_PACKAGE_TMP, std::ios::binary);  // lets the writer go
    std::string drained((std::istreambuf_iterator<char>(pipe)), {});
  }
  auto answer = status.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  auto r = pending.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Загрузка отменена пользователем");
  // The cancelled job removes the FIFO along with any temporary file.
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
#endif
}

TEST_F(BasePackage, UnpackFailureLeavesNothing) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  // The 20000 'z' bytes are served as a zip, but no method can read them. The unpack error is
  // reported and the temporary file is removed.
  server.reply("GET", "/a" + ARCHIVE_PATH, 200, std::string(20'000, 'z'), "application/zip");
  fs::path root = t / "root";
  auto r = run(job(root));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Не удалось распаковать базовый пакет игры.");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_TMP));
  expect_not_installed(root);
}

// "/c" has no reply configured. Its count of 1 shows that all three mirrors are tried before the
// job gives up.
TEST_F(BasePackage, AllAddressesFailing) {
  server.reply("GET", "/a" + ARCHIVE_PATH, 404, "no", "text/plain");
  server.reply("GET", "/b" + ARCHIVE_PATH, 500, "no", "text/plain");
  fs::path root = t / "root";
  auto r = run(job(root));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), NOT_INSTALLED);
  EXPECT_EQ(server.count("/c" + ARCHIVE_PATH), 1u);
  expect_not_installed(root);
}

// The store carries the marker, so the job copies from it, makes no request and reports a single
// status.
TEST_F(BasePackage, LocalStoreCopy) {
  fs::path store = t / "Kelvoran";
  write_file(store / BASE_PACKAGE_MARKER, "installed");
  write_file(store / "shared data/runtime/windows-x64/jre-legacy/bin/javaw.exe", "java");
  write_file(store / "game data/from-store.txt", "store");
  fs::path root = t / "root";
  write_file(root / "game data/mine.txt", "mine");

  auto j = job(root);
  j.local_store_dir = store;
  Progress progress;
  auto r = run(j, &progress);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(server.log().empty());
  EXPECT_EQ(progress.statuses(), std::vector<std::string>{"Синхронизация базовых файлов игры из локального хранилища..."});
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  // The runtime is copied from the store.
  EXPECT_EQ(read_file(root / "shared data/runtime/windows-x64/jre-legacy/bin/javaw.exe"), "java");
  // The existing "game data" is left alone.
  EXPECT_FALSE(fs::exists(root / "game data/from-store.txt"));
  EXPECT_EQ(read_file(root / "game data/mine.txt"), "mine");
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_STAGING));
}

// The store has no marker, but its JAVAW.EXE under the runtime folder makes it count as installed.
// Its copy then fails at the file named "game data", and the job falls back to downloading.
TEST_F(BasePackage, BrokenLocalCopyFallsBackToDownload) {
  fs::path store = t / "Kelvoran";
  write_file(store / "shared data/runtime/bin/JAVAW.EXE", "java");
  // A file stands where the store's folder must be: its copy fails.
  write_file(store / "game data", "not a folder");
  fs::path root = t / "root";
  server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  auto j = job(root);
  j.local_store_dir = store;
  auto r = run(j);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The store counted as installed through its JAVAW.EXE and got its own marker.
  EXPECT_TRUE(fs::exists(store / BASE_PACKAGE_MARKER));
  EXPECT_EQ(server.count("/a" + ARCHIVE_PATH), 1u);
  EXPECT_EQ(read_file(root / "game data/options.txt"), "opts");
  EXPECT_EQ(read_file(java_runtime_dir(root) / "java-runtime-delta/bin/javaw.exe"), "java");
  // Only the downloaded runtime is in the root; the store's runtime file never reaches it.
  EXPECT_FALSE(fs::exists(root / "shared data/runtime/bin/JAVAW.EXE"));
}

// When the root is the store itself, nothing is copied onto itself and the package is downloaded.
TEST_F(BasePackage, RootIsTheLocalStore) {
  server.reply("GET", "/a" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  fs::path root = t / "Kelvoran";
  auto j = job(root);
  j.local_store_dir = root;
  ASSERT_TRUE(run(j).has_value());
  EXPECT_EQ(server.count("/a" + ARCHIVE_PATH), 1u);
}

TEST_F(BasePackage, InstalledByRuntimeJavaw) {
  fs::path root = t / "root";
  // A folder whose name starts with javaw.exe does not count.
  fs::create_directories(root / "shared data/runtime/a/javaw.exe.d");
  EXPECT_FALSE(base_package_installed(root));
  // A file named JAVAW.EXE at any depth under the runtime folder counts, whatever its case, and
  // the check then writes the marker.
  write_file(root / "shared data/runtime/a/b/c/d/JAVAW.EXE", "");
  EXPECT_TRUE(base_package_installed(root));
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  // Any entry under the marker's name counts.
  fs::path other = t / "other";
  // Even a folder with the marker's name counts as installed.
  fs::create_directories(other / BASE_PACKAGE_MARKER);
  EXPECT_TRUE(base_package_installed(other));
}

// A stray name that is not Unicode neither counts as Java nor stops the lookup.
TEST_F(BasePackage, NonUnicodeNameBesideJavaIsPassedOver) {
  fs::path root = t / "root";
  fs::path bin = root / "shared data/runtime/jre/bin";
  write_file(bin / test::non_unicode_name("javaw", ".exe"), "");
  // The check of the write tells whether the file system stored the name at all.
  if (!fs::exists(bin / test::non_unicode_name("javaw", ".exe")))
    GTEST_SKIP() << "wine's file system takes no name with an unpaired surrogate";
  EXPECT_FALSE(base_package_installed(root));
  write_file(bin / "javaw.exe", "");
  EXPECT_TRUE(base_package_installed(root));
}

#ifndef _WIN32  // built with the POSIX *at calls
TEST_F(BasePackage, UnreadableRuntimeSubfolderCountsAsMissing) {
  // Tests run as root, so a folder is made unlistable by nesting it beyond the
  // system's path length limit (built with *at calls, relative to each level).
  fs::path root = t / "root";
  fs::path runtime = root / "shared data/runtime";
  write_file(runtime / "jre/bin/javaw.exe", "");
  int fd = ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string level(250, 'n');
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  // A subfolder that cannot be listed makes the root count as not installed, even though
  // jre/bin/javaw.exe exists, and no marker is written.
  EXPECT_FALSE(base_package_installed(root));
  EXPECT_FALSE(fs::exists(root / BASE_PACKAGE_MARKER));

  // Clean-up needs the same relative walk: remove_all cannot reach that deep.
  std::function<void(int, int)> remove_nested = [&](int dir, int depth) {
    if (depth < 20) {
      int next = ::openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY);
      if (next >= 0) {
        remove_nested(next, depth + 1);
        ::close(next);
      }
      ::unlinkat(dir, level.c_str(), AT_REMOVEDIR);
    }
  };
  int top = ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY);
  remove_nested(top, 0);
  ::close(top);
  // Once the deep tree is gone, the same root counts as installed.
  EXPECT_TRUE(base_package_installed(root));
}

#endif

// This overload of ensure_base_package takes a root, a pack name, an API client and an event
// sender, and reads the global network config set here. TempHome gives it a user folder with no
// store, so the job downloads from "/b". Progress arrives as DownloadProgress events on the
// channel, which are drained and collapsed to one status per phase.
TEST_F(BasePackage, SynchronisationEntryReportsThroughTheEventChannel) {
  TempHome home;
  NetConfig c = loopback_net_config();
  c.site_bases = {server.url("/b"), server.url("/c")};
  set_net_config(c);
  server.reply("GET", "/b" + ARCHIVE_PATH, 200, zip_bytes(t, PACKAGE), "application/zip");
  auto [tx, rx] = app_event_channel();
  fs::path root = t / "root";
  auto store = make_api_client(server.base());
  auto r = run_sync(ensure_base_package(root, "pack", store, tx, cancel));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  std::vector<std::string> statuses;
  while (auto e = rx.try_recv())
    if (auto* p = std::get_if<event::DownloadProgress>(&*e))
      if (statuses.empty() || statuses.back() != p->progress.status) statuses.push_back(p->progress.status);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Загрузка базового пакета игры (1.78 ГБ)...",
                                                "Скачивание базового пакета игры...",
                                                "Распаковка базовых файлов и Java 21..."}));
}

TEST_F(BasePackage, SynchronisationEntryCopiesFromTheRoamingStore) {
  TempHome home;
  // TempHome points the user's roaming folder into its own location, and the store is the
  // "Kelvoran" folder inside it.
  ASSERT_EQ(local_store_dir(), home.roaming() / "Kelvoran");
  write_file(home.roaming() / "Kelvoran" / BASE_PACKAGE_MARKER, "installed");
  write_file(home.roaming() / "Kelvoran/game data/a.txt", "a");
  auto [tx, rx] = app_event_channel();
  fs::path root = t / "chosen root";
  // The store holds the marker, so the job copies from it into the chosen root without a request.
  auto r = run_sync(ensure_base_package(root, "pack", make_api_client(server.base()), tx, cancel));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(root / "game data/a.txt"), "a");
  EXPECT_EQ(read_file(root / BASE_PACKAGE_MARKER), "installed");
  EXPECT_TRUE(server.log().empty());

#ifndef _WIN32  // Windows always resolves the user's folders
  // With HOME unset, no store folder is found.
  TempHome::unset("HOME");
  EXPECT_EQ(local_store_dir(), std::nullopt);
#endif
}
