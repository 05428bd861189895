// Tests of the order tracing: the search window, the tracer, the aperture centroid, the Chebyshev trace fit (also
// against the known traces of a synthetic echelle frame), the clipped curve mean and opening masks for viewing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imagebench/extraction/polynomial_fit.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "recording_view.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::orders::testing::RecordingView;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// One order along y(x) = y0 + slope x, a Gaussian of sigma 2 rows, peak `peak(x)` on a level of 10.
Matrix<float> order_image(int width, int height, double y0, double slope,
                          const std::function<double(int)>& peak = [](int) { return 1000.0; }) {
  Matrix<float> image(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 10.0f);
  for (int x = 1; x <= width; ++x)
    for (int y = 1; y <= height; ++y) {
      const double d = y - (y0 + slope * x);
      image(x, y) = static_cast<float>(10.0 + peak(x) * std::exp(-0.5 * d * d / 4.0));
    }
  return image;
}

TEST(CentreWindowOnPeak, CentresOnTheBrightestRowWithinTheMargins) {
  Matrix<float> image(5, 100, 0.0f);
  image(3, 40) = 9;
  image(3, 43) = 10;
  // Around row 42 with h = 3: rows 39..46, brightest 43, so the window becomes 40..47.
  PeakWindow w = CentreWindowOnPeak(image, 3, 42, 3, {});
  EXPECT_EQ(w.column, 3);
  EXPECT_EQ(w.first, 40);
  EXPECT_EQ(w.last, 47);
  EXPECT_FALSE(w.clamped);
  // A column beyond the image is brought back without counting as clamping.
  w = CentreWindowOnPeak(image, 9, 42, 3, {});
  EXPECT_EQ(w.column, 5);
  EXPECT_FALSE(w.clamped);
  // The brightest pixel on the window's edge: the window's middle is kept (round(39 + 3.5) = 42, halves to
  // even), so the window stays at 39..46.
  Matrix<float> edge(1, 100, 0.0f);
  edge(1, 46) = 5;
  edge(1, 45) = 4;
  w = CentreWindowOnPeak(edge, 1, 42, 3, {});
  EXPECT_EQ(w.first, 39);
  EXPECT_EQ(w.last, 46);
  // A prediction beyond the upper margin (rows 91..100 excluded) is clamped.
  w = CentreWindowOnPeak(image, 3, 95, 3, TracingMargins{0, 10});
  EXPECT_TRUE(w.clamped);
  EXPECT_EQ(w.last, 90);
  EXPECT_EQ(w.first, 83);
  // So is a window that would reach below the lower margin (rows 1..9 excluded): rows 10..17 hold nothing
  // brighter than their first row, so the window moves to the middle row 14: 11..18.
  w = CentreWindowOnPeak(image, 3, 12, 3, TracingMargins{10, 0});
  EXPECT_TRUE(w.clamped);
  EXPECT_EQ(w.first, 11);
  EXPECT_EQ(w.last, 18);
}

