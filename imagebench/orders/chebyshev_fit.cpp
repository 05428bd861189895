// The weighted Chebyshev least-squares fit: see chebyshev_fit.hpp.
#include "imagebench/orders/chebyshev_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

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


// One Householder reflection I - v v' / uu of N columns from row j on: first every column's product with v, then
// every column's update, each in one sweep over the rows (each sum takes its terms in the same order as a sweep
// of its own would; the columns of a trace fit lie a long way apart, and one sweep reads v once for all of them).
template <int N>
void reflect_columns(const double* v, double* const* cols, std::size_t j, std::size_t m, double uu) {
  double* c0 = cols[0];
  double* c1 = N > 1 ? cols[1] : nullptr;
  double* c2 = N > 2 ? cols[2] : nullptr;
  double* c3 = N > 3 ? cols[3] : nullptr;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (std::size_t i = j; i < m; ++i) {
    const double vi = v[i];
    s0 += vi * c0[i];
    if constexpr (N > 1) s1 += vi * c1[i];
    if constexpr (N > 2) s2 += vi * c2[i];
    if constexpr (N > 3) s3 += vi * c3[i];
  }
  const double f0 = s0 / uu, f1 = s1 / uu, f2 = s2 / uu, f3 = s3 / uu;
  for (std::size_t i = j; i < m; ++i) {
    const double vi = v[i];
    c0[i] -= f0 * vi;
    if constexpr (N > 1) c1[i] -= f1 * vi;
    if constexpr (N > 2) c2[i] -= f2 * vi;
    if constexpr (N > 3) c3[i] -= f3 * vi;
  }
}

// The weighted least squares of the fit, min sum (w_i (sum_j c_j T_j(t_i) - y_i))^2 (the weight scales the
// residual, as ALGLIB's lsfitlinearw takes it), by Householder reflections of the weighted design matrix held
// column by column, then back substitution. False when the triangle is too near singular to trust (a diagonal
// element under 1e-9 of the largest): the caller then takes ALGLIB's solver. (ALGLIB's own, on the same design,
// took 0.35 ms for a trace of 2048 columns, mostly in copies of the matrix and its error estimates, which no
// caller reads; this takes a tenth of that and agrees with it to rounding.)
//
// The reflections depend on the design alone (the columns, weights and interval), and each column, the right side
// too, is reflected by its own sums: the reflected design of the last fit is kept by each thread, and a fit of
// the same design (the passes of one order's trace, the orders of one frame, every column sampled with weight 1)
// reflects only its right side, to the same bits as when all columns went together.
struct ReflectedDesign {
  std::vector<double> x, w;  // the design's columns and weights, compared bit for bit
  double a = 0.0, b = 0.0;
  std::size_t terms = 0;
  bool solvable = false;          // the triangle can be trusted
  std::vector<double> design;     // column j at design[j * m]: the reflected design (v of reflection j, then R)
  std::vector<double> uu, diagonal;

  bool holds(std::span<const double> xs, std::span<const double> ws, double a_, double b_, std::size_t terms_) const {
    return terms == terms_ && !design.empty() && x.size() == xs.size() &&
           std::memcmp(&a, &a_, sizeof a) == 0 && std::memcmp(&b, &b_, sizeof b) == 0 &&
           std::memcmp(x.data(), xs.data(), xs.size() * sizeof(double)) == 0 &&
           std::memcmp(w.data(), ws.data(), ws.size() * sizeof(double)) == 0;
  }

