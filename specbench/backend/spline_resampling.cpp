/*
 * Resamples a curve onto an even grid with a natural cubic spline computed in 32-bit floats by
 * SPLINE2. RunSpline2 checks its input first. When some y is not finite, it calls itself on the
 * points PointsWithValuesOf kept, then asks in_gap which grid points must become NaN again.
 */
#include "specbench/backend/spline_resampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numlib/include/natural_splines.h"

namespace telk::specbench {

PointsWithValues PointsWithValuesOf(std::span<const double> x, std::span<const double> y) {
  PointsWithValues p;
  bool in_gap = false;
  for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
    if (!std::isfinite(y[k])) {
      // A run of NaN before the first kept point has no left neighbour, so open_start records it
      // instead. With x = 1..5 and y = NaN, 2, NaN, NaN, 5 the only gap is (2, 5).
      in_gap = !p.x.empty();
      continue;
    }
    if (in_gap) p.gaps.emplace_back(p.x.back(), x[k]);
    in_gap = false;
    p.x.push_back(x[k]);
    p.y.push_back(y[k]);
  }
  p.open_start = !y.empty() && !std::isfinite(y.front());
  p.open_end = !y.empty() && !std::isfinite(y.back());
  return p;
}

bool PointsWithValues::in_gap(double g) const {
  if (x.empty()) return true;
  // The comparisons are strict: a grid point that falls exactly on a kept point keeps its spline
  // value.
  if ((open_start && g < x.front()) || (open_end && g > x.back())) return true;
  for (const auto& [a, b] : gaps)
    if (g > a && g < b) return true;
  return false;
}

std::vector<float> RunSpline2(std::span<const double> x, std::span<const double> y, double start, double step,
                              int32_t n, NanPoints nan_points) {
  if (x.size() < 2 || x.size() != y.size() || n < 1) return {};
  for (std::size_t k = 1; k < x.size(); ++k)
    if (!(x[k] > x[k - 1])) return {};
  if (!std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); })) {
    // A NaN value would make every coefficient of the spline NaN: the spline runs through the points with a
    // value, and (unless the caller bridges) the grid points between the neighbours of a NaN run, and beyond the
    // last points with a value, are NaN again.
    const PointsWithValues p = PointsWithValuesOf(x, y);
    if (p.x.size() < 2) return std::vector<float>(static_cast<std::size_t>(n), std::numeric_limits<float>::quiet_NaN());
    // The kept values are all finite, so this call cannot recurse again.
    std::vector<float> out = RunSpline2(p.x, p.y, start, step, n, nan_points);
    if (nan_points == NanPoints::Bridge) return out;
    for (int32_t j = 0; j < n; ++j)
      if (p.in_gap(start + j * step)) out[static_cast<std::size_t>(j)] = std::numeric_limits<float>::quiet_NaN();
    return out;
  }
  auto count = static_cast<int32_t>(x.size());
  std::vector<float> xs(x.size()), ys(y.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    // The subtraction is done in double before the cast. The grid origin below is taken from the
    // same x[0], so both stay in step.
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
