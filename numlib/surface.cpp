// Polynomial surface in two variables: OVERLSQ, GETW, SYCLEW, CALCERROR.

#include "numlib/include/surface.h"

#include "numlib/include/telk95.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <vector>

namespace telk95 {

double surface_value(const double* coef, double x, double y, int dx, int dy) {
  double value = 0;
  for (int i = 0; i <= dx; ++i) {
    for (int j = 0; j <= dy; ++j) {
      // Each term forms its own powers, as the stored solutions were computed that way.
      double xp = 1, yp = 1;
      for (int p = 0; p < i; ++p) xp *= x;
      for (int p = 0; p < j; ++p) yp *= y;
      value += coef[i * (dy + 1) + j] * xp * yp;
    }
  }
  return value;
}

}  // namespace telk95

extern "C" {

void OVERLSQ(double* a, double* y, double* c, int16_t* m_arg, int32_t* n_arg, int16_t* status) {
  const int m = *m_arg;
  const int32_t n = *n_arg;
  *status = -1;
  if (m < 1 || n < m) return;
  // A(row, col), 1-based, column by column with leading dimension n.
  auto A = [&](int32_t row, int col) -> double& { return a[static_cast<size_t>(col - 1) * n + (row - 1)]; };

  // Normal equations. Column i of the design is needed only for row i of the normal matrix, so N(i, j), j >= i,
  // goes into rows i..m of column i once all of that column's products are formed; A^T y goes into c.
  std::vector<double> row(static_cast<size_t>(m) + 1);
  for (int i = 1; i <= m; ++i) {
    for (int j = i; j <= m; ++j) {
      double sum = 0;
      for (int32_t k = 1; k <= n; ++k) sum += A(k, i) * A(k, j);
      row[j] = sum;
    }
    double rhs = 0;
    for (int32_t k = 1; k <= n; ++k) rhs += A(k, i) * y[k - 1];
    c[i - 1] = rhs;
    for (int j = i; j <= m; ++j) A(j, i) = row[j];
  }

  // Cholesky factor R (upper triangle, R^T R = N). Every pivot is tested: a dependent column gives a pivot of
  // 0 only in exact arithmetic. In floating point what is left of it is a rounding residue of either sign (a
  // positive one in about one rank-deficient surface design in fifteen, e.g. lines in fewer orders than dX + 1),
  // and dividing by it hands out huge coefficients that reproduce the points but nothing between or beyond them.
  // So the pivot is judged against the column's own sum of squares N(j, j): d / N(j, j) is the squared sine of
  // the angle between column j and the span of the earlier ones. Residues of dependent columns stay below 1e-12
  // of it (worst seen 3e-13, for powers up to 7 of a variable in [0, 1]); independent columns of surfaces fitted
  // in practice lie far above (powers up to 5 in [0, 1] in both variables: 2e-10; in [-1, 1]: 2e-4).
  constexpr double kRelativePivot = 1e-12;
  for (int j = 1; j <= m; ++j) {
    double d = A(j, j);
    const double column_squares = d;
    for (int k = 1; k < j; ++k) d -= A(k, j) * A(k, j);
    if (!(d > kRelativePivot * column_squares) || !std::isfinite(d)) return;
    const double r = std::sqrt(d);
    A(j, j) = r;
    for (int i = j + 1; i <= m; ++i) {
      double v = A(i, j);
      for (int k = 1; k < j; ++k) v -= A(k, j) * A(k, i);
      A(j, i) = v / r;
    }
  }

  // R^T z = b, then R c = z, in place.
  std::vector<double> x(c, c + m);
  for (int i = 1; i <= m; ++i) {
    double v = x[i - 1];
    for (int k = 1; k < i; ++k) v -= A(k, i) * x[k - 1];
    x[i - 1] = v / A(i, i);
  }
  for (int i = m; i >= 1; --i) {
    double v = x[i - 1];
    for (int k = i + 1; k <= m; ++k) v -= A(i, k) * x[k - 1];
    x[i - 1] = v / A(i, i);
  }
  for (int i = 0; i < m; ++i)
    if (!std::isfinite(x[i])) return;
  std::copy(x.begin(), x.end(), c);
  *status = 0;
}

double GETW(double* coef, double* x, double* y, int32_t* k, int16_t* dx, int16_t* dy, int16_t*, int16_t*) {
  return telk95::surface_value(coef, x[*k - 1], y[*k - 1], *dx, *dy);
}

void SYCLEW(double* coef, double* y, double* x, int16_t* count, int16_t*, int16_t* dx, int16_t* dy,
            int32_t* result) {
  for (int k = 0; k < *count; ++k) {
    const double scaled = std::round(10000.0 * telk95::surface_value(coef, *x, y[k], *dx, *dy));
    // Converting a value outside the 32-bit range would be undefined; store the limit and say so.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    if (std::isnan(scaled)) {
      result[k] = 0;
    } else if (scaled < kLow || scaled > kHigh) {
      result[k] = scaled < kLow ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    } else {
      result[k] = static_cast<int32_t>(scaled);
      continue;
    }
    telk95::fail("SYCLEW: surface value outside the range of the scaled 32-bit result");
  }
}

void CALCERROR(double* coef, double* x, double* y, double* data, int16_t* n, double* result, int16_t* dx,
               int16_t* dy, int16_t*) {
  if (*n < 2) {
    *result = -1e30;
    telk95::fail("CALCERROR: fewer than 2 points");
    return;
  }
  double sum = 0;
  for (int k = 0; k < *n; ++k) sum += std::fabs(telk95::surface_value(coef, x[k], y[k], *dx, *dy) - data[k]);
  *result = sum / (*n - 1);
}

}  // extern "C"
