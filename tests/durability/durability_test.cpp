// A file that replaces another must be on the disk before it takes the final
// name, and the folder after: otherwise a power loss can leave an empty file
// under the final name. Downloaded files may take their names first, but must
// be on the disk before the validation cache vouches for them. fsync and
// rename are replaced here to see the order (and to fail or stop a flush).
#include "core/events.hpp"
#include "core/settings.hpp"
#include "game/downloader.hpp"
#include "game/sync.hpp"
#include "game/sha1.hpp"
#include "game/validation_cache.hpp"
#include "net/api_client.hpp"
#include "net/net_config.hpp"
#include "platform/file_ops.hpp"
#include "support/pack_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex journal_mutex;
std::vector<std::string> journal;

std::string fd_path(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}

void note(std::string line) {
  std::lock_guard lock(journal_mutex);
  journal.push_back(std::move(line));
}

// What the next flush of a file named `trouble_name` meets.
enum class Trouble { None, FullDisk, FullDiskAtEnd, Cancel, Kill };
std::atomic<Trouble> trouble{Trouble::None};
std::string trouble_name;
std::atomic<bool>* trouble_cancel = nullptr;

bool ends_with_name(const std::string& path, const std::string& name) {
  return !name.empty() && path.size() > name.size() && path.ends_with("/" + name);
}

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Meets the trouble set for a flush of one file (`path`) or of the whole file
// system (`at_end`); false: the flush fails.
bool meet_trouble(const std::string& path, bool at_end) {
  const Trouble t = trouble.load();
  if (t == Trouble::None || (t == Trouble::FullDiskAtEnd) != at_end) return true;
  if (!at_end && !ends_with_name(path, trouble_name)) return true;
  switch (t) {
    case Trouble::None: break;
    case Trouble::FullDisk:
    case Trouble::FullDiskAtEnd:
      note("failed " + path);
      errno = ENOSPC;
      return false;
    case Trouble::Cancel: trouble_cancel->store(true); break;
    case Trouble::Kill: ::raise(SIGKILL); break;
  }
  return true;
}

}  // namespace

extern "C" int fsync(int fd) {
  const std::string path = fd_path(fd);
  if (!meet_trouble(path, false)) return -1;
  note("fsync " + path);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// A wait for a file's write-back ("wait") flushes its bytes; only a later
// syncfs or fsync of its folder makes its name durable.
extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  const std::string path = fd_path(fd);
  if (flags & SYNC_FILE_RANGE_WAIT_AFTER) {
    if (!meet_trouble(path, false)) return -1;
    note("wait " + path);
  }
  return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, count, flags));
}

extern "C" int syncfs(int fd) {
  if (!meet_trouble("", true)) return -1;
  note("syncfs");
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int rename(const char* from, const char* to) {
  // What a cache write puts on the disk, at the moment it takes its name.
  if (std::string_view(to).ends_with(".validation_cache.tsv")) note("cache " + slurp(from));
  note(std::string("rename ") + from + " -> " + to);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

std::string real(const fs::path& p) { return fs::weakly_canonical(p).string(); }

std::vector<std::string> take_journal() {
  std::lock_guard lock(journal_mutex);
  return std::exchange(journal, {});
}

// The journal shows: the temporary file flushed, then moved over the target,
// then the target's folder flushed.
void expect_durable_replace(const std::vector<std::string>& log, const fs::path& temp, const fs::path& target) {
  const std::string flush_temp = "fsync " + real(temp);
  const std::string move = "rename " + temp.string() + " -> " + target.string();
  const std::string flush_folder = "fsync " + real(target.parent_path());
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  const auto n = static_cast<std::ptrdiff_t>(log.size());
  std::string all;
  for (const auto& l : log) all += l + "\n";
  ASSERT_LT(at(flush_temp), n) << all;
  ASSERT_LT(at(move), n) << all;
  ASSERT_LT(at(flush_folder), n) << all;
  EXPECT_LT(at(flush_temp), at(move)) << all;
  EXPECT_LT(at(move), at(flush_folder)) << all;
}

TEST(Durability, SettingsSave) {
  test::TempHome home;
  const fs::path path = settings_path();
  take_journal();
  LauncherSettings s;
  s.ram_mb = 4096;
  ASSERT_TRUE(save_settings(s));
  fs::path temp = path;
  temp += ".tmp";
  expect_durable_replace(take_journal(), temp, path);
  EXPECT_EQ(load_settings().ram_mb, 4096u);
}

TEST(Durability, ValidationCacheWrite) {
  test::TempDir root;
  ValidationCache cache;
  insert_cached_state(cache, "game data/p/a.jar", {1, 2, "h"});
  take_journal();
  ASSERT_TRUE(write_validation_cache(root.path(), cache));
  const auto log = take_journal();
  const auto move = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("rename "); });
  ASSERT_NE(move, log.end());
  const std::string temp = move->substr(7, move->find(" -> ") - 7);
  expect_durable_replace(log, temp, root / VALIDATION_CACHE_FILE);
}

