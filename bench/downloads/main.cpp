// Installs a generated pack of about 3,000 files (1 KiB - 2 MiB, ~300 MiB in
// all) from a loopback file store into an empty folder with the launcher's
// downloader, then fetches the same URL list with
// `curl --parallel --parallel-max 8`, and prints the wall times (the
// downloader's with and without the batch's final flush), their ratios to
// curl and the downloader's peak memory.
//
//   bench_downloads [--files N] [--total-mib M] [--rounds R] [--work DIR]
//
// The store runs in a forked child process so that the peak memory measured
// (VmHWM, reset before each run) is the downloader's alone.

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/sync_records.hpp"
#include "game/downloader.hpp"
#include "game/sha1.hpp"
#include "net/net_config.hpp"

#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran;

namespace {

// Defaults used when no flag overrides them; the work folder is removed at both the start and the
// end of main.
struct Options {
  std::size_t files = 3000;
  double total_mib = 300;
  int rounds = 7;
  fs::path work = fs::temp_directory_path() / "kelvoran-bench-downloads";
};

Options parse_args(int argc, char** argv) {
  Options o;
  // Flags are read as name and value pairs; an unknown name is skipped together with its value, a
  // trailing flag without a value is ignored, and std::stoul, stod and stoi throw on text that is
  // not a number.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") o.files = std::stoul(argv[i + 1]);
    else if (a == "--total-mib") o.total_mib = std::stod(argv[i + 1]);
    else if (a == "--rounds") o.rounds = std::stoi(argv[i + 1]);
    else if (a == "--work") o.work = argv[i + 1];
  }
  return o;
}

// Sizes from 1 KiB to 2 MiB, log-distributed with a skew that brings the
// total close to the target; a few files get the full 2 MiB.
std::vector<uint64_t> make_sizes(const Options& o) {
  const double lo = std::log(1024.0), hi = std::log(2.0 * 1024 * 1024);
  const double target = o.total_mib * 1024 * 1024;
  std::vector<double> u(o.files);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> d(0, 1);
  for (auto& x : u) x = d(rng);
  // For exponent k each uniform draw x maps to exp(lo + (hi − lo)·x^k); as x lies in [0, 1), a
  // larger k moves x^k towards 0 and every size towards 1 KiB, so the total falls as k grows.
  auto total_for = [&](double k) {
    double t = 0;
    for (double x : u) t += std::exp(lo + (hi - lo) * std::pow(x, k));
    return t;
  };
  double a = 0.05, b = 20;  // larger k: smaller files
  // Bisection on a logarithmic scale: 60 geometric midpoints narrow [0.05, 20] around the k whose
  // total meets the target; a total above the target raises a, otherwise b drops.
  for (int i = 0; i < 60; ++i) {
    double m = std::sqrt(a * b);
    (total_for(m) > target ? a : b) = m;
  }
  std::vector<uint64_t> sizes;
  // a is the largest tried k whose total still exceeded the target (0.05 if none did), so the
  // sizes sum to just above the target before the full-size files below.
  for (double x : u) sizes.push_back(static_cast<uint64_t>(std::exp(lo + (hi - lo) * std::pow(x, a))));
  // The first four files, or all of them if there are fewer, are set to 2 MiB so the largest size
  // is present.
  for (std::size_t i = 0; i < std::min<std::size_t>(4, sizes.size()); ++i) sizes[i] = 2 * 1024 * 1024;
  return sizes;
}

std::vector<ProfileFileDto> generate_store(const Options& o, const fs::path& store) {
  fs::create_directories(store);
  auto sizes = make_sizes(o);
  std::vector<ProfileFileDto> files;
  // One buffer of the largest size is reused: each file hashes and writes only its first sizes[i]
  // bytes.
  std::vector<char> buf(2 * 1024 * 1024);
  // The xorshift state continues from file to file instead of restarting; together with the fixed
  // seed in make_sizes the store comes out the same on each run.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // j < buf.size() keeps the writes inside the 2 MiB buffer.
    for (std::size_t j = 0; j + 8 <= sizes[i] + 8 && j < buf.size(); j += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      std::memcpy(buf.data() + j, &state, 8);
    }
    Sha1 sha;
    sha.update(buf.data(), sizes[i]);
    std::string hash = sha.finalize_hex();
    // Each file is stored under its SHA-1 hex digest, the name the store's route looks up.
    std::ofstream(store / hash, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(sizes[i]));
    // For i = 1234 this gives the path game data/Bench/files/12/f1234.bin and the name f1234.bin;
    // the path is also what curl's output lines use.
    files.push_back({fmt::format("game data/Bench/files/{:02}/f{:04}.bin", i / 100, i), fmt::format("f{:04}.bin", i),
                     sizes[i], hash});
  }
  return files;
}

