// Least-squares polynomial of one spectrum row (LCD): exact polynomials, hand-worked fits, singular rows.

#include "numlib/include/continuum.h"
#include "numlib/include/telk95.h"

#include <gtest/gtest.h>

#include "tools/testsupport/test_support.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A spectrum matrix of `rows` rows of `l` pixels, x(j, r) = j, with row `fit_row` from f(j); the other rows and
// the result start at sentinels so that stray writes show.
struct Rows {
  int32_t l, rows;
  std::vector<int32_t> x;
  std::vector<double> y, c;
  Rows(int32_t l_, int32_t rows_, int32_t fit_row, const std::function<double(double)>& f)
      : l(l_), rows(rows_), x(static_cast<size_t>(l_) * rows_), y(x.size(), -5.0), c(x.size(), -7.0) {
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t j = 1; j <= l; ++j) x[at(j, r)] = j;
    for (int32_t j = 1; j <= l; ++j) y[at(j, fit_row)] = f(j);
  }
  size_t at(int32_t j, int32_t r) const { return static_cast<size_t>(r - 1) * l + (j - 1); }
  void fit(int32_t k, int32_t r, int32_t x1, int32_t x2) {
    int16_t orders = static_cast<int16_t>(rows);
    LCD(x.data(), y.data(), c.data(), &l, &orders, &k, &r, &x1, &x2);
  }
};

TEST(Continuum, IsFoundUnderBothNames) {
  EXPECT_EQ(telk95_lookup("_LCD@36"), reinterpret_cast<void*>(&LCD));
}

TEST(Continuum, ExactPolynomialIsReproducedAlongTheWholeRow) {
  struct Row { const char* what; int32_t l, k, x1, x2; std::function<double(double)> f; double tolerance; };
  const Row rows[] = {
      {"line", 300, 3, 20, 250, [](double j) { return 4.0 - 0.0125 * j; }, 1e-10},
      {"parabola", 500, 4, 50, 400, [](double j) { return 3 + 0.01 * j - 2e-5 * j * j; }, 1e-9},
      // Cubes of pixels beyond 1290 exceed the 32-bit range; they must still enter the fit exactly.
      {"cubic beyond pixel 1290", 2048, 5, 1, 2048,
       [](double j) { return 100 + 0.05 * j - 3e-5 * j * j + 1e-8 * j * j * j; }, 1e-6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    telk95_clear_failure();
    Rows m(row.l, 3, 2, row.f);
    m.fit(row.k, 2, row.x1, row.x2);
    EXPECT_EQ(telk95_failed(), 0);
    for (int32_t j = 1; j <= row.l; ++j) {
      const double expected = row.f(j);
      ASSERT_NEAR(m.c[m.at(j, 2)], expected, row.tolerance * std::max(1.0, std::fabs(expected))) << "pixel " << j;
    }
    // Only row 2 of the result changes; x and y stay as they were.
    for (int32_t j = 1; j <= row.l; ++j) {
      ASSERT_EQ(m.c[m.at(j, 1)], -7.0);
      ASSERT_EQ(m.c[m.at(j, 3)], -7.0);
      ASSERT_EQ(m.x[m.at(j, 2)], j);
      ASSERT_EQ(m.y[m.at(j, 2)], row.f(j));
    }
  }
}

TEST(Continuum, OneTermGivesTheMeanOverTheFittedPixels) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<double> values(200);
  for (auto& v : values) v = u(rng);
  Rows m(200, 1, 1, [&](double j) { return values[static_cast<size_t>(j) - 1]; });
  m.fit(2, 1, 31, 170);
  double sum = 0;
  for (int j = 31; j <= 170; ++j) sum += values[j - 1];
  for (int32_t j = 1; j <= 200; ++j) EXPECT_NEAR(m.c[m.at(j, 1)], sum / 140, 1e-9) << j;
}

TEST(Continuum, StraightLineFitOfScatteredPoints) {
  // Points (1, 1), (2, 3), (3, 2): least squares gives 1 + 0.5 x (by hand: mean x 2, mean y 2, Sxy 1, Sxx 2).
  const double ys[5] = {9, 1, 3, 2, 9};
  Rows m(5, 1, 1, [&](double j) { return ys[static_cast<int>(j) - 1]; });
  // x(j) = j - 1 shifts the abscissae to 1, 2, 3 over pixels 2 .. 4; the curve is evaluated at the pixel number.
  for (int32_t j = 1; j <= 5; ++j) m.x[m.at(j, 1)] = j - 1;
  m.fit(3, 1, 2, 4);
  for (int32_t j = 1; j <= 5; ++j) EXPECT_NEAR(m.c[m.at(j, 1)], 1 + 0.5 * j, 1e-12) << j;
}

