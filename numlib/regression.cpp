// Least-squares polynomials and linear correlation.

#include "numlib/include/regression.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numlib/include/telk95.h"

namespace {

bool is_finite(double v) { return std::isfinite(v); }

constexpr double kRelativePivot = 1e-13;

template <typename Real>
telk95::RegressionStatus parabola(int32_t n, const Real* x, const Real* y, double& a, double& b, double& c) {
  // The sums are taken about the abscissae's mean and the coefficients moved back to x afterwards: the same
  // parabola, but raw powers of pixel numbers in the thousands cancel in the elimination (three points at row
  // 8000 put the vertex a third of a pixel off; at row 12000 no parabola was left).
  double shift = 0;
  for (int32_t i = 0; i < n; ++i) shift += x[i];
  if (n > 0) shift /= n;
  if (!is_finite(shift)) shift = 0;
  double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[i] - shift, yi = y[i];
    const double x2 = xi * xi;
    sx += xi;
    sx2 += x2;
    sx3 += x2 * xi;
    sx4 += x2 * x2;
    sy += yi;
    sxy += xi * yi;
    sx2y += x2 * yi;
  }
  const double dn = n;
  const double f = sx / dn;
  const double l = sx2 - sx * f;
  const double m = sx3 - sx2 * f;
  const double t = sxy - sy * f;
  const double e = sx2 / dn;
  const double g = sx3 - sx * e;
  const double u = sx4 - sx2 * e;
  const double o = sx2y - sy * e;
  const double v = g / l;
  const double cc = (o - t * v) / (u - v * m);
  const double bb = (t - m * cc) / l;
  const double aa = (sy - sx * bb - sx2 * cc) / dn;
  // Fewer than three distinct abscissae define no parabola. The pivots l and u - v m are then zero only in exact
  // arithmetic (abscissae like 0.1 and 0.3 leave rounding in them and finite nonsense in a, b, c), so the
  // abscissae themselves are counted.
  int32_t distinct = 0;
  double first = 0, second = 0;
  for (int32_t i = 0; i < n && distinct < 3; ++i) {
    const double xi = x[i];
    if (distinct == 0) {
      first = xi;
      distinct = 1;
    } else if (xi != first && (distinct == 1 || xi != second)) {
      if (distinct == 1) second = xi;
      ++distinct;
    }
  }
  if (distinct < 3 || l == 0 || u - v * m == 0 || !is_finite(aa) || !is_finite(bb) || !is_finite(cc)) {
    a = b = c = 0;
    return telk95::RegressionStatus::singular;
  }
  // y = aa + bb (x - shift) + cc (x - shift)^2
  c = cc;
  b = bb - 2 * cc * shift;
  a = aa - bb * shift + cc * shift * shift;
  if (!is_finite(a) || !is_finite(b)) {
    a = b = c = 0;
    return telk95::RegressionStatus::singular;
  }
  return telk95::RegressionStatus::ok;
}

template <typename Real>
double correlation(int32_t n, const Real* x, const Real* y) {
  if (n < 1) return 0;
  bool x_constant = true, y_constant = true;
  double sx = 0, sy = 0;
  for (int32_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    if (x[i] != x[0]) x_constant = false;
    if (y[i] != y[0]) y_constant = false;
  }
  if (x_constant || y_constant) return 0;
  // The products are summed about the means: the one-pass form n Sxx - Sx^2 loses every digit of the spread to
  // cancellation once the values are large against it (a spectrum at 1e8 varying by units gave r = 1.22, at 1e9
  // r = 0), while the centred sums give the same r exactly where the one-pass form is exact.
  const double dn = n;
  const double mx = sx / dn, my = sy / dn;
  double sxx = 0, syy = 0, sxy = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  if (!(sxx > 0) || !(syy > 0)) return 0;  // also NaN or infinite values
  const double den = std::sqrt(sxx) * std::sqrt(syy);
  if (!(den > 0) || !std::isfinite(den)) return 0;
  return std::clamp(sxy / den, -1.0, 1.0);  // rounding may leave the quotient a hair beyond 1
}

void record(const char* routine) {
  telk95::fail(std::string(routine) + ": singular normal equations (too few distinct abscissae)");
}

}  // namespace

