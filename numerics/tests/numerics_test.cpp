// Tests of the shared numerics: polynomial least squares, the quicksort, the clipped mean and the centroids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/peak_centroid.hpp"
#include "numerics/polynomial_fit.hpp"
#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::numerics {
namespace {

TEST(PolynomialFit, RecoversAnExactCubicAndTheMeanForDegreeZero) {
  // y = 100 + 0.5 x - 2e-4 x^2 + 3e-8 x^3 sampled at columns 10, 110, ..., 1910.
  std::vector<float> xs, ys;
  for (int x = 10; x <= 1910; x += 100) {
    xs.push_back(static_cast<float>(x));
    ys.push_back(static_cast<float>(100.0 + 0.5 * x - 2e-4 * x * x + 3e-8 * x * x * x));
  }
  auto fit = FitPolynomialCoefficients(3, xs, ys);
  ASSERT_TRUE(fit.ok()) << fit.message();
  ASSERT_EQ(fit->size(), 4u);
  for (int x = 1; x <= 2048; x += 97) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(EvaluatePolynomial(*fit, x), 100.0 + 0.5 * x - 2e-4 * x * x + 3e-8 * x * x * x, 2e-3);
  }
  auto mean = FitPolynomialCoefficients(0, std::vector<float>{1, 2, 3}, std::vector<float>{4, 5, 9});
  ASSERT_TRUE(mean.ok());
  EXPECT_DOUBLE_EQ((*mean)[0], 6.0);
}

// Scattered marks (no polynomial passes through them) over a wide image: the least-squares cubic and parabola agree
// with numpy's polyfit of the same points at every column.
TEST(PolynomialFit, LeastSquaresAgreesWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  std::vector<float> xs, ys;
  std::string points;
  for (int k = 0; k < 40; ++k) {
    const float x = static_cast<float>(37 + 101 * k);
    const float y = static_cast<float>(700.0 + 0.03 * x - 4e-6 * x * x + 0.7 * std::sin(1.3 * k));
    xs.push_back(x);
    ys.push_back(y);
    char pair[64];
    std::snprintf(pair, sizeof pair, " %.9g %.9g", static_cast<double>(x), static_cast<double>(y));
    points += pair;  // nine significant digits give back the very floats that are fitted
  }
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "v = np.array(sys.argv[1].split(), dtype=float)\n"
      "for d in (2, 3):\n"
      "    p = np.polynomial.polynomial.Polynomial.fit(v[0::2], v[1::2], d)\n"
      "    print(' '.join(repr(float(p(c))) for c in range(1, 4097, 45)))\n",
      {points});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  for (const int degree : {2, 3}) {
    SCOPED_TRACE(degree);
    auto fit = FitPolynomialCoefficients(degree, xs, ys);
    ASSERT_TRUE(fit.ok()) << fit.message();
    int checked = 0;
    for (int c = 1; c <= 4096; c += 45) {
      double expected = 0;
      ASSERT_TRUE(in >> expected);
      EXPECT_NEAR(EvaluatePolynomial(*fit, c), expected, 1e-6) << c;
      ++checked;
    }
    EXPECT_EQ(checked, 92);
  }
}

TEST(PolynomialFit, RefusesSingularAndShortInput) {
  // One point and degree 1: the pivot of the second row is exactly zero.
  EXPECT_FALSE(FitPolynomialCoefficients(1, std::vector<float>{5}, std::vector<float>{1}).ok());
  // Three points on two distinct columns cannot fix a parabola.
  auto twice = FitPolynomialCoefficients(2, std::vector<float>{5, 5, 7}, std::vector<float>{1, 2, 3});
  EXPECT_FALSE(twice.ok());
  EXPECT_FALSE(FitPolynomialCoefficients(3, std::vector<float>{1, 2, 3}, std::vector<float>{1, 2, 3}).ok());
  EXPECT_FALSE(FitPolynomialCoefficients(-1, std::vector<float>{1}, std::vector<float>{1}).ok());
}

TEST(PolynomialFit, OverImageWidthGivesOneValuePerColumn) {
  auto line = FitPolynomialOverImageWidth(1, std::vector<float>{2, 4}, std::vector<float>{10, 20}, 7);
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(line->size(), 7u);
  EXPECT_FLOAT_EQ((*line)[0], 5.0f);   // column 1
  EXPECT_FLOAT_EQ((*line)[6], 35.0f);  // column 7
}

TEST(PolynomialFit, OrderCentreTraceChangesOnlyLimit4OfItsOrderInItsColumns) {
  Array3<float> limits(10, 2, 7, -7.0f);
  const std::vector<float> xs{1, 4, 7, 10}, ys{11, 14, 17, 20};  // y = x + 10
  ASSERT_TRUE(FitOrderCentreTrace(3, xs, ys, 3, 8, limits, 2).ok());
  for (int c = 1; c <= 10; ++c)
    for (int o = 1; o <= 2; ++o)
      for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(::testing::Message() << c << " " << o << " " << k);
        if (o == 2 && k == 4 && c >= 3 && c <= 8)
          EXPECT_NEAR(limits(c, o, k), c + 10.0f, 1e-4);
        else
          EXPECT_EQ(limits(c, o, k), -7.0f);
      }
  // A failed fit leaves the table as it was.
  const Array3<float> before = limits;
  EXPECT_FALSE(FitOrderCentreTrace(3, std::vector<float>{1, 1, 1, 1}, ys, 1, 10, limits, 1).ok());
  EXPECT_EQ(limits, before);
}