  void reflect(std::span<const double> xs, std::span<const double> ws, double a_, double b_, std::size_t terms_) {
    const std::size_t m = xs.size();
    x.assign(xs.begin(), xs.end());
    w.assign(ws.begin(), ws.end());
    a = a_;
    b = b_;
    terms = terms_;
    solvable = false;
    design.resize(m * terms);
    uu.assign(terms, 0.0);
    diagonal.assign(terms, 0.0);
    double row_terms[64];
    for (std::size_t i = 0; i < m; ++i) {
      chebyshev_terms(2.0 * (x[i] - a) / (b - a) - 1.0, terms, row_terms);
      for (std::size_t j = 0; j < terms; ++j) design[j * m + i] = w[i] * row_terms[j];
    }
    double largest = 0.0;
    for (std::size_t j = 0; j < terms; ++j) {
      double* v = &design[j * m];
      double scale = 0.0;
      for (std::size_t i = j; i < m; ++i) scale = std::max(scale, std::fabs(v[i]));
      if (!(scale > 0.0) || !std::isfinite(scale)) return;
      double norm = 0.0;
      for (std::size_t i = j; i < m; ++i) norm += (v[i] / scale) * (v[i] / scale);
      norm = scale * std::sqrt(norm);
      const double alpha = v[j] > 0 ? -norm : norm;
      // The reflection I - 2 u u' / (u'u), u = v - alpha e_j, takes column j onto alpha e_j; u'u = 2 norm (norm + |v_j|).
      v[j] -= alpha;
      uu[j] = norm * (norm + std::fabs(v[j] + alpha));
      // The columns right of j, four at a time.
      double* cols[64];
      std::size_t count = 0;
      for (std::size_t k = j + 1; k < terms; ++k) cols[count++] = &design[k * m];
      for (std::size_t at = 0; at < count; at += 4) {
        switch (std::min<std::size_t>(4, count - at)) {
          case 4: reflect_columns<4>(v, cols + at, j, m, uu[j]); break;
          case 3: reflect_columns<3>(v, cols + at, j, m, uu[j]); break;
          case 2: reflect_columns<2>(v, cols + at, j, m, uu[j]); break;
          default: reflect_columns<1>(v, cols + at, j, m, uu[j]); break;
        }
      }
      diagonal[j] = alpha;
      largest = std::max(largest, std::fabs(alpha));
    }
    for (double d : diagonal)
      if (!(std::fabs(d) > 1e-9 * largest)) return;
    solvable = true;
  }
};

bool SolveByHouseholder(std::span<const double> x, std::span<const double> y, std::span<const double> w, double a,
                        double b, std::size_t terms, std::vector<double>& c) {
  const std::size_t m = x.size();
  if (terms > 64) return false;
  thread_local ReflectedDesign reflected;
  thread_local std::vector<double> rhs;
  if (!reflected.holds(x, w, a, b, terms)) reflected.reflect(x, w, a, b, terms);
  if (!reflected.solvable) return false;
  const std::vector<double>& design = reflected.design;
  rhs.resize(m);
  for (std::size_t i = 0; i < m; ++i) rhs[i] = w[i] * y[i];
  for (std::size_t j = 0; j < terms; ++j) {
    double* cols[1] = {rhs.data()};
    reflect_columns<1>(&design[j * m], cols, j, m, reflected.uu[j]);
  }
  // R c = Q'y: R's diagonal in `diagonal`, above it design[k * m + j] (j < k).
  c.assign(terms, 0.0);
  for (std::size_t j = terms; j-- > 0;) {
    double s = rhs[j];
    for (std::size_t k = j + 1; k < terms; ++k) s -= design[k * m + j] * c[k];
    c[j] = s / reflected.diagonal[j];
  }
  return true;
}

// The same least squares by ALGLIB's lsfitlinearw (through an SVD where the system is near singular).
ResultOf<std::vector<double>> SolveWithAlglib(std::span<const double> x, std::span<const double> y,
                                              std::span<const double> w, double a, double b, std::size_t terms) {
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
  std::vector<double> out(terms);
  for (alglib::ae_int_t j = 0; j < k; ++j) out[static_cast<std::size_t>(j)] = c[j];
  return out;
}

// The sums of the normal equations of `terms` terms over points at whole columns.
void add_normal_equations(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                          const ColumnTs& columns, std::size_t terms, double (&g)[8][8], double (&r)[8]) {
  double row_terms[8];
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double ww = w[i] * w[i];
    if (ww == 0.0) continue;
    chebyshev_terms(columns.t(static_cast<int>(x[i])), terms, row_terms);
    for (std::size_t j = 0; j < terms; ++j) {
      const double wt = ww * row_terms[j];
      r[j] += wt * y[i];
      for (std::size_t k = 0; k <= j; ++k) g[j][k] += wt * row_terms[k];
    }
  }
}

