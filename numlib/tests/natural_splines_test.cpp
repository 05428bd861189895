// Natural cubic splines against an independent natural spline (scipy's CubicSpline with bc_type='natural'),
// and the edge behaviour of the six members.

#include "numlib/include/natural_splines.h"
#include "numlib/include/telk95.h"
#include "numlib/natural_spline_pair.hpp"
#include "numlib/tests/number_line.hpp"
#include "tools/testsupport/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using telk::testing::read_number_line;
// Uneven knots over 1 .. 20 with a curve that needs every degree of freedom.
const std::vector<double> kX = {1.0, 2.5, 4.0, 7.0, 8.0, 11.0, 15.0, 16.5, 20.0};
const std::vector<double> kY = {3.0, -1.25, 2.5, 7.75, 6.0, 0.5, -4.0, -2.5, 5.0};

// Output abscissae from -3 to 25 (both linear extensions and every interval), and the whole numbers -2 .. 24.
std::vector<double> grid_abscissae() {
  std::vector<double> t;
  for (int k = 1; k <= 80; ++k) t.push_back(-3.0 + (k - 1) * 0.35);
  return t;
}

struct Reference {
  bool ok = false;
  std::string error;
  std::vector<double> grid;      // natural spline of (kX, kY) at grid_abscissae(), linear beyond the ends
  std::vector<double> integers;  // the same spline of the 32-bit rounded points at -2 .. 24
  std::vector<double> m;         // its second derivatives at the knots
};

std::string join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

// Beyond the end knots the curve continues as the tangent line there (scipy would continue the end cubic).
constexpr const char* kScipyScript = R"PY(
import sys
import numpy as np
from scipy.interpolate import CubicSpline
def spline_values(x, y, t):
    cs = CubicSpline(x, y, bc_type='natural')
    out = []
    for v in t:
        if v > x[-1]:
            out.append(y[-1] + (v - x[-1]) * cs(x[-1], 1))
        elif v < x[0]:
            out.append(y[0] + (v - x[0]) * cs(x[0], 1))
        else:
            out.append(cs(v))
    return cs, out
x, y, t = [np.array([float(v) for v in a.split(',')]) for a in sys.argv[1:4]]
cs, grid = spline_values(x, y, t)
x32, y32 = x.astype(np.float32).astype(float), y.astype(np.float32).astype(float)
cs32, ints = spline_values(x32, y32, np.arange(-2.0, 25.0))
print(' '.join('%.17g' % v for v in grid))
print(' '.join('%.17g' % v for v in ints))
print(' '.join('%.17g' % v for v in cs(x, 2)))
)PY";

const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    auto out = telk::testing::run_python(kScipyScript, {join(kX), join(kY), join(grid_abscissae())});
    if (out.exit_code != 0) {
      r.error = out.err;
      return r;
    }
    std::istringstream in(out.out);
    r.grid = read_number_line(in);
    r.integers = read_number_line(in);
    r.m = read_number_line(in);
    r.ok = r.grid.size() == 80 && r.integers.size() == 27 && r.m.size() == kX.size();
    if (!r.ok) r.error = "unexpected output: " + out.out;
    return r;
  }();
  return ref;
}

#define REQUIRE_REFERENCE()                           \
  TELK_REQUIRE_PYTHON_MODULE("scipy");                \
  const Reference& ref = reference();                 \
  ASSERT_TRUE(ref.ok) << ref.error

