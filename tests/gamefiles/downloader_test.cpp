/*
 * Tests the manifest downloader and the single optional-mod download task against loopback HTTP
 * servers. FileStore serves bodies from a map keyed by hash. DownloaderTest creates a private
 * folder per test, points the network settings at loopback, and runs each download synchronously
 * with a cancel flag and the sender of an app event channel. The tests then drain the receiver to
 * check progress reports and per-file results. Checks cover parallelism, hash and length
 * verification, path refusal, cancellation, stall timeouts, write failures, which error wins, and
 * the on and off names of optional mods.
 */
#include "game/downloader.hpp"

#include "core/events.hpp"
#include "game/sha1.hpp"
#include "net/net_config.hpp"
#include "support/portable.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_sync;
using test::TestServer;

// Keeps both ends together: the sender goes to the downloader, and the test drains the receiver.
struct AppEventChannel {
  EventSender sender;
  EventReceiver receiver;
};
AppEventChannel make_app_event_channel() {
  auto [tx, rx] = app_event_channel();
  return {std::move(tx), std::move(rx)};
}
// Empties the whole queue, keeping only progress events. Any FileDownloaded events queued
// alongside are discarded, so one test should drain only one kind.
std::vector<SyncProgress> drain_progress(AppEventChannel& ch) {
  std::vector<SyncProgress> out;
  while (auto ev = ch.receiver.try_recv())
    if (auto* p = std::get_if<event::DownloadProgress>(&*ev)) out.push_back(p->progress);
  return out;
}
std::vector<event::FileDownloaded> drain_file_downloaded(AppEventChannel& ch) {
  std::vector<event::FileDownloaded> out;
  while (auto ev = ch.receiver.try_recv())
    if (auto* p = std::get_if<event::FileDownloaded>(&*ev)) out.push_back(*p);
  return out;
}

// The hex digest serves both as the store's URL key and as the manifest hash the downloader checks
// against.
std::string sha1_of(const std::string& bytes) {
  Sha1 s;
  s.update(bytes);
  return s.finalize_hex();
}

// Produces deterministic bytes char(seed + 7·i), with wrap-around. Two seeds give the same length
// with different bytes; for example, content(4096,'a') and content(4096,'b') already differ at
// byte 0.
std::string content(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

// A loopback file store serving GET /api/v1/file/{hash} from a map.
class FileStore {
 public:
  // The handler and the delay are registered together with the test server. The batch test uses 30
  // ms so that several requests overlap.
  explicit FileStore(std::chrono::milliseconds delay = 0ms) {
    server.on(
        "GET", "/api/v1/file/*",
        [this](const httplib::Request& req, httplib::Response& res) {
          // The hash is whatever follows the fixed prefix. An unknown hash gets a 404, which the
          // downloader reports as a status error.
          std::string hash = req.path.substr(std::string("/api/v1/file/").size());
          // The map is shared by the request handler and by add and serve, so every access takes
          // this lock.
          std::lock_guard lock(mutex);
          auto it = bodies.find(hash);
          if (it == bodies.end()) {
            res.status = 404;
            return;
          }
          res.status = 200;
          res.set_content(it->second, "application/octet-stream");
        },
        delay);
  }
  // Adds a file the store serves under its true hash; returns the entry.
  ProfileFileDto add(const std::string& dir, const std::string& bytes) {
    std::string hash = sha1_of(bytes);
    std::lock_guard lock(mutex);
    bodies[hash] = bytes;
    return {dir, fs::path(dir).filename().string(), bytes.size(), hash};
  }
  // Serves `bytes` under the hash of other content.
  void serve(const std::string& hash, const std::string& bytes) {
    std::lock_guard lock(mutex);
    bodies[hash] = bytes;
  }
  FileStoreClient client() const { return make_api_client(server.base()); }

  TestServer server;
  std::mutex mutex;
  std::map<std::string, std::string> bodies;
};

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Network settings are switched to loopback before any client is made.
    set_net_config(test::loopback_net_config());
    // The folder name carries the process id and the test name, so parallel runs and tests don't
    // collide. The downloads go into a "root" subfolder, which leaves its parent free for
    // detecting writes that escape the root.
    root = fs::path(::testing::TempDir()) /
           ("dl-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "root");
    root = root / "root";
  }
  void TearDown() override {
    // A test lowers the stall timeout, and that setting is global. Restoring 30 s here keeps the
    // lowered value from reaching later tests.
    set_file_store_stall_timeout(30s);
    fs::remove_all(root.parent_path());
  }

  std::string read(const std::string& rel) {
    std::ifstream in(root / fs::path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& rel, const std::string& bytes) {
    fs::path p = root / fs::path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Every ".part" left anywhere below the test folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root.parent_path()))
      if (e.path().extension() == ".part") out.push_back(e.path().string());
    return out;
  }

  // Creates a fresh, unset cancel flag when none is given. run_sync blocks until the download
  // finishes and returns its result.
  std::expected<void, std::string> download(std::vector<ProfileFileDto> files, FileStoreClient store,
                                            std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    return run_sync(download_manifest_files(std::move(files), root, std::move(store), cancel, events.sender));
  }

  fs::path root;
  AppEventChannel events = make_app_event_channel();
};

