// The background of one Y cut (FitScatteredLightYCuts and its helpers), as the batch run and the mask editor use
// it. Expected values are worked out by hand or from the analytic background the fixtures are built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imagebench/extraction/scattered_light.hpp"

namespace telk::extraction {
namespace {

// A smooth scattered-light profile along a column.
double Background(double y) { return 500.0 + 0.3 * y + 0.001 * y * y; }

// Orders every 30 rows from row 30; aperture +-5 rows, zones 10..14 rows off the centre (5 rows each, so the
// median of a zone is the background at its middle row).
struct CutFixture {
  int naxis1 = 20;
  int naxis2 = 200;
  std::vector<int> centres = {30, 60, 90, 120, 150, 180};
  Matrix<float> image;
  orders::ApertureTable table;

  CutFixture() {
    image.resize(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2));
    for (int y = 1; y <= naxis2; ++y)
      for (int x = 1; x <= naxis1; ++x) image(x, y) = static_cast<float>(Background(y));
    table.limits.resize(static_cast<std::size_t>(naxis1), centres.size(), 7);
    for (std::size_t k = 0; k < centres.size(); ++k) {
      const float c = static_cast<float>(centres[k]);
      const float offsets[7] = {-14, -10, -5, 0, 5, 10, 14};
      for (int x = 1; x <= naxis1; ++x)
        for (int l = 1; l <= 7; ++l) table.at(x, static_cast<int>(k) + 1, l) = c + offsets[l - 1];
      // The order's light lies inside +-6 rows only, so the zones see the background alone.
      for (int d = -6; d <= 6; ++d)
        for (int x = 1; x <= naxis1; ++x) image(x, centres[k] + d) += static_cast<float>(1000.0 * std::exp(-0.5 * d * d / 4.0));
    }
  }
};

TEST(FindInterOrderMinimum, MiddleOfZoneMinAndMedian) {
  Matrix<float> band(3, 20);
  float v = 1.0F;
  for (int y = 1; y <= 20; ++y)
    for (int i = 1; i <= 3; ++i) band(i, y) = v++ * ((y + i) % 2 == 0 ? 1.0F : -1.0F) + 100.0F;
  YCutPoints p;
  FindInterOrderMinimum(band, "MIN", 10, 13, p);
  // Rows 10..13 of the three columns: the smallest of the twelve values.
  float smallest = 1e30F;
  std::vector<float> block;
  for (int y = 10; y <= 13; ++y)
    for (int i = 1; i <= 3; ++i) {
      smallest = std::min(smallest, band(i, y));
      block.push_back(band(i, y));
    }
  std::sort(block.begin(), block.end());
  FindInterOrderMinimum(band, "MEDIAN", 10, 13, p);
  FindInterOrderMinimum(band, "MEDIAN", 10, 14, p);
  ASSERT_EQ(p.count, 3);
  EXPECT_EQ(p.values[0], smallest);
  EXPECT_FLOAT_EQ(p.values[1], (block[5] + block[6]) / 2.0F) << "twelve values: the mean of the 6th and 7th";
  EXPECT_FLOAT_EQ(p.positions[0], 11.5F);
  EXPECT_FLOAT_EQ(p.positions[2], 12.0F);
  // Row values 100..105 of one column: position 102.5; an odd block gives its middle value.
  Matrix<float> column(1, 120);
  for (int y = 1; y <= 120; ++y) column(1, y) = static_cast<float>(200 - y);
  YCutPoints q;
  FindInterOrderMinimum(column, "MEDIAN", 100, 105, q);
  FindInterOrderMinimum(column, "MEDIAN", 100, 104, q);
  FindInterOrderMinimum(column, "MIN", 100, 105, q);
  EXPECT_FLOAT_EQ(q.positions[0], 102.5F);
  EXPECT_FLOAT_EQ(q.values[0], 97.5F);
  EXPECT_FLOAT_EQ(q.values[1], 98.0F);
  EXPECT_FLOAT_EQ(q.values[2], 95.0F);
}

// A pixel that is no number (a dead row or column flagged NaN, a saturated pixel flagged infinite) is no
// background: the zone's point is taken over its finite pixels, and a zone without one gives no point (a NaN point
// left the Y cut's parabola singular and the whole extraction refused).
TEST(FindInterOrderMinimum, TakesTheFinitePixelsOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Matrix<float> column(1, 20);
  for (int y = 1; y <= 20; ++y) column(1, y) = static_cast<float>(y);
  column(1, 10) = nan;
  column(1, 11) = -inf;
  column(1, 12) = inf;
  for (int y = 15; y <= 17; ++y) column(1, y) = nan;
  YCutPoints p;
  FindInterOrderMinimum(column, "MIN", 9, 13, p);     // 9, 13 finite
  FindInterOrderMinimum(column, "MEDIAN", 8, 14, p);  // 8, 9, 13, 14 finite
  FindInterOrderMinimum(column, "MEDIAN", 10, 12, p);
  FindInterOrderMinimum(column, "MIN", 15, 17, p);
  FindInterOrderMinimum(column, "MEDIAN", 14, 16, p);  // 14 alone
  ASSERT_EQ(p.count, 3);
  EXPECT_EQ(p.values[0], 9.0F);
  EXPECT_EQ(p.positions[0], 11.0F);
  EXPECT_EQ(p.values[1], 11.0F);
  EXPECT_EQ(p.positions[1], 11.0F);
  EXPECT_EQ(p.values[2], 14.0F);
  EXPECT_EQ(p.positions[2], 15.0F);
}

TEST(DropRepeatedAbscissae, KeepsTheFirstOfEqualPositions) {
  std::vector<float> pos = {1, 1, 2, 3, 3, 3, 4};
  std::vector<float> val = {10, 11, 20, 30, 31, 32, 40};
  int count = 7;
  DropRepeatedAbscissae(pos, val, count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ((std::vector<float>(pos.begin(), pos.begin() + 4)), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ((std::vector<float>(val.begin(), val.begin() + 4)), (std::vector<float>{10, 20, 30, 40}));
}

TEST(EvaluateBackgroundModel, PassesEndWhenTheAcceptedCountStopsGrowing) {
  // Points on y = 1 + 2x; residuals worked by hand.
  std::vector<float> xs, ys;
  for (int i = 1; i <= 11; ++i) {
    xs.push_back(static_cast<float>(i));
    ys.push_back(static_cast<float>(1 + 2 * i));
  }
  BackgroundModel line;
  line.kind = BackgroundModel::Kind::Polyline;
  line.c = {1.0, 2.0, 0.0, 0.0};
  std::vector<std::int16_t> flags(11, 7);
  EXPECT_EQ(EvaluateBackgroundModel(xs, ys, flags, 3.0F, line), 11) << "all residuals 0: every point accepted";
  EXPECT_EQ(flags, std::vector<std::int16_t>(11, -1));

  // One residual 6: mean 0.6, sigma sqrt(32.76 / 10) = 1.81, T = 5.43 rejects it; then T = 3 and 10 stay.
  ys[3] += 6.0F;
  EXPECT_EQ(EvaluateBackgroundModel(xs, ys, flags, 3.0F, line), 10);
  EXPECT_EQ(flags[3], 0);
  // Residuals 1 and 6: T = 3 x 1.8053 keeps 10; then T = 3 sqrt(1 / 10) = 0.95 keeps 9, which does not grow, so
  // that last pass decides: both points rejected.
  ys[9] += 1.0F;
  EXPECT_EQ(EvaluateBackgroundModel(xs, ys, flags, 3.0F, line), 9);
  EXPECT_EQ(flags[3], 0);
  EXPECT_EQ(flags[9], 0);
  EXPECT_EQ(flags[0], -1);

  // The same through a spline in Hermite form (knots 0 and 20, the line 1 + 2x) and a cubic.
  BackgroundModel spline;
  spline.kind = BackgroundModel::kind_of("SPLINEAPPROACH");
  spline.knots = {0.0, 20.0};
  spline.values = {1.0, 41.0};
  spline.derivatives = {2.0, 2.0};
  EXPECT_EQ(EvaluateBackgroundModel(xs, ys, flags, 3.0F, spline), 9);
  BackgroundModel cubic;
  cubic.kind = BackgroundModel::kind_of("POLY3");
  cubic.c = {1.0, 2.0, 0.0, 0.0};
  EXPECT_EQ(EvaluateBackgroundModel(xs, ys, flags, 3.0F, cubic), 9);
  // A single point cannot be judged: it stays accepted.
  std::vector<std::int16_t> one(1, 0);
  EXPECT_EQ(EvaluateBackgroundModel(std::span<const float>(xs.data(), 1), std::span<const float>(ys.data(), 1),
                                    one, 3.0F, line),
            1);
  EXPECT_EQ(one[0], -1);
}

TEST(FitScatteredLightYCuts, Poly3AndSplineApproachRecoverTheSmoothBackground) {
  CutFixture f;
  for (const char* method : {kYFitPoly3, kYFitSplineApproach}) {
    SCOPED_TRACE(method);
    YCutOptions options;
    options.fit_method = method;
    options.min_method = "";
    YCutPoints points;
    std::vector<float> background;
    auto report = FitScatteredLightYCuts(f.image, f.table, 7, options, points, background);
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(options.min_method, "MEDIAN") << "an empty method comes back as MEDIAN";
    EXPECT_EQ(options.spline_order, 3);
    ASSERT_EQ(points.count, 12);
    EXPECT_FLOAT_EQ(points.positions[0], 18.0F);
    EXPECT_FLOAT_EQ(points.positions[11], 192.0F);
    EXPECT_FLOAT_EQ(points.values[0], static_cast<float>(Background(18)));
    EXPECT_EQ(points.accepted, std::vector<std::int16_t>(12, -1));
    ASSERT_EQ(background.size(), 200u);
    for (int y = 1; y <= 200; ++y) EXPECT_NEAR(background[y - 1], Background(y), 2e-3) << y;
  }
}

TEST(FitScatteredLightYCuts, SplineApproachKnotsStartAtRowOneWithTheSpanOverQ) {
  // Points from row 18 to 192 and q = 3: knots 1, 1 + 174 / 3 = 59 and 200. A background with its only kink at
  // row 59 comes back whole; knots anywhere else could not follow it.
  auto knotted = [](double y) { return 400.0 + 0.2 * y + (y > 59 ? 1e-4 * std::pow(y - 59, 3) : 0.0); };
  CutFixture f;
  for (int y = 1; y <= f.naxis2; ++y)
    for (int x = 1; x <= f.naxis1; ++x) f.image(x, y) += static_cast<float>(knotted(y) - Background(y));
  YCutOptions options;
  options.fit_method = kYFitSplineApproach;
  options.spline_order = 3;
  options.clip_iterations = 1;
  YCutPoints points;
  std::vector<float> background;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, f.table, 3, options, points, background).ok());
  for (int y = 1; y <= 200; ++y) EXPECT_NEAR(background[y - 1], knotted(y), 5e-3) << y;
  // q = 4 puts the knots at 1, 44.5, 88 and 200: the kink at 59 is missed by more than a little.
  options.spline_order = 4;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, f.table, 3, options, points, background).ok());
  double worst = 0;
  for (int y = 1; y <= 200; ++y) worst = std::max(worst, std::abs(background[y - 1] - knotted(y)));
  EXPECT_GT(worst, 0.05);
}

