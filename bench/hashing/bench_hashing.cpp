// Hashing throughput: the SHA-1 engine against OpenSSL on one buffer, a
// generated game tree hashed with 1 thread and all threads beside sha1sum, and
// a second pass over the same tree with a full validation cache, counting the
// files it opens.
//
//   bench_hashing [folder]   (default: <temp>/kl-bench-hashing; kept between runs)

#include "game/classify.hpp"
#include "game/paths.hpp"
#include "game/sha1.hpp"
#include "game/validation_cache.hpp"

#include <openssl/evp.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran;

// ---- counting opens: every open of this process goes through these while counting is on.
namespace {
// Set by main only around one full-cache pass, so the opens of generating, hashing and the earlier
// passes stay out of g_opened; every wrapper below checks it before taking the lock.
std::atomic<bool> g_counting{false};
// Guards g_opened, because the hashing and classification code can open files from several TBB
// worker threads at once.
std::mutex g_opened_mutex;
// Each noted path as the caller passed it; after counting, main sorts the entries by substring
// into mods folder, cache file and elsewhere.
std::vector<std::string> g_opened;

// A null path, or any call while counting is off, is skipped. Otherwise a copy of the path is
// stored, so the caller's buffer may be freed afterwards.
void note_open(const char* path) {
  if (!g_counting.load(std::memory_order_relaxed) || !path) return;
  std::lock_guard lock(g_opened_mutex);
  g_opened.emplace_back(path);
}

// RTLD_NEXT finds the next definition after this executable, which is the C library's, so each
// wrapper forwards to the real call instead of calling itself.
template <class F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
// The function-local static looks up the real symbol once, on the first call, and every later call
// reuses it.
int open(const char* path, int flags, ...) {
  static auto real = next_symbol<int (*)(const char*, int, ...)>("open");
  note_open(path);
  va_list ap;
  va_start(ap, flags);
  // The mode argument is read from the varargs only when O_CREAT or O_TMPFILE is set, because only
  // then does the caller pass a third argument. Otherwise 0 is forwarded, which the real call
  // ignores for those flags.
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return real(path, flags, mode);
}
// Same wrapper for the large-file entry point, which a library can call directly, bypassing open.
int open64(const char* path, int flags, ...) {
  static auto real = next_symbol<int (*)(const char*, int, ...)>("open64");
  note_open(path);
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return real(path, flags, mode);
}
// The path is noted as given, so a path relative to `dir` is recorded without the directory's
// prefix.
int openat(int dir, const char* path, int flags, ...) {
  static auto real = next_symbol<int (*)(int, const char*, int, ...)>("openat");
  note_open(path);
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  return real(dir, path, flags, mode);
}
// The stdio entry points are wrapped too, so paths opened through fopen are noted; the mode string
// passes through unchanged.
FILE* fopen(const char* path, const char* mode) {
  static auto real = next_symbol<FILE* (*)(const char*, const char*)>("fopen");
  note_open(path);
  return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  static auto real = next_symbol<FILE* (*)(const char*, const char*)>("fopen64");
  note_open(path);
  return real(path, mode);
}
}

namespace {

using Clock = std::chrono::steady_clock;
// Wall seconds on the steady clock, which is unaffected by changes to the system time.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
constexpr double MIB = 1024.0 * 1024.0;

// An xorshift generator seeded from `seed`, so each seed yields its own fixed content. Whole
// 8-byte words are written only while i + 8 <= size, and a shorter tail keeps its old bytes. This
// is why make_tree sizes the buffer 8 bytes past the file: for a 13-byte file, the 21-byte buffer
// gets words at 0 and 8, so all 13 bytes written are random.
void fill_random(std::string& buf, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(buf.data() + i, &x, 8);
  }
}

// `path` is the absolute location under the root; `rel` and `size` go into the manifest built in
// main.
struct TreeFile {
  fs::path path;
  std::string rel;  // relative to the root, "/"-separated
  std::uint64_t size;
};

