// A file that replaces another must be on the disk before it takes the final
// name, and the folder after: otherwise a power loss can leave an empty file
// under the final name. fsync and rename are replaced here to see the order.
#include "core/events.hpp"
#include "core/settings.hpp"
#include "game/downloader.hpp"
#include "game/sha1.hpp"
#include "game/validation_cache.hpp"
#include "net/api_client.hpp"
#include "net/net_config.hpp"
#include "platform/file_ops.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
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

}  // namespace

extern "C" int fsync(int fd) {
  note("fsync " + fd_path(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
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

TEST(Durability, DownloadedFile) {
  set_net_config(test::loopback_net_config());
  test::TempDir root;
  const std::string bytes(10000, 'k');
  Sha1 sha;
  sha.update(bytes);
  const std::string hash = sha.finalize_hex();
  test::TestServer server;
  server.reply("GET", "/api/v1/file/" + hash, 200, bytes, "application/octet-stream");
  auto [tx, rx] = app_event_channel();
  take_journal();
  auto r = test::run_sync(download_manifest_files({ProfileFileDto{"mods/a.jar", "a.jar", bytes.size(), hash}},
                                                  root.path(), make_api_client(server.base()),
                                                  std::make_shared<std::atomic<bool>>(false), tx));
  ASSERT_TRUE(r) << r.error();
  const fs::path target = root / "mods" / "a.jar";
  fs::path part = target;
  part += ".part";
  expect_durable_replace(take_journal(), part, target);
  EXPECT_EQ(test::read_file(target), bytes);
}

TEST(Durability, WriteFileFlushedFlushesBeforeClosing) {
  test::TempDir root;
  take_journal();
  ASSERT_FALSE(platform::write_file_flushed(root / "f", "data"));
  const auto log = take_journal();
  EXPECT_NE(std::find(log.begin(), log.end(), "fsync " + real(root / "f")), log.end());
  EXPECT_EQ(test::read_file(root / "f"), "data");
}

}  // namespace
}  // namespace kelvoran
