// Heap in use and its peak, counted by replacing the global operator new and
// delete. Include in exactly one source file of a program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kelvoran::test {

inline std::atomic<std::size_t> heap_live{0};
inline std::atomic<std::size_t> heap_peak{0};

inline void* counted_alloc(std::size_t size) {
  // The size is kept in front of the block so that delete can count it back.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!block) throw std::bad_alloc();
  *block = size;
  const std::size_t now = heap_live.fetch_add(size) + size;
  std::size_t seen = heap_peak.load();
  while (now > seen && !heap_peak.compare_exchange_weak(seen, now)) {
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

inline void counted_free(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  heap_live.fetch_sub(*block);
  std::free(block);
}

// The rise of the heap above its level at the call while `f` runs.
template <class F>
std::size_t peak_during(F&& f) {
  const std::size_t before = heap_live.load();
  heap_peak.store(before);
  f();
  return heap_peak.load() - before;
}

}  // namespace kelvoran::test

void* operator new(std::size_t size) { return kelvoran::test::counted_alloc(size); }
void* operator new[](std::size_t size) { return kelvoran::test::counted_alloc(size); }
void operator delete(void* p) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { kelvoran::test::counted_free(p); }