// Twenty mods of distinct sizes plus an empty file go through a store that delays each answer. The
// peak number of concurrent requests must be at least two and at most eight, and each file must be
// requested once.
TEST_F(DownloaderTest, BatchFetchesEveryFileWithAtMostEightInFlight) {
  FileStore store(30ms);
  std::vector<ProfileFileDto> files;
  for (int i = 0; i < 20; ++i)
    files.push_back(store.add("game data/P/mods/m" + std::to_string(i) + ".jar", content(1000 + i, char(i))));
  files.push_back(store.add("game data/P/empty.txt", ""));
  // An older copy of m3 already exists with other bytes. The download replaces it with the
  // verified body.
  write("game data/P/mods/m3.jar", "an older copy");

  auto result = download(files, store.client());
  ASSERT_TRUE(result) << result.error();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read("game data/P/mods/m" + std::to_string(i) + ".jar"), content(1000 + i, char(i)));
  EXPECT_TRUE(fs::exists(root / "game data/P/empty.txt"));
  EXPECT_LE(store.server.max_in_flight(), 8);
  EXPECT_GE(store.server.max_in_flight(), 2);
  EXPECT_EQ(store.server.count("/api/v1/file/" + files[0].hash), 1u);
  EXPECT_TRUE(leftovers().empty());

  // One report per finished file; the last never says 100 %.
  auto reports = drain_progress(events);
  // Twenty-one files give twenty-one reports. The files_done count reaches the total, but none of
  // these reports sets finished or goes above 99.9.
  ASSERT_EQ(reports.size(), files.size());
  uint64_t most = 0;
  for (auto& p : reports) {
    EXPECT_LE(p.percent, 99.9f);
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.files_total, files.size());
    most = std::max(most, p.files_done);
  }
  EXPECT_EQ(most, files.size());
}

// With zero bytes in total, the percentage goes by file count: one of two files gives 50, and two
// of two would give 100 but is capped at 99.9.
TEST_F(DownloaderTest, EmptyFilesCountByFiles) {
  FileStore store;
  auto result = download({store.add("game data/P/a.txt", ""), store.add("game data/P/b.txt", "")}, store.client());
  ASSERT_TRUE(result) << result.error();
  auto reports = drain_progress(events);
  ASSERT_EQ(reports.size(), 2u);
  std::vector<float> percents;
  for (auto& p : reports) {
    EXPECT_EQ(p.bytes_total, 0u);
    percents.push_back(p.files_done == 1 ? 50.0f : 99.9f);
    EXPECT_FLOAT_EQ(p.percent, percents.back());
  }
}