TEST(Durability, WriteFileFlushedFlushesBeforeClosing) {
  test::TempDir root;
  take_journal();
  ASSERT_FALSE(platform::write_file_flushed(root / "f", "data"));
  const auto log = take_journal();
  EXPECT_NE(std::find(log.begin(), log.end(), "fsync " + real(root / "f")), log.end());
  EXPECT_EQ(test::read_file(root / "f"), "data");
}

// A PLAY that downloads three files into two folders, through the real
// synchronisation, and the journal of what reached the disk in which order.
class DownloadBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    start_runtime(4);
    // A killed run's child re-runs this body: it works in the parent's folder.
    if (const char* shared = std::getenv("KL_TEST_KILLED_ROOT")) root_ = shared;
    servers.serve_base_package(test::make_zip({{"game data/common/base.txt", "b"}}, tmp.path() / "base.zip"));
    for (const auto& [directory, content] : files) servers.add_file(directory, content);
    set_net_config(servers.net_config());
  }
  void TearDown() override { trouble = Trouble::None; }

  // The final event of one synchronisation.
  AppEvent play() {
    auto [tx, rx] = app_event_channel();
    SyncRequest req{root_, "Pack", "Steve", "uuid-1", "token-1", {}, false, tx, cancel};
    spawn(sync_game_files(std::move(req)));
    for (;;) {
      auto ev = rx.try_recv();
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (!std::holds_alternative<event::DownloadProgress>(*ev)) return std::move(*ev);
    }
  }

  fs::path target(const std::string& name) const {
    for (const auto& [directory, content] : files)
      if (directory.ends_with("/" + name)) return root_ / fs::path(directory);
    return {};
  }

  // The downloaded files the cache file on the disk lists now.
  std::vector<std::string> listed() const { return listed_in(test::read_file(root_ / VALIDATION_CACHE_FILE)); }

  std::vector<std::string> listed_in(const std::string& cache) const {
    std::vector<std::string> out;
    for (const auto& [directory, content] : files) {
      const std::string name = directory.substr(directory.rfind('/') + 1);
      if (cache.find("\\" + name + "\t") != std::string::npos) out.push_back(name);
    }
    return out;
  }

  // Every cache write lists only downloaded files that were flushed, and their
  // folders, after they took their names.
  void expect_cache_vouches_only_for_flushed_files(const std::vector<std::string>& log) const {
    std::string all;
    for (const auto& l : log) all += l.substr(0, 200) + "\n";
    for (std::size_t c = 0; c < log.size(); ++c) {
      if (!log[c].starts_with("cache ")) continue;
      for (const auto& name : listed_in(log[c])) {
        const fs::path t = target(name);
        std::ptrdiff_t moved = -1, flushed = -1, folder = -1;
        for (std::size_t k = 0; k < c; ++k) {
          if (log[k].starts_with("rename ") && log[k].ends_with(" -> " + t.string())) moved = k, flushed = folder = -1;
          if ((log[k] == "fsync " + real(t) || log[k] == "wait " + real(t)) && moved >= 0) flushed = k;
          if ((log[k] == "fsync " + real(t.parent_path()) || log[k] == "syncfs") && flushed >= 0) folder = k;
        }
        EXPECT_GE(moved, 0) << name << " listed before it was downloaded\n" << all;
        EXPECT_GT(flushed, moved) << name << " listed before it was flushed under its name\n" << all;
        EXPECT_GT(folder, flushed) << name << "'s folder not flushed before the cache listed it\n" << all;
      }
    }
  }

  test::TempHome home;
  test::TempDir tmp;
  fs::path root_ = tmp.path() / "root";
  test::PackServers servers{"Pack"};
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  const std::vector<std::pair<std::string, std::string>> files{
      {"game data/Pack/mods/a.jar", "mod a"},
      {"game data/Pack/libraries/l.jar", test::generated_bytes(1, 70000)},
      {"game data/Pack/libraries/m.jar", test::generated_bytes(2, 3000)}};
};