TEST(QuickSortPair, SortsKeysAndCarriesTheCompanion) {
  std::vector<float> keys{5, 1, 4, 1.5f, 3, 9, -2};
  std::vector<float> comp{50, 10, 40, 15, 30, 90, -20};
  QuickSortPair(keys, comp);
  EXPECT_EQ(keys, (std::vector<float>{-2, 1, 1.5f, 3, 4, 5, 9}));
  EXPECT_EQ(comp, (std::vector<float>{-20, 10, 15, 30, 40, 50, 90}));
  std::vector<float> one{3}, one_c{4};
  QuickSortPair(one, one_c);
  EXPECT_EQ(one[0], 3);
  EXPECT_EQ(one_c[0], 4);
}

TEST(MedianAndScaledMad, ByHand) {
  std::vector<double> work;
  // 1..9 and 100: median 5.5; deviations 4.5 3.5 2.5 1.5 .5 .5 1.5 2.5 3.5 94.5, their median 2.5.
  RobustLocation r = MedianAndScaledMad(std::vector<double>{100, 1, 2, 3, 4, 5, 6, 7, 8, 9}, work);
  EXPECT_DOUBLE_EQ(r.median, 5.5);
  EXPECT_DOUBLE_EQ(r.sigma, 1.4826 * 2.5);
  // Odd count with two outliers: 1, 2, 3, 50, 60 -> median 3, deviations 2 1 0 47 57 -> 2.
  r = MedianAndScaledMad(std::vector<double>{60, 3, 50, 1, 2}, work);
  EXPECT_DOUBLE_EQ(r.median, 3.0);
  EXPECT_DOUBLE_EQ(r.sigma, 1.4826 * 2.0);
  r = MedianAndScaledMad(std::vector<double>{7}, work);
  EXPECT_EQ(r.median, 7.0);
  EXPECT_EQ(r.sigma, 0.0);
  r = MedianAndScaledMad(std::vector<double>{}, work);
  EXPECT_EQ(r.median, 0.0);
  EXPECT_EQ(r.sigma, 0.0);
}

TEST(SigmaClippedMeanR4, ClipsAsThePassesSay) {
  // 1..9 and 100, k = 2: the first pass (mean 14.5) rejects 100, the second keeps the nine values.
  std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
  auto r = SigmaClippedMeanR4(2.0, v);
  EXPECT_DOUBLE_EQ(r.mean, 5.0);
  EXPECT_EQ(r.kept, 9);
  EXPECT_EQ(r.passes, 2);
  EXPECT_NEAR(r.sigma, 2.7386, 1e-4);
  // 1, 2, 3, 4, 100: 78 stays below 2 sigma (about 87.2).
  r = SigmaClippedMeanR4(2.0, std::vector<double>{1, 2, 3, 4, 100});
  EXPECT_DOUBLE_EQ(r.mean, 22.0);
  EXPECT_EQ(r.kept, 5);
  EXPECT_EQ(r.passes, 1);
  r = SigmaClippedMeanR4(3.0, std::vector<double>{7, 7, 7, 7, 7});
  EXPECT_EQ(r.mean, 7.0);
  EXPECT_EQ(r.sigma, 0.0);
  EXPECT_EQ(r.kept, 5);
  EXPECT_EQ(r.passes, 1);
  r = SigmaClippedMeanR4(3.0, std::vector<double>{});
  EXPECT_EQ(r.mean, 0.0);
  r = SigmaClippedMeanR4(3.0, std::vector<double>{4.5});
  EXPECT_EQ(r.mean, 4.5);
  EXPECT_EQ(r.sigma, 0.0);
}