// The same for the four terms of a cubic (every trace's curve), written out: T0 = 1, T1 = t, T2 = 2 t T1 - T0,
// T3 = 2 t T2 - T1 as chebyshev_terms takes them, each sum in a local the compiler keeps in a register.
void add_cubic_normal_equations(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                                const ColumnTs& columns, double (&g)[8][8], double (&r)[8]) {
  double g00 = 0, g10 = 0, g11 = 0, g20 = 0, g21 = 0, g22 = 0, g30 = 0, g31 = 0, g32 = 0, g33 = 0;
  double r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double ww = w[i] * w[i];
    if (ww == 0.0) continue;
    const double t = columns.t(static_cast<int>(x[i]));
    const double t0 = 1.0, t1 = t, t2 = 2 * t * t1 - t0, t3 = 2 * t * t2 - t1;
    const double w0 = ww * t0, w1 = ww * t1, w2 = ww * t2, w3 = ww * t3;
    r0 += w0 * y[i];
    r1 += w1 * y[i];
    r2 += w2 * y[i];
    r3 += w3 * y[i];
    g00 += w0 * t0;
    g10 += w1 * t0;
    g11 += w1 * t1;
    g20 += w2 * t0;
    g21 += w2 * t1;
    g22 += w2 * t2;
    g30 += w3 * t0;
    g31 += w3 * t1;
    g32 += w3 * t2;
    g33 += w3 * t3;
  }
  g[0][0] = g00;
  g[1][0] = g10;
  g[1][1] = g11;
  g[2][0] = g20;
  g[2][1] = g21;
  g[2][2] = g22;
  g[3][0] = g30;
  g[3][1] = g31;
  g[3][2] = g32;
  g[3][3] = g33;
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
}

}  // namespace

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

  std::vector<double> solution;
  if (!SolveByHouseholder(x, y, w, a, b, terms, solution)) {
    // A system too near singular for the plain triangle (samples at fewer distinct columns than terms, weights
    // mostly 0): ALGLIB's solver, which takes the pseudo-inverse there.
    auto fallback = SolveWithAlglib(x, y, w, a, b, terms);
    if (!fallback) return Result::failure(fallback.message());
    solution = std::move(*fallback);
  }
  ChebyshevSeries series;
  series.a = a;
  series.b = b;
  for (double c : solution) {
    if (!std::isfinite(c)) return Result::failure("the Chebyshev fit is not finite");
    series.coefficients.push_back(c);
  }
  return series;
}

ResultOf<ChebyshevSeries> ChebyshevFitOnColumns(std::span<const double> x, std::span<const double> y,
                                                std::span<const double> w, const ColumnTs& columns, int degree) {
  const int width = columns.width();
  constexpr std::size_t kMostTerms = 8;
  // The least ratio of the factor's smallest diagonal element to its largest that the normal equations are solved
  // at (their condition then at most 100). Samples over the whole width keep 0.58 for any degree; a cubic over the
  // last third of 2048 columns has 0.019, and its curve from the normal equations lay 4e-9 row off the least squares
  // at the first column (a fifth degree's, 2e-3 row): such fits are the reflections'.
  constexpr double kLeastFactorRatio = 0.1;
  const auto terms = static_cast<std::size_t>(std::max(degree, 0)) + 1;
  auto by_reflections = [&] { return ChebyshevFit(x, y, w, 1.0, width, degree); };
  if (degree < 0 || terms > kMostTerms || width < 2 || x.size() != y.size() || x.size() != w.size() ||
      x.size() < terms)
    return by_reflections();
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(x[i] >= 1.0 && x[i] <= static_cast<double>(width)) || x[i] != static_cast<double>(static_cast<int>(x[i])) ||
        !std::isfinite(y[i]) || !std::isfinite(w[i]))
      return by_reflections();
  // The normal equations G c = r: G = sum (w_i^2 T(t_i) T(t_i)'), r = sum (w_i^2 y_i T(t_i)) (the weight scales
  // the residual), the lower triangle of G only.
  double g[kMostTerms][kMostTerms] = {}, r[kMostTerms] = {};
  if (terms == 4)
    add_cubic_normal_equations(x, y, w, columns, g, r);
  else
    add_normal_equations(x, y, w, columns, terms, g, r);
  // Cholesky's G = L L' (L in g's lower triangle), then L z = r and L' c = z.
  double largest = 0.0;
  for (std::size_t j = 0; j < terms; ++j) {
    for (std::size_t k = 0; k <= j; ++k) {
      double s = g[j][k];
      for (std::size_t m = 0; m < k; ++m) s -= g[j][m] * g[k][m];
      if (k < j) {
        g[j][k] = s / g[k][k];
      } else {
        if (!(s > 0.0)) return by_reflections();
        g[j][j] = std::sqrt(s);
      }
    }
    largest = std::max(largest, g[j][j]);
  }
  for (std::size_t j = 0; j < terms; ++j)
    if (!(g[j][j] >= kLeastFactorRatio * largest)) return by_reflections();
  double z[kMostTerms];
  for (std::size_t j = 0; j < terms; ++j) {
    double s = r[j];
    for (std::size_t k = 0; k < j; ++k) s -= g[j][k] * z[k];
    z[j] = s / g[j][j];
  }
  ChebyshevSeries series;
  series.a = 1.0;
  series.b = width;
  series.coefficients.assign(terms, 0.0);
  for (std::size_t j = terms; j-- > 0;) {
    double s = z[j];
    for (std::size_t k = j + 1; k < terms; ++k) s -= g[k][j] * series.coefficients[k];
    series.coefficients[j] = s / g[j][j];
    if (!std::isfinite(series.coefficients[j])) return by_reflections();
  }
  return series;
}

}  // namespace telk::orders
