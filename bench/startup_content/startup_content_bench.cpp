// Start-up with 20 cached packs whose icons (Base64 PNG in the cached list)
// and backgrounds (JPEG in the background cache) are on disk:
//   build/bench/startup_content/bench_startup_content [runs]
// For each run, in a fresh LauncherApp (headless toolkit that reads every
// pixel as an upload would): the constructor, the first frame's logic, and the time
// until all 40 textures are uploaded; the peak memory of the run; and, for
// comparison, decoding the same 40 pictures one after another on one thread
// (what the first frame would wait for if it decoded them itself).
#include "core/image_decode.hpp"
#include "core/project_dirs.hpp"
#include "core/runtime.hpp"
#include "launcher/image_cache.hpp"
#include "launcher/launcher_app.hpp"
#include "net/net_config.hpp"
#include "support/image_fixtures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int PACKS = 20;

// Reads every pixel as an upload would; the copy then lives on the GPU, not here.
struct ReadingToolkit : ToolkitContext {
  std::uint64_t uploads = 0, sum = 0;
  Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter) override {
    for (std::uint8_t b : image.pixels) sum += b;
    return Texture(++uploads, image.width, image.height, std::string(name), nullptr);
  }
  void request_repaint() override {}
  void request_repaint_after(std::chrono::milliseconds) override {}
  bool pointer_button_down() const override { return false; }
  bool close_requested() const override { return false; }
};

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A photo-like background: smooth gradients with noise, so JPEG has work to do.
RgbaImage background_picture(int seed) {
  RgbaImage img{1920, 1080, std::vector<std::uint8_t>(1920u * 1080u * 4)};
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
      p[0] = std::uint8_t((x / 8 + seed * 40) + rng() % 24);
      p[1] = std::uint8_t((y / 5 + x / 13) + rng() % 24);
      p[2] = std::uint8_t((x + y) / 9 + rng() % 24);
      p[3] = 255;
    }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path home = fs::temp_directory_path() / ("kl-bench-startup-content-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", (home / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "home" / "local").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "home" / "roaming").c_str(), 1);
  start_runtime();
  NetConfig cfg = default_net_config();
  cfg.gateway_bases = {"http://127.0.0.1:9", "http://127.0.0.1:9"};  // nothing is fetched
  set_net_config(cfg);

  // The fixture: 20 packs, each a 128 x 128 icon in the list and a 1920 x 1080 JPEG in the cache.
  const fs::path root = default_game_data_root();
  fs::create_directories(root / "offline-mode");
  fs::create_directories(root / "cache" / "backgrounds");
  std::vector<std::string> icons, backgrounds;
  std::uint64_t icon_bytes = 0, background_bytes = 0;
  std::string list = R"({"data":[)";
  for (int i = 0; i < PACKS; ++i) {
    const std::string name = "Pack" + std::to_string(i);
    const std::string address = "https://cdn.example/backgrounds/background-" + std::to_string(i) + ".jpg";
    icons.push_back(test::png_bytes(test::pattern_image(128, 128, std::uint8_t(i))));
    backgrounds.push_back(test::jpeg_bytes(background_picture(i), 85));
    icon_bytes += icons.back().size();
    background_bytes += backgrounds.back().size();
    std::ofstream(root / "cache" / "backgrounds" / image_cache_name(address), std::ios::binary) << backgrounds.back();
    list += (i ? "," : "") + std::string(R"({"name":")") + name + R"(","displayName":")" + name +
            R"(","iconBase64":")" + test::base64_encode(icons.back()) + R"(","background":")" + address + R"("})";
  }
  list += "]}";
  std::ofstream(root / "offline-mode" / "profiles.json") << list;

  // One thread, one after another: what the first frame would wait for if it decoded.
  std::vector<double> sequential;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    for (int i = 0; i < PACKS; ++i) {
      if (!decode_image(icons[i]) || !decode_image(backgrounds[i])) return 1;
    }
    sequential.push_back(ms(Clock::now() - t0));
  }

  std::vector<double> construct, first_frame, all_uploaded, peak_growth;
  for (int r = 0; r < runs; ++r) {
    const long before = status_kib("VmRSS:");
    reset_peak();
    ReadingToolkit tk;
    const auto t0 = Clock::now();
    auto app = std::make_unique<LauncherApp>(tk, std::vector<std::string>{"launcher"});
    const auto t1 = Clock::now();
    app->begin_frame(tk);
    app->end_frame(tk);
    const auto t2 = Clock::now();
    while (app->pack_icons.size() < PACKS || app->pack_backgrounds.size() < PACKS) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      app->begin_frame(tk);
      if (Clock::now() - t0 > std::chrono::seconds(30)) {
        std::fprintf(stderr, "textures missing after 30 s\n");
        return 1;
      }
    }
    const auto t3 = Clock::now();
    peak_growth.push_back((status_kib("VmHWM:") - before) / 1024.0);
    construct.push_back(ms(t1 - t0));
    first_frame.push_back(ms(t2 - t0));
    all_uploaded.push_back(ms(t3 - t0));
  }

  std::printf("fixture: %d packs, icons %.1f KiB in all (128x128 PNG, Base64 in the list), backgrounds %.1f MiB in all "
              "(1920x1080 JPEG), blocking pool of %u threads\n",
              PACKS, icon_bytes / 1024.0, background_bytes / 1048576.0, std::max(4u, available_processors()));
  std::printf("%-44s %10s %10s %10s\n", "figure (ms; memory in MiB)", "median", "min", "max");
  auto row = [](const char* what, const std::vector<double>& v) {
    std::printf("%-44s %10.1f %10.1f %10.1f\n", what, median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  };
  row("constructor (LauncherApp::new)", construct);
  row("constructor + first frame logic", first_frame);
  row("all 40 textures uploaded", all_uploaded);
  row("decode of the 40 on one thread", sequential);
  row("peak RSS growth of a run", peak_growth);
  std::error_code ec;
  fs::remove_all(home, ec);
  std::fflush(nullptr);
  std::_Exit(0);
}
