// A standard header first, then asio: how most files see it.
#include <cstddef>

#include <asio/detail/config.hpp>

#include <gtest/gtest.h>

namespace kelvoran::test {
bool aligned_alloc_seen_with_asio_first();
}

// asio's handler and coroutine-frame allocator is an inline function: if its configuration
// depended on include order, memory taken by one file's copy would be freed by another's.
TEST(AsioConfiguration, SameWhateverTheIncludeOrder) {
#ifdef ASIO_HAS_STD_ALIGNED_ALLOC
  const bool here = true;
#else
  const bool here = false;
#endif
  EXPECT_EQ(here, kelvoran::test::aligned_alloc_seen_with_asio_first());
}
