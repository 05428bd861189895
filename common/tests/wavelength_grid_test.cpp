#include "common/wavelength_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace telk {
namespace {

std::vector<double> linear(double w1, double w2, int n) {
  std::vector<double> g(static_cast<std::size_t>(n));
  for (int p = 0; p < n; ++p) g[static_cast<std::size_t>(p)] = w1 + (w2 - w1) * p / (n - 1);
  return g;
}

std::vector<double> log_linear(double w1, double w2, int n) {
  std::vector<double> g(static_cast<std::size_t>(n));
  for (int p = 0; p < n; ++p) g[static_cast<std::size_t>(p)] = w1 * std::pow(w2 / w1, static_cast<double>(p) / (n - 1));
  return g;
}

// The case that pairs of ends and lengths let through: a linear and a log-linear scale over 5000..5100 A in 2001
// pixels lie 0.2475 A (4.95 pixels of 0.05 A) apart at pixel 998 (numpy, independently).
TEST(CompareGrids, SameEndsAndLengthAreNotOneGrid) {
  const std::vector<double> lin = linear(5000, 5100, 2001), log = log_linear(5000, 5100, 2001);
  ASSERT_EQ(lin.front(), log.front());
  ASSERT_EQ(lin.back(), log.back());
  const GridComparison c = CompareGrids(lin, log);
  EXPECT_EQ(c.verdict, GridComparison::Verdict::other_grid);
  EXPECT_EQ(c.pixel, 998u);
  EXPECT_NEAR(c.difference_px, 4.9507, 1e-4);
  EXPECT_EQ(GridDifferenceText(c, "a.fits", "b.fits"),
            "b.fits lies on another grid than a.fits: 5049.6025 against 5049.8500 at pixel 998 (4.95 pixels apart; "
            "one grid agrees within 0.01 pixel)");
}

TEST(CompareGrids, TheToleranceIsAHundredthOfThePixelStep) {
  const std::vector<double> a = linear(5000, 5100, 2001);
  struct Case {
    double shift_px;  // b = a + shift_px x 0.05 A at pixel 700
    bool same;
  };
  for (const Case k : {Case{0.0, true}, Case{0.0099, true}, Case{-0.0099, true}, Case{0.0101, false},
                       Case{-0.0101, false}, Case{1.0, false}}) {
    SCOPED_TRACE(k.shift_px);
    std::vector<double> b = a;
    b[699] += k.shift_px * 0.05;
    const GridComparison c = CompareGrids(a, b);
    EXPECT_EQ(static_cast<bool>(c), k.same);
    if (!k.same) {
      EXPECT_EQ(c.pixel, 700u);
    }
    EXPECT_EQ(GridDifferenceText(c, "a", "b").empty(), k.same);
  }
  // Wavelengths held in 32 bits (the FDS files, the float scales) round far below the tolerance.
  std::vector<double> rounded(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) rounded[i] = static_cast<float>(a[i]);
  EXPECT_TRUE(CompareGrids(a, rounded));
}

TEST(CompareGrids, LengthsAndMissingNumbers) {
  const std::vector<double> a = linear(1, 10, 10);
  const GridComparison shorter = CompareGrids(a, linear(1, 9, 9));
  EXPECT_EQ(shorter.verdict, GridComparison::Verdict::other_length);
  EXPECT_EQ(GridDifferenceText(shorter, "dataset 1", "dataset 2"), "dataset 2 holds 9 points, dataset 1 10");
  std::vector<double> b = a, c = a;
  b[3] = std::numeric_limits<double>::quiet_NaN();
  c[3] = b[3];
  EXPECT_FALSE(CompareGrids(a, b));  // no number in one grid only
  EXPECT_EQ(CompareGrids(a, b).pixel, 4u);
  EXPECT_TRUE(CompareGrids(b, c));   // in both
  // A grid of one point, or one that stands still, has no step: any difference counts.
  EXPECT_FALSE(CompareGrids(std::vector<double>{5000.0}, std::vector<double>{5000.001}));
  EXPECT_TRUE(CompareGrids(std::vector<double>{5000.0}, std::vector<double>{5000.0}));
  // Pixel numbers (spectra without a scale) are one grid with themselves.
  EXPECT_TRUE(CompareGrids(a, a));
}

}  // namespace
}  // namespace telk