TEST(FitScatteredLightYCuts, InterpolatingSplinesPassThroughTheZonePoints) {
  CutFixture f;
  YCutOptions options;
  options.fit_method = kYFitSplineInterpolation;
  YCutPoints points;
  std::vector<float> background;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, f.table, 1, options, points, background).ok());
  ASSERT_EQ(points.count, 12);
  for (int j = 0; j < points.count; ++j) {
    const int row = static_cast<int>(points.positions[j]);
    EXPECT_NEAR(background[row - 1], Background(row), 1e-3) << row;
  }

  // The MSK form merges the upper zone of one order with the lower zone of the next: rows c+10..c+20, middle c+15.
  options.fit_method = kYFitSplineInterpolationMsk;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, f.table, 1, options, points, background).ok());
  ASSERT_EQ(points.count, 7);
  const float expected[7] = {18, 45, 75, 105, 135, 165, 192};
  for (int j = 0; j < 7; ++j) {
    EXPECT_FLOAT_EQ(points.positions[j], expected[j]);
    EXPECT_NEAR(background[static_cast<int>(expected[j]) - 1], Background(expected[j]), 1e-3);
  }
}

TEST(FitScatteredLightYCuts, MskFormWithFewPointsTakesAConstantAlsoForFallingOrders) {
  // Two orders stored with falling rows (centres 150 and 120); the fit region keeps only some zones.
  CutFixture f;
  const float centres[2] = {150, 120};
  orders::ApertureTable table;
  table.limits.resize(20, 2, 7);
  const float offsets[7] = {-14, -10, -5, 0, 5, 10, 14};
  for (int k = 1; k <= 2; ++k)
    for (int x = 1; x <= 20; ++x)
      for (int l = 1; l <= 7; ++l) table.at(x, k, l) = centres[k - 1] + offsets[l - 1];
  YCutOptions options;
  options.fit_method = kYFitSplineInterpolationMsk;
  options.min_method = "MIN";
  YCutPoints points;
  std::vector<float> background;
  // Rows 100..180: below order 2 (106..110), between (130..140) and above order 1 (160..164): three points.
  options.clip_low = 99;
  options.clip_high = 20;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, table, 3, options, points, background).ok());
  EXPECT_EQ(points.count, 3);
  EXPECT_FLOAT_EQ(points.positions[0], 108.0F);
  EXPECT_FLOAT_EQ(points.positions[1], 135.0F);
  EXPECT_FLOAT_EQ(points.positions[2], 162.0F);
  // Rows 125..200: two points (the zone between the orders and the one above order 1): the second one's value.
  options.clip_low = 124;
  options.clip_high = 0;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, table, 3, options, points, background).ok());
  ASSERT_EQ(points.count, 2);
  EXPECT_FLOAT_EQ(points.positions[0], 135.0F);
  for (float b : background) EXPECT_EQ(b, points.values[1]);
  // Rows 155..200: one point.
  options.clip_low = 154;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, table, 3, options, points, background).ok());
  ASSERT_EQ(points.count, 1);
  for (float b : background) EXPECT_EQ(b, points.values[0]);
}