TEST(AddOrderMark, StepsTowardsColumnOneThenTowardsTheLastColumn) {
  const Matrix<float> image = order_image(2048, 120, 40.0, 0.02);
  MaskMarks marks;
  RecordingView view;
  TracingSettings s;
  s.step = 100;
  s.half_width = 5;
  ASSERT_TRUE(AddOrderMark(image, marks, 1000, 60, s, false, view).ok());
  // The traced marks as drawn, before the sort and the cleaning: 1000, 900, ..., 100, then 1100, ..., 2000.
  ASSERT_GE(view.crosses.size(), 40u);
  std::vector<int> columns;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    const MarkCross& cross = view.crosses[static_cast<std::size_t>(k)];
    EXPECT_EQ(cross.colour, MarkColour::Yellow);
    columns.push_back(static_cast<int>(cross.x));
    // The centroid counts its two seed rows twice, which pulls it up to a quarter row towards the row above the
    // brightest one.
    EXPECT_NEAR(cross.y, 40.0 + 0.02 * cross.x, 0.3);
  }
  const std::vector<int> expected{1000, 900, 800, 700, 600, 500, 400, 300, 200, 100,
                                  1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000};
  EXPECT_EQ(columns, expected);
  EXPECT_EQ(view.crosses[0].arm_left, 4);  // the first mark's cross is one pixel shorter on the left
  EXPECT_EQ(view.crosses[0].arm_right, 5);
  EXPECT_EQ(view.crosses[1].arm_left, 5);
  // Then all 20 marks sorted by column as light magenta crosses, the parabola every 50 columns, and the marks
  // left after the cleaning in yellow again.
  for (int k = 0; k < 20; ++k) {
    const MarkCross& cross = view.crosses[static_cast<std::size_t>(20 + k)];
    EXPECT_EQ(cross.colour, MarkColour::LightMagenta);
    EXPECT_EQ(cross.arm_up, 3);
    EXPECT_EQ(cross.x, 100.0f * (k + 1));
  }
  EXPECT_EQ(view.points.size(), 41u);  // columns 1, 51, ..., 2001
  EXPECT_EQ(view.crosses.size(), 40u + static_cast<std::size_t>(marks.mark_count));
  EXPECT_EQ(view.labels.back(), "Marks: " + std::to_string(marks.mark_count));
  EXPECT_GE(marks.mark_count, 15);

  // Quiet: the same marks, nothing drawn.
  MaskMarks quiet_marks;
  RecordingView quiet;
  ASSERT_TRUE(AddOrderMark(image, quiet_marks, 1000, 60, s, true, quiet).ok());
  EXPECT_EQ(quiet_marks.mark_count, marks.mark_count);
  EXPECT_EQ(quiet_marks.mark_y, marks.mark_y);
  EXPECT_TRUE(quiet.crosses.empty());
  EXPECT_TRUE(quiet.labels.empty());
}

TEST(AddOrderMark, MarksWithinThreeSigmaKeepTheirFractionalRows) {
  // A flat box-shaped order on rows 49..51: the one traced mark (the step leaves the image) has its centroid at
  // 249 / 5 = 49.8 (seed rows 49 and 50 counted twice). With the four marks already there the residuals about
  // the parabola are 0.1 x (1, 4, 6, 4, 1) (a fourth difference, orthogonal to every parabola): S / (m - 1) = 0.4,
  // the deviations -0.3, 0, 0.2, 0, -0.3, the spread sqrt(0.22 / 4) = 0.2345, so 3 sigma = 0.70 keeps all five.
  Matrix<float> image(60, 100, 10.0f);
  for (int x = 1; x <= 60; ++x)
    for (int y = 49; y <= 51; ++y) image(x, y) = 1000.0f;
  MaskMarks marks;
  marks.append(30, 50.3f);
  marks.append(10, 49.8f);
  marks.append(40, 49.3f);
  marks.append(20, 49.3f);
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 50, 50, s, true, view).ok());
  ASSERT_EQ(marks.mark_count, 5);
  const float xs[5] = {10, 20, 30, 40, 50};
  const float ys[5] = {49.8f, 49.3f, 50.3f, 49.3f, 49.8f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(marks.mark_x[k], xs[k]);
    EXPECT_FLOAT_EQ(marks.mark_y[k], ys[k]);
  }
}

TEST(AddOrderMark, StrayMarkIsDroppedAndTheRestRounded) {
  const Matrix<float> image = order_image(600, 120, 40.0, 0.02);
  MaskMarks marks;
  marks.append(250, 100);  // far off the order, there before the call
  TracingSettings s;
  s.step = 50;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 300, 46, s, true, view).ok());
  ASSERT_EQ(marks.mark_count, 12);  // columns 50..600 traced; the stray mark dropped
  for (int k = 0; k < marks.mark_count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(marks.mark_x[k], 50.0f * (k + 1));
    EXPECT_EQ(marks.mark_y[k], std::nearbyint(marks.mark_y[k]));
    EXPECT_NEAR(marks.mark_y[k], 40.0 + 0.02 * marks.mark_x[k], 0.51);
  }
}

