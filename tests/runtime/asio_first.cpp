// Asio as the very first include, before any standard header: how src/core/runtime.cpp sees it.
#include <asio/detail/config.hpp>

namespace kelvoran::test {

bool aligned_alloc_seen_with_asio_first() {
#ifdef ASIO_HAS_STD_ALIGNED_ALLOC
  return true;
#else
  return false;
#endif
}

}  // namespace kelvoran::test
