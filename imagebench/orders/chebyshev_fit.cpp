// The weighted Chebyshev least-squares fit: see chebyshev_fit.hpp.
#include "imagebench/orders/chebyshev_fit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <interpolation.h>

namespace telk::orders {

namespace {

// T_j(t) for j = 0 .. n - 1 by the recurrence T_j = 2 t T_(j-1) - T_(j-2), the same products and differences in
// the same order as ALGLIB's chebyshevcalculate, so that every term has the same bits. (Each call of ALGLIB's own
// sets up an error state and a setjmp, which cost more than the recurrence: a trace fit of every column of every
// order spent a third of its time there.)
void chebyshev_terms(double t, std::size_t n, double* out) {
  if (n > 0) out[0] = 1.0;
  if (n > 1) out[1] = t;
  for (std::size_t j = 2; j < n; ++j) out[j] = 2 * t * out[j - 1] - out[j - 2];
}

}  // namespace

double ChebyshevSeries::value(double x) const {
  const double t = 2.0 * (x - a) / (b - a) - 1.0;
  double sum = 0.0;
  double previous = 0.0, term = 0.0;  // T_(j-1) and T_j
  for (std::size_t j = 0; j < coefficients.size(); ++j) {
    const double next = j == 0 ? 1.0 : j == 1 ? t : 2 * t * term - previous;
    previous = term;
    term = next;
    sum += coefficients[j] * term;
  }
  return sum;
}

double ChebyshevSum(std::span<const double> c, double t) {
  if (c.empty()) return 0.0;
  double b1 = 0.0, b2 = 0.0;
  for (std::size_t j = c.size() - 1; j >= 1; --j) {
    const double next = 2 * t * b1 - b2 + c[j];
    b2 = b1;
    b1 = next;
  }
  return -b2 + t * b1 + c[0];
}

std::vector<double> ChebyshevSeries::table() const {
  std::vector<double> t = coefficients;
  t.push_back(a);
  t.push_back(b);
  return t;
}

ResultOf<ChebyshevSeries> ChebyshevFit(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> w, double a, double b, int degree) {
  if (degree < 0) return Result::failure("the Chebyshev fit needs a degree of 0 or more");
  const auto terms = static_cast<std::size_t>(degree) + 1;
  if (x.size() != y.size() || x.size() != w.size()) return Result::failure("the Chebyshev fit got lists of other sizes");
  if (x.size() < terms)
    return Result::failure(std::to_string(x.size()) + " samples cannot fix " + std::to_string(terms) +
                           " Chebyshev terms");
  if (!(a != b) || !std::isfinite(a) || !std::isfinite(b)) return Result::failure("the Chebyshev fit has an empty interval");
  auto finite = [](double v) { return std::isfinite(v); };
  if (!std::all_of(x.begin(), x.end(), finite) || !std::all_of(y.begin(), y.end(), finite) ||
      !std::all_of(w.begin(), w.end(), finite))
    return Result::failure("the samples are not finite");

  // Weighted linear least squares on the Chebyshev basis over [a, b]; ALGLIB solves it through an SVD.
  const auto m = static_cast<alglib::ae_int_t>(x.size());
  const auto k = static_cast<alglib::ae_int_t>(terms);
  alglib::real_1d_array ya, wa, c;
  alglib::real_2d_array f;
  ya.setlength(m);
  wa.setlength(m);
  f.setlength(m, k);
  for (alglib::ae_int_t i = 0; i < m; ++i) {
    const double t = 2.0 * (x[static_cast<std::size_t>(i)] - a) / (b - a) - 1.0;
    ya[i] = y[static_cast<std::size_t>(i)];
    wa[i] = w[static_cast<std::size_t>(i)];
    chebyshev_terms(t, terms, &f[i][0]);
  }
  alglib::ae_int_t info = 0;
  alglib::lsfitreport report;
  try {
    alglib::lsfitlinearw(ya, wa, f, m, k, info, c, report);
  } catch (const alglib::ap_error& e) {
    return Result::failure("the Chebyshev fit failed (" + e.msg + ")");
  }
  if (info <= 0) return Result::failure("the Chebyshev fit failed (status " + std::to_string(info) + ")");
  ChebyshevSeries series;
  series.a = a;
  series.b = b;
  for (alglib::ae_int_t j = 0; j < k; ++j) {
    if (!std::isfinite(c[j])) return Result::failure("the Chebyshev fit is not finite");
    series.coefficients.push_back(c[j]);
  }
  return series;
}

}  // namespace telk::orders