// The loopback file store: GET /api/v1/file/{hash} streams the file from disk.
pid_t start_store(const fs::path& store, int& port) {
  // The pipe carries the bound port from the child to the parent.
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  // The child serves until killed and leaves through _exit, never returning into main.
  if (pid == 0) {
    close(fds[0]);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_tcp_nodelay(true);
    // Only 40-character lowercase hex paths reach this handler; a hash with no stored file gets
    // 404.
    server.Get(R"(/api/v1/file/([0-9a-f]{40}))", [store](const httplib::Request& req, httplib::Response& res) {
      fs::path p = store / req.matches[1].str();
      std::error_code ec;
      auto size = fs::file_size(p, ec);
      if (ec) {
        res.status = 404;
        return;
      }
      // The stream is shared so it outlives the handler: httplib calls the provider later, once
      // per chunk.
      auto file = std::make_shared<std::ifstream>(p, std::ios::binary);
      res.set_content_provider(size, "application/octet-stream",
                               [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Each pool thread reuses one 256 KiB chunk; a call sends at most
                                 // that much, and httplib calls again from the next offset until
                                 // size bytes are out.
                                 static thread_local std::vector<char> chunk(256 * 1024);
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 file->read(chunk.data(), static_cast<std::streamsize>(std::min(length, chunk.size())));
                                 // gcount gives what the read really delivered.
                                 sink.write(chunk.data(), static_cast<size_t>(file->gcount()));
                                 return true;
                               });
    });
    // A high keep-alive count lets one client connection serve many requests instead of
    // reconnecting.
    server.set_keep_alive_max_count(100000);
    int p = server.bind_to_any_port("127.0.0.1");
    // cpp-httplib listens with a backlog of 5: a burst of connects would lose
    // SYNs and wait a second for the retry. Linux lets a second listen() raise it.
    for (int fd = 0; fd < 1024; ++fd) {
      // Each descriptor below 1024 is checked; the one listening on port p gets listen() again
      // with a backlog of 1024.
      int accepting = 0;
      socklen_t len = sizeof accepting;
      sockaddr_in addr{};
      socklen_t alen = sizeof addr;
      if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting &&
          getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) == 0 && ntohs(addr.sin_port) == p)
        ::listen(fd, 1024);
    }
    // The port is sent only after the backlog is raised, and the parent waits for it, so no client
    // connects earlier.
    if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
    close(fds[1]);
    // Blocks serving requests until the parent kills the child at the end of main.
    server.listen_after_bind();
    // _exit skips destructors and atexit handlers of the state copied from the parent.
    _exit(0);
  }
  close(fds[1]);
  // A short read, as when the child dies before writing, aborts the benchmark.
  if (read(fds[0], &port, sizeof port) != sizeof port) std::abort();
  close(fds[0]);
  return pid;
}

// Writing 5 to clear_refs resets the process's peak resident size, so VmHWM then reports the peak
// from this point on.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// substr(6) leaves the value with leading spaces and a trailing " kB"; stoull skips the spaces and
// stops at the unit. Returns 0 when the line is absent.
uint64_t peak_memory_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ours and durable are measured from the same start, durable adding the final flush; curl_durable
// likewise adds a syncfs to curl's time.
struct Round {
  double ours = 0, durable = 0, curl = 0, curl_durable = 0;
  uint64_t peak_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_args(argc, argv);
  fs::remove_all(o.work);
  const fs::path store = o.work / "store";
  std::fprintf(stderr, "generating %zu files...\n", o.files);
  auto files = generate_store(o, store);
  uint64_t total = 0, largest = 0;
  for (auto& f : files) total += f.size, largest = std::max(largest, f.size);

  int port = 0;
  pid_t server = start_store(store, port);  // before any thread of ours exists
  const std::string base = fmt::format("http://127.0.0.1:{}", port);

  start_runtime();
  NetConfig config = default_net_config();
  config.proxy = "";
  set_net_config(config);

  // The URL list for curl.
  const fs::path curl_config = o.work / "curl.cfg";
  {
    // One url and output pair per file; outputs sit under work/curl at the file's directory path,
    // and --create-dirs makes the folders.
    std::ofstream cfg(curl_config);
    for (auto& f : files)
      cfg << "url = \"" << base << "/api/v1/file/" << f.hash << "\"\noutput = \"" << (o.work / "curl" / f.directory).string()
          << "\"\n";
  }

