#include "tools/echelle_synth/synth_math.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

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

// 1/n! for n = 0..17 and 1/(2n+1) for n = 0..20, each a correctly rounded quotient (compile-time IEEE
// division, the same on every compiler).
constexpr auto kInverseFactorial = [] {
  std::array<double, 18> c{};
  double factorial = 1.0;  // exact up to 18!
  for (int n = 0; n < 18; ++n) {
    if (n > 0) factorial *= n;
    c[n] = 1.0 / factorial;
  }
  return c;
}();
constexpr auto kInverseOdd = [] {
  std::array<double, 21> c{};
  for (int n = 0; n < 21; ++n) c[n] = 1.0 / (2.0 * n + 1.0);
  return c;
}();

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

// erfc(x) * e^(x^2) * sqrt(pi) for x >= 2.5, by the continued fraction of erfc (modified Lentz).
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
    if (std::fabs(delta - 1.0) < 3e-16) break;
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
  // Taylor series to degree 17 by Horner's rule: the last term is below 3e-23 for |r| <= 0.347.
  double sum = kInverseFactorial[17];
  for (int n = 16; n >= 0; --n) sum = sum * r + kInverseFactorial[n];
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
  double sum = kInverseOdd[20];  // 1/41
  for (int n = 19; n >= 0; --n) sum = sum * f2 + kInverseOdd[n];
  return e * kLn2Hi + (e * kLn2Lo + 2.0 * f * sum);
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

namespace {

// erf |x| for 0 <= ax < 6.5, directly: slow (up to 0.4 us) but accurate to about 1e-16.
double erf_direct(double ax) {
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
    return kTwoOverSqrtPi * det_exp(-x2) * sum;
  }
  return 1.0 - det_exp(-ax * ax) * erfc_scaled_cf(ax) / std::sqrt(kPi);
}

// erf on [0, 6.5] as quintic Hermite pieces between nodes 1/128 apart, matching value, first and second
// derivative (2/sqrt(pi) e^{-x^2} and -2x times that) at every node; the error term h^6 f^(6) / 46080 stays below
// 2e-16. The table is built once, from the direct evaluation, by the same arithmetic everywhere.
constexpr int kErfSteps = 128;
constexpr double kErfLimit = 6.5;
constexpr int kErfNodes = static_cast<int>(kErfLimit * kErfSteps) + 1;

struct ErfNode {
  double value, slope, curvature;  // f, h f', h^2 f'' with h = 1/kErfSteps
};

const ErfNode* erf_table() {
  static const std::vector<ErfNode> table = [] {
    std::vector<ErfNode> t(kErfNodes + 1);
    const double h = 1.0 / kErfSteps;
    for (int i = 0; i <= kErfNodes; ++i) {
      double x = i * h;
      double d1 = kTwoOverSqrtPi * det_exp(-x * x);
      t[i] = {erf_direct(x), h * d1, h * h * (-2.0 * x * d1)};
    }
    return t;
  }();
  return table.data();
}

}  // namespace

double det_erf(double x) {
  if (x != x) return x;
  double ax = std::fabs(x);
  double result = 1.0;  // erfc(6.5) < 1e-19
  if (ax < kErfLimit) {
    const ErfNode* table = erf_table();
    double position = ax * kErfSteps;
    int i = static_cast<int>(position);
    double t = position - i;
    const ErfNode& a = table[i];
    const ErfNode& b = table[i + 1];
    double t2 = t * t;
    double t3 = t2 * t;
    double h0 = 1.0 + t3 * (-10.0 + t * (15.0 - 6.0 * t));
    double h1 = 1.0 - h0;
    double g0 = t + t3 * (-6.0 + t * (8.0 - 3.0 * t));
    double g1 = t3 * (-4.0 + t * (7.0 - 3.0 * t));
    double k0 = 0.5 * (t2 + t3 * (-3.0 + t * (3.0 - t)));
    double k1 = 0.5 * t3 * (1.0 + t * (-2.0 + t));
    result = a.value * h0 + b.value * h1 + a.slope * g0 + b.slope * g1 + a.curvature * k0 + b.curvature * k1;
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
