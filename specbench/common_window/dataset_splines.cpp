#include "specbench/common_window/dataset_splines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "numlib/include/natural_splines.h"
#include "specbench/backend/spline_resampling.hpp"

namespace telk::specbench {

std::vector<double> RunSpline4(std::span<const double> x, std::span<const double> y, int32_t first, int32_t last,
                               double start, double step) {
  if (x.size() < 2 || x.size() != y.size() || last < first) return {};
  for (std::size_t k = 1; k < x.size(); ++k)
    if (!(x[k] > x[k - 1])) return {};
  if (!std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); })) {
    // A NaN value (a gap the reduction left) would make every coefficient NaN: the spline runs through the points
    // with a value, and the grid points inside a gap stay NaN.
    const PointsWithValues p = PointsWithValuesOf(x, y);
    if (p.x.size() < 2)
      return std::vector<double>(static_cast<std::size_t>(last - first + 1), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> out = RunSpline4(p.x, p.y, first, last, start, step);
    for (int32_t j = first; j <= last && !out.empty(); ++j)
      if (p.in_gap(start + (j - 1) * step)) out[static_cast<std::size_t>(j - first)] = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  auto n = static_cast<int32_t>(x.size());
  std::vector<double> xs(x.begin(), x.end()), ys(y.begin(), y.end());
  // SPLINE4 expects its work arrays to start zero-filled.
  std::vector<double> a(x.size() + 1, 0.0), b(x.size() + 1, 0.0), c(x.size() + 1, 0.0), d(x.size() + 1, 0.0);
  std::vector<double> result(static_cast<std::size_t>(last - first + 1));
  SPLINE4(&n, xs.data(), ys.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &start,
          &step);
  return result;
}

namespace {

// The grid end next to a data abscissa: the value itself when whole, else the multiple of the step toward zero.
double grid_end_for(double x, double step) {
  if (x == std::trunc(x)) return x;
  return step * static_cast<double>(text::truncate_toward_zero(x / step));
}

}  // namespace

SplineRebin RebinBySpline4(std::span<const double> x, std::span<const double> y, double start, double step,
                           double end) {
  SplineRebin r;
  if (x.empty() || !(step > 0.0)) return r;
  r.start = start == 0.0 ? grid_end_for(x.front(), step) : start;
  r.end = end == 0.0 ? grid_end_for(x.back(), step) : end;
  const double m = (r.end - r.start) / step + 1.0;
  if (!(m >= 0.5) || m > 2.0e9) return r;
  const auto count = static_cast<int32_t>(text::round_half_even(m));
  if (count < 1) return r;
  r.values = RunSpline4(x, y, 1, count, r.start, step);
  if (!r.values.empty()) r.count = count;
  return r;
}

StepGrid GridInRange(double lo, double hi, double step) {
  // The quotient of an end on the grid can come out a rounding above or below its whole number (0.3 / 0.1 is
  // 2.9999999999999996): an end within a billionth of the quotient of a multiple is taken as that multiple, not as
  // lying beside it.
  const auto multiple = [step](double end, bool up) {
    const double q = end / step;
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) <= 1e-9 * std::fabs(q)) return nearest;
    return up ? std::ceil(q) : std::floor(q);
  };
  StepGrid g;
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return g;
  const double k0 = multiple(lo, true), k1 = multiple(hi, false);
  g.first = step * k0;
  g.count = k1 >= k0 ? k1 - k0 + 1.0 : 0.0;
  return g;
}

}  // namespace telk::specbench
