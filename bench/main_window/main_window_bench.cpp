// Main window figures, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/main_window/bench_main_window
// 1. frame time of the library page (title bar, shell, sidebar, status line)
//    with 50 packs, and with 1,000 packs: built by ImGui and rendered by Mesa
//    into a 1440 x 960 framebuffer, timed to glFinish;
// 2. CPU use of the real launcher executable resting on the library page
//    (preview account, 50 packs from the cached pack list) over 10 s.
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "core/project_dirs.hpp"
#include "gl_harness.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/offline_packs.hpp"
#include "recording_window.hpp"
#include "support/frame_stats.hpp"
#include "support/recording_shell_opener.hpp"

#include <epoxy/gl.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::ui::testing::GlHarness;
using kelvoran::bench::Stats;
using kelvoran::bench::stats;

namespace {

const char* const NAMES[] = {"Kelvoran Выживание", "Техномагия", "Небесные острова", "Магия и механизмы",
                             "Kelvoran Классика 1.12", "Пираты южных морей"};

std::vector<ProfileItemDto> packs(int n) {
  std::vector<ProfileItemDto> out;
  for (int i = 0; i < n; ++i) {
    ProfileItemDto p;
    p.name = "pack" + std::to_string(i);
    p.display_name = std::string(NAMES[i % 6]) + " " + std::to_string(i);
    p.description = "Сборка для бенчмарка";
    out.push_back(std::move(p));
  }
  return out;
}

double boot_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// utime + stime of a process from /proc/<pid>/stat, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string tok; rest >> tok;) f.push_back(tok);
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void frame_times(GlHarness& gl, LauncherApp& app, int pack_count) {
  app.packs = packs(pack_count);
  app.selected_pack_index = 0;
  app.page = Page::Library;
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  FrameServices services{window, shell};
  const Rect whole{ImVec2(0, 0), ImVec2(1440, 960)};
  const ThemePalette& p = apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  gl.ui().move_mouse(ImVec2(120, 230));  // resting on a sidebar row
  auto draw = [&] { draw_main_window(app, services, whole, p.accent); };
  for (int i = 0; i < 20; ++i) gl.render(draw, {0, 0, 0, 255}, false);
  std::vector<double> built, finished;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    gl.render(draw, {0, 0, 0, 255}, false);
    const auto t1 = std::chrono::steady_clock::now();
    glFinish();
    const auto t2 = std::chrono::steady_clock::now();
    built.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    finished.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  const Stats b = stats(built), f = stats(finished);
  std::printf("library, %d packs: built and submitted median %.2f ms (p95 %.2f); to glFinish median %.2f ms (p95 %.2f)\n",
              pack_count, b.median_ms, b.p95_ms, f.median_ms, f.p95_ms);
}

// The cached pack list the launcher reads at start when it has no network.
void write_cached_packs(int n) {
  const auto folder = default_game_data_root() / OFFLINE_FOLDER;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / OFFLINE_PROFILES_FILE, std::ios::binary);
  out << "{\"data\":[";
  int i = 0;
  for (const auto& p : packs(n))
    out << (i++ ? "," : "") << "{\"name\":\"" << p.name << "\",\"display_name\":\"" << p.display_name
        << "\",\"icon_base64\":null,\"background\":null,\"description\":\"" << *p.description << "\"}";
  out << "]}";
}

}  // namespace

int main() {
  // Isolated launcher folders for this process and the launcher it starts.
  const std::string home = "/tmp/kl-bench-main-window-" + std::to_string(getpid());
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  int status = 0;
  {
    GlHarness gl(1440, 960);
    if (!gl.ok()) {
      std::fprintf(stderr, "no GL under this display: %s\n", gl.error().c_str());
      return 1;
    }
    GlToolkit toolkit(gl.window());
    LauncherApp app(toolkit, {"launcher", "--preview-account"});
    frame_times(gl, app, 50);
    frame_times(gl, app, 1000);
  }

  write_cached_packs(50);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(KL_LAUNCHER_EXE, KL_LAUNCHER_EXE, "--preview-account", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up settles
  const double c0 = cpu_seconds(pid), t0 = boot_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double c1 = cpu_seconds(pid), t1 = boot_seconds();
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  std::printf("idle CPU of the launcher on the library page over %.1f s: %.2f %% of one core (aim: under 3 %%)\n",
              t1 - t0, 100.0 * (c1 - c0) / (t1 - t0));
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