namespace telk95 {

RegressionStatus polyfit(int32_t nt, int32_t ld, int32_t n, const float* x, const float* y, double* c, double* a,
                         double* b, double* p, double* t) {
  const int32_t np = 2 * nt - 1;
  for (int32_t i = 0; i < n; ++i) {
    t[i] = y[i];
    double pw = 1;
    const double xi = x[i];
    for (int32_t k = 1; k <= np; ++k) {
      if (k <= nt) {
        b[k - 1] += t[i];
        t[i] *= xi;
      }
      p[k - 1] += pw;
      pw *= xi;
    }
  }
  auto A = [&](int32_t i, int32_t j) -> double& { return a[(j - 1) * ld + (i - 1)]; };
  for (int32_t i = 1; i <= nt; ++i)
    for (int32_t j = 1; j <= nt; ++j) A(i, j) = p[i + j - 2];
  // A pivot is the part of a power sum that the lower powers do not explain; when rounding is all that is left
  // of it (fewer distinct abscissae than terms), the system is singular.
  auto negligible = [&](int32_t i) {
    return !is_finite(A(i, i)) || !(std::fabs(A(i, i)) > kRelativePivot * std::fabs(p[2 * i - 2]));
  };
  bool singular = false;
  for (int32_t i = 1; i <= nt - 1 && !singular; ++i) {
    if (negligible(i)) {
      singular = true;
      break;
    }
    for (int32_t j = i + 1; j <= nt; ++j) {
      const double m = -A(i, j) / A(i, i);
      A(j, i) = m;
      for (int32_t k = i + 1; k <= nt; ++k) A(j, k) += m * A(i, k);
      b[j - 1] += m * b[i - 1];
    }
  }
  if (!singular && negligible(nt)) singular = true;
  if (!singular) {
    c[nt - 1] = b[nt - 1] / A(nt, nt);
    for (int32_t i = nt - 1; i >= 1; --i) {
      double s = b[i - 1];
      for (int32_t k = i + 1; k <= nt; ++k) s -= c[k - 1] * A(i, k);
      c[i - 1] = s / A(i, i);
    }
    for (int32_t k = 0; k < nt; ++k)
      if (!is_finite(c[k])) singular = true;
  }
  if (singular) {
    for (int32_t k = 0; k < nt; ++k) c[k] = 0;
    return RegressionStatus::singular;
  }
  return RegressionStatus::ok;
}

RegressionStatus regr_parabolic(int32_t n, const float* x, const float* y, double& a, double& b, double& c) {
  return parabola(n, x, y, a, b, c);
}

RegressionStatus regr_parabolic(int32_t n, const double* x, const double* y, double& a, double& b, double& c) {
  return parabola(n, x, y, a, b, c);
}

double pearson(int32_t n, const double* x, const double* y) { return correlation(n, x, y); }
double pearson(int32_t n, const float* x, const float* y) { return correlation(n, x, y); }

}  // namespace telk95

extern "C" {

void POLYFIT(const int32_t* NT, const int32_t* LD, const int32_t* N, const float* X, const float* Y, double* C,
             double* A, double* B, double* P, double* T) {
  if (telk95::polyfit(*NT, *LD, *N, X, Y, C, A, B, P, T) != telk95::RegressionStatus::ok) record("POLYFIT");
}

void REGRPARABOLIC(const int16_t* n, const float* x, const float* y, double* a, double* b, double* c) {
  if (telk95::regr_parabolic(*n, x, y, *a, *b, *c) != telk95::RegressionStatus::ok) record("REGRPARABOLIC");
}

void REGRPARABOLICR8(const int16_t* n, const double* x, const double* y, double* a, double* b, double* c) {
  if (telk95::regr_parabolic(*n, x, y, *a, *b, *c) != telk95::RegressionStatus::ok) record("REGRPARABOLICR8");
}

void PARCORR(const int32_t* n, const double* x, const double* y, double* r) { *r = telk95::pearson(*n, x, y); }

void RANGCORR(const int32_t* n, const float* x, const float* y, double* r) { *r = telk95::pearson(*n, x, y); }

void ARRR(const float* spectrum, const float* reference, float* work, const float* a, const float* b,
          const int32_t* n, const float* step, double* r) {
  const float s = (*a - *b) / *step;
  const int32_t j = static_cast<int32_t>(std::trunc(s));
  const float f = s - static_cast<float>(j);
  // 1-based k + j is 0-based k - 1 + j.
  for (int32_t k = 1; k <= *n; ++k) {
    const float lo = spectrum[k + j - 1];
    const float hi = spectrum[k + j];
    work[k - 1] = lo + (hi - lo) * f;
  }
  *r = telk95::pearson(*n, work, reference);
}

}  // extern "C"