TEST(FitScatteredLightYCuts, PolylineKeepsTheColumnBetweenAperturesAndZeroesAnOrderWithoutAZone) {
  CutFixture f;
  YCutOptions options;
  options.fit_method = kYFitPolyline;
  options.clip_iterations = 3;
  options.clip_low = 20;  // the lower zone of the first order (rows 16..20) lies outside the fit region
  YCutPoints points;
  std::vector<float> background;
  auto report = FitScatteredLightYCuts(f.image, f.table, 5, options, points, background);
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(report->orders_without_zone, 1);
  EXPECT_EQ(report->fits, 5);
  for (int y = 25; y <= 35; ++y) EXPECT_EQ(background[y - 1], 0.0F) << "order 1 keeps its flux: " << y;
  for (int y : {1, 24, 36, 40, 54, 66, 100, 200}) EXPECT_EQ(background[y - 1], f.image(5, y)) << y;
  // Under order 3 (rows 85..95) the line through (78, B(78)) and (102, B(102)).
  const double slope = (Background(102) - Background(78)) / 24.0;
  for (int y = 85; y <= 95; ++y) EXPECT_NEAR(background[y - 1], Background(78) + slope * (y - 78), 1e-3) << y;
  // The points shown are those of the last order: rows 168 and 192.
  ASSERT_EQ(points.count, 2);
  EXPECT_FLOAT_EQ(points.positions[0], 168.0F);
  EXPECT_FLOAT_EQ(points.positions[1], 192.0F);
  EXPECT_EQ(points.accepted, (std::vector<std::int16_t>{-1, -1}));

  // The same fit region drops that order from the curves through all zones too, upper zone included.
  options.fit_method = kYFitPoly3;
  ASSERT_TRUE(FitScatteredLightYCuts(f.image, f.table, 5, options, points, background).ok());
  EXPECT_EQ(points.count, 10);
  EXPECT_FLOAT_EQ(points.positions[0], 48.0F);
}

