// Median, mean and 95th percentile of frame times, for the drawing benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelvoran::bench {

struct Stats {
  double median_ms, mean_ms, p95_ms;
};

inline Stats stats(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v[v.size() / 2], sum / double(v.size()), v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// Runs `one` n times and gives the statistics of its durations.
template <class F>
Stats time_frames(int n, F&& one) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    one();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return stats(std::move(ms));
}

}  // namespace kelvoran::bench
