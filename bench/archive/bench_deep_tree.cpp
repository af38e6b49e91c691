// Peak heap of the post-unpack tree check on one deep chain of folders,
// beside a plain std::filesystem::recursive_directory_iterator walk of the same tree.
//   bench_deep_tree [work folder] [depth]
#include "game/archive.hpp"
#include "support/counting_heap.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelvoran::test::peak_during;

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kl-bench-deep-tree";
  int depth = argc > 2 ? std::atoi(argv[2]) : 1900;
  fs::remove_all(work);
  fs::path at = work / "t";
  fs::create_directories(at);
  for (int i = 0; i < depth; ++i) fs::create_directory(at /= "d");

  std::size_t check = peak_during([&] {
    auto r = kelvoran::verify_unpacked_tree(work / "t");
    if (!r) std::printf("check failed: %s\n", r.error().c_str());
  });
  std::size_t reference = peak_during([&] {
    std::size_t n = 0;
    for (fs::recursive_directory_iterator it(work / "t"), end; it != end; ++it) ++n;
    if (n != static_cast<std::size_t>(depth)) std::printf("walked %zu\n", n);
  });
  std::printf("depth %d: tree check peak heap %.1f KiB, recursive_directory_iterator %.1f KiB\n", depth,
              static_cast<double>(check) / 1024.0, static_cast<double>(reference) / 1024.0);
  fs::remove_all(work);
  return 0;
}
