// Start-up figures of the launcher, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/startup/bench_startup
// 1. time from process start to the first rendered frame (this process runs the
//    launcher's own window code; repeated in child processes);
// 2. CPU use of the real, idle launcher executable over 10 s.
#include "app/window.hpp"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// CLOCK_BOOTTIME counts from boot, the same origin as the start time in /proc/<pid>/stat, so the
// two can be subtracted.
double boot_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Fields 14, 15 (utime, stime) and 22 (start time) of /proc/<pid>/stat, in seconds.
struct ProcTimes {
  double cpu = 0, start = 0;
};
// The last ')' ends the command name, which may itself contain spaces or parentheses; the fields
// after ") " are split on whitespace, so field N sits at f[N - 3]: utime f[11], stime f[12], start
// time f[19].
ProcTimes proc_times(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  auto close = s.rfind(')');
  std::istringstream rest(s.substr(close + 2));
  std::vector<std::string> f;
  std::string tok;
  while (rest >> tok) f.push_back(tok);
  // /proc times are in clock ticks, and dividing by ticks per second gives seconds.
  double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  // f[0] is field 3 (state).
  return {(std::stod(f[11]) + std::stod(f[12])) / hz, std::stod(f[19]) / hz};
}

// Child mode: records the process start time and the moment this function is entered, then the
// time after the first frame has been rendered, and prints both spans in ms on one line for the
// parent to read.
int first_frame_child() {
  double start = proc_times(getpid()).start;
  double entered = boot_seconds();
  double first = 0;
  kelvoran::ui::WindowHooks hooks;
  hooks.after_render = [&](GLFWwindow*, int frame) {
    if (frame == 0) first = boot_seconds();
    return false;
  };
  auto r = kelvoran::ui::run_launcher_window({"kelvoran-launcher"}, hooks);
  if (!r) {
    std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    return 1;
  }
  // The first number covers time from process start, the second only time from entering this
  // function.
  std::printf("%.1f %.1f\n", (first - start) * 1000.0, (first - entered) * 1000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--first-frame") return first_frame_child();

  // Isolated launcher folders.
  std::string home = "/tmp/kl-bench-home-" + std::to_string(getpid());
  // The environment is set before any child starts, so both the popen children and the forked
  // launcher inherit the temporary home and data folders.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

  std::vector<double> ms, main_ms;
  for (int i = 0; i < 7; ++i) {
    std::string cmd = std::string(argv[0]) + " --first-frame";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    if (p && std::fgets(buf, sizeof buf, p)) {
      double total = 0, in_main = 0;
      // Only lines that parse into both numbers count, so failed runs are dropped instead of
      // recorded as zero.
      if (std::sscanf(buf, "%lf %lf", &total, &in_main) == 2) {
        ms.push_back(total);
        main_ms.push_back(in_main);
      }
    }
    if (p) pclose(p);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf("first frame after process start: median %.0f ms, min %.0f ms, max %.0f ms (%zu runs)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
  std::sort(main_ms.begin(), main_ms.end());
  if (!main_ms.empty()) std::printf("  of which after main() was entered: median %.0f ms\n", main_ms[main_ms.size() / 2]);

  // The child replaces itself with the real launcher executable and exits with 127 if exec fails.
  pid_t pid = fork();
  if (pid == 0) {
    execl(KL_LAUNCHER_EXE, KL_LAUNCHER_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up settles
  double c0 = proc_times(pid).cpu, t0 = boot_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  double c1 = proc_times(pid).cpu, t1 = boot_seconds();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // CPU seconds used over wall seconds, as a percentage of one core; e.g. 0.05 s of CPU over 10 s
  // prints 0.50 %.
  std::printf("idle CPU over %.1f s: %.2f %% of one core\n", t1 - t0, 100.0 * (c1 - c0) / (t1 - t0));
  // The temporary home is removed with a shell command, and its exit status becomes the program's
  // result.
  std::string rm = "rm -rf " + home;
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
