/*
 * Turns wavelength points into a smooth Chebyshev curve by least squares. FitDispersionPolynomial
 * scales pixels to t, FitChebyshevLsq builds one row of A per term, and SolveLinearLsq solves for
 * the coefficients, which are then evaluated at the pixels of w and written into the multispec
 * entry. A failed solve travels up as -1 and then false, before w or specText is touched.
 * LsqErrorFlag is shared state that each Chebyshev fit overwrites.
 */
#include "specbench/files/dispersion_fit.hpp"

#include <cmath>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"

namespace telk::specbench {

int16_t LsqErrorFlag = 0;

// Needs m of at least 1. Only the upper triangle of N and the lower triangle of L are filled; c
// holds first the right-hand side, then the intermediate solution, then the coefficients.
int16_t SolveLinearLsq(std::span<double> A, std::span<const double> y, std::span<double> c, int m, int n) {
  auto a = [&](int k, int i) -> double& { return A[static_cast<size_t>((k - 1) * n + (i - 1))]; };
  std::vector<double> N(static_cast<size_t>(m * m), 0.0), L(static_cast<size_t>(m * m), 0.0);
  auto nm = [&](int k, int j) -> double& { return N[static_cast<size_t>((k - 1) * m + (j - 1))]; };
  auto l = [&](int k, int j) -> double& { return L[static_cast<size_t>((k - 1) * m + (j - 1))]; };
  for (int k = 1; k <= m; ++k) {
    for (int j = k; j <= m; ++j) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s += a(k, i) * a(j, i);
      nm(k, j) = s;
    }
    double b = 0.0;
    for (int i = 1; i <= n; ++i) b += a(k, i) * y[static_cast<size_t>(i - 1)];
    c[static_cast<size_t>(k - 1)] = b;
  }
  // Negated so that a NaN fails too and never reaches the square root.
  if (!(nm(1, 1) > 0.0)) return -1;
  l(1, 1) = std::sqrt(nm(1, 1));
  for (int j = 2; j <= m; ++j) l(j, 1) = nm(1, j) / l(1, 1);
  for (int k = 2; k <= m; ++k) {
    double s = nm(k, k);
    for (int q = 1; q < k; ++q) s -= l(k, q) * l(k, q);
    if (!(s > 0.0)) return -1;  // a zero or negative pivot: the points do not determine the terms
    l(k, k) = std::sqrt(s);
    for (int j = k + 1; j <= m; ++j) {
      double t = nm(k, j);
      for (int q = 1; q < k; ++q) t -= l(k, q) * l(j, q);
      l(j, k) = t / l(k, k);
    }
  }
  auto cc = [&](int k) -> double& { return c[static_cast<size_t>(k - 1)]; };
  cc(1) /= l(1, 1);
  for (int k = 2; k <= m; ++k) {
    double s = cc(k);
    for (int q = 1; q < k; ++q) s -= l(k, q) * cc(q);
    cc(k) = s / l(k, k);
  }
  // Back substitution uses L transposed, hence l(q, k), and runs downwards because each term needs
  // the finished higher ones.
  cc(m) /= l(m, m);
  for (int k = m - 1; k >= 1; --k) {
    double s = cc(k);
    for (int q = k + 1; q <= m; ++q) s -= l(q, k) * cc(q);
    cc(k) = s / l(k, k);
  }
  // An infinite pivot passes the tests above, so overflow is caught here.
  for (int k = 1; k <= m; ++k) {
    if (!std::isfinite(cc(k))) return -1;
  }
  return 0;
}

int16_t FitChebyshevLsq(std::span<const double> x, std::span<const double> y, int m, std::span<double> c,
                        double centre, double halfRange, const fits::MessageSink& show) {
  const int n = static_cast<int>(x.size());
  std::vector<double> A(static_cast<size_t>(m) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = (x[static_cast<size_t>(i)] - centre) / halfRange;
    A[static_cast<size_t>(i)] = 1.0;
    if (m >= 2) A[static_cast<size_t>(n + i)] = t;
    // Row k needs the two rows before it: at t = 0.5 the third term is 2 * 0.5 * 0.5 - 1 = -0.5.
    for (int k = 3; k <= m; ++k) {
      A[static_cast<size_t>((k - 1) * n + i)] =
          2.0 * t * A[static_cast<size_t>((k - 2) * n + i)] - A[static_cast<size_t>((k - 3) * n + i)];
    }
  }
  const int16_t err = SolveLinearLsq(A, y, c, m, n);
  LsqErrorFlag = err;
  if (err == -1 && show) show("OverLSQ3: ERROR  Deg= " + std::string(m >= 0 ? " " : "") + std::to_string(m));
  return err;
}

bool FitDispersionPolynomial(std::span<const double> x, std::span<const double> y, int32_t N, std::span<double> w,
                             int16_t& degree, std::string& specText, int16_t spec, const fits::MessageSink& show,
                             std::vector<double>* coefficients) {
  const int n = static_cast<int>(std::min(x.size(), y.size()));
  if (n < 2 || N < 2 || w.size() < static_cast<size_t>(N)) return false;
  // The caller's degree changes: 3 points with degree 5 give degree 2, so m = 3 terms.
  if (n - 1 < degree) degree = static_cast<int16_t>(n - 1);
  if (degree < 1) degree = 1;
  const int m = degree + 1;
  // For N = 5 the centre is 3 and half is 2, so pixels 1 and 5 map to -1 and 1, and pixel 6 to
  // 1.5. N of at least 2 keeps half above zero.
  const double centre = (N + 1) * 0.5, half = (N - 1) * 0.5;
  std::vector<double> c(static_cast<size_t>(m));
  if (FitChebyshevLsq(x.first(static_cast<size_t>(n)), y.first(static_cast<size_t>(n)), m, c, centre, half, show) != 0) {
    return false;
  }
  // Every pixel of w: past N (an image wider than the aperture) the polynomial goes on.
  for (size_t p = 1; p <= w.size(); ++p) {
    const double t = (static_cast<double>(p) - centre) / half;
    double t0 = 1.0, t1 = t, sum = c[0] + (m >= 2 ? c[1] * t : 0.0);
    for (int k = 3; k <= m; ++k) {
      const double t2 = 2.0 * t * t1 - t0;
      sum += c[static_cast<size_t>(k - 1)] * t2;
      t0 = t1;
      t1 = t2;
    }
    w[p - 1] = sum;
  }
  // The mean step of the fitted curve over pixels 1 to N, leaving out the extrapolated ones.
  const double w1 = w[0], dw = (w[static_cast<size_t>(N - 1)] - w[0]) / (N - 1);
  fits::ChebyshevEntry entry(fits::ApertureLength::OfData(N));
  entry.spec = spec;
  entry.w1 = w1;
  entry.dw = dw;
  entry.coefficients = c;
  specText = fits::MultispecChebyshevEntry(entry);
  if (coefficients) *coefficients = c;
  return true;
}

}  // namespace telk::specbench
