// Tests of the column-range polynomial fit and the straight-line fit against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/polynomial_fit.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::numerics {
namespace {

struct Points {
  std::vector<float> xs, ys;
  std::string text;  // "x y x y ..." with nine significant digits (the very floats fitted)
};

Points scattered(int count, double span) {
  Points p;
  for (int k = 0; k < count; ++k) {
    const float x = static_cast<float>(3.0 + span * k / count + 0.37 * (k % 3));
    const float y = static_cast<float>(250.0 + 0.02 * x - 3e-6 * x * x + 0.9 * std::sin(0.7 * k));
    p.xs.push_back(x);
    p.ys.push_back(y);
    char pair[64];
    std::snprintf(pair, sizeof pair, " %.9g %.9g", static_cast<double>(x), static_cast<double>(y));
    p.text += pair;
  }
  return p;
}

// Low degrees: numpy's polyfit (an SVD least squares) gives the same curve to float precision at every column.
TEST(FitPolynomialOverColumnRange, LowDegreesAgreeWithNumpyPolyfit) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const Points p = scattered(60, 2000.0);
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "v = np.array(sys.argv[1].split(), dtype=float)\n"
      "for d in (0, 1, 2, 3):\n"
      "    c = np.polyfit(v[0::2], v[1::2], d)\n"
      "    print(' '.join(repr(float(np.polyval(c, x))) for x in range(17, 2018)))\n",
      {p.text});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream expect(r.out);
  for (int d = 0; d <= 3; ++d) {
    SCOPED_TRACE(d);
    auto fit = FitPolynomialOverColumnRange(d, p.xs, p.ys, 17, 2017);
    ASSERT_TRUE(fit.ok()) << fit.message();
    ASSERT_EQ(fit->coefficients.size(), static_cast<std::size_t>(d + 1));
    ASSERT_EQ(fit->values.size(), 2001u);
    for (int x = 17; x <= 2017; ++x) {
      double v = 0;
      ASSERT_TRUE(expect >> v);
      EXPECT_NEAR(fit->values[static_cast<std::size_t>(x - 17)], v, 4e-7 * std::fabs(v)) << "column " << x;
    }
  }
}

// Higher degrees: the normal system is ill-conditioned, so the reference is numpy solving the same normal equations
// (power sums of the raw columns) rather than a better-conditioned least squares.
TEST(FitPolynomialOverColumnRange, HigherDegreesAgreeWithTheSameNormalSystemInNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const Points p = scattered(40, 300.0);
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "v = np.array(sys.argv[1].split(), dtype=float); x = v[0::2]; y = v[1::2]\n"
      "for d in (5, 7):\n"
      "    m = d + 1\n"
      "    n = np.array([[np.sum(x ** (j + k)) for k in range(m)] for j in range(m)])\n"
      "    rhs = np.array([np.sum(y * x ** j) for j in range(m)])\n"
      "    c = np.linalg.solve(n, rhs)\n"
      "    print(' '.join(repr(float(sum(c[k] * float(col) ** k for k in range(m)))) for col in range(1, 301)))\n",
      {p.text});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream expect(r.out);
  for (int d : {5, 7}) {
    SCOPED_TRACE(d);
    auto fit = FitPolynomialOverColumnRange(d, p.xs, p.ys, 1, 300);
    ASSERT_TRUE(fit.ok()) << fit.message();
    for (int x = 1; x <= 300; ++x) {
      double v = 0;
      ASSERT_TRUE(expect >> v);
      EXPECT_NEAR(fit->values[static_cast<std::size_t>(x - 1)], v, 1e-4 * std::fabs(v)) << "column " << x;
    }
  }
}

TEST(FitPolynomialOverColumnRange, RefusesWhatCannotBeFitted) {
  const std::vector<float> one_x{5.0f}, one_y{2.0f};
  EXPECT_FALSE(FitPolynomialOverColumnRange(1, one_x, one_y, 1, 10).ok());  // a single point, a line
  const std::vector<float> xs{1, 2, 3}, ys{1, 2, 3};
  EXPECT_FALSE(FitPolynomialOverColumnRange(1, xs, ys, 10, 9).ok());       // empty range
  auto line = FitPolynomialOverColumnRange(1, std::vector<float>{2, 4}, std::vector<float>{3, 7}, 1, 3);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line->values, (std::vector<float>{1, 3, 5}));
}

TEST(FitStraightLine, ClosedFormAndItsFailures) {
  auto line = FitStraightLine(std::vector<double>{1, 2, 3, 4}, std::vector<double>{3, 5, 7, 9});
  ASSERT_TRUE(line.ok());
  EXPECT_DOUBLE_EQ(line->slope, 2.0);
  EXPECT_DOUBLE_EQ(line->intercept, 1.0);
  // Least squares through 0,0 1,1 2,3: slope 1.5, intercept -1/6 (by hand).
  auto ls = FitStraightLine(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 3});
  ASSERT_TRUE(ls.ok());
  EXPECT_NEAR(ls->slope, 1.5, 1e-15);
  EXPECT_NEAR(ls->intercept, -1.0 / 6.0, 1e-15);
  EXPECT_FALSE(FitStraightLine(std::vector<double>{2, 2, 2}, std::vector<double>{1, 2, 3}).ok());
  EXPECT_FALSE(FitStraightLine(std::vector<double>{}, std::vector<double>{}).ok());
}

}  // namespace
}  // namespace telk::numerics
