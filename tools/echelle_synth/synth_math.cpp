#include "tools/echelle_synth/synth_math.hpp"

#include <cmath>
#include <limits>

namespace telk::synth {

namespace {

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 split so that k * kLn2Hi is exact for |k| < 2^20
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kPio2Hi = 1.57079632673412561417e+00;  // pi/2 split the same way
constexpr double kPio2Lo = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kTwoOverSqrtPi = 1.12837916709551257390e+00;
constexpr double kSqrt2 = 1.41421356237309504880e+00;

// sin r and cos r for |r| <= pi/4 by their Taylor series (terms fall below 1e-19 by degree 19).
double sin_kernel(double r) {
  double r2 = r * r;
  double term = r;
  double sum = r;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

double cos_kernel(double r) {
  double r2 = r * r;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / ((2.0 * n - 1.0) * (2.0 * n));
    sum += term;
  }
  return sum;
}

// Quadrant q and remainder r with x = q * pi/2 + r, |r| <= pi/4 (slightly more at rounding edges).
void reduce_quadrant(double x, long& q, double& r) {
  double k = std::floor(x * kTwoOverPi + 0.5);
  r = (x - k * kPio2Hi) - k * kPio2Lo;
  q = static_cast<long>(k);
}

// erfc x for x >= 2.5 by its continued fraction (modified Lentz), times e^(x^2) left out: returns
// erfc(x) * e^(x^2) * sqrt(pi).
double erfc_scaled_cf(double x) {
  // erfc x = e^{-x^2}/sqrt(pi) * 1/(x + (1/2)/(x + 1/(x + (3/2)/(x + 2/(x + ...)))))
  const double tiny = 1e-300;
  double f = x;
  double c = x;
  double d = 0.0;
  for (int n = 1; n < 200; ++n) {
    double a = 0.5 * n;
    d = x + a * d;
    if (d == 0.0) d = tiny;
    c = x + a / c;
    if (c == 0.0) c = tiny;
    d = 1.0 / d;
    double delta = c * d;
    f *= delta;
    if (std::fabs(delta - 1.0) < 1e-17) break;
  }
  return 1.0 / f;
}

}  // namespace

double det_exp(double x) {
  if (x != x) return x;
  if (x < -745.2) return 0.0;
  if (x > 709.8) return std::numeric_limits<double>::infinity();
  double k = std::floor(x * kInvLn2 + 0.5);
  double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= 0.347
  // Taylor series to degree 17: the last term is below 3e-23 for |r| <= 0.347.
  double sum = 1.0;
  double term = 1.0;
  for (int n = 1; n <= 17; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double det_log(double x) {
  if (x != x || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  // ln m = 2 atanh f, f = (m - 1)/(m + 1), |f| <= 0.1716; series to f^41.
  double f = (m - 1.0) / (m + 1.0);
  double f2 = f * f;
  double power = f;
  double sum = 0.0;
  for (int n = 1; n <= 41; n += 2) {
    sum += power / n;
    power *= f2;
  }
  return e * kLn2Hi + (e * kLn2Lo + 2.0 * sum);
}

double det_sin(double x) {
  long q = 0;
  double r = 0.0;
  reduce_quadrant(x, q, r);
  switch (((q % 4) + 4) % 4) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

double det_cos(double x) {
  long q = 0;
  double r = 0.0;
  reduce_quadrant(x, q, r);
  switch (((q % 4) + 4) % 4) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
  }
}

double det_erf(double x) {
  if (x != x) return x;
  double ax = std::fabs(x);
  double result = 0.0;
  if (ax < 2.5) {
    // erf x = 2/sqrt(pi) e^{-x^2} sum_n 2^n x^{2n+1} / (1*3*...*(2n+1)): positive terms, no cancellation.
    double x2 = ax * ax;
    double term = ax;
    double sum = ax;
    for (int n = 1; n < 200; ++n) {
      term *= 2.0 * x2 / (2.0 * n + 1.0);
      sum += term;
      if (term < sum * 1e-18) break;
    }
    result = kTwoOverSqrtPi * det_exp(-x2) * sum;
  } else if (ax < 6.5) {
    result = 1.0 - det_exp(-ax * ax) * erfc_scaled_cf(ax) / std::sqrt(kPi);
  } else {
    result = 1.0;  // erfc(6.5) < 1e-19
  }
  return x < 0.0 ? -result : result;
}

double gaussian_fraction(double a, double b, double centre, double sigma) {
  double s = kSqrt2 * sigma;
  return 0.5 * (det_erf((b - centre) / s) - det_erf((a - centre) / s));
}

double mean_gaussian(double a, double b, double centre, double sigma) {
  // integral of exp(-(t-c)^2/(2 s^2)) over [a,b] = sigma sqrt(2 pi) * fraction.
  return sigma * std::sqrt(2.0 * kPi) * gaussian_fraction(a, b, centre, sigma) / (b - a);
}

}  // namespace telk::synth
