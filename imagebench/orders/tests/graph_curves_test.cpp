// Tests of the graph-curve table (appending, y range, refusals that leave the table as it was) and the small plots.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagebench/orders/graph_curves.hpp"

namespace telk::orders {
namespace {

using platform::Canvas;
using platform::kStandardPalette;
using platform::Rgb;

// Both ends are included, hence the divisor n - 1: ramp(21, 0, 20) holds 0, 1, ..., 20. n must be
// at least 2, as n = 1 gives 0 / 0, a NaN.
std::vector<float> ramp(int n, float from, float to) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1);
  return v;
}

// Compares exactly, with the bounds of the stored matrix included, so a refused curve that had
// already changed any of these fields shows up.
bool same_table(const GraphCurves& a, const GraphCurves& b) {
  return a.count == b.count && a.first_x == b.first_x && a.last_x == b.last_x && a.ymin == b.ymin &&
         a.ymax == b.ymax && a.curve_last_x == b.curve_last_x && a.matrix_first_x == b.matrix_first_x &&
         a.matrix_last_x == b.matrix_last_x && a.values == b.values;
}

TEST(AddGraphCurve, FirstCurveSetsTheRangesAndLaterCurvesWidenOnlyTheYRange) {
  GraphCurves curves;
  const std::vector<float> first = ramp(2048, 5.0f, 900.0f);
  ASSERT_TRUE(AddGraphCurve(curves, first, 1, 2048, "PROFILE"));
  EXPECT_EQ(curves.count, 1);
  EXPECT_EQ(curves.first_x, 1);
  EXPECT_EQ(curves.last_x, 2048);
  EXPECT_EQ(curves.ymin, 5.0);
  EXPECT_EQ(curves.ymax, 900.0);
  EXPECT_EQ(curves.curve_last_x, (std::vector<std::int16_t>{2048}));
  EXPECT_EQ(curves.value(1, 1), 5.0f);
  EXPECT_EQ(curves.value(2048, 1), 900.0f);

  ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(2048, 7.0f), 1, 2048, "PROFILE"));
  EXPECT_EQ(curves.count, 2);
  EXPECT_EQ(curves.ymin, 5.0);
  EXPECT_EQ(curves.ymax, 900.0);
  EXPECT_EQ(curves.value(100, 2), 7.0f);
  // value() takes x itself, not an index: with the table starting at x = 1, x = 100 is element 99
  // of the vector.
  EXPECT_EQ(curves.value(100, 1), first[99]);

  // A shorter curve inside the range keeps its own last x; the rest of its column is 0.
  ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(10, -3.0f), 11, 20, "PROFILE"));
  EXPECT_EQ(curves.curve_last_x, (std::vector<std::int16_t>{2048, 2048, 20}));
  EXPECT_EQ(curves.value(11, 3), -3.0f);
  EXPECT_EQ(curves.value(21, 3), 0.0f);
  EXPECT_EQ(curves.ymin, -3.0);
}

// The top is raised by 1 where it can be, so 3 gives 3 to 4. At 32767 the bottom is lowered
// instead, giving 32766 to 32767.
TEST(AddGraphCurve, EqualYEndsArePulledApart) {
  struct Case {
    float value;
    double ymin, ymax;
  };
  for (const Case& c : {Case{3.0f, 3.0, 4.0}, Case{-32768.0f, -32768.0, -32767.0}, Case{32767.0f, 32766.0, 32767.0},
                        Case{0.5f, 0.5, 1.5}}) {
    SCOPED_TRACE(c.value);
    GraphCurves curves;
    ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(5, c.value), 1, 5, ""));
    EXPECT_EQ(curves.ymin, c.ymin);
    EXPECT_EQ(curves.ymax, c.ymax);
  }
}

// In the mode "PROFILE9" the curve's values, 1 to 2, do not enter the table's y range. The 4 and 8
// set beforehand do not survive either: the first curve leaves the inverted pair 1e30 and -1e30.
TEST(AddGraphCurve, NineFrameModeLeavesTheYRangeAlone) {
  GraphCurves curves;
  curves.ymin = 4;
  curves.ymax = 8;
  ASSERT_TRUE(AddGraphCurve(curves, ramp(50, 1.0f, 2.0f), 1, 50, "PROFILE9"));
  EXPECT_EQ(curves.ymin, 1e30);
  EXPECT_EQ(curves.ymax, -1e30);
  ASSERT_TRUE(AddGraphCurve(curves, ramp(50, 1.0f, 2.0f), 1, 50, "PROFILE9"));
  EXPECT_EQ(curves.ymin, 1e30);
}

