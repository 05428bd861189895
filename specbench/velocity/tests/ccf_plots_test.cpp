// The chunk plots: the axis tick rule and the picture of one file's chunk shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/velocity/ccf_plots.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;

// Worked by hand: l = round(log10 h), m = h / 10^l, step 10^(l-1) for m < 2 else 10^l, halved for a mantissa
// below 4, halved while round(h / step) <= 1.
TEST(ChunkPlots, TickRule) {
  struct Case {
    double lo, hi, first, step;
    std::size_t count;
  } cases[] = {
      {0, 10, 0, 1, 11},         // m = 1: step 1, mantissa 10
      {-2.3, 7.7, -2, 1, 10},    // -2 .. 7
      {0, 3, 0, 0.5, 7},         // m = 3: step 1, mantissa 3 < 4 halves it
      {0, 0.3, 0, 0.05, 7},      // l = -1, m = 3
      {7.7, -2.3, -2, 1, 10},    // reversed ends
      {5, 5, 5, 0.1, 11},        // equal ends: 5..6, m = 1: step .1
      {0.05, 0.95, 0.1, 0.1, 9}, // lo not on the step: the next multiple
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    const std::vector<double> t = ChunkAxisTicks(c.lo, c.hi);
    ASSERT_EQ(t.size(), c.count);
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.first + c.step * i, 1e-9);
  }
}

// Three chunks of one file: the picture is 1200 x 800 pixels, the points light blue, the mean light red in the
// middle of the x range, and the frame black around the widened ranges.
TEST(ChunkPlots, ChunkShiftsPicture) {
  Matrix<double> x(2, 3), y(2, 3), e(2, 3);
  const double xs[] = {5000, 5500, 6000}, ys[] = {10.0, 12.0, 11.0}, es[] = {0.5, 0.0, 1.0};
  for (std::size_t k = 1; k <= 3; ++k) {
    x(2, k) = xs[k - 1];
    y(2, k) = ys[k - 1];
    e(2, k) = es[k - 1];
  }
  platform::Canvas c(10, 10);
  PlotChunkShifts(c, 2, 3, x, y, e, 11.0, 0.5, 0.8, 3, 2.5, "star.fits");
  EXPECT_EQ(c.width(), 1200);
  EXPECT_EQ(c.height(), 800);
  EXPECT_EQ(c.pixel(c.pixel_x(5500), c.pixel_y(12.0)), kStandardPalette[9]);
  EXPECT_EQ(c.pixel(c.pixel_x(5500), c.pixel_y(11.0)), kStandardPalette[12]);  // the mean at the middle
  // x 5000..6000 widened by 100 at both ends; y 9.5..12 widened by .25.
  EXPECT_EQ(c.pixel(c.pixel_x(4900), c.pixel_y(11.3)), kStandardPalette[0]);
  EXPECT_EQ(c.pixel(c.pixel_x(5250), c.pixel_y(12.25)), kStandardPalette[0]);
  // The error bar of the third point reaches 12.
  EXPECT_EQ(c.pixel(c.pixel_x(6000), c.pixel_y(11.9)), kStandardPalette[9]);
  // Scale: the widened range plus a fifth of it on every side.
  EXPECT_NEAR(c.scale_left(), 4900 - 1200.0 / 5, 1e-9);
  EXPECT_NEAR(c.scale_top(), 12.25 + 3.0 / 5, 1e-9);
}

}  // namespace
}  // namespace telk::specbench