TEST(AddOrderMark, PassEndsWhereTheOrderFades) {
  // The order's peak falls to a fifth right of column 700: with the end criterion 0.3 the right pass stops there.
  const Matrix<float> image = order_image(1000, 100, 50.0, 0.0, [](int x) { return x > 700 ? 200.0 : 1000.0; });
  MaskMarks marks;
  TracingSettings s;
  s.step = 100;
  s.exit_criterion = 0.3f;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 500, 50, s, true, view).ok());
  ASSERT_EQ(marks.mark_count, 7);  // 100..700
  EXPECT_EQ(marks.mark_x[0], 100.0f);
  EXPECT_EQ(marks.mark_x[6], 700.0f);
}

TEST(AddOrderMark, FewMarksAreNeitherSortedNorFittedAndTinyImagesAreRefused) {
  const Matrix<float> image = order_image(150, 60, 30.0, 0.0);
  MaskMarks marks;
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 120, 30, s, false, view).ok());
  ASSERT_EQ(marks.mark_count, 2);
  EXPECT_EQ(marks.mark_x[0], 120.0f);  // unsorted: the start column first
  EXPECT_EQ(marks.mark_x[1], 20.0f);
  EXPECT_TRUE(view.points.empty());
  // Rows 10..15 between the margins cannot hold a window of 2h + 2 = 12 rows.
  s.margins = {10, 45};
  MaskMarks none;
  EXPECT_FALSE(AddOrderMark(image, none, 50, 12, s, true, view).ok());
  EXPECT_EQ(none.mark_count, 0);
}

TEST(FindApertureCentroid, EdgeRowsCountWithTheirCoveredParts) {
  Matrix<float> image(1, 10, 0.0f);
  const float column[10] = {0, 0, 1, 4, 9, 4, 1, 0, 0, 0};
  for (int r = 1; r <= 10; ++r) image(1, r) = column[r - 1];
  ApertureTable table;
  table.limits.resize(1, 1, 7, 0.0f);
  table.at(1, 1, 3) = 3.5f;
  table.at(1, 1, 5) = 7.5f;
  // Worked by hand: level 0; lower edge 0.5 x row 3 counted at 3; rows 3..6 in full; upper edge row 8 = 0.
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), (1.5 + 88.0) / (0.5 + 18.0), 1e-12);
  table.at(1, 1, 3) = 5.2f;
  table.at(1, 1, 5) = 5.6f;  // both in one pixel: the midpoint
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), 5.4, 1e-6);
}

TEST(FitOrderTrace, ChebyshevCurveReproducesTheCentreRelativeToTheMiddle) {
  const int width = 401;
  ApertureTable table;
  table.limits.resize(width, 2, 7, 0.0f);
  auto centre = [](int o, int c) { return 50.0 * o + 0.01 * c + 2e-5 * c * c - 3e-8 * c * c * c; };
  for (int o = 1; o <= 2; ++o)
    for (int c = 1; c <= width; ++c) {
      table.at(c, o, 4) = static_cast<float>(centre(o, c));
      table.at(c, o, 3) = table.at(c, o, 4) - 3;
      table.at(c, o, 5) = table.at(c, o, 4) + 3;
    }
  const Matrix<float> image(width, 200, 1.0f);
  Matrix<double> coefficients(3 + 3, 2), samples(width, 2, -1.0);
  std::vector<float> refs(2, 0.0f);
  ASSERT_TRUE(FitOrderTrace(2, 3, image, coefficients, refs, table, samples, "CENTRAL").ok());
  EXPECT_EQ(refs[0], 0.0f);  // order 1 untouched
  EXPECT_EQ(refs[1], table.at(200, 2, 4));
  EXPECT_EQ(coefficients(5, 2), 1.0);
  EXPECT_EQ(coefficients(6, 2), width);
  for (int c = 1; c <= width; ++c) {
    const double t = 2.0 * (c - 1) / (width - 1) - 1;
    const double curve = coefficients(1, 2) + coefficients(2, 2) * t + coefficients(3, 2) * (2 * t * t - 1) +
                         coefficients(4, 2) * (4 * t * t * t - 3 * t);
    EXPECT_NEAR(refs[1] + curve, centre(2, c), 1e-3) << c;
  }
  // The centroid of a flat column is the middle of the aperture; only sampled columns get it.
  EXPECT_NEAR(samples(11, 2), table.at(11, 2, 4), 1e-4);
  EXPECT_EQ(samples(12, 2), -1.0);
  // Too few samples for the terms: nothing changes.
  const Matrix<double> before = coefficients;
  EXPECT_FALSE(FitOrderTrace(1, 60, image, coefficients, refs, table, samples, "CENTRAL").ok());
  EXPECT_EQ(coefficients, before);
}