// A zone with less than half of its rows on the frame gives no sample, as a line with less than half of its aperture
// there has no data: the frame cut to 190 rows leaves the upper zone of the last order (rows 190..194) one row, and
// that row at the frame's side is dark (0). Every method fits the background under the last order (rows 175..185,
// whole on the frame) from the other zones, and the zone is counted; POLYLINE gives that order the line through its
// lower zone (row 168) and the next zone below it (row 162, order 5's upper zone). (Before, the dark row was the
// zone's sample: the curves fell towards 0 at the side and POLYLINE drew its line to it; then POLYLINE gave the
// order the level of its lower zone, short of a rising background.) With 192 rows the zone has three of its five
// rows on the frame and is sampled over them.
TEST(FitScatteredLightYCuts, AZoneMostlyOffTheFrameGivesNoSample) {
  for (const int rows : {190, 192}) {
    CutFixture f;
    Matrix<float> cut(static_cast<std::size_t>(f.naxis1), static_cast<std::size_t>(rows));
    for (int y = 1; y <= rows; ++y)
      for (int x = 1; x <= f.naxis1; ++x) cut(x, y) = y == 190 && rows == 190 ? 0.0F : f.image(x, y);
    for (const char* method : {kYFitPoly3, kYFitSplineInterpolation, kYFitSplineInterpolationMsk, kYFitSplineApproach,
                               kYFitPolyline}) {
      SCOPED_TRACE(std::string(method) + ", " + std::to_string(rows) + " rows");
      YCutOptions options;
      options.fit_method = method;
      YCutPoints points;
      std::vector<float> background;
      auto report = FitScatteredLightYCuts(cut, f.table, 7, options, points, background);
      ASSERT_TRUE(report.ok()) << report.message();
      EXPECT_EQ(report->zones_off_frame, rows == 190 ? 1 : 0);
      const bool polyline = std::string(method) == kYFitPolyline;
      EXPECT_EQ(report->orders_one_zone, polyline && rows == 190 ? 1 : 0);
      for (int y = 175; y <= 185; ++y) {
        if (polyline && rows == 190)
          EXPECT_NEAR(background[static_cast<std::size_t>(y - 1)],
                      Background(168) + (Background(168) - Background(162)) / 6.0 * (y - 168), 1e-3)
              << y;
        else
          EXPECT_NEAR(background[static_cast<std::size_t>(y - 1)], Background(y), 0.002 * Background(y)) << y;
      }
    }
  }
}

