#include "specbench/backend/spline_resampling.hpp"

#include "numlib/include/natural_splines.h"

namespace telk::specbench {

std::vector<float> RunSpline2(std::span<const double> x, std::span<const double> y, double start, double step,
                              int32_t n) {
  if (x.size() < 2 || x.size() != y.size() || n < 1) return {};
  for (std::size_t k = 1; k < x.size(); ++k)
    if (!(x[k] > x[k - 1])) return {};
  auto count = static_cast<int32_t>(x.size());
  std::vector<float> xs(x.size()), ys(y.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    xs[k] = static_cast<float>(x[k] - x[0]);
    ys[k] = static_cast<float>(y[k]);
  }
  std::vector<float> a(x.size(), 0.0f), b(x.size(), 0.0f), c(x.size(), 0.0f), d(x.size(), 0.0f);
  std::vector<float> result(static_cast<std::size_t>(n));
  int32_t first = 1, last = n;
  double origin = start - x[0];
  double grid_step = step;
  SPLINE2(&count, xs.data(), ys.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &origin,
          &grid_step);
  return result;
}

}  // namespace telk::specbench