TEST(FitOrderTrace, TwoBeamOrderFollowsTheDarkGap) {
  const int width = 60, height = 40;
  Matrix<float> image(width, height, 100.0f);
  ApertureTable table;
  table.limits.resize(width, 1, 7, 0.0f);
  for (int c = 1; c <= width; ++c) {
    const int gap = c <= 30 ? 20 : 21;
    image(c, gap) = 5.0f;
    table.at(c, 1, 4) = 20.5f;
  }
  Matrix<double> coefficients(3, 1), samples(width, 1);
  std::vector<float> refs(1);
  ASSERT_TRUE(FitOrderTrace(1, 0, image, coefficients, refs, table, samples, "ANALIZATOR").ok());
  EXPECT_EQ(samples(10, 1), 20.0);
  EXPECT_EQ(samples(40, 1), 21.0);
  EXPECT_NEAR(coefficients(1, 1), 20.5 - 20.5, 1e-9);  // mean of 30 x (20 - 20.5) and 30 x (21 - 20.5)
}

// A synthetic frame with known traces: the tracer's marks and the cubic through them come within half a pixel
// (the marks carry the centroid's seed-row bias and are rounded once a stray mark is dropped); with the centres
// then re-centred on the order's light (as the aperture recentring does), the Chebyshev trace fit lies within
// 0.05 pixel of the true trace at every column.
TEST(FitOrderTrace, SyntheticFrameTracesAgreeWithTheTruth) {
  synth::FrameOptions options;
  options.kind = synth::FrameKind::Flat;
  options.width_px = 512;
  options.height_px = 256;
  options.order_count = 5;
  options.noise = false;
  const synth::Frame frame = synth::make_frame(options);
  const int width = options.width_px, height = options.height_px, n = options.order_count;
  Matrix<float> image(width, height);
  std::copy(frame.pixels.begin(), frame.pixels.end(), image.data());
  auto truth = [&](int o, double x) { return frame.geometry.centre_y(o, x); };

  ApertureTable table;
  table.limits.resize(width, n, 7, 0.0f);
  TracingSettings s;
  s.step = 16;
  s.half_width = 6;
  s.exit_criterion = 0.1f;
  RecordingView view;
  for (int o = 1; o <= n; ++o) {
    SCOPED_TRACE(o);
    MaskMarks marks;
    const int middle = width / 2;
    ASSERT_TRUE(AddOrderMark(image, marks, middle, static_cast<int>(std::lround(truth(o, middle))), s, true, view)
                    .ok());
    ASSERT_GE(marks.mark_count, 25);
    std::vector<float> xs(marks.mark_x.begin(), marks.mark_x.begin() + marks.mark_count);
    std::vector<float> ys(marks.mark_y.begin(), marks.mark_y.begin() + marks.mark_count);
    for (int k = 0; k < marks.mark_count; ++k) EXPECT_NEAR(ys[k], truth(o, xs[k]), 0.5) << xs[k];
    ASSERT_TRUE(extraction::FitOrderCentreTrace(3, xs, ys, 1, width, table.limits, o).ok());
    for (int c = 1; c <= width; ++c) EXPECT_NEAR(table.at(c, o, 4), truth(o, c), 0.5) << c;
  }
  // Re-centring, done here independently of the code under test: the light-weighted mean row over +-6 rows around
  // the current centre, above the smallest pixel there, three times.
  for (int pass = 0; pass < 3; ++pass)
    for (int o = 1; o <= n; ++o)
      for (int c = 1; c <= width; ++c) {
        const int centre = static_cast<int>(std::lround(table.at(c, o, 4)));
        double lowest = 1e30, sum = 0, moment = 0;
        for (int r = centre - 6; r <= centre + 6; ++r) lowest = std::min(lowest, static_cast<double>(image(c, r)));
        for (int r = centre - 6; r <= centre + 6; ++r) {
          sum += image(c, r) - lowest;
          moment += (image(c, r) - lowest) * r;
        }
        table.at(c, o, 4) = static_cast<float>(moment / sum);
        table.at(c, o, 3) = table.at(c, o, 4) - 5;
        table.at(c, o, 5) = table.at(c, o, 4) + 5;
      }
  Matrix<double> coefficients(3 + 3, n), samples(width, n);
  std::vector<float> refs(n);
  double worst = 0;
  for (int o = 1; o <= n; ++o) {
    ASSERT_TRUE(FitOrderTrace(o, 3, image, coefficients, refs, table, samples, "CENTRAL").ok());
    EXPECT_EQ(refs[o - 1], table.at(width / 2, o, 4));
    for (int c = 1; c <= width; ++c) {
      const double t = 2.0 * (c - 1) / (width - 1) - 1;
      const double curve = coefficients(1, o) + coefficients(2, o) * t + coefficients(3, o) * (2 * t * t - 1) +
                           coefficients(4, o) * (4 * t * t * t - 3 * t);
      worst = std::max(worst, std::fabs(refs[o - 1] + curve - truth(o, c)));
      EXPECT_NEAR(refs[o - 1] + curve, truth(o, c), 0.05) << "order " << o << " column " << c;
    }
  }
  RecordProperty("worst_trace_error_px", std::to_string(worst));
}

