// The PLAY road on a generated pack: cold install (base package, every file
// downloaded), re-verification with the validation cache, and re-verification
// without it. Each phase runs the synchronisation and the mods check before a
// launch, and reports wall time, bytes read and peak memory.
//
//   bench_play [--files N]   (default 3000)

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/sync_records.hpp"
#include "game/mods_check.hpp"
#include "game/sync.hpp"

#include "core/settings.hpp"
#include "support/pack_fixture.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

// File content read by this process since start ("rchar": every read call,
// sockets included) and what came from the storage layer ("read_bytes").
struct IoCounters {
  uint64_t rchar = 0;
  uint64_t read_bytes = 0;
};

IoCounters io_counters() {
  IoCounters c;
  std::ifstream f("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (f >> key >> value) {
    if (key == "rchar:") c.rchar = value;
    if (key == "read_bytes:") c.read_bytes = value;
  }
  return c;
}

// Resets the peak resident size so that each phase reports its own.
void reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

uint64_t status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10);
  return 0;
}

struct PhaseResult {
  std::string name;
  double seconds = 0;
  uint64_t rchar = 0;
  uint64_t read_bytes = 0;
  uint64_t peak_kib = 0;
  uint64_t base_kib = 0;  // resident size when the phase began (the servers' copy of the pack included)
  int downloads = 0;
};

}  // namespace
}  // namespace kelvoran

int main(int argc, char** argv) {
  using namespace kelvoran;
  size_t file_count = 3000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--files") == 0) file_count = std::strtoul(argv[i + 1], nullptr, 10);

  start_runtime();
  fs::path root = fs::temp_directory_path() / fmt::format("kl-bench-play-{}", ::getpid());
  fs::create_directories(root);

  const std::string pack = "BenchPack";
  test::PackServers servers(pack);
  // A pack shaped like a real one: mods (always hashed), libraries and configs
  // (hashed unless the cache knows them), assets (trusted by size).
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> log_size(std::log(2048.0), std::log(512.0 * 1024));
  uint64_t total_bytes = 0;
  for (size_t i = 0; i < file_count; ++i) {
    size_t size = static_cast<size_t>(std::exp(log_size(rng)));
    std::string dir;
    if (i % 15 == 0)
      dir = fmt::format("game data/{}/mods/mod-{:04}.jar", pack, i);
    else if (i % 3 == 0)
      dir = fmt::format("shared data/assets/objects/{:02x}/asset-{:04}", i % 256, i);
    else
      dir = fmt::format("game data/{}/libraries/group{}/lib-{:04}.jar", pack, i % 40, i);
    total_bytes += size;
    servers.add_file(dir, test::generated_bytes(i + 1, size));
  }
  servers.serve_base_package(test::make_zip(
      {{"shared data/runtime/windows-x64/release", "JAVA_VERSION=\"21\"\n"},
       {"shared data/assets/indexes/1.21.1.json", "{}"},
       {"game data/common/readme.txt", "base"}},
      root / "base.zip"));
  set_net_config(servers.net_config());

  auto [tx, rx] = app_event_channel();
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  auto run_phase = [&](std::string name) {
    PhaseResult r;
    r.name = std::move(name);
    int before = servers.file_requests.load();
    reset_peak_rss();
    r.base_kib = status_kib("VmRSS:");
    auto io0 = io_counters();
    auto t0 = std::chrono::steady_clock::now();

    SyncRequest req{root, pack, "Bench", "00000000-0000-0000-0000-000000000001", "bench-token", LaunchOptions{},
                    false, tx, cancel};
    spawn(sync_game_files(std::move(req)));

    std::optional<LaunchPlan> plan;
    std::string failure;
    while (!plan && failure.empty()) {
      auto ev = rx.try_recv();
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (auto* ready = std::get_if<event::GameFilesReady>(&*ev)) plan = std::move(ready->plan);
      else if (auto* err = std::get_if<event::Error>(&*ev)) failure = err->text;
      else if (auto* dead = std::get_if<event::SessionExpired>(&*ev)) failure = dead->text;
    }
    if (plan) {
      auto check = check_mods_folders(root, plan->info.files);
      if (check.move_failure || !check.changed.empty()) failure = "mods check refused the launch";
    }
    auto t1 = std::chrono::steady_clock::now();
    auto io1 = io_counters();
    if (!failure.empty()) {
      fmt::print(stderr, "{}: {}\n", r.name, failure);
      std::exit(1);
    }
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.rchar = io1.rchar - io0.rchar;
    r.read_bytes = io1.read_bytes - io0.read_bytes;
    r.peak_kib = status_kib("VmHWM:");
    r.downloads = servers.file_requests.load() - before;
    return r;
  };

  std::vector<PhaseResult> results;
  results.push_back(run_phase("cold install"));
  results.push_back(run_phase("re-verify, cache"));
  fs::remove(root / ".validation_cache.tsv");
  results.push_back(run_phase("re-verify, no cache"));

  fmt::print("pack: {} files, {:.1f} MiB; {} processors\n", file_count, total_bytes / 1048576.0,
             available_processors());
  fmt::print("{:<22} {:>8} {:>10} {:>13} {:>14} {:>13} {:>13}\n", "phase", "wall s", "downloads", "read MiB",
             "disk read MiB", "peak RSS MiB", "peak growth");
  for (const auto& r : results)
    fmt::print("{:<22} {:>8.3f} {:>10} {:>13.1f} {:>14.1f} {:>13.1f} {:>13.1f}\n", r.name, r.seconds, r.downloads,
               r.rchar / 1048576.0, r.read_bytes / 1048576.0, r.peak_kib / 1024.0,
               (r.peak_kib > r.base_kib ? r.peak_kib - r.base_kib : 0) / 1024.0);

  std::error_code ec;
  fs::remove_all(root, ec);
  std::fflush(stdout);
  std::_Exit(0);  // tasks and servers are not torn down one by one
}
