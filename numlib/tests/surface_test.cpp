// Polynomial surface: evaluation by hand, rounding of the scaled values, least squares that recover a known
// surface.

#include "numlib/include/surface.h"
#include "numlib/include/telk95.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(Surface, EveryRoutineIsFoundUnderBothNames) {
  EXPECT_EQ(telk95_lookup("_OVERLSQ@24"), reinterpret_cast<void*>(&OVERLSQ));
  EXPECT_EQ(telk95_lookup("_GETW@32"), reinterpret_cast<void*>(&GETW));
  EXPECT_EQ(telk95_lookup("_SYCLEW@32"), reinterpret_cast<void*>(&SYCLEW));
  EXPECT_EQ(telk95_lookup("_CALCERROR@36"), reinterpret_cast<void*>(&CALCERROR));
}

TEST(Surface, GetwSumsXPowerMajorYPowerMinor) {
  struct Row { int16_t dx, dy; std::vector<double> coef; double x, y, value; };
  const Row rows[] = {
      {1, 1, {1, 2, 3, 4}, 2, 5, 57},                 // 1 + 2*5 + 3*2 + 4*2*5
      {0, 0, {7.5}, 123, -4, 7.5},                    // constant surface
      {2, 1, {1, 2, 3, 4, 5, 6}, 3, -2, -81},         // (1-4) + (3-8)*3 + (5-12)*9
      {0, 2, {1, -1, 0.5}, 99, 4, 1 - 4 + 8},         // Y only
      {3, 0, {0, 0, 0, 2}, -1.5, 10, 2 * -3.375},     // X^3 only
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.dx) + "," + std::to_string(row.dy));
    std::vector<double> coef = row.coef;
    double x[3] = {0, row.x, 0}, y[3] = {0, row.y, 0};
    int32_t k = 2;
    int16_t dx = row.dx, dy = row.dy, unused = -1;
    EXPECT_EQ(GETW(coef.data(), x, y, &k, &dx, &dy, &unused, &unused), row.value);
  }
}