TEST(ProfilePeakCentroid, WalksOutWhileTheTotalGrows) {
  // Rows 10..15: a symmetric peak centred at 12.5; worked by hand: every row counts once, T = 24, M = 300; the
  // zero rows 10 and 15 fail the growth test and end the walks (they add nothing).
  const std::vector<float> values{0, 2, 10, 10, 2, 0};
  RowProfile p{10, values};
  float start = 12;
  auto r = ProfilePeakCentroid(p, 10, 15, 0.0f, start, 100);
  EXPECT_FLOAT_EQ(r.centre, 12.5f);
  EXPECT_FLOAT_EQ(r.sum, 24.0f);
  EXPECT_FLOAT_EQ(r.width, 6.0f);
  // An off-centre peak above a level: rows 20..27, level 1. Net values 0 1 4 9 3 0.01 -1 (the 0.01 row raises the
  // total by less than 0.5 % and is the last one summed; the walk down ends at the level row 20).
  const std::vector<float> skew{1, 2, 5, 10, 4, 1.01f, 0, 1};
  RowProfile q{20, skew};
  start = 23;
  r = ProfilePeakCentroid(q, 20, 27, 1.0f, start, 100);
  const double net = 0 + 1 + 4 + 9 + 3 + 0.01;
  EXPECT_FLOAT_EQ(r.sum, static_cast<float>(net));
  EXPECT_NEAR(r.centre, (21 * 1 + 22 * 4 + 23 * 9 + 24 * 3 + 25 * 0.01) / net, 1e-5);
  EXPECT_FLOAT_EQ(r.width, 6.0f);
  // The walk down ends at row 11 (0.4 adds less than 0.5 % to 100, but is summed); the walk up measures row 13
  // against the total of the last accepted row, 100: 100.6 > 100.5 goes on, and row 14 (0.3 on 100.6) ends it.
  // T = 100.9, M = 11 x 0.4 + 12 x 100 + 13 x 0.2 + 14 x 0.3 = 1211.2.
  const std::vector<float> tail{0, 0.4f, 100, 0.2f, 0.3f, 0};
  start = 12;
  r = ProfilePeakCentroid(RowProfile{10, tail}, 10, 15, 0.0f, start, 100);
  EXPECT_FLOAT_EQ(r.sum, 100.9f);
  EXPECT_NEAR(r.centre, 1211.2 / 100.9, 1e-5);
  EXPECT_FLOAT_EQ(r.width, 4.0f);
  // A start at the last row is lowered by one.
  start = 15;
  ProfilePeakCentroid(p, 10, 15, 0.0f, start, 100);
  EXPECT_EQ(start, 14.0f);
  // first = last gives that row and width 0.
  start = 3;
  r = ProfilePeakCentroid(p, 12, 12, 0.0f, start, 100);
  EXPECT_EQ(r.centre, 12.0f);
  EXPECT_EQ(r.width, 0.0f);
  // A flat profile has no net flux: the middle of the search.
  const std::vector<float> flat(6, 5.0f);
  start = 12;
  r = ProfilePeakCentroid(RowProfile{10, flat}, 10, 15, 5.0f, start, 100);
  EXPECT_FLOAT_EQ(r.centre, 12.5f);
  EXPECT_EQ(r.sum, 0.0f);
}

// Rows that are no image rows (row 1 and rows above NAXIS2) and blank (NaN) pixels never enter the sums: a blank
// pixel is not at or above the level, so it ends the walk on its side like a row below the level.
TEST(ProfilePeakCentroid, SkipsRowOneRowsBeyondTheImageAndBlankPixels) {
  // Rows 1..6 of an image 5 rows high: row 1 (value 50) and row 6 (value 70) are skipped; rows 2..5 hold 1 4 4 1
  // and the walks pass over the skipped rows to the search's ends. T = 10, M = 2 + 12 + 16 + 5 = 35.
  const std::vector<float> edge{50, 1, 4, 4, 1, 70};
  float start = 3;
  auto r = ProfilePeakCentroid(RowProfile{1, edge}, 1, 6, 0.0f, start, 5);
  EXPECT_FLOAT_EQ(r.sum, 10.0f);
  EXPECT_FLOAT_EQ(r.centre, 3.5f);
  EXPECT_FLOAT_EQ(r.width, 4.0f);
  // Rows 10..15 with a blank pixel at row 14 next to the peak 2 10 10: the walk up stops there, row 15 (value 8)
  // is not reached. T = 22, M = 22 + 120 + 130 = 272.
  const std::vector<float> blank{0, 2, 10, 10, std::numeric_limits<float>::quiet_NaN(), 8};
  start = 12;
  r = ProfilePeakCentroid(RowProfile{10, blank}, 10, 15, 0.0f, start, 100);
  EXPECT_FLOAT_EQ(r.sum, 22.0f);
  EXPECT_FLOAT_EQ(r.centre, 272.0f / 22.0f);
  EXPECT_FLOAT_EQ(r.width, 4.0f);
}

TEST(ImageColumnCentroid, WeighsRowsAboveTheLevel) {
  Matrix<float> image(3, 8, 1.0f);
  image(2, 4) = 3;
  image(2, 5) = 5;  // above the minimum 1: weights 2 at row 4 and 4 at row 5
  float level = 0;
  EXPECT_FLOAT_EQ(ImageColumnCentroid(image, 2, 2, 7, level), (2 * 4 + 4 * 5) / 6.0f);
  EXPECT_EQ(level, 1.0f);
  level = 1;
  EXPECT_FLOAT_EQ(ImageColumnCentroid(image, 1, 2, 7, level), 4.5f);  // nothing above the level: the middle
  EXPECT_EQ(ImageColumnCentroid(image, 1, 6, 6, level), 6.0f);
  // A blank (NaN) pixel is left out of the level and the sums: the same centre as without it.
  image(2, 6) = std::numeric_limits<float>::quiet_NaN();
  level = 0;
  EXPECT_FLOAT_EQ(ImageColumnCentroid(image, 2, 2, 7, level), (2 * 4 + 4 * 5) / 6.0f);
  EXPECT_EQ(level, 1.0f);
}

}  // namespace
}  // namespace telk::numerics