TEST(AddGraphCurve, ACurveOutsideTheStoredRangeIsRefusedWithTheTableUnchanged) {
  GraphCurves curves;
  ASSERT_TRUE(AddGraphCurve(curves, ramp(100, 1.0f, 100.0f), 1, 100, "PROFILE"));
  const GraphCurves before = curves;
  struct Case {
    int first, last;
    std::size_t n;
  };
  // The table covers x = 1 to 100. In order: a start below it, an end one past it, an end far past
  // it, a last x before the first, one value too few for the bounds, and an end too large for the
  // 16-bit last x kept per curve.
  for (const Case& c : {Case{0, 100, 101}, Case{1, 101, 101}, Case{50, 200, 151}, Case{10, 5, 6},
                        Case{1, 100, 99}, Case{1, 40000, 40000}}) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    // 1e6 lies far above the stored maximum of 100, so a y range widened before the refusal would
    // show in the comparison.
    const Result r = AddGraphCurve(curves, std::vector<float>(c.n, 1e6f), c.first, c.last, "PROFILE");
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.message().empty());
    EXPECT_TRUE(same_table(curves, before));
  }
}

// After empty() a curve at 200 to 209 is accepted although the kept range is 1 to 100; a table
// still holding a curve refuses one outside its range, as the test above shows.
TEST(AddGraphCurve, EmptyKeepsTheXRangeAndResetLetsTheNextCurveDefineIt) {
  GraphCurves curves;
  ASSERT_TRUE(AddGraphCurve(curves, ramp(100, 1.0f, 2.0f), 1, 100, ""));
  curves.empty();
  ASSERT_TRUE(AddGraphCurve(curves, ramp(10, 1.0f, 2.0f), 200, 209, ""));
  EXPECT_EQ(curves.first_x, 1);  // the kept range joins the new curve's
  EXPECT_EQ(curves.last_x, 209);
  EXPECT_EQ(curves.count, 1);
  curves.reset();
  ASSERT_TRUE(AddGraphCurve(curves, ramp(10, 1.0f, 2.0f), 200, 209, ""));
  EXPECT_EQ(curves.first_x, 200);
  EXPECT_EQ(curves.last_x, 209);
}

// Here the x range keeps its empty marks (kEmptyFirstX and 0) and ymin its 1e30. The first curve
// still fixes the matrix bounds, 40 to 60, so x = 45 reads element 5.
TEST(AddGraphCurveUnscaled, KeepsTheRangesAndNeedsTheSameBounds) {
  GraphCurves curves;
  ASSERT_TRUE(AddGraphCurveUnscaled(curves, ramp(21, 0.0f, 20.0f), 40, 60));
  EXPECT_EQ(curves.count, 1);
  EXPECT_EQ(curves.first_x, GraphCurves::kEmptyFirstX);
  EXPECT_EQ(curves.last_x, 0);
  EXPECT_EQ(curves.ymin, 1e30);
  EXPECT_EQ(curves.value(45, 1), 5.0f);
  ASSERT_TRUE(AddGraphCurveUnscaled(curves, ramp(21, 1.0f, 1.0f), 40, 60));
  const GraphCurves before = curves;
  // Still 21 values, but shifted by one: the bounds themselves must match, not just the length.
  EXPECT_FALSE(AddGraphCurveUnscaled(curves, ramp(21, 1.0f, 1.0f), 41, 61));
  EXPECT_TRUE(same_table(curves, before));
}

int count_pixels(const Canvas& c, Rgb colour) {
  int n = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) == colour;
  return n;
}

TEST(PlotProfileAndMarks, DrawsCirclesOnlyForMarksInRangeAndClampsTheProfile) {
  Canvas picture(101, 51, {0, 0, 0});
  std::vector<float> profile(101, 50.0f);
  // Element 10 is drawn at x = 11, since the profile starts at x = 1.
  profile[10] = 500.0f;  // above high: drawn at the top edge
  const std::vector<float> mx{30.0f, 70.0f};
  const std::vector<float> my{20.0f, 150.0f};  // the second mark lies above high
  PlotProfileAndMarks(picture, profile, 0.0, 100.0, mx, my);
  const Rgb yellow = kStandardPalette[14];
  const Rgb white = kStandardPalette[15];
  // Scale (1, 100)..(101, 0) over 101 x 51 pixels: x = 30 at pixel 29, the radius 1 unit is 1 pixel.
  EXPECT_EQ(picture.pixel(picture.pixel_x(30) + 1, picture.pixel_y(20)), yellow);
  EXPECT_EQ(picture.pixel(picture.pixel_x(30) - 1, picture.pixel_y(20)), yellow);
  EXPECT_GT(count_pixels(picture, yellow), 3);
  // The second mark, at x = 70 with y = 150, is left out rather than clamped to the top edge as
  // the profile is, so the columns around it must hold no yellow.
  for (int x = 60; x <= 80; ++x)
    for (int y = 0; y < 51; ++y) EXPECT_NE(picture.pixel(x, y), yellow) << x << "," << y;
  EXPECT_EQ(picture.pixel(picture.pixel_x(11), picture.pixel_y(100)), white);  // clamped peak
  EXPECT_EQ(picture.pixel(picture.pixel_x(50), picture.pixel_y(50)), white);
}

