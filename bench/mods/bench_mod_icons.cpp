// Scan and jar-icon loading of a pack with 300 optional mods (jars of 1-5 MiB):
// wall time of the folder scan on the UI thread, wall time and peak heap of the
// icon loader on the blocking pool, and how long the UI thread's per-frame
// poll of the loader's answer takes while it runs.
//   bench_mod_icons [work folder] [repetitions]
#include "core/oneshot.hpp"
#include "core/runtime.hpp"
#include "game/jar_icon.hpp"
#include "launcher/pack_state.hpp"
#include "support/counting_heap.hpp"

#include <stb_image_write.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran;
using Clock = std::chrono::steady_clock;

// Encodes a tightly packed pixel buffer as a PNG in memory and returns a malloc'd buffer, which
// png_of copies and then releases with free.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

// Number of local jars built into the mods folder and scanned each round.
constexpr int MOD_COUNT = 300;
// Number of optional files added to the pack state with no jar in the mods folder; the summary
// prints both counts next to the number of listed entries.
constexpr int SERVER_ONLY = 40;

// Builds a side x side opaque RGBA gradient and returns it as PNG bytes; the seed shifts the red
// and green channels so mods of equal size still get different images, e.g. side 64 gives 64 * 64
// * 4 = 16384 raw bytes before encoding.
std::string png_of(int side, std::uint8_t seed) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
      p[0] = std::uint8_t(x * 3 + seed), p[1] = std::uint8_t(y * 5 + seed), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  int len = 0;
  unsigned char* mem = stbi_write_png_to_mem(px.data(), side * 4, side, side, 4, &len);
  std::string out(reinterpret_cast<char*>(mem), std::size_t(len));
  std::free(mem);
  return out;
}

// A third Forge-style (icon named by mods.toml), a third Fabric (a size map),
// a third with only the conventional "icon.png"; a random 1-5 MiB class blob.
void build_jar(const fs::path& path, int i, std::mt19937_64& rng) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  // libzip is given these buffers without copying them and reads them only at zip_close, so each
  // entry's bytes must stay here until then; a jar gets at most three entries, so reserving four
  // keeps the vector from reallocating and moving short strings' inline buffers.
  std::vector<std::string> keep;
  keep.reserve(4);
  auto add = [&](const std::string& name, std::string data, bool store) {
    keep.push_back(std::move(data));
    zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // Entries with store set are written uncompressed; the others keep libzip's default method.
    if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  };
  // Blob size is 1 MiB plus up to just under 4 MiB, so it falls in [1 MiB, 5 MiB).
  const std::size_t blob = (1u << 20) + rng() % (4u << 20);
  std::string bytes(blob, '\0');
  // The blob is filled eight random bytes at a time; when its size is not a multiple of 8, the
  // last one to seven bytes stay zero.
  for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
    const auto v = rng();
    std::memcpy(&bytes[k], &v, 8);
  }
  add("com/example/mod" + std::to_string(i) + "/Classes.bin", std::move(bytes), true);
  // The same i % 3 also picks the loader style, so Forge-style jars always carry a 64-pixel icon,
  // Fabric ones 128 and plain ones 256.
  const int side = 64 << (i % 3);  // 64, 128 or 256 pixels
  const std::string id = "mod" + std::to_string(i);
  if (i % 3 == 0) {
    add("META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"" + id + "\"\nlogoFile=\"logo_" + id + ".png\"\n",
        false);
    add("logo_" + id + ".png", png_of(side, std::uint8_t(i)), true);
  } else if (i % 3 == 1) {
    // Only the file named under the "128" key is written into the jar.
    add("fabric.mod.json", "{\"id\":\"" + id + "\",\"icon\":{\"16\":\"s.png\",\"128\":\"assets/" + id + "/icon.png\"}}",
        false);
    add("assets/" + id + "/icon.png", png_of(side, std::uint8_t(i)), true);
  } else {
    add("icon.png", png_of(side, std::uint8_t(i)), true);
  }
  // The buffers kept above are read at this point, when the archive is actually written.
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// For an even count this takes the upper of the two middle values, e.g. index 2 of four.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace


int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kl-bench-mod-icons";
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path mods = work / "mods";
  fs::create_directories(mods);
  // The generator advances only for jars that get built, so a partly filled folder gives the
  // missing jars different bytes than a fresh folder would.
  std::mt19937_64 rng(29);
  std::uint64_t total_bytes = 0;
  auto made = Clock::now();
  for (int i = 0; i < MOD_COUNT; ++i) {
    // Every fourth jar (mod0, mod4, ...) gets a ".disabled" suffix, 75 of the 300.
    const fs::path jar = mods / ("mod" + std::to_string(i) + "-optional-mod.jar" + (i % 4 == 0 ? ".disabled" : ""));
    // Jars already on disk are reused as they are, without checking their content.
    if (!fs::exists(jar)) build_jar(jar, i, rng);
    total_bytes += fs::file_size(jar);
  }
  std::printf("fixture: %d jars, %.1f MiB in %s (made or checked in %.1f s)\n", MOD_COUNT, total_bytes / 1048576.0,
              mods.c_str(), ms_since(made) / 1000.0);
  start_runtime();

  PackState state;
  state.mods_dir = mods;
  // Each of these entries is 2 MiB, has the hash "00" and points at a path outside the local mods
  // folder.
  for (int i = 0; i < SERVER_ONLY; ++i)
    state.optional_files.push_back(ProfileFileDto{"game data/P/mods/server" + std::to_string(i) + "-optional-mod.jar",
                                                  "server" + std::to_string(i) + "-optional-mod.jar", 2u << 20, "00"});

  std::vector<double> scans, loads, polls_max;
  std::size_t icons = 0, peak_heap = 0, frames = 0;
  // The loop makes reps + 1 rounds.
  for (int r = 0; r < reps + 1; ++r) {  // the first round warms the page cache and is not counted
    auto t0 = Clock::now();
    scan_optional_mods(state);
    const double scan_ms = ms_since(t0);

    JarIconRequests items;
    // One request per listed entry, pairing its key with the jar path inside the mods folder.
    for (const auto& m : state.optional_mods) items.emplace_back(m.key, mods / m.file_name);
    auto [tx, rx] = oneshot_channel<JarIcons>();
    // The peak is reset to the current live size after the scan, so peak_heap measures only growth
    // during the load and the polling loop.
    const std::size_t heap_before = test::heap_live.load();
    test::heap_peak = heap_before;
    auto sender = std::make_shared<OneShotSender<JarIcons>>(std::move(tx));
    t0 = Clock::now();
    asio::post(blocking_pool(), [items = std::move(items), sender]() mutable {
      load_mod_icons_task(std::move(items), std::move(*sender), [] {});
    });
    // The UI thread: a frame every 16 ms, each polling the answer once.
    std::optional<JarIcons> answer;
    double worst_poll_us = 0;
    std::size_t frame_count = 0;
    for (;;) {
      const auto p0 = Clock::now();
      const auto poll = rx.try_recv(answer);
      worst_poll_us = std::max(worst_poll_us, std::chrono::duration<double, std::micro>(Clock::now() - p0).count());
      ++frame_count;
      // Any poll result other than Pending ends the loop, so if no answer is delivered, answer
      // stays empty and the round reports 0 icons.
      if (poll != OneShotReceiver<JarIcons>::Poll::Pending) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // The load time includes up to one 16 ms sleep after the answer is ready, so it is only
    // accurate to about one frame.
    const double load_ms = ms_since(t0);
    // The warm-up round still runs its load to completion before being discarded, so no task is
    // left running on the pool.
    if (r == 0) continue;
    scans.push_back(scan_ms);
    loads.push_back(load_ms);
    polls_max.push_back(worst_poll_us);
    // Icons and frames keep the last round's values, while peak_heap keeps the largest growth over
    // all counted rounds.
    icons = answer ? answer->size() : 0;
    peak_heap = std::max(peak_heap, test::heap_peak.load() - heap_before);
    frames = frame_count;
  }
  std::printf("entries listed: %zu (%d local jars, %d server-only)\n", state.optional_mods.size(), MOD_COUNT,
              SERVER_ONLY);
  std::printf("scan (UI thread) median: %.2f ms\n", median(scans));
  std::printf("icon load (blocking pool) median: %.1f ms, %zu icons, peak heap %.2f MiB\n", median(loads), icons,
              peak_heap / 1048576.0);
  std::printf("UI frames while loading: %zu, slowest poll of the answer: %.1f us\n", frames,
              *std::max_element(polls_max.begin(), polls_max.end()));
  shutdown_runtime();
  return 0;
}