std::vector<float> f32(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

// Tolerance of a 32-bit result: a few units of the 7th significant digit of the curve's scale (about 10).
constexpr double kTol32 = 2e-5 * 10;

TEST(NaturalSplines, EveryRoutineIsFoundUnderBothNames) {
  EXPECT_EQ(telk95_lookup("_SPLN@36"), reinterpret_cast<void*>(&SPLN));
  EXPECT_EQ(telk95_lookup("_SPLINES@40"), reinterpret_cast<void*>(&SPLINES));
  EXPECT_EQ(telk95_lookup("_SPLINE2@48"), reinterpret_cast<void*>(&SPLINE2));
  EXPECT_EQ(telk95_lookup("_SPLINE4@48"), reinterpret_cast<void*>(&SPLINE4));
  EXPECT_EQ(telk95_lookup("_SPLINE_NEWX@44"), reinterpret_cast<void*>(&SPLINE_NEWX));
  EXPECT_EQ(telk95_lookup("_SPLINE_NEWX_R8@44"), reinterpret_cast<void*>(&SPLINE_NEWX_R8));
}

TEST(NaturalSplines, Spline4AndNewxR8MatchScipyIn64Bits) {
  REQUIRE_REFERENCE();
  const int32_t n = static_cast<int32_t>(kX.size());
  std::vector<double> x = kX, y = kY, a(n), b(n), c(n), d(n), result(80, -99);
  int32_t nn = n, first = 1, last = 80;
  double start = -3.0, step = 0.35;
  SPLINE4(&nn, x.data(), y.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &start,
          &step);
  for (int k = 0; k < 80; ++k) EXPECT_NEAR(result[k], ref.grid[k], 1e-12) << "grid point " << k;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], ref.m[i], 1e-12) << "second derivative " << i;

  // The same abscissae shuffled: each value is still found in its own interval.
  std::vector<double> t = grid_abscissae();
  std::vector<int> order(80);
  for (int k = 0; k < 80; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<double> newx(80), out(80, -99), a2(n), b2(n), c2(n), d2(n);
  for (int k = 0; k < 80; ++k) newx[k] = t[order[k]];
  first = 11, last = 90;  // the slots count from first
  SPLINE_NEWX_R8(&nn, x.data(), y.data(), newx.data(), out.data(), &first, &last, a2.data(), b2.data(), c2.data(),
                 d2.data());
  for (int k = 0; k < 80; ++k) EXPECT_NEAR(out[k], ref.grid[order[k]], 1e-12) << "shuffled point " << k;
}

TEST(NaturalSplines, ThirtyTwoBitMembersMatchScipy) {
  REQUIRE_REFERENCE();
  const int32_t n = static_cast<int32_t>(kX.size());
  const std::vector<float> x = f32(kX), y = f32(kY);
  auto work = [&] { return std::vector<float>(n, 0.0f); };

  {
    SCOPED_TRACE("SPLINES over the whole numbers -2 .. 24");
    std::vector<float> xs = x, ys = y, a = work(), b = work(), c = work(), d = work(), result(27, -99);
    int32_t nn = n, first = -2, last = 24;
    SPLINES(&nn, xs.data(), ys.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
    for (int k = 0; k < 27; ++k) EXPECT_NEAR(result[k], ref.integers[k], kTol32) << "k = " << k - 2;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], ref.m[i], 1e-5) << "second derivative " << i;
  }
  {
    SCOPED_TRACE("SPLN over the pixels 1 .. 24");
    std::vector<float> xs = x, ys = y, a = work(), b = work(), c = work(), d = work(), result(24, -99);
    int16_t nn = static_cast<int16_t>(n), count = 24;
    SPLN(&nn, xs.data(), ys.data(), result.data(), &count, a.data(), b.data(), c.data(), d.data());
    for (int k = 1; k <= 24; ++k) EXPECT_NEAR(result[k - 1], ref.integers[k + 2], kTol32) << "pixel " << k;
  }
  {
    SCOPED_TRACE("SPLINE2 on the regular grid");
    std::vector<float> xs = x, ys = y, a = work(), b = work(), c = work(), d = work(), result(80, -99);
    int32_t nn = n, first = 1, last = 80;
    double start = -3.0, step = 0.35;
    SPLINE2(&nn, xs.data(), ys.data(), result.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &start,
            &step);
    for (int k = 0; k < 80; ++k) EXPECT_NEAR(result[k], ref.grid[k], kTol32) << "grid point " << k;
  }
  {
    SCOPED_TRACE("SPLINE_NEWX at unordered abscissae");
    std::vector<float> xs = x, ys = y, a = work(), b = work(), c = work(), d = work();
    const std::vector<double> t = grid_abscissae();
    std::vector<float> newx, result(80, -99);
    for (int k = 79; k >= 0; --k) newx.push_back(static_cast<float>(t[k]));
    int32_t nn = n, first = 1, last = 80;
    SPLINE_NEWX(&nn, xs.data(), ys.data(), newx.data(), result.data(), &first, &last, a.data(), b.data(), c.data(),
                d.data());
    for (int k = 0; k < 80; ++k) EXPECT_NEAR(result[k], ref.grid[79 - k], kTol32) << "point " << k;
  }
}