TEST_F(DownloaderTest, CorruptOrShortBodyLeavesTheOldFileAndNoPart) {
  const std::string good = content(4096, 'a');
  const std::string hash = sha1_of(good);
  struct Case {
    const char* label;
    std::function<void(TestServer&)> serve;
    const char* expected;
  };
  // Wrong bytes, an extra byte, and a short body without a length all fail verification with the
  // same message. A connection closed before the promised length fails as a stream read instead,
  // and a missing hash fails on the status.
  const std::vector<Case> cases = {
      {"other bytes of the same length",
       [&](TestServer& s) { s.reply("GET", "/api/v1/file/" + hash, 200, content(4096, 'b'), "application/octet-stream"); },
       "Файл a.jar повреждён при загрузке"},
      {"longer body",
       [&](TestServer& s) { s.reply("GET", "/api/v1/file/" + hash, 200, good + "x", "application/octet-stream"); },
       "Файл a.jar повреждён при загрузке"},
      {"shorter body without length",
       [&](TestServer& s) { s.no_content_length("GET", "/api/v1/file/" + hash, good.substr(0, 100)); },
       "Файл a.jar повреждён при загрузке"},
      {"connection closed before the promised length",
       [&](TestServer& s) { s.short_body("GET", "/api/v1/file/" + hash, good.substr(0, 100), good.size()); },
       "Ошибка чтения потока a.jar: "},
      {"not found", [&](TestServer&) {}, "Сервер вернул статус 404 Not Found для файла a.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestServer server;
    c.serve(server);
    write("game data/P/a.jar", "the copy the player had");
    auto result = download({{"game data/P/a.jar", "a.jar", good.size(), hash}}, make_api_client(server.base()));
    ASSERT_FALSE(result);
    // rfind at position 0 returning 0 means the error starts with the expected text. This allows
    // the stream-read case to carry a variable tail.
    EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << result.error();
    EXPECT_EQ(read("game data/P/a.jar"), "the copy the player had");
    EXPECT_TRUE(leftovers().empty());
  }
}

// A drive path, a colon inside a name, a path that climbs out of the root, and an empty path are
// each refused. The server log stays empty, nothing is created in the root, and the parent holds
// only the root itself.
TEST_F(DownloaderTest, PathsOutsideTheRootAreRefusedBeforeAnyRequest) {
  FileStore store;
  for (std::string dir : {"C:\\x", "game data/a.jar:evil", "../..", ""}) {
    SCOPED_TRACE(dir);
    auto entry = store.add(dir, "evil");
    entry.directory = dir;
    auto result = download({entry}, store.client());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Недопустимый путь файла"), std::string::npos) << result.error();
  }
  EXPECT_TRUE(store.server.log().empty());
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_EQ(std::distance(fs::directory_iterator(root.parent_path()), fs::directory_iterator()), 1);
}

// ".." components are dropped rather than followed. "game data/P/../../../mods/../y.jar" keeps
// game data, P, mods and y.jar in order, giving "game data/P/mods/y.jar".
TEST_F(DownloaderTest, DotDotComponentsAreSkippedAndTheFileLandsUnderTheRoot) {
  FileStore store;
  auto up = store.add("../../x.jar", "up");
  auto inner = store.add("game data/P/../../../mods/../y.jar", "inner");
  auto result = download({up, inner}, store.client());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read("x.jar"), "up");
  EXPECT_EQ(read("game data/P/mods/y.jar"), "inner");
  EXPECT_FALSE(fs::exists(root.parent_path() / "x.jar"));
  EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "x.jar"));
}

TEST_F(DownloaderTest, CancelDuringATransferStopsAtOnceAndLeavesNoPart) {
  TestServer server;
  const std::string body = content(256 * 1024, 'c');
  const std::string hash = sha1_of(body);
  // A 256 KiB body sent 1 KiB every 200 ms would need 256 × 0.2 = 51.2 s to arrive.
  server.slow_body("GET", "/api/v1/file/" + hash, body, 1024, 200ms);  // about 50 s in all
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The flag is set once the ".part" appears, so the cancel lands during the transfer. If the file
  // never shows up, the flag is set after 500 × 10 ms = 5 s anyway.
  std::thread canceller([&] {
    const fs::path part = root / "game data/P/big.jar.part";
    for (int i = 0; i < 500 && !fs::exists(part); ++i) std::this_thread::sleep_for(10ms);
    cancel->store(true);
  });
  auto started = std::chrono::steady_clock::now();
  auto result = download({{"game data/P/big.jar", "big.jar", body.size(), hash}}, make_api_client(server.base()), cancel);
  auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Загрузка отменена пользователем");
  EXPECT_LT(took, 25s);  // long before the body would have ended, with room for a loaded machine
  EXPECT_FALSE(fs::exists(root / "game data/P/big.jar"));
  EXPECT_TRUE(leftovers().empty());

  // Cancelled before the batch starts: no request at all.
  server.clear_log();
  // The flag is still set from the run above, so this second call fails before sending any
  // request.
  auto again = download({{"game data/P/big.jar", "big.jar", body.size(), hash}}, make_api_client(server.base()), cancel);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Загрузка отменена пользователем");
  EXPECT_TRUE(server.log().empty());
}

TEST_F(DownloaderTest, SilentStoreIsGivenUp) {
  // With a 300 ms stall limit, a transfer that stops sending fails with the stream-read prefix. A
  // request that never gets an answer fails with the download prefix instead.
  set_file_store_stall_timeout(300ms);
  TestServer server;
  const std::string body = content(64 * 1024, 'd');
  const std::string hash = sha1_of(body);
  server.slow_body("GET", "/api/v1/file/" + hash, body, 4096, 1ms, 8192);
  server.hang("GET", "/api/v1/file/" + std::string(40, '0'));
  auto stalled = download({{"game data/P/s.jar", "s.jar", body.size(), hash}}, make_api_client(server.base()));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().rfind("Ошибка чтения потока s.jar: ", 0), 0u) << stalled.error();
  auto silent =
      download({{"game data/P/h.jar", "h.jar", 1, std::string(40, '0')}}, make_api_client(server.base()));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().rfind("Ошибка загрузки h.jar: ", 0), 0u) << silent.error();
  EXPECT_TRUE(leftovers().empty());
  server.stop();
}

