// Heap in use and its peak, counted by replacing every form of the global
// operator new and delete (plain, array, nothrow, sized and aligned), so that
// whatever form the library picks, a block always goes back to the allocator
// it came from. Include in exactly one source file of a program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kelvoran::test {

inline std::atomic<std::size_t> heap_live{0};
inline std::atomic<std::size_t> heap_peak{0};

// In front of every block: the malloc'd address it lies in, then its size.
static_assert(2 * sizeof(std::size_t) <= alignof(std::max_align_t));

// Null when the heap has no room. Over-aligned blocks are cut from a larger one
// by hand: aligned_alloc is not on every platform the tests run on.
inline void* counted_alloc_or_null(std::size_t size, std::size_t align = alignof(std::max_align_t)) noexcept {
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  const std::size_t slack = align > alignof(std::max_align_t) ? align : 0;
  auto* raw = static_cast<char*>(std::malloc(alignof(std::max_align_t) + slack + size));
  if (!raw) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(raw) + alignof(std::max_align_t);
  auto* block = reinterpret_cast<std::size_t*>((at + align - 1) / align * align);
  block[-2] = reinterpret_cast<std::uintptr_t>(raw);
  block[-1] = size;
  const std::size_t now = heap_live.fetch_add(size) + size;
  std::size_t seen = heap_peak.load();
  while (now > seen && !heap_peak.compare_exchange_weak(seen, now)) {
  }
  return block;
}

inline void* counted_alloc(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
  void* p = counted_alloc_or_null(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}

inline void counted_free(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<std::size_t*>(p);
  heap_live.fetch_sub(block[-1]);
  std::free(reinterpret_cast<void*>(block[-2]));
}

inline std::size_t alignment(std::align_val_t a) { return static_cast<std::size_t>(a); }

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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kelvoran::test::counted_alloc_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return kelvoran::test::counted_alloc_or_null(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return kelvoran::test::counted_alloc(size, kelvoran::test::alignment(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return kelvoran::test::counted_alloc(size, kelvoran::test::alignment(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kelvoran::test::counted_alloc_or_null(size, kelvoran::test::alignment(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kelvoran::test::counted_alloc_or_null(size, kelvoran::test::alignment(a));
}

void operator delete(void* p) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kelvoran::test::counted_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { kelvoran::test::counted_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { kelvoran::test::counted_free(p); }
