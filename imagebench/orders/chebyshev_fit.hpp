// ChebyshevFit - the weighted least-squares Chebyshev series of the suite (order traces, fits of aperture limits
// across the orders, the mask editor's fit of marks): Householder reflections of the weighted design, ALGLIB's
// linear least squares where that system is near singular.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace telk::orders {

// A Chebyshev series on the interval [a, b]: value(x) = sum c[j] T_j(t), t = 2 (x - a) / (b - a) - 1.
struct ChebyshevSeries {
  std::vector<double> coefficients;  // c0..cM
  double a = 0.0;
  double b = 1.0;

  double value(double x) const;  // inline below: a trace fit takes it at every column of every pass
  // The same at t = 2 (x - a) / (b - a) - 1, for a caller that keeps t of the columns it asks for.
  double value_at(double t) const;
  // The coefficient table as stored with a fit: c0..cM, then a and b.
  std::vector<double> table() const;
};

inline double ChebyshevSeries::value(double x) const { return value_at(2.0 * (x - a) / (b - a) - 1.0); }

inline double ChebyshevSeries::value_at(double t) const {
  const std::size_t n = coefficients.size();
  double sum = 0.0;
  if (n == 0) return sum;
  sum += coefficients[0] * 1.0;  // T_0
  if (n == 1) return sum;
  double previous = 1.0, term = t;  // T_(j-1) and T_j
  sum += coefficients[1] * term;
  for (std::size_t j = 2; j < n; ++j) {
    const double next = 2 * t * term - previous;
    previous = term;
    term = next;
    sum += coefficients[j] * term;
  }
  return sum;
}

// The t of the whole columns 1..width for the series fitted on [1, width], taken once for a caller that evaluates
// curves at every column: at(series, column) is series.value(column) to the bit (the same t), from the kept t
// when the series was fitted on [1, width].
class ColumnTs {
 public:
  explicit ColumnTs(int width) : width_(width), t_(static_cast<std::size_t>(std::max(width, 0)) + 1, 0.0) {
    for (int col = 1; col <= width; ++col)
      t_[static_cast<std::size_t>(col)] =
          2.0 * (static_cast<double>(col) - 1.0) / (static_cast<double>(width) - 1.0) - 1.0;
  }
  int width() const { return width_; }
  // t of a whole column 1..width on [1, width].
  double t(int column) const { return t_[static_cast<std::size_t>(column)]; }
  double at(const ChebyshevSeries& series, int column) const {
    return series.a == 1.0 && series.b == static_cast<double>(width_) && column >= 1 && column <= width_
               ? series.value_at(t_[static_cast<std::size_t>(column)])
               : series.value(column);
  }

 private:
  int width_;
  std::vector<double> t_;  // by column; t_[0] unused
};

// ChebyshevSum - sum c[j] T_j(t) for j = 0 .. c.size() - 1 by Clenshaw's recurrence, the same sums in the same
// order as ALGLIB's chebyshevsum (so the same bits): the aperture database's centres at every column.
double ChebyshevSum(std::span<const double> c, double t);

// The series of degree `degree` (degree + 1 terms) through the points (x[i], y[i]) with weights w[i] on [a, b]:
// the least squares of w[i] times each residual (as ALGLIB's lsfitlinearw weighs them).
// Fails for fewer points than terms, sizes that disagree, an empty interval, values that are not finite or a fit
// that fails; the message says which ("the Chebyshev fit failed (...)").
ResultOf<ChebyshevSeries> ChebyshevFit(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> w, double a, double b, int degree);

// The same least squares through points at whole columns (x[i] one of 1..columns.width()) on [1, width], for a
// trace sampled at every column: solved from its normal equations, summed in one sweep over the points from the
// columns' kept t, by Cholesky's factors. Where those equations are not well conditioned (see kLeastFactorRatio in
// chebyshev_fit.cpp: samples over part of the width, a high degree), or a point is not at a whole column, or a value
// is not finite, it is ChebyshevFit's answer. (ChebyshevFit's reflections were taken again for every new set of
// weights, every pass of every order: a fifth of the final fit of a frame's traces. The two agree to rounding, to
// 1e-11 row along the sampled columns.)
ResultOf<ChebyshevSeries> ChebyshevFitOnColumns(std::span<const double> x, std::span<const double> y,
                                                std::span<const double> w, const ColumnTs& columns, int degree);

}  // namespace telk::orders