TEST(Continuum, TooFewDistinctPixelsOrBadArgumentsLeaveTheRowAlone) {
  struct Row { const char* what; int32_t k, r, x1, x2; };
  const Row rows[] = {
      {"one pixel for a line", 3, 1, 40, 40},
      {"two pixels for a parabola", 4, 1, 40, 41},
      {"no terms", 1, 1, 1, 50},
      {"last pixel beyond the row", 3, 1, 1, 51},
      {"first pixel before the row", 3, 1, 0, 50},
      {"empty range", 3, 1, 30, 20},
      {"row 0", 3, 0, 1, 50},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    telk95_clear_failure();
    Rows m(50, 1, 1, [](double j) { return j * j; });
    m.fit(row.k, row.r, row.x1, row.x2);
    EXPECT_EQ(telk95_failed(), 1);
    for (double v : m.c) ASSERT_EQ(v, -7.0);
  }
  telk95_clear_failure();
}

// Fewer distinct pixels than terms far from pixel 1: the rounded power sums used to leave a small positive
// pivot in about one row in five, and the row received a wild curve with no failure recorded.
TEST(Continuum, TooFewDistinctPixelsAreRefusedWhereverTheyLie) {
  int32_t accepted = 0, rows = 0;
  for (int32_t first = 100; first < 4000; first += 37) {
    for (int32_t k = 4; k <= 7; ++k) {
      const int32_t terms = k - 1;
      Rows m(first + 10, 1, 1, [](double j) { return 1000 + 0.1 * j + static_cast<int>(j) % 3; });
      telk95_clear_failure();
      m.fit(k, 1, first, first + terms - 2);  // terms - 1 pixels
      ++rows;
      if (telk95_failed() == 0) ++accepted;
      for (double v : m.c) ASSERT_EQ(v, -7.0) << "first pixel " << first << ", k " << k;
    }
  }
  EXPECT_EQ(accepted, 0) << "of " << rows;
  // Repeated abscissae count once: three pixels that all carry x = 7 are one distinct pixel.
  Rows m(20, 1, 1, [](double j) { return j; });
  for (int32_t j = 5; j <= 7; ++j) m.x[m.at(j, 1)] = 7;
  telk95_clear_failure();
  m.fit(3, 1, 5, 7);
  EXPECT_EQ(telk95_failed(), 1);
  for (double v : m.c) ASSERT_EQ(v, -7.0);
  telk95_clear_failure();
}

// An echelle order as the automatic continuum sees it: a curved continuum with absorption lines and noise. The
// least-squares polynomial over the fitted pixels is computed independently by numpy (in its own scaled domain)
// and compared over the fitted range, where the data determine the curve.
constexpr const char* kNumpyFit = R"PY(
import sys
import numpy as np
l, deg, x1, x2 = (int(v) for v in sys.argv[1:5])
y = np.loadtxt(sys.argv[5])
x = np.arange(x1, x2 + 1, dtype=float)
p = np.polynomial.Polynomial.fit(x, y[x1 - 1:x2], deg)
print(" ".join(repr(float(v)) for v in p(x)))
)PY";

TEST(Continuum, HighDegreesAndDistantRangesAgreeWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const int32_t l = 4096;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 5);
  std::vector<double> values(l);
  for (int32_t j = 1; j <= l; ++j) {
    const double t = (j - l / 2.0) / l;
    double v = 1000 + 300 * t - 400 * t * t + 50 * t * t * t;
    for (double centre : {700.0, 1900.0, 2600.0, 3500.0}) {
      const double u = (j - centre) / 4.0;
      v -= 250 * std::exp(-u * u);
    }
    values[static_cast<size_t>(j) - 1] = v + noise(rng);
  }
  telk::testing::ScratchDir dir;
  std::ostringstream text;
  text.precision(17);
  for (double v : values) text << v << '\n';
  telk::testing::write_file(dir / "y", text.str());

  struct Case { int32_t degree, x1, x2; };
  for (const Case& fit : {Case{5, 1, 4096}, Case{10, 1, 4096}, Case{6, 2048, 4096}, Case{7, 2048, 4096}}) {
    SCOPED_TRACE("degree " + std::to_string(fit.degree) + " over " + std::to_string(fit.x1) + " .. " +
                 std::to_string(fit.x2));
    const auto reference = telk::testing::run_python(
        kNumpyFit, {std::to_string(l), std::to_string(fit.degree), std::to_string(fit.x1), std::to_string(fit.x2),
                    (dir / "y").string()});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    std::istringstream out(reference.out);
    telk95_clear_failure();
    Rows m(l, 2, 2, [&](double j) { return values[static_cast<size_t>(j) - 1]; });
    m.fit(fit.degree + 2, 2, fit.x1, fit.x2);
    EXPECT_EQ(telk95_failed(), 0);
    double worst = 0;
    for (int32_t j = fit.x1; j <= fit.x2; ++j) {
      double expected = 0;
      ASSERT_TRUE(out >> expected) << "pixel " << j;
      worst = std::max(worst, std::fabs(m.c[m.at(j, 2)] - expected));
    }
    EXPECT_LT(worst, 1e-6);
  }
}

}  // namespace