TEST(FitScatteredLightYCuts, BandOfColumnsStaysInsideTheImage) {
  // h = 5: at x = 3 the columns 1..11, at x = NAXIS1 - 1 the columns NAXIS1 - 6..NAXIS1.
  struct Case {
    int column;
    int dark_column;
    bool seen;
  };
  const Case cases[] = {{3, 11, true}, {3, 12, false}, {29, 24, true}, {29, 23, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark_column);
    Matrix<float> image(30, 200);
    for (int y = 1; y <= 200; ++y)
      for (int x = 1; x <= 30; ++x) image(x, y) = 100.0F;
    image(c.dark_column, 12) = 1.0F;
    orders::ApertureTable table;
    table.limits.resize(30, 1, 7);
    const float limits[7] = {10, 14, 20, 25, 30, 40, 44};
    for (int x = 1; x <= 30; ++x)
      for (int l = 1; l <= 7; ++l) table.at(x, 1, l) = limits[l - 1];
    YCutOptions options;
    options.min_method = "MIN";
    options.half_width = 5;
    YCutPoints points;
    std::vector<float> background;
    ASSERT_TRUE(FitScatteredLightYCuts(image, table, c.column, options, points, background).ok());
    ASSERT_EQ(points.count, 2);
    EXPECT_EQ(points.values[0], c.seen ? 1.0F : 100.0F);
  }
}

