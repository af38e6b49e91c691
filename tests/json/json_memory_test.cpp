// The memory a read takes is bounded by the input and the records it yields,
// not by the number of values in the text.
#include "envelope_record.hpp"
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#define KL_COUNT_ALLOCATIONS 1
#endif

#if KL_COUNT_ALLOCATIONS
namespace {
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) {
    const auto now = live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  if (counting.load(std::memory_order_relaxed)) live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
#endif

namespace kelvoran {
namespace {

using test::Envelope;

struct Small {
  std::vector<std::uint8_t> bytes;
};

}  // namespace

template <>
struct json::Record<Small> {
  static constexpr std::string_view name = "Small";
  static auto fields() { return std::tuple(json::defaulted("bytes", &Small::bytes)); }
};

namespace {

#if KL_COUNT_ALLOCATIONS
// Peak bytes allocated and still held while `fn` runs (the result included).
template <class Fn>
std::int64_t peak_while(Fn&& fn) {
  live = 0;
  peak = 0;
  counting = true;
  fn();
  counting = false;
  return peak.load();
}
#endif

std::string zeros(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += i ? ",0" : "0";
  s += "]";
  return s;
}

TEST(JsonMemory, ValuesNotKeptWhileReading) {
#if !KL_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs glibc";
#else
  const std::string flat = zeros(1'000'000);  // 2 MB, a million values
  const std::size_t input = flat.size();

  // An answer that is a long array where a record is expected: refused without
  // holding the values (the earlier tree took 128 bytes and more per value).
  std::int64_t used = peak_while([&] {
    auto r = json::read<Envelope>(flat);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid length 1000000, expected struct Envelope with 5 elements at line 1 column " +
                             std::to_string(input));
  });
  EXPECT_LT(used, 64 * 1024) << "bytes held for a " << input << "-byte refused document";

  // Skipped unknown members cost nothing either.
  const std::string skipped = R"({"unknown":)" + flat + R"(,"data":null,"status":true,"statusCode":0,"message":null})";
  used = peak_while([&] { ASSERT_TRUE(json::read<Envelope>(skipped)); });
  EXPECT_LT(used, 64 * 1024);

  // A list that is kept costs its records: one byte per value here, allocated once.
  const std::string kept = R"({"bytes":)" + flat + "}";
  used = peak_while([&] {
    auto r = json::read<Small>(kept);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes.size(), 1'000'000u);
  });
  EXPECT_LT(used, static_cast<std::int64_t>(input) + 64 * 1024);
#endif
}

}  // namespace
}  // namespace kelvoran
