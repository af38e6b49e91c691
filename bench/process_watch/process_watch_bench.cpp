// One pass of the game process watch's scan (a fresh process listing with the
// watch's name filter, then the match) with many processes running: wall time
// and heap allocations per pass.
//
//   bench_process_watch [sleepers] [passes]
//
// Starts the sleepers twice: once as "sleep" (the common case: nothing is
// named like Java, so no command line is read) and once through a link named
// "java-sleeper" (the worst case: every command line and start time is read).
#include "launcher/game_watch.hpp"
#include "platform/process.hpp"
#include "platform/process_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_bytes{0};

}  // namespace

// Every global allocation, including the default array new, which forwards here, adds one to the
// count and n to the byte total; relaxed order is enough because only totals are read. A zero-size
// request takes one byte, so each call returns a distinct non-null pointer.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc in operator new, so both delete forms return it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kelvoran;
namespace fs = std::filesystem;

// Process CPU time in ms, user plus system; e.g. 1 s 200000 us user and 300000 us system give 1500
// ms.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Figures {
  double median_ms, min_ms, max_ms, cpu_ms;
  double allocations, kib;
  std::size_t listed;
};

// Each pass times a fresh listing and the match; allocations and bytes are taken as deltas of the
// global counters and averaged over the passes, as is CPU time, while the listed count comes from
// the last pass.
Figures measure(int passes, const platform::ProcessNameFilter& filter) {
  std::vector<double> ms;
  std::size_t allocs = 0, bytes = 0, listed = 0;
  const double cpu0 = cpu_ms();
  for (int i = 0; i < passes; ++i) {
    const std::size_t a0 = g_allocations.load(), b0 = g_bytes.load();
    const auto t0 = std::chrono::steady_clock::now();
    auto list = platform::list_processes(filter);
    auto match = find_running_game(list);
    const auto t1 = std::chrono::steady_clock::now();
    allocs += g_allocations.load() - a0;
    bytes += g_bytes.load() - b0;
    listed = list.size();
    // Any match aborts the run, since the figures assume the scan finds nothing.
    if (match) std::abort();  // nothing here runs Minecraft
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  const double cpu = (cpu_ms() - cpu0) / passes;
  std::sort(ms.begin(), ms.end());
  // The median is the upper middle value; min and max are the ends of the sorted times.
  return {ms[ms.size() / 2], ms.front(), ms.back(), cpu, double(allocs) / passes, double(bytes) / passes / 1024.0,
          listed};
}

// Each sleeper runs the given program with argument "600"; the first start failure ends the
// benchmark.
std::vector<platform::Process> start_sleepers(const fs::path& program, int count) {
  std::vector<platform::Process> out;
  for (int i = 0; i < count; ++i) {
    platform::ProcessSpec s;
    s.program = program;
    s.args = {"600"};
    auto p = platform::start_process(s);
    if (!p) {
      fmt::print(stderr, "cannot start sleeper {}: {}\n", i, p.error());
      std::exit(1);
    }
    out.push_back(std::move(*p));
  }
  return out;
}

// All processes are killed before any is waited for, then each is reaped and the handles are
// dropped.
void stop(std::vector<platform::Process>& procs) {
  for (auto& p : procs) ::kill(static_cast<pid_t>(p.id()), SIGKILL);
  for (auto& p : procs) (void)p.wait();
  procs.clear();
}

void report(const char* what, const Figures& f) {
  fmt::print("{:<44} listed {:>4}  median {:6.2f} ms (min {:6.2f}, max {:6.2f})  CPU {:6.2f} ms  {:5.0f} allocations  "
             "{:6.1f} KiB\n",
             what, f.listed, f.median_ms, f.min_ms, f.max_ms, f.cpu_ms, f.allocations, f.kib);
}

}  // namespace

int main(int argc, char** argv) {
  const int sleepers = argc > 1 ? std::atoi(argv[1]) : 500;
  const int passes = argc > 2 ? std::atoi(argv[2]) : 50;
  const auto watch_filter = [](std::string_view name) { return is_java_process_name(name); };

  fmt::print("{} processes on the system before the sleepers\n", platform::list_processes().size());
  auto plain = start_sleepers("/bin/sleep", sleepers);
  report("watch pass, sleepers named \"sleep\"", measure(passes, watch_filter));
  // An empty filter gives a full listing of every process.
  report("full listing (no filter), same processes", measure(passes, {}));
  stop(plain);

  // The link sits in a folder named after this process id, and the sleepers started through it run
  // under the name "java-sleeper".
  const fs::path link = fs::temp_directory_path() / fmt::format("kl-bench-{}", ::getpid()) / "java-sleeper";
  fs::create_directories(link.parent_path());
  fs::create_symlink("/bin/sleep", link);
  auto java = start_sleepers(link, sleepers);
  report("watch pass, sleepers named \"java-sleeper\"", measure(passes, watch_filter));
  stop(java);
  fs::remove_all(link.parent_path());
  return 0;
}