TEST(NaturalSplines, TwoPointsGiveTheStraightLineEverywhere) {
  // y = 3 - 2x through (1, 1) and (4, -5), evaluated at -1 .. 6.
  const int32_t expect_first = -1;
  auto line = [](double t) { return 3 - 2 * t; };
  {
    float x[2] = {1, 4}, y[2] = {1, -5}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[8];
    int32_t n = 2, first = expect_first, last = 6;
    SPLINES(&n, x, y, r, &first, &last, a, b, c, d);
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(r[k], line(k + expect_first)) << k;
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
  }
  {
    double x[2] = {1, 4}, y[2] = {1, -5}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[8];
    int32_t n = 2, first = 1, last = 8;
    double start = -1, step = 1;
    SPLINE4(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
    for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(r[k], line(k - 1)) << k;
  }
  {
    float x[2] = {1, 4}, y[2] = {1, -5}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[3];
    float newx[3] = {6.5f, 2.5f, -0.5f};
    int32_t n = 2, first = 1, last = 3;
    SPLINE_NEWX(&n, x, y, newx, r, &first, &last, a, b, c, d);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r[k], line(newx[k])) << k;
  }
}

TEST(NaturalSplines, KnotsAreReproduced) {
  const int32_t n = static_cast<int32_t>(kX.size());
  std::vector<double> x = kX, y = kY, a(n), b(n), c(n), d(n), r(n);
  int32_t nn = n, first = 1, last = n;
  SPLINE_NEWX_R8(&nn, x.data(), y.data(), x.data(), r.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  EXPECT_EQ(r[0], kY[0]);  // left branch: exactly y(1)
  for (int i = 1; i < n; ++i) EXPECT_NEAR(r[i], kY[i], 1e-13) << i;
}

TEST(NaturalSplines, SlopeIsContinuousIntoTheLinearExtensions) {
  const int32_t n = static_cast<int32_t>(kX.size());
  std::vector<double> x = kX, y = kY, a(n), b(n), c(n), d(n);
  const double eps = 1e-6;
  std::vector<double> t = {kX.front() - 2 * eps, kX.front() - eps, kX.front() + eps, kX.front() + 2 * eps,
                           kX.back() - 2 * eps,  kX.back() - eps,  kX.back() + eps,  kX.back() + 2 * eps};
  std::vector<double> r(t.size());
  int32_t nn = n, first = 1, last = static_cast<int32_t>(t.size());
  SPLINE_NEWX_R8(&nn, x.data(), y.data(), t.data(), r.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  for (int end = 0; end < 2; ++end) {
    const double* v = &r[4 * end];
    const double outside = (end == 0 ? v[1] - v[0] : v[3] - v[2]) / eps;
    const double inside = (end == 0 ? v[3] - v[2] : v[1] - v[0]) / eps;
    EXPECT_NEAR(outside, inside, 1e-3) << (end == 0 ? "left" : "right");
  }
}

TEST(NaturalSplines, EmptyGridWritesNothingButStillGivesSecondDerivatives) {
  const int32_t n = static_cast<int32_t>(kX.size());
  std::vector<float> x = f32(kX), y = f32(kY), a(n), b(n, -7), c(n), d(n), r(3, -99);
  int32_t nn = n, first = 5, last = 4;
  SPLINES(&nn, x.data(), y.data(), r.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  EXPECT_EQ(r, std::vector<float>(3, -99));
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[n - 1], 0);
  EXPECT_NE(b[3], -7);
  std::vector<float> b2(n, -7);
  int16_t n16 = static_cast<int16_t>(n), count = 0;
  SPLN(&n16, x.data(), y.data(), r.data(), &count, a.data(), b2.data(), c.data(), d.data());
  EXPECT_EQ(r, std::vector<float>(3, -99));
  EXPECT_EQ(b2, b);
}

TEST(NaturalSplines, Spline2GridCountsFromIndexOne) {
  // y = 2x; first = 3 with start 100 and step 0.5 puts 101 into the first result element.
  float x[2] = {0, 10}, y[2] = {0, 20}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[2] = {};
  int32_t n = 2, first = 3, last = 4;
  double start = 100, step = 0.5;
  SPLINE2(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
  EXPECT_FLOAT_EQ(r[0], 202);
  EXPECT_FLOAT_EQ(r[1], 203);
}

TEST(NaturalSplines, Spline2GuardsItsResultAndSpline4DoesNot) {
  telk95_clear_failure();
  // y = 1e21 x: at 0.5, -0.5 and 2 the values 5e20, -5e20 and 2e21.
  {
    float x[2] = {0, 1}, y[2] = {0, 1e21f}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[3] = {};
    int32_t n = 2, first = 1, last = 3;
    double start = 0.5, step = -1;
    SPLINE2(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
    EXPECT_EQ(r[0], 1e20f);
    EXPECT_EQ(r[1], -1e20f);
    EXPECT_EQ(r[2], -1e20f);
  }
  {
    double x[2] = {0, 1}, y[2] = {0, 1e21}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[2] = {};
    int32_t n = 2, first = 1, last = 2;
    double start = 0.5, step = 1.5;
    SPLINE4(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
    EXPECT_DOUBLE_EQ(r[0], 5e20);
    EXPECT_DOUBLE_EQ(r[1], 2e21);
  }
  EXPECT_EQ(telk95_failed(), 0);
}

TEST(NaturalSplines, Spline2EvaluatesIn64BitsAndSplineNewxIn32) {
  // The line through (0, -1e6) and (1, 1e6) at t = 0.5000001 is 0.2. SPLINE2 forms its scalars in 64 bits and
  // gives 0.2. SPLINE_NEWX rounds every step to 32 bits: t = 0.500000119, a t = 500000.125 and
  // b y(1) = -499999.875 after rounding (spacing 1/32 there), so its value is exactly 0.25.
  float x[2] = {0, 1}, y[2] = {-1e6f, 1e6f}, a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {}, r[1] = {-99};
  int32_t n = 2, first = 1, last = 1;
  double start = 0.5000001, step = 1;
  SPLINE2(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
  EXPECT_NEAR(r[0], 0.2f, 1e-7);
  float newx[1] = {0.5000001f}, r32[1] = {-99};
  SPLINE_NEWX(&n, x, y, newx, r32, &first, &last, a, b, c, d);
  EXPECT_EQ(r32[0], 0.25f);
}

TEST(NaturalSplines, EqualAbscissaeAreReportedAndSpline2KeepsItsResultFinite) {
  telk95_clear_failure();
  float x[4] = {0, 1, 1, 2}, y[4] = {0, 1, 3, 2}, a[4] = {}, b[4] = {}, c[4] = {}, d[4] = {}, r[5] = {};
  int32_t n = 4, first = 1, last = 5;
  double start = -0.5, step = 0.6;
  SPLINE2(&n, x, y, r, &first, &last, a, b, c, d, &start, &step);
  for (float v : r) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(std::fabs(v), 1e20f);
  }
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_STREQ(telk95_failure_text(), "SPLINE2: two equal abscissae");
  telk95_clear_failure();

  double xd[4] = {0, 1, 1, 2}, yd[4] = {0, 1, 3, 2}, ad[4] = {}, bd[4] = {}, cd[4] = {}, dd[4] = {}, rd[5] = {};
  SPLINE4(&n, xd, yd, rd, &first, &last, ad, bd, cd, dd, &start, &step);
  EXPECT_TRUE(std::any_of(rd, rd + 5, [](double v) { return !std::isfinite(v); }));
  EXPECT_EQ(telk95_failed(), 1);
  telk95_clear_failure();
}

// Knots in decreasing order (wavelengths of an order stored from red to blue): y = x^2 at x = 10, 9, ..., 1
// evaluated at 2.5 gave 4.87 instead of about 6.25 (every point went to the continuation beyond x(n) = 1),
// and no failure was recorded, so a caller that tests the failure took the numbers as good.
TEST(NaturalSplines, DecreasingAbscissaeAreReported) {
  double x[10], y[10], a[10] = {}, b[10] = {}, c[10] = {}, d[10] = {};
  for (int i = 0; i < 10; ++i) {
    x[i] = 10 - i;
    y[i] = x[i] * x[i];
  }
  double newx[1] = {2.5}, r[1] = {0};
  int32_t n = 10, first = 1, last = 1;
  telk95_clear_failure();
  SPLINE_NEWX_R8(&n, x, y, newx, r, &first, &last, a, b, c, d);
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_STREQ(telk95_failure_text(), "SPLINE_NEWX_R8: abscissae do not increase");
  // The same points in increasing order are a spline like any other: no failure, and close to 6.25.
  double xi[10], yi[10], ai[10] = {}, bi[10] = {}, ci[10] = {}, di[10] = {};
  for (int i = 0; i < 10; ++i) {
    xi[i] = x[9 - i];
    yi[i] = y[9 - i];
  }
  telk95_clear_failure();
  SPLINE_NEWX_R8(&n, xi, yi, newx, r, &first, &last, ai, bi, ci, di);
  EXPECT_EQ(telk95_failed(), 0);
  EXPECT_NEAR(r[0], 6.25, 0.05);
  // One step back in the 32-bit members too.
  float xf[4] = {1, 2, 1.5f, 3}, yf[4] = {1, 2, 3, 4}, af[4] = {}, bf[4] = {}, cf[4] = {}, df[4] = {}, rf[2] = {};
  int32_t four = 4, two = 2;
  telk95_clear_failure();
  SPLINES(&four, xf, yf, rf, &first, &two, af, bf, cf, df);
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_STREQ(telk95_failure_text(), "SPLINES: abscissae do not increase");
  telk95_clear_failure();
}

TEST(NaturalSplines, FewerThanTwoPointsWriteNothing) {
  telk95_clear_failure();
  float x[1] = {1}, y[1] = {2}, a[1] = {}, b[1] = {}, c[1] = {}, d[1] = {}, r[3] = {-9, -9, -9};
  int32_t n = 1, first = 1, last = 3;
  SPLINES(&n, x, y, r, &first, &last, a, b, c, d);
  EXPECT_EQ(r[0], -9);
  EXPECT_EQ(r[2], -9);
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_STREQ(telk95_failure_text(), "SPLINES: fewer than 2 points");
  telk95_clear_failure();
}

TEST(NaturalSplines, WorkArraysCanBeReusedAndSplnClearsItsOwn) {
  const int32_t n = static_cast<int32_t>(kX.size());
  std::vector<float> xs = f32(kX), ys = f32(kY);
  std::vector<float> a(n, 0), b(n, 0), c(n, 0), d(n, 0), first_call(27), second_call(27);
  int32_t nn = n, first = -2, last = 24;
  SPLINES(&nn, xs.data(), ys.data(), first_call.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  // Element 1 of A and D stays 0, so the same work arrays serve the next call.
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(d[0], 0);
  SPLINES(&nn, xs.data(), ys.data(), second_call.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  EXPECT_EQ(second_call, first_call);

  // SPLN sets element 1 of its work arrays itself: leftovers there change nothing.
  int16_t n16 = static_cast<int16_t>(n), count = 24;
  std::vector<float> a3(n, 5), b3(n, 5), c3(n, 5), d3(n, 5), spln(24);
  SPLN(&n16, xs.data(), ys.data(), spln.data(), &count, a3.data(), b3.data(), c3.data(), d3.data());
  for (int k = 0; k < 24; ++k) EXPECT_EQ(spln[k], first_call[k + 3]) << "pixel " << k + 1;
}

}  // namespace

namespace {

// An ordered grid is evaluated interval by interval from the last one found; any grid must give, bit for bit, the
// values of the same abscissae looked up one by one in shuffled order (each by the search). Grids: several points
// per interval, steps over many intervals at once, a descending grid, and both ends beyond the knots.
TEST(NaturalSplines, OrderedGridsGiveTheValuesOfPointsLookedUpOneByOne) {
  std::vector<double> x, y;
  for (int i = 0; i < 300; ++i) {
    x.push_back(10.0 + 0.5 * i + 0.2 * std::sin(1.3 * i));
    y.push_back(std::cos(0.37 * i) + 0.01 * i);
  }
  const int32_t n = static_cast<int32_t>(x.size());
  struct Grid {
    double start, step;
    int32_t count;
  };
  for (const Grid& g : {Grid{8.0, 0.013, 12000}, Grid{9.7, 7.3, 22}, Grid{162.0, -0.21, 800}, Grid{5.0, 1.0, 160}}) {
    SCOPED_TRACE(g.step);
    std::vector<double> a(n, 0), b(n, 0), c(n, 0), d(n, 0), grid(g.count);
    int32_t nn = n, first = 1, last = g.count;
    double start = g.start, step = g.step;
    SPLINE4(&nn, x.data(), y.data(), grid.data(), &first, &last, a.data(), b.data(), c.data(), d.data(), &start,
            &step);
    std::vector<int> order(g.count);
    for (int k = 0; k < g.count; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    std::vector<double> newx(g.count), out(g.count), a2(n, 0), b2(n, 0), c2(n, 0), d2(n, 0);
    // The abscissa of grid index k, formed as SPLINE4 forms it.
    for (int k = 0; k < g.count; ++k) newx[k] = g.start + static_cast<double>(order[k]) * g.step;
    SPLINE_NEWX_R8(&nn, x.data(), y.data(), newx.data(), out.data(), &first, &last, a2.data(), b2.data(),
                   c2.data(), d2.data());
    int inside = 0;
    for (int k = 0; k < g.count; ++k) {
      EXPECT_EQ(grid[order[k]], out[k]) << "grid point " << order[k];
      if (newx[k] > x.front() && newx[k] <= x.back()) ++inside;
    }
    EXPECT_GT(inside, g.count / 2);
  }
}

}  // namespace

// Two splines on one grid at once give what SPLINE4 gives each of them, bit for bit (values and second
// derivatives), and the first of them what scipy gives: sets of equal and of different lengths, a two-point set,
// grids reaching beyond both ends, and the cases SPLINE4 handles its own way (abscissae that do not rise, a grid
// that does not rise) with the failure it records.
TEST(NaturalSplines, APairOnOneGridEqualsTwoSpline4Calls) {
  REQUIRE_REFERENCE();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto points = [&](int n, double from) {
    std::vector<double> x(static_cast<std::size_t>(n)), y(x.size());
    double t = from;
    for (auto& v : x) v = t += 0.05 + unit(random);
    for (auto& v : y) v = 20.0 * unit(random) - 10.0;
    return std::pair{x, y};
  };
  struct Case {
    const char* what;
    std::vector<double> x1, y1, x2, y2;
    double start, step;
    int32_t first, last;
    const char* failure;
  };
  const auto [xa, ya] = points(300, -2.0);
  const auto [xb, yb] = points(300, -1.0);
  const auto [xc, yc] = points(717, -3.0);
  const auto [xd, yd] = points(2, 1.0);
  std::vector<double> falling = xa;
  std::swap(falling[100], falling[101]);
  std::vector<Case> cases = {
      {"the reference and another set", kX, kY, xa, ya, -3.0, 0.35, 1, 80, ""},
      {"equal lengths", xa, ya, xb, yb, -5.0, 0.013, 1, 30000, ""},
      {"the first longer", xc, yc, xa, ya, -4.0, 0.05, 7, 9000, ""},
      {"the second longer", xa, ya, xc, yc, 0.5, 0.4, 1, 1000, ""},
      {"two points", xd, yd, xa, ya, 0.0, 0.01, 1, 5000, ""},
      {"abscissae that do not rise", xa, ya, falling, ya, -1.0, 0.1, 1, 2000, "SPLINE4: abscissae do not increase"},
      {"a falling grid", xa, ya, xb, yb, 200.0, -0.1, 1, 2000, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto n1 = static_cast<int32_t>(c.x1.size()), n2 = static_cast<int32_t>(c.x2.size());
    const auto count = static_cast<std::size_t>(c.last - c.first + 1);
    // SPLINE4 on each, then the pair on fresh arrays.
    std::vector<double> w1[4], w2[4], v1(count, -99), v2(count, -99);
    for (auto& w : w1) w.assign(c.x1.size(), 0.0);
    for (auto& w : w2) w.assign(c.x2.size(), 0.0);
    telk95_clear_failure();
    int32_t m1 = n1, m2 = n2, first = c.first, last = c.last;
    double start = c.start, step = c.step;
    SPLINE4(&m1, c.x1.data(), c.y1.data(), v1.data(), &first, &last, w1[0].data(), w1[1].data(), w1[2].data(),
            w1[3].data(), &start, &step);
    SPLINE4(&m2, c.x2.data(), c.y2.data(), v2.data(), &first, &last, w2[0].data(), w2[1].data(), w2[2].data(),
            w2[3].data(), &start, &step);
    const std::string single_failure = telk95_failed() ? telk95_failure_text() : "";
    EXPECT_EQ(single_failure, c.failure);

    std::vector<double> p1[4], p2[4], u1(count, -77), u2(count, -77);
    for (auto& w : p1) w.assign(c.x1.size(), 0.0);
    for (auto& w : p2) w.assign(c.x2.size(), 0.0);
    telk95_clear_failure();
    telk95::SplinePairOnGrid({n1, c.x1.data(), c.y1.data(), p1[0].data(), p1[1].data(), p1[2].data(), p1[3].data(),
                              u1.data()},
                             {n2, c.x2.data(), c.y2.data(), p2[0].data(), p2[1].data(), p2[2].data(), p2[3].data(),
                              u2.data()},
                             c.first, c.last, c.start, c.step);
    const std::string pair_failure = telk95_failed() ? telk95_failure_text() : "";
    EXPECT_EQ(pair_failure, c.failure);
    telk95_clear_failure();
    EXPECT_EQ(std::memcmp(u1.data(), v1.data(), count * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(u2.data(), v2.data(), count * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p1[1].data(), w1[1].data(), c.x1.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p2[1].data(), w2[1].data(), c.x2.size() * sizeof(double)), 0);
    // The work arrays stay ready for the next call: their first elements 0.
    EXPECT_EQ(p1[0][0], 0.0);
    EXPECT_EQ(p1[3][0], 0.0);
    EXPECT_EQ(p2[0][0], 0.0);
    EXPECT_EQ(p2[3][0], 0.0);
    if (c.x1 == kX) {
      for (int k = 0; k < 80; ++k) EXPECT_NEAR(u1[static_cast<std::size_t>(k)], ref.grid[static_cast<std::size_t>(k)], 1e-12);
    }
  }
}