TEST(FitScatteredLightYCuts, ShortOfPointsFailsAndUnknownMethodGivesZero) {
  CutFixture f;
  YCutOptions options;
  YCutPoints points;
  std::vector<float> background;
  options.clip_low = 171;  // only the zones of the last order (rows 166..170 below, 190..194 above) ... below ymin
  options.fit_method = kYFitPoly3;
  auto r = FitScatteredLightYCuts(f.image, f.table, 2, options, points, background);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("column 2"), std::string::npos) << r.message();
  for (float b : background) EXPECT_EQ(b, 0.0F);

  // SPLINEAPPROACH with q = 3 needs 5 points: the orders 4..6 give 6, orders 5..6 give 4.
  options.fit_method = kYFitSplineApproach;
  options.clip_low = 100;
  EXPECT_TRUE(FitScatteredLightYCuts(f.image, f.table, 2, options, points, background).ok());
  options.clip_low = 130;
  EXPECT_FALSE(FitScatteredLightYCuts(f.image, f.table, 2, options, points, background).ok());

  options.clip_low = 0;
  options.fit_method = "Poly3";  // names compare exactly
  auto unknown = FitScatteredLightYCuts(f.image, f.table, 2, options, points, background);
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(points.count, 0);
  for (float b : background) EXPECT_EQ(b, 0.0F);
  EXPECT_FALSE(FitScatteredLightYCuts(f.image, f.table, 21, options, points, background).ok());

  // A damaged order (limits at the sentinel) spans the whole cut: with POLYLINE its aperture is the whole column.
  for (int l = 1; l <= 7; ++l) f.table.at(2, 3, l) = l < 4 ? -1e30F : 1e30F;
  options.fit_method = kYFitPolyline;
  auto damaged = FitScatteredLightYCuts(f.image, f.table, 2, options, points, background);
  ASSERT_TRUE(damaged.ok());
  EXPECT_EQ(points.count, 2);
}

TEST(FitScatteredLightYCuts, SevenRowSmoothingBeforeTheMinimaKeepsTwoRowsAtEachEnd) {
  // Flat 100 with single dark rows: 3 (inside a zone 2..6), and 1 (inside a zone 1..1).
  Matrix<float> image(4, 40, 100.0F);
  for (int x = 1; x <= 4; ++x) {
    image(x, 3) = 5.0F;
    image(x, 1) = 7.0F;
  }
  orders::ApertureTable table;
  table.limits.resize(4, 2, 7);
  const float first[7] = {1, 1, 8, 10, 12, 2, 6};
  const float second[7] = {20, 24, 26, 28, 30, 32, 36};
  for (int x = 1; x <= 4; ++x)
    for (int l = 1; l <= 7; ++l) {
      table.at(x, 1, l) = first[l - 1];
      table.at(x, 2, l) = second[l - 1];
    }
  YCutOptions options;
  options.min_method = "MIN";
  options.fit_method = kYFitSplineInterpolation;
  YCutPoints points;
  std::vector<float> background;
  ASSERT_TRUE(FitScatteredLightYCuts(image, table, 2, options, points, background).ok());
  ASSERT_EQ(points.count, 4);
  EXPECT_EQ(points.values[0], 7.0F);
  EXPECT_EQ(points.values[1], 5.0F);
  options.smooth7 = true;
  ASSERT_TRUE(FitScatteredLightYCuts(image, table, 2, options, points, background).ok());
  EXPECT_EQ(points.values[0], 7.0F) << "row 1 keeps its own value";
  EXPECT_EQ(points.values[1], 100.0F) << "row 3 takes the median of rows 1..7";
  EXPECT_EQ(image(2, 3), 5.0F) << "the image itself is not smoothed";
}

TEST(FitScatteredLightYCuts, ClippingRefitsWithoutTheOutlyingZone) {
  // A star's wing lies in one zone: with one fit it pulls the parabola, with three it is rejected.
  CutFixture f;
  for (int y = 100; y <= 104; ++y)
    for (int x = 1; x <= f.naxis1; ++x) f.image(x, y) += 400.0F;
  YCutOptions options;
  options.fit_method = kYFitPoly3;
  options.clip_iterations = 1;
  YCutPoints points;
  std::vector<float> once, clipped;
  auto first = FitScatteredLightYCuts(f.image, f.table, 4, options, points, once);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->fits, 1);
  EXPECT_EQ(points.accepted, std::vector<std::int16_t>(12, -1));
  options.clip_iterations = 3;
  auto again = FitScatteredLightYCuts(f.image, f.table, 4, options, points, clipped);
  ASSERT_TRUE(again.ok());
  EXPECT_GE(again->fits, 2);
  EXPECT_EQ(points.accepted[5], 0) << "the zone 100..104 (point 6) is rejected";
  EXPECT_GT(std::abs(once[59] - Background(60)), 10.0);
  for (int y = 1; y <= 200; ++y) EXPECT_NEAR(clipped[y - 1], Background(y), 2e-3) << y;
}

}  // namespace
}  // namespace telk::extraction