TEST(AverageCurvesWithClipping, ClippedMeanAtEveryX) {
  // Ten curves: 1..9 and 100 at every x (see the clipped-mean example), shifted by x.
  CurveSet curves{10, [](int x, int j) { return static_cast<float>((j == 10 ? 100 : j) + x); }};
  std::vector<float> means, sigmas;
  auto passes = AverageCurvesWithClipping(2.0, curves, 3, 5, means, sigmas);
  ASSERT_TRUE(passes.ok());
  EXPECT_EQ(*passes, 2);
  EXPECT_EQ(means, (std::vector<float>{8, 9, 10}));
  EXPECT_NEAR(sigmas[1], 2.7386, 1e-4);
  EXPECT_FALSE(AverageCurvesWithClipping(2.0, CurveSet{}, 3, 5, means, sigmas).ok());
}

class RecordingWindow : public MaskViewingWindow {
 public:
  void enter_viewing_mode() override { ++entered; }
  int entered = 0;
};

TEST(LoadMaskForViewing, ReportsOrdersDeletesEmptyFiles) {
  ScratchDir dir;
  write_file(dir / "a.msk", "CENTRAL\n2\n5 101\n10 21 30 23 50 25 70 27 90 29\n5 102\n10 51 30 53 50 55 70 57 90 59\n");
  MaskReadSettings s;
  s.image_width = 100;
  s.image_height = 80;
  ApertureTable table;
  RecordingView view;
  RecordingWindow window;
  LoadMaskForViewing((dir / "a.msk").string(), false, table, s, view, window);
  EXPECT_EQ(window.entered, 1);
  EXPECT_EQ(table.order_count(), 2);
  EXPECT_EQ(view.messages, (std::vector<std::string>{" 2 order(s)"}));
  EXPECT_EQ(view.crosses.size(), 10u);  // read with drawing on

  RecordingView tilt;
  LoadMaskForViewing((dir / "a.msk").string(), true, table, s, tilt, window);
  EXPECT_TRUE(tilt.messages.empty());

  write_file(dir / "empty.msk", "");
  RecordingView empty;
  RecordingWindow untouched;
  LoadMaskForViewing((dir / "empty.msk").string(), false, table, s, empty, untouched);
  EXPECT_EQ(empty.messages, (std::vector<std::string>{"File is empty"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.msk"));
  EXPECT_EQ(untouched.entered, 0);
}

}  // namespace
}  // namespace telk::orders
