// The window's frames and wake-ups while PLAY downloads a pack, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/download_ui/bench_download_ui [--files N]
// The real launcher window runs in this process with a remembered account and
// installs a generated pack of N files (default 3,000, 1-64 KiB) from loopback
// servers. Counted while the download runs: frames built (one per pass of the
// frame loop, that is per wake-up), frames painted (buffer swaps) and wake
// requests (glfwPostEmptyEvent, one per app event the UI is sent).
#include "app/window.hpp"
#include "core/runtime.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/starters.hpp"
#include "support/pack_fixture.hpp"

#include <GLFW/glfw3.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::atomic<long> swaps{0}, wake_requests{0};

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  static auto next = real<void (*)(GLFWwindow*)>("glfwSwapBuffers");
  swaps.fetch_add(1);
  next(window);
}

extern "C" void glfwPostEmptyEvent() {
  static auto next = real<void (*)()>("glfwPostEmptyEvent");
  wake_requests.fetch_add(1);
  next();
}

int main(int argc, char** argv) {
  using namespace kelvoran;
  namespace fs = std::filesystem;
  std::size_t files = 3000;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--files") files = std::stoul(argv[i + 1]);

  const fs::path home = fs::temp_directory_path() / ("kl-bench-download-ui-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  start_runtime();

  test::PackServers servers{"Bench"};
  servers.serve_base_package(test::make_zip({{"game data/common/a.txt", "a"}}, home / "base.zip"));
  for (std::size_t i = 0; i < files; ++i)
    servers.add_file("game data/Bench/files/f" + std::to_string(i) + ".bin",
                     test::generated_bytes(i, 1024 + (i * 7919) % (63 * 1024)));
  set_net_config(servers.net_config());

  LauncherApp* app = nullptr;
  bool started = false, finished = false;
  long frames = 0, frames_at_start = 0, swaps_at_start = 0, wakes_at_start = 0;
  std::chrono::steady_clock::time_point t0, t1;
  long frames_during = 0, swaps_during = 0, wakes_during = 0;

  ui::WindowHooks hooks;
  hooks.started = [&](const LauncherApp& a, const ui::TextureRegistry&) { app = const_cast<LauncherApp*>(&a); };
  hooks.draw = [&] {
    ++frames;
    if (!started && frames == 30) {
      app->settings.custom_game_dir = (home / "game").string();
      app->settings.saved_user = SavedUser{"Bench", "uuid-bench", "token-bench", std::nullopt};
      // Signed in, on the Library with the pack selected: its card shows the progress.
      app->page = Page::Library;
      app->packs = {ProfileItemDto{"Bench", "Bench"}};
      app->selected_pack_index = 0;
      started = spawn_game_sync(*app, "Bench");
      if (!started) std::fprintf(stderr, "PLAY did not start\n");
      t0 = std::chrono::steady_clock::now();
      frames_at_start = frames, swaps_at_start = swaps.load(), wakes_at_start = wake_requests.load();
      return;
    }
    if (started && !finished && app->progress.finished) {
      finished = true;
      t1 = std::chrono::steady_clock::now();
      frames_during = frames - frames_at_start;
      swaps_during = swaps.load() - swaps_at_start;
      wakes_during = wake_requests.load() - wakes_at_start;
      glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    }
  };
  auto r = ui::run_launcher_window({"kelvoran-launcher"}, hooks);
  if (!r || !finished) {
    std::fprintf(stderr, "the download did not finish: %s\n", r ? "" : r.error().c_str());
    return 1;
  }
  const double s = std::chrono::duration<double>(t1 - t0).count();
  std::printf("download of %zu files: %.2f s\n", files, s);
  std::printf("frames built (wake-ups): %ld = %.0f per second\n", frames_during, frames_during / s);
  std::printf("frames painted: %ld = %.0f per second (aim <= 60)\n", swaps_during, swaps_during / s);
  std::printf("wake requests: %ld = %.0f per second\n", wakes_during, wakes_during / s);
  std::error_code ec;
  fs::remove_all(home, ec);
  std::fflush(stdout);
  std::_Exit(0);  // the servers and the runtime are not wound down
}