  // The downloader sends its events through this channel; each round drains the receiver with
  // try_recv after its run.
  auto [events, receiver] = app_event_channel();
  std::vector<Round> rounds;
  for (int r = 0; r < o.rounds; ++r) {
    Round round;
    // Alternate who goes first, so write-back and cache effects fall on both.
    auto run_ours = [&]() -> bool {
      const fs::path ours = o.work / "ours";
      fs::remove_all(ours);
      fs::create_directories(ours);
      // Nothing in this benchmark sets the flag.
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      ::sync();  // dirty pages of the previous run must not be flushed during this one
      reset_peak_memory();
      auto t0 = std::chrono::steady_clock::now();
      // co_spawn runs the coroutine on the runtime's context; get() blocks this thread until it
      // ends, so the time covers the whole download.
      auto result = asio::co_spawn(runtime_context(),
                                   download_manifest_files(files, ours, make_api_client(base), cancel, events),
                                   asio::use_future)
                        .get();
      round.ours = seconds_since(t0);
      if (!result) {
        std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
        return false;
      }
      // The flush is timed from the same t0, so durable includes the download.
      auto flushed = asio::co_spawn(runtime_context(), make_downloads_durable(files, ours, cancel), asio::use_future)
                         .get();
      round.durable = seconds_since(t0);
      // Read after both phases, so the peak covers the flush too.
      round.peak_kib = peak_memory_kib();
      while (receiver.try_recv()) {
      }
      fs::remove_all(ours);
      // The run counts as failed unless every file is reported as flushed.
      if (flushed.error || flushed.files.size() != files.size()) {
        std::fprintf(stderr, "final flush failed: %s\n", flushed.error.value_or("?").c_str());
        return false;
      }
      return true;
    };
    auto run_curl = [&]() -> bool {
      fs::remove_all(o.work / "curl");
      const std::string cmd = fmt::format(
          "curl --silent --show-error --no-progress-meter --fail --noproxy '*' --create-dirs --parallel "
          "--parallel-max 8 -K '{}'",
          curl_config.string());
      ::sync();
      auto t0 = std::chrono::steady_clock::now();
      // std::system runs the command through the shell; curl's --fail turns HTTP errors into a
      // nonzero status.
      int rc = std::system(cmd.c_str());
      round.curl = seconds_since(t0);
      // curl writes and leaves the flushing to the system: this is what making
      // its files durable afterwards costs (one syncfs of the file system).
      if (int fd = ::open((o.work / "curl").c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
      }
      round.curl_durable = seconds_since(t0);
      fs::remove_all(o.work / "curl");
      if (rc != 0) std::fprintf(stderr, "curl failed: %d\n", rc);
      return rc == 0;
    };
    // Even rounds run the downloader first and odd rounds curl first; && stops at the first
    // failure and main returns 1.
    bool ok = (r % 2 == 0) ? (run_ours() && run_curl()) : (run_curl() && run_ours());
    if (!ok) return 1;
    std::printf(
        "round %d: downloader %.3f s (%.2fx curl), with the final flush %.3f s (%.2fx; %.2fx curl + syncfs), curl "
        "%.3f s, curl + syncfs %.3f s, peak memory %.1f MiB\n",
        r + 1, round.ours, round.ours / round.curl, round.durable, round.durable / round.curl,
        round.durable / round.curl_durable, round.curl, round.curl_durable, round.peak_kib / 1024.0);
    rounds.push_back(round);
  }

  // Each metric's median over the rounds; the ratio lines take the median of per-round ratios,
  // which can differ from the ratio of the medians. With an even number of rounds the upper middle
  // is used.
  auto median = [&](auto get) {
    std::vector<double> v;
    for (auto& r : rounds) v.push_back(get(r));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ours = median([](const Round& r) { return r.ours; });
  const double durable = median([](const Round& r) { return r.durable; });
  const double curl = median([](const Round& r) { return r.curl; });
  const double ratio = median([](const Round& r) { return r.ours / r.curl; });
  const double durable_ratio = median([](const Round& r) { return r.durable / r.curl; });
  const double curl_durable = median([](const Round& r) { return r.curl_durable; });
  const double both_durable_ratio = median([](const Round& r) { return r.durable / r.curl_durable; });
  const double peak = median([](const Round& r) { return r.peak_kib / 1024.0; });
  std::printf("files %zu, total %.1f MiB, largest %.2f MiB\n", files.size(), total / 1048576.0, largest / 1048576.0);
  std::printf("median: downloader %.3f s, with the final flush %.3f s, curl %.3f s, curl + syncfs %.3f s\n", ours,
              durable, curl, curl_durable);
  std::printf(
      "median of the rounds' ratios: %.2fx curl, with the final flush %.2fx curl (aim <= 1.10), %.2fx curl + syncfs\n",
      ratio, durable_ratio, both_durable_ratio);
  // Smallest value over the rounds; 1e300 starts above any time.
  auto best = [&](auto get) {
    double m = 1e300;
    for (auto& r : rounds) m = std::min(m, get(r));
    return m;
  };
  const double ours_best = best([](const Round& r) { return r.ours; });
  const double curl_best = best([](const Round& r) { return r.curl; });
  std::printf("best: downloader %.3f s, curl %.3f s, ratio %.2f\n", ours_best, curl_best, ours_best / curl_best);
  // With the largest file at 2 MiB the aim is 8 × 2 + 64 = 80 MiB.
  std::printf("peak memory %.1f MiB (aim < %.1f MiB = 8 x largest + 64 MiB)\n", peak,
              8 * largest / 1048576.0 + 64);

  // The store child is killed and reaped before the work folder is removed.
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  fs::remove_all(o.work);
  return 0;
}
