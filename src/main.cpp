// Entry point: placeholder until the window and application object land.
#include "runtime.hpp"

#include <cstdio>

int main() {
  auto workers = kelvoran::runtime_worker_count();
  if (!workers) {
    std::fprintf(stderr, "%s\n", workers.error().c_str());
    return 1;
  }
  kelvoran::start_runtime(*workers);
  kelvoran::shutdown_runtime();
  return 0;
}
