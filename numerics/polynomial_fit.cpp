// Polynomial least squares by the normal equations: see polynomial_fit.hpp.
#include "numerics/polynomial_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace telk::numerics {

ResultOf<std::vector<double>> FitPolynomialCoefficients(int degree, std::span<const float> xs,
                                                        std::span<const float> ys) {
  if (degree < 0) return Result::failure("polynomial fit: negative degree " + std::to_string(degree));
  if (xs.size() != ys.size()) return Result::failure("polynomial fit: X and Y lists differ in length");
  const std::size_t m = static_cast<std::size_t>(degree) + 1;
  if (xs.size() < m) {
    return Result::failure("polynomial fit: " + std::to_string(xs.size()) + " points are too few for degree " +
                           std::to_string(degree));
  }
  // Fewer distinct abscissae than coefficients leave the system singular; rounding would only turn the zero
  // pivot into a tiny one and the coefficients into noise, so this is refused up front.
  {
    std::vector<float> distinct(xs.begin(), xs.end());
    std::sort(distinct.begin(), distinct.end());
    const auto count = static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    if (count < m)
      return Result::failure("polynomial fit: singular system (" + std::to_string(count) +
                             " distinct abscissae for degree " + std::to_string(degree) + ")");
  }
  // Power sums S(k) = sum x^(k-1), k = 1..2m-1, and right-hand side R(k) = sum y x^(k-1), k = 1..m (1-based).
  std::vector<double> s(2 * m, 0.0), r(m + 1, 0.0);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double x = xs[i];
    double t = ys[i];
    double p = 1.0;
    for (std::size_t k = 1; k <= 2 * m - 1; ++k) {
      if (k <= m) {
        r[k] += t;
        t *= x;
      }
      s[k] += p;
      p *= x;
    }
  }
  Matrix<double> n(m, m);
  for (std::size_t j = 1; j <= m; ++j)
    for (std::size_t k = 1; k <= m; ++k) n(j, k) = s[j + k - 1];
  // Elimination without row exchanges: the normal matrix is symmetric and positive definite whenever the
  // points determine the polynomial, so a zero pivot means they do not.
  for (std::size_t j = 1; j < m; ++j) {
    if (n(j, j) == 0.0) return Result::failure("polynomial fit: singular system (too few distinct abscissae)");
    for (std::size_t k = j + 1; k <= m; ++k) {
      const double q = -n(j, k) / n(j, j);
      n(k, j) = q;
      for (std::size_t l = j + 1; l <= m; ++l) n(k, l) += q * n(j, l);
      r[k] += q * r[j];
    }
  }
  std::vector<double> c(m + 1, 0.0);
  for (std::size_t i = m; i >= 1; --i) {
    if (n(i, i) == 0.0) return Result::failure("polynomial fit: singular system (too few distinct abscissae)");
    double sum = r[i];
    for (std::size_t j = i + 1; j <= m; ++j) sum -= c[j] * n(i, j);
    c[i] = sum / n(i, i);
    if (!std::isfinite(c[i])) return Result::failure("polynomial fit: the coefficients are not finite");
  }
  return std::vector<double>(c.begin() + 1, c.end());
}

double EvaluatePolynomial(std::span<const double> coefficients, double x) {
  // At a whole x (a column) the powers are products for as long as they stay whole numbers below 2^53, which
  // pow gives to the same bit, at a fraction of its cost; beyond that, and at other x, pow.
  constexpr double kExactBelow = 9007199254740992.0;  // 2^53
  double power = 1.0;
  bool whole = std::fabs(x) < kExactBelow && x == std::trunc(x);
  double v = 0.0;
  for (std::size_t k = 0; k < coefficients.size(); ++k) {
    v += coefficients[k] * (whole ? power : std::pow(x, static_cast<double>(k)));
    if (whole) {
      power *= x;
      whole = std::fabs(power) < kExactBelow;
    }
  }
  return v;
}

namespace {

bool fits_single(double v) {
  return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

ResultOf<ColumnRangeFit> FitPolynomialOverColumnRange(int degree, std::span<const float> xs,
                                                      std::span<const float> ys, int first_column,
                                                      int last_column) {
  if (first_column > last_column) return Result::failure("polynomial fit: empty column range");
  auto fit = FitPolynomialCoefficients(degree, xs, ys);
  if (!fit) return fit.status();
  ColumnRangeFit out;
  out.values.reserve(static_cast<std::size_t>(last_column - first_column + 1));
  for (int c = first_column; c <= last_column; ++c) {
    const double v = EvaluatePolynomial(*fit, c);
    if (!fits_single(v))
      return Result::failure("polynomial fit: value beyond the float range at column " + std::to_string(c));
    out.values.push_back(static_cast<float>(v));
  }
  out.coefficients = std::move(*fit);
  return out;
}

ResultOf<std::vector<float>> FitPolynomialOverImageWidth(int degree, std::span<const float> xs,
                                                         std::span<const float> ys, int image_width) {
  if (image_width < 1) return Result::failure("polynomial fit: image width below 1");
  auto fit = FitPolynomialOverColumnRange(degree, xs, ys, 1, image_width);
  if (!fit) return fit.status();
  return std::move(fit->values);
}

Result FitOrderCentreTrace(int degree, std::span<const float> xs, std::span<const float> ys, int first_column,
                           int last_column, Array3<float>& limits, int order) {
  if (!limits.contains(first_column, order, 4) || !limits.contains(last_column, order, 4) ||
      first_column > last_column) {
    return Result::failure("order trace: columns or order outside the aperture table");
  }
  auto fit = FitPolynomialOverColumnRange(degree, xs, ys, first_column, last_column);
  if (!fit) return fit.status();
  for (int c = first_column; c <= last_column; ++c)
    limits(static_cast<std::size_t>(c), static_cast<std::size_t>(order), 4) =
        fit->values[static_cast<std::size_t>(c - first_column)];
  return Result::success();
}

ResultOf<StraightLine> FitStraightLine(std::span<const double> xs, std::span<const double> ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return Result::failure("straight-line fit: no points");
  double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += xs[i];
    sy += ys[i];
    sxy += xs[i] * ys[i];
    sxx += xs[i] * xs[i];
  }
  const double count = static_cast<double>(n);
  const double denominator = sx * sx - count * sxx;
  if (denominator == 0.0) return Result::failure("straight-line fit: all abscissae are equal");
  StraightLine line;
  line.slope = (sx * sy - count * sxy) / denominator;
  line.intercept = (sy - sx * line.slope) / count;
  if (!std::isfinite(line.slope) || !std::isfinite(line.intercept))
    return Result::failure("straight-line fit: the result is not finite");
  return line;
}

}  // namespace telk::numerics