TEST_F(DownloadBatch, FilesTakeTheirNamesFirstAndAreFlushedTogetherBeforeTheCacheListsThem) {
  take_journal();
  const AppEvent last = play();
  ASSERT_TRUE(std::holds_alternative<event::GameFilesReady>(last)) << last.index();
  const auto log = take_journal();
  expect_cache_vouches_only_for_flushed_files(log);
  EXPECT_THAT(listed(), testing::ElementsAre("a.jar", "l.jar", "m.jar"));

  // No flush per file: every file has its name before the first one is flushed.
  std::ptrdiff_t last_move = -1, first_flush = static_cast<std::ptrdiff_t>(log.size());
  for (std::size_t k = 0; k < log.size(); ++k)
    for (const char* name : {"a.jar", "l.jar", "m.jar"}) {
      const std::string t = target(name).string(), part = t + ".part";
      if (log[k] == "rename " + part + " -> " + t) last_move = k;
      if ((log[k] == "fsync " + real(t) || log[k] == "wait " + real(t) || log[k] == "fsync " + real(part)) &&
          first_flush == std::ssize(log))
        first_flush = k;
    }
  EXPECT_LT(last_move, first_flush);
}

// A flush that fails or is stopped leaves its files out of the cache; the next
// PLAY hashes them instead of fetching them again, and then lists them.
struct TroubleCase {
  const char* what;
  Trouble trouble;
  const char* flushed_name;
  std::string error;  // "{}": the target's path
  std::vector<std::string> listed;
};

TEST_F(DownloadBatch, AFlushThatFailsOrIsCancelledKeepsItsFilesOutOfTheCache) {
  const std::vector<TroubleCase> cases{
      {"full disk", Trouble::FullDisk, "l.jar", "Не удалось сохранить файл {}: No space left on device",
       {"a.jar", "m.jar"}},
      {"full disk at the end", Trouble::FullDiskAtEnd, "a.jar", "Не удалось сохранить файл {}: No space left on device",
       {}},
      {"cancel", Trouble::Cancel, "a.jar", "Загрузка отменена пользователем", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    cancel->store(false);
    trouble_name = c.flushed_name;
    trouble_cancel = cancel.get();
    trouble = c.trouble;
    const int requests = servers.file_requests.load();
    take_journal();
    const AppEvent last = play();
    trouble = Trouble::None;
    const auto* error = std::get_if<event::Error>(&last);
    ASSERT_TRUE(error) << last.index();
    EXPECT_EQ(error->text, fmt::format(fmt::runtime(c.error), target(c.flushed_name).string()));
    expect_cache_vouches_only_for_flushed_files(take_journal());
    EXPECT_EQ(listed(), c.listed);
    EXPECT_EQ(servers.file_requests.load(), requests + 3);

    cancel->store(false);
    ASSERT_TRUE(std::holds_alternative<event::GameFilesReady>(play()));
    EXPECT_EQ(servers.file_requests.load(), requests + 3) << "hashed, not fetched again";
    EXPECT_THAT(listed(), testing::ElementsAre("a.jar", "l.jar", "m.jar"));
  }
}

TEST_F(DownloadBatch, KilledDuringTheFinalFlushListsNothingUnflushed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("KL_TEST_KILLED_ROOT", root_.c_str(), 1);
  // The child sets this test up again and is killed before it can clean up: its
  // temporary folders go into ours, which goes when this test ends.
  const fs::path child_tmp = tmp.path() / "killed-child";
  fs::create_directories(child_tmp);
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> old_tmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  ::setenv("TMPDIR", child_tmp.c_str(), 1);
  EXPECT_EXIT(
      {
        trouble_name = "l.jar";
        trouble = Trouble::Kill;
        play();
      },
      testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("KL_TEST_KILLED_ROOT");
  if (old_tmpdir)
    ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(fs::exists(target("l.jar"))) << "killed after the files took their names";
  EXPECT_TRUE(listed().empty());

  ASSERT_TRUE(std::holds_alternative<event::GameFilesReady>(play()));
  EXPECT_EQ(servers.file_requests.load(), 0) << "hashed, not fetched again";
  EXPECT_THAT(listed(), testing::ElementsAre("a.jar", "l.jar", "m.jar"));
}

}  // namespace
}  // namespace kelvoran
