// Median, mean and 95th percentile of frame times, for the drawing benchmarks.
#pragma once

#include <algorithm>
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

}  // namespace kelvoran::bench