// ~2,000 files, log-uniform sizes, about 1 GiB; 60 jars in a mods folder.
std::vector<TreeFile> make_tree(const fs::path& root) {
  // A fixed seed gives the same sizes on every run, so the list rebuilt here matches a tree left
  // on disk by an earlier run.
  std::mt19937_64 rng(2026);
  std::vector<TreeFile> files;
  std::uint64_t total = 0;
  const int count = 2000;
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < count; ++i) {
    // Uniform in the logarithm between 600 bytes and 4.6e6 bytes, so small files far outnumber
    // large ones.
    std::uniform_real_distribution<double> d(std::log(600.0), std::log(4.6e6));
    sizes.push_back(static_cast<std::uint64_t>(std::exp(d(rng))));
    total += sizes.back();
  }
  // Scales every size so that the sizes add up to about 1024 MiB. For example, a raw total of 2
  // GiB gives a scale of 0.5, which halves each file.
  const double scale = (1024.0 * MIB) / static_cast<double>(total);
  for (int i = 0; i < count; ++i) {
    // The floor of 1 keeps every file non-empty after scaling and truncation.
    const std::uint64_t size = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(sizes[i] * scale));
    // Indices 0 to 59 go to the mods folder. The rest are spread over 40 library subfolders, g0 to
    // g39, by i % 40.
    std::string rel = i < 60 ? "game data/BenchPack/mods/mod-" + std::to_string(i) + ".jar"
                             : "game data/BenchPack/libraries/g" + std::to_string(i % 40) + "/lib-" +
                                   std::to_string(i) + ".jar";
    files.push_back({join_relative_path(root, rel), rel, size});
  }
  // The marker is written only after every file, so a run cut short leaves no marker and the next
  // run writes the whole tree again. When the marker exists, the files on disk are not checked
  // against the sizes.
  const fs::path marker = root / ".bench-tree-complete";
  if (fs::exists(marker)) return files;
  std::printf("generating the tree in %s ...\n", root.c_str());
  std::string buf;
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs::create_directories(files[i].path.parent_path());
    buf.resize(files[i].size + 8);
    fill_random(buf, i + 1);
    // The temporary stream is closed at the end of the statement, so each file is complete before
    // the next one is written.
    std::ofstream(files[i].path, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(files[i].size));
  }
  std::ofstream(marker) << "ok\n";
  return files;
}

std::uint64_t total_bytes(const std::vector<TreeFile>& files) {
  std::uint64_t t = 0;
  for (const auto& f : files) t += f.size;
  return t;
}

// User plus system time of all the process's threads, so TBB workers' hashing is included.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time (all threads) of the last hash_tree_seconds run.
double g_last_cpu = 0;

// Each entry is tagged with its index. The `limit` object caps TBB at `threads` workers for this
// call only. Returns wall seconds and leaves the CPU seconds in g_last_cpu; a failed file is only
// reported and still counts in the time.
double hash_tree_seconds(const std::vector<TreeFile>& files, int threads) {
  std::vector<HashEntry<std::size_t>> entries;
  for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({files[i].path, i});
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const double c0 = cpu_seconds();
  auto t0 = Clock::now();
  auto results = hash_listed_files(entries);
  const double s = seconds_since(t0);
  g_last_cpu = cpu_seconds() - c0;
  for (const auto& r : results)
    if (!r.sha1) std::printf("  unexpected: a file could not be hashed\n");
  return s;
}

// Keeps the smallest result, which is the run least disturbed by other work. With `runs` at 0 it
// returns 1e30.
double best_of(int runs, const std::function<double()>& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, f());
  return best;
}

