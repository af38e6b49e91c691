// Unpacks a generated ~300 MiB ZIP of ~5,000 entries with the built-in reader,
// with bsdtar -xf and with unzip -q, and prints the times and ratios.
//   bench_archive [work folder] [repetitions]
#include "game/archive.hpp"
#include "platform/process.hpp"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran;

namespace {

// Also the entry count that main prints; entry names repeat their folders every 40 and every 7
// entries.
constexpr int ENTRY_COUNT = 5000;
// 300 << 20 = 314,572,800 bytes, the size the compressed archive aims at.
constexpr std::uint64_t ARCHIVE_TARGET = 300ull << 20;

// Entry sizes: log-uniform between 200 B and 2 MiB, like a runtime plus assets;
// a third of the entries are text-like (compress well), the rest random bytes
// (already compressed data such as jars and images).
void build_archive(const fs::path& path) {
  // A fixed seed makes every build produce the same sizes, names and contents.
  std::mt19937_64 rng(42);
  // Drawing the logarithm uniformly and exponentiating gives log-uniform sizes: a draw halfway
  // between the bounds gives sqrt(200 × 2,097,152) = 20,480 bytes.
  std::uniform_real_distribution<double> log_size(std::log(200.0), std::log(2.0 * 1048576));
  std::vector<std::size_t> sizes(ENTRY_COUNT);
  double total = 0;
  for (auto& s : sizes) {
    s = static_cast<std::size_t>(std::exp(log_size(rng)));
    total += static_cast<double>(s);
  }
  // Scale so that the archive (mostly incompressible) lands near the target.
  double scale = static_cast<double>(ARCHIVE_TARGET) * 1.4 / total;
  // The uncompressed total is scaled to 1.4 times the target, since the text third deflates to
  // much less; for a raw total of 80 MiB the factor is 420 / 80 = 5.25. std::max keeps each entry
  // at least one byte long.
  for (auto& s : sizes) s = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(s) * scale));

  // Holds each entry's bytes until zip_close, which is when libzip reads the buffers passed to
  // zip_source_buffer; the reserve keeps the vector from reallocating, so no string moves after
  // its pointer has been handed over.
  std::vector<std::string> blobs;
  blobs.reserve(ENTRY_COUNT);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  const char* words[] = {"minecraft", "texture", "block", "entity", "{\"model\": ", "0.5, ", "\n", "shader"};
  for (int i = 0; i < ENTRY_COUNT; ++i) {
    std::string data(sizes[i], '\0');
    // Every third entry (1,667 of 5,000) is built from the word list; the last word is cut off at
    // the entry's end.
    if (i % 3 == 0) {
      std::size_t pos = 0;
      while (pos < data.size()) {
        const char* w = words[rng() % 8];
        for (const char* c = w; *c && pos < data.size(); ++c) data[pos++] = *c;
      }
    } else {
      // Random entries are filled 8 bytes at a time; a tail shorter than 8 bytes stays zero, so a
      // 203-byte entry has 200 random bytes and 3 zeros.
      for (std::size_t p = 0; p + 8 <= data.size(); p += 8) {
        std::uint64_t v = rng();
        std::memcpy(&data[p], &v, 8);
      }
    }
    blobs.push_back(std::move(data));
    // Because 40 and 7 share no factor, entries spread over all 280 folder pairs; entry 47, for
    // example, becomes shared data/runtime/d7/sub5/file47.bin.
    std::string name = "shared data/runtime/d" + std::to_string(i % 40) + "/sub" + std::to_string(i % 7) + "/file" +
                       std::to_string(i) + (i % 3 == 0 ? ".json" : ".bin");
    zip_source_t* src = zip_source_buffer(z, blobs.back().data(), blobs.back().size(), 0);
    zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // Level 1 deflate is applied to every entry, the random ones included.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
  }
  // libzip writes the whole archive here; a nonzero result exits before any extraction is timed.
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The measured time includes starting the process; a tool that cannot be started or exits nonzero
// ends the whole benchmark.
double run_tool(const std::string& program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto t = std::chrono::steady_clock::now();
  auto r = platform::run_capture(spec);
  double s = seconds_since(t);
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kl-bench-archive";
  // Repetitions default to 3 and are at least 1, so a non-numeric argument, which atoi reads as 0,
  // still gives one run.
  int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  fs::create_directories(work);
  fs::path archive = work / "package.zip";
  // An existing package.zip is reused as is; delete it to regenerate.
  if (!fs::exists(archive)) {
    auto t = std::chrono::steady_clock::now();
    build_archive(archive);
    std::printf("generated %s in %.1f s\n", archive.c_str(), seconds_since(t));
  }
  std::printf("archive: %.1f MiB, %d entries\n", static_cast<double>(fs::file_size(archive)) / 1048576.0, ENTRY_COUNT);

  fs::path out = work / "out";
  // Each extractor starts from an empty output folder, so none finds files left by the previous
  // one.
  auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  std::vector<double> builtin, chain, bsdtar, unzip;
  for (int r = 0; r < reps; ++r) {
    fresh();
    auto t = std::chrono::steady_clock::now();
    if (auto e = extract_zip_archive(archive, out); !e) {
      std::fprintf(stderr, "built-in failed: %s\n", e.error().c_str());
      return 1;
    }
    builtin.push_back(seconds_since(t));

    fresh();
    t = std::chrono::steady_clock::now();
    // The staging folder lies inside out, so fresh() removes it too.
    if (auto e = unpack_archive(archive, out, out / ".staging"); !e) {
      std::fprintf(stderr, "unpack chain failed: %s\n", e.error().text.c_str());
      return 1;
    }
    chain.push_back(seconds_since(t));

    fresh();
    bsdtar.push_back(run_tool("bsdtar", {"-xf", archive.string(), "-C", out.string()}));
    fresh();
    unzip.push_back(run_tool("unzip", {"-q", "-o", archive.string(), "-d", out.string()}));
  }
  fs::remove_all(out);

  // Takes a copy and returns the upper middle for even counts: with 4 runs it returns the third
  // smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double b = median(builtin), c = median(chain), t = median(bsdtar), u = median(unzip);
  // Ratios are against the faster external tool; above 1 means the measured path is slower.
  double faster = std::min(t, u);
  std::printf("median of %d runs (s):\n", reps);
  std::printf("  built-in extract_zip_archive  %.3f  (%.2fx the faster tool)\n", b, b / faster);
  std::printf("  unpack_archive (stage+verify+move) %.3f  (%.2fx)\n", c, c / faster);
  std::printf("  bsdtar -xf                    %.3f\n", t);
  std::printf("  unzip -q                      %.3f\n", u);
  return 0;
}
