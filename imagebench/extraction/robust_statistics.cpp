// Clipped mean: see robust_statistics.hpp.
#include "imagebench/extraction/robust_statistics.hpp"

#include <cmath>
#include <vector>

namespace telk::extraction {

ClippedMean SigmaClippedMeanR4(double k, std::span<const double> values) {
  ClippedMean out;
  const std::size_t n = values.size();
  if (n == 0) return out;
  if (n == 1) {
    out.mean = values[0];
    out.kept = 1;
    return out;
  }
  std::vector<bool> kept(n, true);
  // Count of values flagged as kept; a pass starts only with m at least 2, so the divisor m - 1
  // cannot be 0.
  std::size_t m = n;
  out.passes = 1;
  for (;;) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (kept[i]) sum += values[i];
    const double mean = sum / static_cast<double>(m);
    double sq = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (kept[i]) sq += (values[i] - mean) * (values[i] - mean);
    const double var = sq / static_cast<double>(m - 1);
    out.mean = mean;
    out.sigma = std::sqrt(var);
    // With sigma 0 the strict test below (0 < 0) would reject even values equal to the mean.
    if (var == 0.0) {
      out.kept = static_cast<int>(m);
      return out;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      kept[i] = std::fabs(values[i] - mean) < k * out.sigma;
      if (kept[i]) ++count;
    }
    // The mean just computed stands: 0 and 10 with k = 0.5 give mean 5 and limit 3.54, so kept is
    // 0.
    if (count < 2) {
      out.sigma = 0.0;
      out.kept = static_cast<int>(count);
      return out;
    }
    // Repeating only on a smaller count makes m fall each time, so the loop ends.
    if (count < m) {
      ++out.passes;
      m = count;
      continue;
    }
    out.kept = static_cast<int>(count);
    return out;
  }
}

}  // namespace telk::extraction