// The time includes starting the shell and xargs. A non-zero exit is printed, but its time is
// still returned.
double shell_seconds(const std::string& command) {
  auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) std::printf("  command failed: %s\n", command.c_str());
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kl-bench-hashing";
  // Used both as TBB's thread cap and as the process count for xargs -P, so the parallel rows
  // compare like with like.
  const int cores = tbb::info::default_concurrency();
  std::string load;
  // Printed so the figures can be read against how busy the machine was.
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf("SHA-NI: %s, cores (TBB): %d, load average: %s\n", sha1_sha_ni_available() ? "yes" : "no", cores,
              load.c_str());

  // ---- 1. engine against OpenSSL on the same buffer
  {
    std::string buf(64 * 1024 * 1024, '\0');
    fill_random(buf, 42);
    auto engine = [&] {
      auto t0 = Clock::now();
      Sha1 sha;
      sha.update(buf);
      // Storing into a volatile forces the digest to be finished and kept, so finalize cannot be
      // dropped from the timed work.
      volatile auto hex = sha.finalize_hex();
      (void)hex;
      return seconds_since(t0);
    };
    auto openssl = [&] {
      auto t0 = Clock::now();
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned len = 0;
      EVP_Digest(buf.data(), buf.size(), md, &len, EVP_sha1(), nullptr);
      return seconds_since(t0);
    };
    // Alternating rounds, best of each: a busy machine disturbs both alike.
    const double mib = buf.size() / MIB;
    double ossl_s = 1e30, ni_s = 1e30;
    for (int round = 0; round < 9; ++round) {
      ossl_s = std::min(ossl_s, openssl());
      ni_s = std::min(ni_s, engine());
    }
    const double ossl = mib / ossl_s, ni = mib / ni_s;
    // The path is saved before forcing Portable, so it can be restored afterwards and the label
    // names the path the alternating rounds measured.
    const Sha1Path saved = sha1_active_path();
    sha1_force_path(Sha1Path::Portable);
    const double portable = mib / best_of(3, engine);
    sha1_force_path(saved);
    std::printf("\n[engine, 64 MiB buffer, best of 9 alternating rounds]\n");
    std::printf("  OpenSSL SHA-1        %8.0f MiB/s\n", ossl);
    std::printf("  engine (%-8s)     %8.0f MiB/s  = %.2fx OpenSSL\n", saved == Sha1Path::ShaNi ? "SHA-NI" : "portable",
                ni, ni / ossl);
    std::printf("  engine (portable)    %8.0f MiB/s  = %.2fx OpenSSL\n", portable, portable / ossl);
  }

  // ---- 2. the tree: 1 thread, all threads, sha1sum, xargs -P
  const auto files = make_tree(root);
  const double tree_mib = total_bytes(files) / MIB;
  {
    // Paths are NUL-separated for xargs -0, so a path containing a space, as "game data" does,
    // stays one argument.
    const fs::path list = root / ".bench-files.txt";
    {
      std::ofstream out(list, std::ios::binary);
      for (const auto& f : files) out << f.path.string() << '\0';
    }
    hash_tree_seconds(files, cores);  // warm the page cache
    double one_cpu = 1e30, all_cpu = 1e30;
    // The minimum CPU time and the minimum wall time can come from different runs of the three.
    const double one = best_of(3, [&] {
      double s = hash_tree_seconds(files, 1);
      one_cpu = std::min(one_cpu, g_last_cpu);
      return s;
    });
    const double all = best_of(3, [&] {
      double s = hash_tree_seconds(files, cores);
      all_cpu = std::min(all_cpu, g_last_cpu);
      return s;
    });
    const double sum1 = best_of(2, [&] { return shell_seconds("xargs -0 -a '" + list.string() + "' sha1sum > /dev/null"); });
    // -n 64 splits the 2,000 paths into 32 batches, so up to `cores` sha1sum processes run at
    // once.
    const double sumP = best_of(2, [&] {
      return shell_seconds("xargs -0 -a '" + list.string() + "' -P " + std::to_string(cores) +
                           " -n 64 sha1sum > /dev/null");
    });
    std::printf("\n[tree: %zu files, %.0f MiB, warm page cache, best of 3 / 2]\n", files.size(), tree_mib);
    std::printf("  hash_listed_files, 1 thread     %6.3f s  %8.0f MiB/s  = %.2fx sha1sum\n", one, tree_mib / one,
                sum1 / one);
    // The last figure is parallel efficiency. For example, with 8 cores, 4 s on 1 thread and 0.625
    // s on all, 4 / 0.625 / 8 = 0.80.
    std::printf("  hash_listed_files, %2d threads   %6.3f s  %8.0f MiB/s  = %.2fx xargs -P; %.2f x cores x 1-thread rate\n",
                cores, all, tree_mib / all, sumP / all, one / all / cores);
    // For example, 2.0 s of CPU on 1 thread and 2.2 s on all gives 100 × (2.2 / 2.0 − 1) = 10 %.
    std::printf("  CPU time: 1 thread %.3f s, %d threads %.3f s (parallel overhead %.0f %%)\n", one_cpu, cores, all_cpu,
                100.0 * (all_cpu / one_cpu - 1.0));
    std::printf("  sha1sum (xargs, sequential)     %6.3f s  %8.0f MiB/s\n", sum1, tree_mib / sum1);
    std::printf("  xargs -P %2d -n 64 sha1sum        %6.3f s  %8.0f MiB/s\n", cores, sumP, tree_mib / sumP);

    // ---- 3. the synchronisation's classification: a first pass with no cache
    // hashes everything and writes the cache; the second pass finds it full.
    std::vector<ProfileFileDto> manifest;
    {
      // Hashes every file again to get true SHA-1s, so every manifest entry matches its file and
      // neither pass should list downloads; hashed[i] is taken as files[i]'s result.
      std::vector<HashEntry<std::size_t>> all_entries;
      for (std::size_t i = 0; i < files.size(); ++i) all_entries.push_back({files[i].path, i});
      auto hashed = hash_listed_files(all_entries);
      for (std::size_t i = 0; i < files.size(); ++i)
        manifest.push_back({files[i].rel, files[i].path.filename().string(), files[i].size, *hashed[i].sha1});
    }
    std::error_code ignored;
    // The error_code overload means a cache file that does not exist is not an error, and the
    // first pass starts with nothing on disk.
    fs::remove(root / VALIDATION_CACHE_FILE, ignored);
    double first_pass = 0, first_cpu = 0;
    {
      ValidationCache empty;
      const double c0 = cpu_seconds();
      auto t0 = Clock::now();
      auto downloads = classify_manifest_files(root, manifest, empty);
      first_pass = seconds_since(t0);
      first_cpu = cpu_seconds() - c0;
      if (!downloads.empty()) std::printf("  unexpected: %zu downloads in the first pass\n", downloads.size());
    }
    double second_cpu = 1e30;
    auto second_pass = [&] {
      const double c0 = cpu_seconds();
      auto t0 = Clock::now();
      // Loading the cache from disk is inside the timed region, so each second pass pays for
      // reading the cache as well as classifying.
      ValidationCache cache = load_validation_cache(root, std::nullopt);
      const std::size_t cached = cache.size();
      auto downloads = classify_manifest_files(root, manifest, cache);
      if (!downloads.empty()) std::printf("  unexpected: %zu downloads in the second pass\n", downloads.size());
      const double wall = seconds_since(t0);
      second_cpu = std::min(second_cpu, cpu_seconds() - c0);
      return std::pair{wall, cached};
    };
    // Runs one full-cache pass before counting; its wall time is discarded, and only its CPU time
    // can enter second_cpu.
    second_pass();
    {
      // Clears any paths left over from earlier counting.
      std::lock_guard lock(g_opened_mutex);
      g_opened.clear();
    }
    g_counting = true;
    auto [pass_s, cached] = second_pass();
    g_counting = false;
    double best_pass = pass_s;
    // The best time covers five passes, and one of them is the counted pass.
    for (int i = 0; i < 4; ++i) best_pass = std::min(best_pass, second_pass().first);
    std::size_t outside_mods = 0, in_mods = 0, cache_file = 0;
    // A path containing "/mods/" counts as a mods open first, even if it also names the cache
    // file. Only other paths are matched against the cache file's name, and every path left is
    // printed.
    for (const auto& p : g_opened) {
      if (p.find("/mods/") != std::string::npos) ++in_mods;
      else if (p.find(".validation_cache.tsv") != std::string::npos) ++cache_file;
      else {
        ++outside_mods;
        std::printf("  opened outside the mods folder: %s\n", p.c_str());
      }
    }
    std::printf("\n[synchronisation classification, %zu manifest entries, 60 of them in a mods folder]\n",
                manifest.size());
    std::printf("  first pass, no cache (hashes every file, %d threads)  %.3f s\n", cores, first_pass);
    std::printf("  second pass, full cache (%zu entries), best of 5     %.4f s = %.1f %% of the first pass\n", cached,
                best_pass, 100.0 * best_pass / first_pass);
    std::printf("  CPU time: first pass %.3f s, second pass %.4f s = %.1f %%\n", first_cpu, second_cpu,
                100.0 * second_cpu / first_cpu);
    std::printf("  opens in the second pass: %zu in mods folders, %zu of the cache file (read, rewrite), %zu elsewhere\n",
                in_mods, cache_file, outside_mods);
  }
  return 0;
}