TEST(PlotExtractedRow, BoxAndRowOnTheirScale) {
  Matrix<float> rows(9, 2, 0.0f);
  for (int x = 1; x <= 9; ++x) rows(static_cast<std::size_t>(x), 2) = static_cast<float>(15 * x);
  Canvas picture(100, 96, {0, 0, 0});
  int yields = 0;
  PlotExtractedRow(picture, rows, 9, 2, [&] { ++yields; });
  EXPECT_EQ(yields, 2);
  // top 135: the scale runs (0, 144)..(10, 0); the box's top edge at 135.
  EXPECT_DOUBLE_EQ(picture.scale_top(), 144.0);
  EXPECT_EQ(picture.pixel(0, picture.pixel_y(135)), kStandardPalette[10]);
  EXPECT_EQ(picture.pixel(picture.pixel_x(5), picture.pixel_y(75)), kStandardPalette[15]);
  // A row of zeros gets top 1; no columns: only the box.
  Canvas empty(50, 50, {0, 0, 0});
  PlotExtractedRow(empty, rows, 0, 1);
  // The margin is a fifteenth of the top in both plots: 135 x 16 / 15 = 144 above, 1 x 16 / 15
  // here.
  EXPECT_DOUBLE_EQ(empty.scale_top(), 1.0 + 1.0 / 15.0);
  EXPECT_EQ(empty.pixel(0, empty.pixel_y(1.0)), kStandardPalette[10]);
  EXPECT_EQ(count_pixels(empty, kStandardPalette[15]), 0);
}

TEST(PlotPointsAndLine, ScaleFromThePointsWithTheSmallestYAtTheTop) {
  Canvas picture(220, 220);
  const std::vector<double> xs{0, 10, 20}, ys{0, 10, 20};
  PlotPointsAndLine(picture, xs, ys, 0.0, 1.0);
  // The points span 0 to 20 on both axes, and 5 percent of that, 1, is added on each side: -1 to
  // 21, a width of 22. The positive height makes y grow downwards.
  EXPECT_DOUBLE_EQ(picture.scale_left(), -1.0);
  EXPECT_DOUBLE_EQ(picture.scale_top(), -1.0);
  EXPECT_DOUBLE_EQ(picture.scale_width(), 22.0);
  EXPECT_DOUBLE_EQ(picture.scale_height(), 22.0);
  // (10, 10) is also the middle point, so the line's colour must win there.
  EXPECT_EQ(picture.pixel(picture.pixel_x(10), picture.pixel_y(10)), kStandardPalette[4]);  // the line
  EXPECT_EQ(picture.pixel(picture.pixel_x(20), picture.pixel_y(5)), kStandardPalette[7]);   // the box
  // One point: both ranges widened by 0.5.
  PlotPointsAndLine(picture, std::vector<double>{3}, std::vector<double>{7}, 0.0, 0.0);
  // x = 3 becomes 2.5 to 3.5, and 5 percent of that span on each side gives 2.45 and a width of
  // 1.1.
  EXPECT_DOUBLE_EQ(picture.scale_left(), 2.45);
  EXPECT_DOUBLE_EQ(picture.scale_width(), 1.1);
}

TEST(PlotTwoVectors, LargestValueAtTheTopAndBothCurvesDrawn) {
  Canvas picture(120, 120);
  const std::vector<float> v1(11, 2.0f), v2(11, 12.0f);
  PlotTwoVectors(picture, 0, 10, v1, v2);
  // The values span 2 to 12, so the margin is 0.5: top 12.5, bottom 1.5. The height is negative
  // because y grows upwards here, unlike in PlotPointsAndLine.
  EXPECT_DOUBLE_EQ(picture.scale_top(), 12.5);
  EXPECT_DOUBLE_EQ(picture.scale_height(), -11.0);
  EXPECT_EQ(picture.pixel(picture.pixel_x(5), picture.pixel_y(2)), kStandardPalette[1]);
  EXPECT_EQ(picture.pixel(picture.pixel_x(5), picture.pixel_y(12)), kStandardPalette[4]);
}

}  // namespace
}  // namespace telk::orders
