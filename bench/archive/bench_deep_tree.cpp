// Peak heap of the post-unpack tree check on one deep chain of folders,
// beside a plain std::filesystem::recursive_directory_iterator walk of the same tree.
//   bench_deep_tree [work folder] [depth]
#include "game/archive.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace fs = std::filesystem;

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted_alloc(std::size_t size) {
  // The size is kept in front of the block so that delete can count it back.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  std::size_t now = live.fetch_add(size) + size;
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void counted_free(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  live.fetch_sub(*block);
  std::free(block);
}

template <class F>
std::size_t peak_during(F&& f) {
  std::size_t before = live.load();
  peak.store(before);
  f();
  return peak.load() - before;
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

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
