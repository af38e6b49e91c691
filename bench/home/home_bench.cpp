// The home page: frame time with 50 news and the launch glass, headless and
// rendered by Mesa under Xvfb; and the pack card's per-frame disk work on a
// pack of 3,000 files (time per frame; count the calls with strace, see
// bench/README.md):
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/home/bench_home
//   strace -f -c -e trace=%file,%desc build/bench/home/bench_home --card-frames 100
#include "app/artwork.hpp"
#include "app/design/theme.hpp"
#include "app/gl_toolkit.hpp"
#include "app/main_window.hpp"
#include "app/pack_card.hpp"
#include "app/paint_callback.hpp"
#include "core/settings.hpp"
#include "game/sync.hpp"
#include "gl_harness.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "launcher/starters.hpp"
#include "support/fake_toolkit.hpp"
#include "support/frame_stats.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <epoxy/gl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
using kelvoran::bench::Stats;
using kelvoran::bench::stats;
using kelvoran::bench::time_frames;

namespace {

// A pack of 3,000 files: the information file lists them all (300 of them
// mods) and the mods folder holds `jars` jar files.
void make_pack(const std::filesystem::path& root, int jars) {
  std::string info = R"({"data":{"minecraftVersion":"1.21.1","files":[)";
  for (int i = 0; i < 3000; ++i) {
    const bool mod = i % 10 == 0;
    info += R"({"directory":")" + std::string(mod ? "mods" : "config/sub") + R"(","name":"file-)" + std::to_string(i) +
            (mod ? ".jar" : ".toml") + R"(","size":12345,"hash":"0123456789abcdef0123456789abcdef01234567"},)";
  }
  info += "{}]}}";
  test::write_file(root / "offline-mode" / "big" / "profileInfo.json", info);
  for (int i = 0; i < jars; ++i)
    test::write_file(root / "game data" / "big" / "mods" / ("mod-" + std::to_string(i) + ".jar"), "x");
  // Written a while ago, as a pack the player rests on is: the card trusts
  // only stamps older than a few seconds (see pack_disk_facts.hpp).
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(root / "offline-mode" / "big" / "profileInfo.json", old);
  std::filesystem::last_write_time(root / "game data" / "big" / "mods", old);
}

using kelvoran::test::pack;

// CPU time of this thread: the figure other work on a shared machine does not inflate.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::vector<NewsItem> fifty_news() {
  std::vector<NewsItem> out;
  for (int i = 0; i < 50; ++i)
    out.push_back(NewsItem{"Новость номер " + std::to_string(i) + ": обновление сервера и новые события недели",
                           "12.03.2026",
                           "Мы обновили мир, добавили три новых биома и переработали экономику сервера. Первые игроки "
                           "получат особые значки, а за выполнение сезонных заданий — уникальные плащи.",
                           std::nullopt, std::nullopt});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  test::TempHome home;
  test::TempDir data;

  if (argc == 3 && std::strcmp(argv[1], "--card-frames") == 0) {
    // Only the card's facts, for counting system calls per frame.
    make_pack(data.path(), 300);
    test::FakeToolkit tk;
    LauncherApp app(tk, {"launcher"});
    app.settings.custom_game_dir = data.path().string();
    app.packs = {pack("big", "Большая сборка")};
    app.selected_pack_index = 0;
    std::uint64_t sink = 0;
    const int n = std::atoi(argv[2]);
    std::fprintf(stderr, "card frames start\n");
    for (int i = 0; i < n; ++i) sink += pack_card_facts(app).mod_count;
    std::fprintf(stderr, "card frames end (%llu)\n", static_cast<unsigned long long>(sink));
    return 0;
  }

  {
    test::FakeToolkit tk;
    LauncherApp app(tk, {"launcher"});
    app.settings.custom_game_dir = data.path().string();
    app.packs = {pack("big", "Большая сборка")};
    app.selected_pack_index = 0;
    for (int jars : {300, 3000}) {
      std::filesystem::remove_all(data.path() / "game data");
      make_pack(data.path(), jars);
      std::uint64_t sink = 0;
      for (int i = 0; i < 10; ++i) sink += pack_card_facts(app).mod_count;
      double cpu0 = thread_cpu_ms();
      Stats s = time_frames(300, [&] { sink += pack_card_facts(app).mod_count; });
      const double cpu = (thread_cpu_ms() - cpu0) / 300;
      std::printf("card facts, 3,000-file manifest, %d jars in mods: CPU %.3f ms a frame; wall median %.3f ms, "
                  "p95 %.3f ms (%llu)\n",
                  jars, cpu, s.median_ms, s.p95_ms, static_cast<unsigned long long>(sink % 7));
      // A change every frame (the cache forgotten): what each frame cost when the card re-read everything.
      cpu0 = thread_cpu_ms();
      Stats changed = time_frames(100, [&] {
        app.pack_disk_facts.forget();
        sink += pack_card_facts(app).mod_count;
      });
      const double changed_cpu = (thread_cpu_ms() - cpu0) / 100;
      std::printf("card facts read again each frame, %d jars: CPU %.3f ms a frame; wall median %.3f ms, p95 %.3f ms "
                  "(%llu)\n",
                  jars, changed_cpu, changed.median_ms, changed.p95_ms, static_cast<unsigned long long>(sink % 7));
    }
  }

  testing::GlHarness gl(1440, 960);
  if (!gl.ok()) {
    std::fprintf(stderr, "no GL under this display: %s\n", gl.error().c_str());
    return 1;
  }
  GlToolkit toolkit(gl.window());
  LauncherApp app(toolkit, {"launcher", "--preview-account"});
  ArtworkDecode decoded;
  load_background_artwork(app, toolkit, decoded);
  load_artwork_textures(app, toolkit, decoded);
  set_paint_textures(&toolkit.textures());
  // A pack without files here: the card's disk work is the figure above.
  app.settings.custom_game_dir = data.path().string();
  app.packs = {pack("small", "Небольшая сборка")};
  app.selected_pack_index = 0;
  app.page = Page::Library;
  app.news = fifty_news();
  app.server_players = {37, 120};
  testing::RecordingWindow window;
  test::RecordingShellOpener shell;
  TaskStarters none{[](SyncRequest) {}, [](std::string, PlatformBuildDto, EventSender) {}, [](const LauncherApp&) {}};
  FrameServices services{.window = window, .shell = shell, .starters = &none};
  const Rect whole{ImVec2(0, 0), ImVec2(1440, 960)};
  const ThemePalette& p = apply_theme(ThemePreset::Kelvoran, std::nullopt, true);
  gl.ui().move_mouse(ImVec2(700, 500));
  auto frame = [&] { draw_main_window(app, services, whole, p.accent); };
  for (int i = 0; i < 10; ++i) gl.render(frame);
  Stats cpu = time_frames(300, [&] { gl.ui().frame(frame); });
  std::printf("home page frame built (50 news, glass callback added, no rendering): median %.2f ms, p95 %.2f ms\n",
              cpu.median_ms, cpu.p95_ms);
  Stats s = time_frames(200, [&] {
    gl.render(frame, {0, 0, 0, 255}, false);
    glFinish();
  });
  std::printf("home page frame under Xvfb (Mesa, 1440x960, glass, until glFinish): median %.2f ms, mean %.2f ms, "
              "p95 %.2f ms\n",
              s.median_ms, s.mean_ms, s.p95_ms);
  return 0;
}