TEST(Surface, SyclewScalesBy10000AndRoundsHalvesAwayFromZero) {
  telk95_clear_failure();
  // A surface linear in Y only: value = c0 + c1 * Y, X ignored by dX = 0.
  double coef[2] = {0, 1};
  double y[6] = {0.03125, -0.03125, 4567.25, 0.00004999, -0.00005, 0.0};
  double x = 77;
  int16_t count = 6, unused = 0, dx = 0, dy = 1;
  int32_t result[6] = {};
  SYCLEW(coef, y, &x, &count, &unused, &dx, &dy, result);
  const int32_t expected[6] = {313, -313, 45672500, 0, -1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(result[k], expected[k]) << k;
  EXPECT_EQ(telk95_failed(), 0);

  // X enters through the single X value: 1 + 2 X + 3 Y with X = 0.5 and Y = 1 is 5.
  double coef2[4] = {1, 3, 2, 0};
  double y2[1] = {1};
  double x2 = 0.5;
  int16_t one = 1, d1 = 1;
  int32_t r2 = 0;
  SYCLEW(coef2, y2, &x2, &one, &unused, &d1, &d1, &r2);
  EXPECT_EQ(r2, 50000);
}

TEST(Surface, SyclewOutOfRangeIsClampedAndReported) {
  telk95_clear_failure();
  double coef[2] = {0, 1};
  double y[3] = {1e6, -1e6, std::numeric_limits<double>::quiet_NaN()};
  double x = 0;
  int16_t count = 3, unused = 0, dx = 0, dy = 1;
  int32_t result[3] = {5, 5, 5};
  SYCLEW(coef, y, &x, &count, &unused, &dx, &dy, result);
  EXPECT_EQ(result[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(result[1], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(result[2], 0);
  EXPECT_EQ(telk95_failed(), 1);
  telk95_clear_failure();
}

TEST(Surface, CalcerrorIsTheMeanAbsoluteResidualOverNMinusOne) {
  telk95_clear_failure();
  double coef[4] = {1, 2, 3, 4};  // 1 + 2Y + 3X + 4XY
  double x[3] = {0, 1, 2}, y[3] = {0, 1, 5};
  double data[3] = {1.5, 9, 55};  // values 1, 10, 57: residuals -0.5, 1, 2
  int16_t n = 3, dx = 1, dy = 1, unused = 0;
  double result = -7;
  CALCERROR(coef, x, y, data, &n, &result, &dx, &dy, &unused);
  EXPECT_DOUBLE_EQ(result, 3.5 / 2);
  EXPECT_EQ(telk95_failed(), 0);

  n = 1;
  CALCERROR(coef, x, y, data, &n, &result, &dx, &dy, &unused);
  EXPECT_EQ(result, -1e30);
  EXPECT_EQ(telk95_failed(), 1);
  telk95_clear_failure();
}

// Design matrix of the surface powers, column by column, for points (x, y).
std::vector<double> surface_design(const std::vector<double>& x, const std::vector<double>& y, int dx, int dy) {
  const size_t n = x.size();
  std::vector<double> a;
  for (int i = 0; i <= dx; ++i)
    for (int j = 0; j <= dy; ++j)
      for (size_t k = 0; k < n; ++k) a.push_back(std::pow(x[k], i) * std::pow(y[k], j));
  return a;
}

TEST(Surface, OverlsqRecoversAKnownSurfaceExactly) {
  const int dx = 2, dy = 3;
  const std::vector<double> truth = {0.5, -1.25, 2.0, 0.75, 3.0, -0.5, 1.5, 0.25, -2.0, 1.0, 0.125, -0.375};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x, y, data;
  for (int k = 0; k < 60; ++k) {
    x.push_back(u(rng));
    y.push_back(u(rng));
  }
  for (int k = 0; k < 60; ++k) data.push_back(telk95::surface_value(truth.data(), x[k], y[k], dx, dy));
  std::vector<double> a = surface_design(x, y, dx, dy);
  std::vector<double> c(truth.size(), -99);
  int16_t m = static_cast<int16_t>(truth.size()), status = 5;
  int32_t n = 60;
  OVERLSQ(a.data(), data.data(), c.data(), &m, &n, &status);
  ASSERT_EQ(status, 0);
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(c[i], truth[i], 1e-10) << i;

  // The fitted surface reproduces the data through GETW and leaves no residual for CALCERROR.
  int16_t sdx = dx, sdy = dy, unused = 0, n16 = 60;
  for (int32_t k = 1; k <= 60; k += 13) {
    EXPECT_NEAR(GETW(c.data(), x.data(), y.data(), &k, &sdx, &sdy, &unused, &unused), data[k - 1], 1e-10);
  }
  double error = -1;
  CALCERROR(c.data(), x.data(), y.data(), data.data(), &n16, &error, &sdx, &sdy, &unused);
  EXPECT_LT(error, 1e-11);
}

TEST(Surface, OverlsqSolvesASquareSystem) {
  // A = [[2, 1, 0], [1, 3, 1], [0, 1, 4]] (column by column), solution (1, -2, 3): y = (0, -2, 10).
  double a[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  double y[3] = {0, -2, 10};
  double c[3] = {};
  int16_t m = 3, status = 5;
  int32_t n = 3;
  OVERLSQ(a, y, c, &m, &n, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(c[0], 1, 1e-12);
  EXPECT_NEAR(c[1], -2, 1e-12);
  EXPECT_NEAR(c[2], 3, 1e-12);
}

TEST(Surface, OverlsqRefusesSingularSystems) {
  struct Row { const char* what; std::vector<double> a; std::vector<double> y; int16_t m; int32_t n; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      // A first column of zeros: c keeps the right-hand sums A^T y.
      {"first column zero", {0, 0, 0, 0, 1, 2, 3, 4}, {1, 2, 3, 4}, 2, 4},
      // The third column is the sum of the first two: its pivot vanishes.
      {"dependent column", {1, 1, 1, 1, 1, 2, 3, 4, 2, 3, 4, 5}, {1, 2, 3, 4}, 3, 4},
      // Two columns, both constant.
      {"equal columns", {2, 2, 2, 2, 2, 2}, {1, 2, 3}, 2, 3},
      {"fewer points than terms", {1, 2, 3, 4}, {1, 2}, 2, 2 - 1},
      {"not a number in the design", {1, 1, 1, nan, 2, 3}, {1, 2, 3}, 2, 3},
      {"no terms", {1, 2}, {1, 2}, 0, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<double> a = row.a, y = row.y, c(4, -99);
    int16_t m = row.m, status = 5;
    int32_t n = row.n;
    OVERLSQ(a.data(), y.data(), c.data(), &m, &n, &status);
    EXPECT_EQ(status, -1);
    for (double v : c) EXPECT_FALSE(std::isinf(v));
  }
  // First column zero: the sums of the right-hand side are left in c.
  double a[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  double y[4] = {1, 2, 3, 4};
  double c[2] = {-99, -99};
  int16_t m = 2, status = 5;
  int32_t n = 4;
  OVERLSQ(a, y, c, &m, &n, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 30);
}

// A design whose last column is a multiple of an earlier one (or a sum of earlier ones) is singular, but rounding
// can leave a small positive pivot; dividing by it gave coefficients of 1e1..1e2 with status 0. Among designs of
// surfaces fitted to lines in fewer orders than dX + 1, about one in fifteen did that.
TEST(Surface, OverlsqRefusesDependentColumnsThatRoundingLeavesAPositivePivot) {
  struct Case { const char* what; double shift, factor, offset; };
  const Case cases[] = {{"third column 0.7 x", 0.0, 0.7, 0.0}, {"third column 0.7 x + 1", 0.052, 0.7, 1.0},
                        {"third column 3 x + 1", 0.065, 3.0, 1.0}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    const int32_t points = 7;
    std::vector<double> a(3 * points), y(points), c(3, -99);
    for (int k = 0; k < points; ++k) {
      const double x = 0.1 * (k + 1) + cs.shift;
      a[k] = 1;
      a[points + k] = x;
      a[2 * points + k] = cs.factor * x + cs.offset;
      y[k] = 2 + 3 * x + 0.01 * k * k;
    }
    int16_t m = 3, status = 5;
    int32_t n = points;
    OVERLSQ(a.data(), y.data(), c.data(), &m, &n, &status);
    EXPECT_EQ(status, -1);
  }

  // Lines in fewer orders than dX + 1: no solution, whatever the rounding leaves of the pivots.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  int refused = 0, designs = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int dx = 1 + trial % 4, dy = 1 + (trial / 4) % 4, orders = 1 + trial % dx;
    if (15 * orders < (dx + 1) * (dy + 1)) continue;
    std::vector<double> x, yy, data;
    for (int o = 0; o < orders; ++o) {
      const double order = u(rng);
      for (int p = 0; p < 15; ++p) {
        x.push_back(order);
        yy.push_back(u(rng));
        data.push_back(5000 + 100 * order + 30 * yy.back());
      }
    }
    std::vector<double> a = surface_design(x, yy, dx, dy), c((dx + 1) * (dy + 1));
    int16_t m = static_cast<int16_t>(c.size()), status = 5;
    int32_t n = static_cast<int32_t>(x.size());
    OVERLSQ(a.data(), data.data(), c.data(), &m, &n, &status);
    ++designs;
    if (status == -1) ++refused;
  }
  EXPECT_GT(designs, 300);
  EXPECT_EQ(refused, designs);
}

// The pivot test must not refuse surfaces that are merely ill-conditioned: powers up to 5 of coordinates in [0, 1].
TEST(Surface, OverlsqStillSolvesIllConditionedFullRankSurfaces) {
  const int dx = 5, dy = 5;
  std::vector<double> truth((dx + 1) * (dy + 1));
  for (size_t i = 0; i < truth.size(); ++i) truth[i] = 0.25 * static_cast<double>(i % 7) - 0.5;
  std::vector<double> x, y, data;
  for (int o = 0; o < 30; ++o)
    for (int p = 0; p < 30; ++p) {
      x.push_back(o / 29.0);
      y.push_back((p + 0.37 * (o % 3)) / 30.0);
    }
  for (size_t k = 0; k < x.size(); ++k) data.push_back(telk95::surface_value(truth.data(), x[k], y[k], dx, dy));
  std::vector<double> a = surface_design(x, y, dx, dy), c(truth.size(), -99);
  int16_t m = static_cast<int16_t>(truth.size()), status = 5;
  int32_t n = static_cast<int32_t>(x.size());
  OVERLSQ(a.data(), data.data(), c.data(), &m, &n, &status);
  ASSERT_EQ(status, 0);
  for (size_t k = 0; k < x.size(); k += 37)
    EXPECT_NEAR(telk95::surface_value(c.data(), x[k], y[k], dx, dy), data[k], 1e-6) << k;
}

}  // namespace