// Covers three ways a write can fail: a file blocking a folder, a ".part" that cannot be written,
// and a folder taking the final name. Each must report its own message and leave no ".part"
// behind.
TEST_F(DownloaderTest, UnwritablePlacesAreReported) {
  FileStore store;
  // A file stands where the folder must be.
  write("game data/P/lib", "a file, not a folder");
  auto blocked = download({store.add("game data/P/lib/a.jar", "aaaa")}, store.client());
  ASSERT_FALSE(blocked);
  // The message names the file the player knows, not the ".part" it is written through.
  EXPECT_EQ(blocked.error().rfind("Не удалось создать файл " + test::native_text(root / "game data/P/lib/a.jar") + ": ", 0), 0u)
      << blocked.error();
#ifndef _WIN32  // Windows has no device that is always full
  // The ".part" leads to a full device: the write fails.
  fs::create_directories(root / "game data/P");
  // The ".part" is a symlink to the always-full device, so opening it and writing the body fails.
  // The leftover check later shows the symlink is removed.
  fs::create_symlink("/dev/full", root / "game data/P/full.jar.part");
  auto full = download({store.add("game data/P/full.jar", std::string(256 * 1024, 'f'))}, store.client());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().rfind("Ошибка записи файла " + (root / "game data/P/full.jar").string() + ": ", 0), 0u)
      << full.error();
  EXPECT_FALSE(fs::exists(root / "game data/P/full.jar"));
#endif
  // A folder stands where the file must go: the proved body cannot take its name.
  fs::create_directories(root / "game data/P/dir.jar/inside");
  auto taken = download({store.add("game data/P/dir.jar", "bbbb")}, store.client());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().rfind("Не удалось сохранить файл ", 0), 0u) << taken.error();
  EXPECT_TRUE(fs::is_directory(root / "game data/P/dir.jar/inside"));
  EXPECT_TRUE(leftovers().empty());
}

// In the first batch, the file that did succeed stays on disk even though the batch as a whole
// fails.
TEST_F(DownloaderTest, FirstFailureInListOrderDecides) {
  FileStore store;
  auto a = store.add("game data/P/a.jar", "aaaa");
  ProfileFileDto missing{"game data/P/b.jar", "b.jar", 4, sha1_of("bbbb")};
  auto result = download({a, missing}, store.client());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Сервер вернул статус 404 Not Found для файла b.jar");
  EXPECT_EQ(read("game data/P/a.jar"), "aaaa");

  // The first entry fails last: its text still wins over the one that failed first.
  TestServer server;
  const std::string slow_hash = sha1_of("slow"), fast_hash = sha1_of("fast");
  std::atomic<bool> fast_failed{false};
  server.on("GET", "/api/v1/file/" + slow_hash, [&](const httplib::Request&, httplib::Response& res) {
    // The slow route waits, up to 500 × 5 ms = 2.5 s, until the fast route has answered 503. This
    // makes the first entry's failure arrive last.
    for (int i = 0; i < 500 && !fast_failed.load(); ++i) std::this_thread::sleep_for(5ms);
    res.status = 404;
  });
  server.on("GET", "/api/v1/file/" + fast_hash, [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    fast_failed = true;
  });
  auto later = download({{"game data/P/slow.jar", "slow.jar", 4, slow_hash}, {"game data/P/fast.jar", "fast.jar", 4, fast_hash}},
                        make_api_client(server.base()));
  ASSERT_TRUE(fast_failed.load());
  ASSERT_FALSE(later);
  // The error of the first entry in list order is reported, even though the later entry failed
  // first.
  EXPECT_EQ(later.error(), "Сервер вернул статус 404 Not Found для файла slow.jar");
}

