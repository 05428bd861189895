// The timing helpers of the benchmark programs of this folder: the median of a series of times and the wall time
// of one call.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace telk::bench {

// The median of the values (the mean of the middle two for an even count).
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The wall time of f() [ms].
template <class F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace telk::bench