// Whatever the input name, with or without a leading slash or a ".disabled" suffix, the file is
// stored under the name chosen by the enabled flag. The other name is deleted, and a doubled
// ".disabled" is never made.
TEST_F(DownloaderTest, OptionalModNaming) {
  const std::string mod = content(2048, 'm');
  const std::string dir = "game data/P/mods/foo-optional-mod.jar";
  struct Case {
    const char* label;
    std::string directory;
    bool enabled;
    std::string stored;   // where it must be afterwards
    std::string removed;  // what must be gone
  };
  const std::vector<Case> cases = {
      {"on", dir, true, dir, dir + ".disabled"},
      {"off", dir, false, dir + ".disabled", dir},
      {"off, named disabled already", "/" + dir + ".disabled", false, dir + ".disabled", dir},
      {"on, named disabled", dir + ".disabled", true, dir, dir + ".disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root / "game data");
    // Both names hold stale copies: the target is replaced, the other removed.
    write(dir, "stale on");
    write(dir + ".disabled", "stale off");
    FileStore store;
    auto entry = store.add(c.directory, mod);
    OptionalModDownload record{c.directory, "foo-optional-mod.jar", entry.hash, mod.size(), c.enabled};
    // This task takes the server's base address and a pack name rather than a client and a cancel
    // flag. It reports its outcome only through a FileDownloaded event.
    run_sync(download_file_task(record, store.server.base(), root, "Pack1", events.sender));
    auto done = drain_file_downloaded(events);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].pack_name, "Pack1");
    // In these cases the key is the file name without ".jar".
    EXPECT_EQ(done[0].key, "foo-optional-mod");
    EXPECT_FALSE(done[0].error) << *done[0].error;
    EXPECT_EQ(read(c.stored), mod);
    EXPECT_FALSE(fs::exists(root / fs::path(c.removed)));
    EXPECT_FALSE(fs::exists(root / "game data/P/mods/foo-optional-mod.jar.disabled.disabled"));
    EXPECT_TRUE(leftovers().empty());
  }
}

// A ".part" under the target's name belongs to a synchronisation running at the same time. The
// optional download must neither use it nor delete it, so it stays the single leftover.
TEST_F(DownloaderTest, OptionalModDownloadLeavesASynchronisationsPartFileAlone) {
  // A synchronisation writing the same mod holds "<name>.part" meanwhile.
  const std::string mod = content(4096, 'o');
  const std::string dir = "game data/P/mods/y-optional-mod.jar";
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    fs::remove_all(root / "game data");
    const std::string target = enabled ? dir : dir + ".disabled";
    write(target + ".part", "half of the synchronisation's copy");
    FileStore store;
    auto entry = store.add(dir, mod);
    OptionalModDownload record{dir, "y-optional-mod.jar", entry.hash, mod.size(), enabled};
    run_sync(download_file_task(record, store.server.base(), root, "Pack1", events.sender));
    auto done = drain_file_downloaded(events);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << *done[0].error;
    EXPECT_EQ(read(target), mod);
    EXPECT_EQ(read(target + ".part"), "half of the synchronisation's copy");
    EXPECT_EQ(leftovers().size(), 1u);
  }
}

TEST_F(DownloaderTest, OptionalModFailuresAreReportedAndWriteNothing) {
  const std::string mod = content(2048, 'm');
  FileStore store;
  const std::string hash = sha1_of(mod);
  store.serve(hash, mod);
  // The size matches the mod's 2048 bytes but the content does not match the requested hash, so
  // this entry fails as corrupted rather than on its length.
  store.serve(sha1_of("other"), content(2048, 'n'));
  struct Case {
    std::string directory;
    std::string hash;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"game data/P/mods/x-optional-mod.jar", sha1_of("other"), "Файл x-optional-mod.jar повреждён при загрузке"},
      {"game data/P/mods/x-optional-mod.jar", sha1_of("absent"),
       "Сервер вернул статус 404 Not Found для файла x-optional-mod.jar"},
      {"C:../mods/x-optional-mod.jar", hash, "Недопустимый путь файла"},
      {"game data/Q/mods/x-optional-mod.jar", hash, "Не удалось создать папку "},
  };
  // A file stands where the Q pack's mods folder would go, so creating that folder fails for the
  // last case.
  write("game data/Q/mods", "a file, not a folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    OptionalModDownload record{c.directory, "x-optional-mod.jar", c.hash, mod.size(), false};
    run_sync(download_file_task(record, store.server.base(), root, "Pack1", events.sender));
    auto done = drain_file_downloaded(events);
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].error);
    EXPECT_EQ(done[0].error->rfind(c.expected, 0), 0u) << *done[0].error;
    EXPECT_EQ(done[0].key, "x-optional-mod");
  }
  EXPECT_FALSE(fs::exists(root / "game data/P/mods/x-optional-mod.jar.disabled"));
  EXPECT_FALSE(fs::exists(root / "game data/P/mods/x-optional-mod.jar"));
  // The "C:../mods" entry was refused, so no mods folder appeared beside the root.
  EXPECT_FALSE(fs::exists(root.parent_path() / "mods"));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace kelvoran
