// Tests of the order tracing: the search window, the tracer, the aperture centroid, the Chebyshev trace fit (also
// against the known traces of a synthetic echelle frame), the clipped curve mean and opening masks for viewing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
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
    // Every step lands on a whole row of the order, where its cross-cut is symmetric: the centroid, counting
    // every row once, lies on the order (a row counted twice would pull it up to a quarter row off).
    EXPECT_NEAR(cross.y, 40.0 + 0.02 * cross.x, 1e-4);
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

// The image view's keys run while the tracer lets events through and may add marks; here 15 marks (on the order,
// 0.1 row above or below it) arrive while the sorted marks are drawn, so the lists grow past their 30 places
// and move in memory in the middle of the drawing.
TEST(AddOrderMark, MarksAddedWhileEventsRunJoinTheCleaning) {
  class KeyPressingView : public RecordingView {
   public:
    explicit KeyPressingView(MaskMarks& marks) : marks_(marks) {}
    void yield() override {
      RecordingView::yield();
      if (crosses.empty() || crosses.back().colour != MarkColour::LightMagenta || added_ >= 15) return;
      const float x = 50.0f + 100.0f * static_cast<float>(added_);
      marks_.append(x, 40.0f + 0.02f * x + (added_ % 2 == 0 ? 0.1f : -0.1f));
      ++added_;
    }

   private:
    MaskMarks& marks_;
    int added_ = 0;
  };
  const Matrix<float> image = order_image(2048, 120, 40.0, 0.02);
  MaskMarks marks;
  KeyPressingView view(marks);
  TracingSettings s;
  s.step = 100;
  ASSERT_TRUE(AddOrderMark(image, marks, 1000, 60, s, false, view).ok());
  // The 20 traced marks drawn sorted in light magenta, then the marks that the cleaning kept in yellow.
  std::vector<float> magenta;
  for (const MarkCross& cross : view.crosses)
    if (cross.colour == MarkColour::LightMagenta) magenta.push_back(cross.x);
  ASSERT_EQ(magenta.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(magenta[k], 100.0f * static_cast<float>(k + 1));
  EXPECT_GT(marks.mark_count, 30);  // the added marks took part in the fit
  EXPECT_LE(marks.mark_count, 35);
  for (int k = 0; k < marks.mark_count; ++k)
    EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 40.0 + 0.02 * marks.mark_x[static_cast<std::size_t>(k)],
                0.6);
  EXPECT_EQ(view.labels.back(), "Marks: " + std::to_string(marks.mark_count));
}

TEST(AddOrderMark, MarksWithinThreeSigmaKeepTheirFractionalRows) {
  // A flat box-shaped order on rows 49..51: the one traced mark (the step leaves the image) has its centroid at
  // 50. With the four marks already there the residuals about
  // the parabola are 0.1 x (1, 4, 6, 4, 1) (a fourth difference, orthogonal to every parabola): S / (m - 1) = 0.4,
  // the deviations -0.3, 0, 0.2, 0, -0.3, the spread sqrt(0.22 / 4) = 0.2345, so 3 sigma = 0.70 keeps all five.
  Matrix<float> image(60, 100, 10.0f);
  for (int x = 1; x <= 60; ++x)
    for (int y = 49; y <= 51; ++y) image(x, y) = 1000.0f;
  MaskMarks marks;
  marks.append(30, 50.5f);
  marks.append(10, 50.0f);
  marks.append(40, 49.5f);
  marks.append(20, 49.5f);
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 50, 50, s, true, view).ok());
  ASSERT_EQ(marks.mark_count, 5);
  const float xs[5] = {10, 20, 30, 40, 50};
  const float ys[5] = {50.0f, 49.5f, 50.5f, 49.5f, 50.0f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(marks.mark_x[k], xs[k]);
    EXPECT_FLOAT_EQ(marks.mark_y[k], ys[k]);
  }
}

TEST(AddOrderMark, StrayMarkIsDroppedAndTheRestKeepTheirRows) {
  const Matrix<float> image = order_image(600, 120, 40.3, 0.02);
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
    // Not rounded to whole rows: every kept mark lies on the order's own tilted course.
    EXPECT_NEAR(marks.mark_y[k], 40.3 + 0.02 * marks.mark_x[k], 0.05);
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

TEST(AddOrderMark, StepsOverAFewDarkColumnsAndGoesOn) {
  // A deep line (the order at 15 % for columns 795..805) and a dark column (400): those steps get no mark, and the
  // passes go on beyond them (before, the right pass ended at 700 and the left at 500).
  const Matrix<float> image = order_image(1000, 100, 50.0, 0.01, [](int x) {
    return (x >= 795 && x <= 805) || x == 400 ? 150.0 : 1000.0;
  });
  MaskMarks marks;
  TracingSettings s;
  s.step = 100;
  s.exit_criterion = 0.3f;
  RecordingView view;
  std::vector<int> lost_at;
  ASSERT_TRUE(AddOrderMark(image, marks, 500, 55, s, true, view, &lost_at).ok());
  // Marks beyond both dark places, none on them. (The noiseless marks' clip against their parabola may drop one
  // of the others, a few millionths of a row off it.)
  std::set<float> marked;
  for (int k = 0; k < marks.mark_count; ++k) {
    marked.insert(marks.mark_x[static_cast<std::size_t>(k)]);
    EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 50.0 + 0.01 * marks.mark_x[static_cast<std::size_t>(k)],
                0.05);
  }
  for (float c : {100.0f, 200.0f, 300.0f, 900.0f, 1000.0f}) EXPECT_EQ(marked.count(c), 1u) << c;
  for (float c : {400.0f, 800.0f}) EXPECT_EQ(marked.count(c), 0u) << c;
  EXPECT_GE(marks.mark_count, 7);
  EXPECT_TRUE(lost_at.empty());
}

TEST(AddOrderMark, PassEndsWhereTheCentreLeavesTheOrdersCourse) {
  // One order at row 50 up to column 600; right of it only another order, at row 55.4. The window around the
  // predicted row 50 finds the other order's peak and centres on it: its centroid lies 5.4 rows (more than the
  // half-width 5) from where the marks lead, so the right pass ends there and names the column.
  Matrix<float> image(1000, 100, 10.0f);
  for (int x = 1; x <= 1000; ++x)
    for (int y = 1; y <= 100; ++y) {
      const double d = y - (x <= 600 ? 50.0 : 55.4);
      image(x, y) = static_cast<float>(10.0 + 1000.0 * std::exp(-0.5 * d * d / 4.0));
    }
  MaskMarks marks;
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  std::vector<int> lost_at;
  ASSERT_TRUE(AddOrderMark(image, marks, 500, 50, s, true, view, &lost_at).ok());
  ASSERT_EQ(marks.mark_count, 6);  // 100..600
  EXPECT_EQ(marks.mark_x[5], 600.0f);
  for (int k = 0; k < marks.mark_count; ++k) EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 50.0f, 0.01f);
  EXPECT_EQ(lost_at, std::vector<int>{700});
  // The same order followed to its end leaves nothing to name.
  const Matrix<float> whole = order_image(1000, 100, 50.0, 0.0);
  MaskMarks all;
  lost_at.clear();
  ASSERT_TRUE(AddOrderMark(whole, all, 500, 50, s, true, view, &lost_at).ok());
  EXPECT_EQ(all.mark_count, 10);
  EXPECT_TRUE(lost_at.empty());
}

TEST(AddOrderMark, AFaintNoisyOrderIsFollowedToBothEnds) {
  // A faint order (peak 60 on a level of 10, sigma 2 rows) tilted 0.1 rows per column under noise of 6, traced
  // every 25 columns from the middle: its centroids scatter by about a quarter of a row about its course, as on
  // IRAF's tight faint frames. On each of 40 noise draws the order is lost nowhere and its marks reach both ends.
  // (Predicted from the last two marks alone, the course carried twice the centroids' scatter and a tolerance of a
  // row: the order was "lost" on 10 of the 40 draws, and its trace extrapolated from there.)
  int ended_early = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Matrix<float> image = order_image(500, 100, 25.0, 0.1, [](int) { return 60.0; });
    std::uint32_t state = seed * 2654435761u;
    auto uniform = [&] {
      state = state * 1664525u + 1013904223u;
      return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
    };
    for (int x = 1; x <= 500; ++x)
      for (int y = 1; y <= 100; ++y) {
        const double gauss = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * 3.14159265358979 * uniform());
        image(x, y) += static_cast<float>(6.0 * gauss);
      }
    MaskMarks marks;
    TracingSettings s;
    s.step = 25;
    RecordingView view;
    std::vector<int> lost_at;
    ASSERT_TRUE(AddOrderMark(image, marks, 250, 50, s, true, view, &lost_at).ok());
    ended_early += !lost_at.empty();
    // (A noisy step may get no mark, and the marks' clip against their parabola may drop one or two.)
    EXPECT_GE(marks.mark_count, 15);
    EXPECT_LE(marks.mark_x.front(), 75.0f);
    EXPECT_GE(marks.mark_x[static_cast<std::size_t>(marks.mark_count - 1)], 425.0f);
    for (int k = 0; k < marks.mark_count; ++k)
      EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 25.0 + 0.1 * marks.mark_x[static_cast<std::size_t>(k)],
                  1.0);
  }
  EXPECT_EQ(ended_early, 0);
}

TEST(AddOrderMark, ASpotBesideTheOrderGetsNoMarkAndCannotLeadTheTraceAway) {
  // An order at 40.3 + 0.02 x and, at column 1000, a cosmic-ray hit of 3700 on the row 4 from the order's centre
  // (as on the IRAF frame where a hit pulled the trace 7.7 rows off). That step gets no mark, the pass goes on
  // from the prediction, and column 1100 is on the order again. (The hit, which the columns beside it do not show,
  // is taken out of the step's cut; the centroid there, a few thousandths of a row off the parabola of this
  // noiseless order, is then dropped by the marks' clip. A hit that stays in the cut puts the centroid about two
  // rows off the course that the marks of columns 700..900 follow within hundredths of a row.)
  for (int hit_row_offset : {-4, +4}) {
    SCOPED_TRACE(hit_row_offset);
    Matrix<float> image = order_image(1100, 120, 40.3, 0.02);
    const int hit_row = static_cast<int>(std::lround(40.3 + 0.02 * 1000)) + hit_row_offset;
    image(1000, static_cast<std::size_t>(hit_row)) += 3700.0f;
    MaskMarks marks;
    TracingSettings s;
    s.step = 100;
    RecordingView view;
    std::vector<int> lost_at;
    ASSERT_TRUE(AddOrderMark(image, marks, 500, 50, s, true, view, &lost_at).ok());
    EXPECT_TRUE(lost_at.empty());
    ASSERT_EQ(marks.mark_count, 10);  // 100..1100 without 1000
    for (int k = 0; k < marks.mark_count; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NE(marks.mark_x[static_cast<std::size_t>(k)], 1000.0f);
      EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 40.3 + 0.02 * marks.mark_x[static_cast<std::size_t>(k)],
                  0.05);
    }
  }
}

TEST(AddOrderMark, AHitBesideTheOrderAtTheStartColumnIsTakenOutOfTheCut) {
  // A cosmic-ray hit as IRAF's mknoise makes them (three columns and three rows, 30000 at its centre) 4 to 6 rows
  // beside an order of peak 1000, on the column the trace starts at. The first window centred on the hit and its
  // flux (three times the order's) set a level no later step reached: the trace ended with one mark. The columns
  // beside the start column do not show the hit, so it is taken out of the cut: the first mark is on the order
  // and the order is followed to both edges.
  for (const int offset : {-6, -4, 4, 6}) {
    SCOPED_TRACE(offset);
    Matrix<float> image = order_image(400, 100, 40.0, 0.05);
    const int row = 50 + offset;  // the order is at row 50 at column 200
    const float hit[3][3] = {{1000, 3000, 1000}, {3000, 30000, 3000}, {1000, 3000, 1000}};
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) image(200 + dx, row + dy) += hit[dx + 1][dy + 1];
    MaskMarks marks;
    TracingSettings s;
    s.step = 10;
    RecordingView view;
    std::vector<int> lost_at;
    ASSERT_TRUE(AddOrderMark(image, marks, 200, 50, s, true, view, &lost_at).ok());
    EXPECT_TRUE(lost_at.empty());
    EXPECT_GE(marks.mark_count, 38);  // columns 10..390 every 10, give or take the clip of a noiseless frame
    EXPECT_LE(marks.mark_x.front(), 10.0f);
    EXPECT_GE(marks.mark_x[static_cast<std::size_t>(marks.mark_count - 1)], 390.0f);
    for (int k = 0; k < marks.mark_count; ++k)
      EXPECT_NEAR(marks.mark_y[static_cast<std::size_t>(k)], 40.0 + 0.05 * marks.mark_x[static_cast<std::size_t>(k)],
                  0.05)
          << "column " << marks.mark_x[static_cast<std::size_t>(k)];
  }
}

TEST(FitOrderTrace, SamplesTheColumnsAskedForOnly) {
  // An order along 40 + 0.01 x over 400 columns whose light beyond column 300 is pulled 3 rows off its course (as a
  // neighbour or the noise would, where the order can no longer be followed): fitted over columns 1..300 sampled
  // at every column, the curve follows the order there, and the columns beyond keep the samples they had.
  Matrix<float> image = order_image(400, 100, 40.0, 0.01);
  for (int x = 301; x <= 400; ++x)
    for (int y = 1; y <= 100; ++y) {
      const double d = y - (43.0 + 0.01 * x);
      image(x, y) = static_cast<float>(10.0 + 1000.0 * std::exp(-0.5 * d * d / 4.0));
    }
  ApertureTable table;
  table.mask_type = kMaskTypeCentral;
  table.limits.resize(400, 1, 7, 0.0f);
  for (int x = 1; x <= 400; ++x) {
    table.at(x, 1, 4) = static_cast<float>(40.0 + 0.01 * x);
    table.at(x, 1, 3) = table.at(x, 1, 4) - 6.0f;
    table.at(x, 1, 5) = table.at(x, 1, 4) + 6.0f;
  }
  Matrix<double> coefficients(6, 1), samples(400, 1, -7.0);
  std::vector<float> centres(1);
  ASSERT_TRUE(
      FitOrderTrace(1, 3, image, coefficients, centres, table, samples, kMaskTypeCentral, nullptr, 1, 300, 1).ok());
  for (int x : {2, 150, 299, 300}) EXPECT_NEAR(samples(x, 1), 40.0 + 0.01 * x, 0.01) << x;
  for (int x : {301, 350, 400}) EXPECT_EQ(samples(x, 1), -7.0) << x;
  // The curve (of the sample minus the centre at column 200) lies on the order up to column 300.
  ChebyshevSeries curve;
  for (std::size_t j = 1; j <= 4; ++j) curve.coefficients.push_back(coefficients(j, 1));
  curve.a = coefficients(5, 1);
  curve.b = coefficients(6, 1);
  for (int x : {1, 200, 300}) EXPECT_NEAR(centres[0] + curve.value(x), 40.0 + 0.01 * x, 0.02) << x;
  // Sampled over the whole frame (every tenth column, as by default), the columns beyond 300 are taken as they are.
  ASSERT_TRUE(FitOrderTrace(1, 3, image, coefficients, centres, table, samples, kMaskTypeCentral).ok());
  EXPECT_GT(samples(391, 1) - (40.0 + 0.01 * 391), 1.0);
}

TEST(StepForOrderTilt, ShortensTheStepToWhatTheTiltAllows) {
  // Tilt 0.08 rows per column, Ycut_pm 5: the step may carry the order 2.5 rows, 31.25 columns: 30. A level order
  // keeps the setting; so does a tilt that allows more than it (0.02: 125 columns against 100).
  struct Case {
    double slope;
    int expected;
  };
  for (const Case c : {Case{0.08, 30}, Case{-0.08, 30}, Case{0.0, 100}, Case{0.02, 100}, Case{0.2, 10}}) {
    SCOPED_TRACE(c.slope);
    const Matrix<float> image = order_image(1000, 200, 100.0 - 0.5 * c.slope * 1000, c.slope);
    TracingSettings s;
    s.step = 100;
    RecordingView view;
    double tilt = -1;
    EXPECT_EQ(StepForOrderTilt(image, 500, 100, s, view, tilt), c.expected);
    EXPECT_NEAR(tilt, std::fabs(c.slope), 0.003);
  }
}

TEST(StepForOrderTilt, LeavesTheStepWhenTheOrderCannotBeMeasured) {
  const Matrix<float> flat(1000, 200, 10.0f);
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  double tilt = -1;
  EXPECT_EQ(StepForOrderTilt(flat, 500, 100, s, view, tilt), 100);
  EXPECT_EQ(tilt, 0.0);
}

TEST(AddOrderMark, StepWithItsCentroidOnTheWindowEdgeAddsNothing) {
  // The order is missing at column 400 and a spike sits on row 45, the first row of the window 45..56 around the
  // predicted row 50: its centroid lies on that edge row, so column 400 gets no mark and the pass goes on.
  Matrix<float> image = order_image(1000, 100, 50.0, 0.0);
  for (int y = 1; y <= 100; ++y) image(400, y) = 10.0f;
  image(400, 45) = 5000.0f;
  MaskMarks marks;
  TracingSettings s;
  s.step = 100;
  RecordingView view;
  ASSERT_TRUE(AddOrderMark(image, marks, 500, 50, s, false, view).ok());
  std::vector<float> traced;
  for (std::size_t k = 0; k < 9 && k < view.crosses.size(); ++k) traced.push_back(view.crosses[k].x);
  EXPECT_EQ(traced, (std::vector<float>{500, 300, 200, 100, 600, 700, 800, 900, 1000}));
  EXPECT_EQ(view.crosses[9].colour, MarkColour::LightMagenta);  // nothing traced after column 1000
  for (int k = 0; k < marks.mark_count; ++k) EXPECT_FLOAT_EQ(marks.mark_y[static_cast<std::size_t>(k)], 50.0f);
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

TEST(FindApertureCentroid, EdgeRowsCountWithTheirCoveredPartsAtTheirOwnRows) {
  Matrix<float> image(1, 10, 0.0f);
  const float column[10] = {0, 0, 1, 4, 9, 4, 1, 0, 0, 0};
  for (int r = 1; r <= 10; ++r) image(1, r) = column[r - 1];
  ApertureTable table;
  table.limits.resize(1, 1, 7, 0.0f);
  table.at(1, 1, 3) = 3.5f;
  table.at(1, 1, 5) = 7.5f;
  // Worked by hand: level 0; 3.5..7.5 covers rows 4..7 whole and nothing of rows 3 and 8: 92 / 18.
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), 92.0 / 18.0, 1e-12);
  table.at(1, 1, 3) = 5.2f;
  table.at(1, 1, 5) = 5.6f;  // both in one pixel: the midpoint
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), 5.4, 1e-6);

  // The level is the minimum over rows 1..round(7.5) = 8 only: the same column raised by 5, with a 0 in row 10,
  // gives the same centroid as above.
  const float raised[10] = {6, 5, 6, 9, 14, 9, 6, 5, 5, 0};
  for (int r = 1; r <= 10; ++r) image(1, r) = raised[r - 1];
  table.at(1, 1, 3) = 3.5f;
  table.at(1, 1, 5) = 7.5f;
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), 92.0 / 18.0, 1e-12);
  // Limits beyond the image are brought to rows 1 and 10, which then count with their inner halves (level 0,
  // row 2): (1 + 122 + 25) / (1 + 22 + 2.5).
  const float skew[10] = {2, 0, 1, 4, 9, 4, 1, 0, 3, 5};
  for (int r = 1; r <= 10; ++r) image(1, r) = skew[r - 1];
  table.at(1, 1, 3) = 0.5f;
  table.at(1, 1, 5) = 10.7f;
  EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), 148.0 / 25.5, 1e-12);
}

TEST(FindApertureCentroid, LevelUnderTheApertureLeavesTheCentreInPlace) {
  // An order symmetric about row 6 on a sky of 2 above the column's minimum (row 1), and an aperture symmetric
  // about it whose edges cut rows 3 and 9: the centre is row 6. Counting the row above the aperture at its last
  // row and the first row in full besides its covered part would give 171.4 / 30.8 = 5.565, 0.435 row low.
  // A flat column over 10.5..19.5 likewise has its centre at 15, not 14.05.
  struct Case {
    std::vector<float> column;
    float low, high;
    double centre;
  };
  const Case cases[] = {
      {{0, 2, 2, 3, 6, 11, 6, 3, 2, 2}, 3.3f, 8.7f, 6.0},
      {{0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 10.5f, 19.5f, 15.0},
  };
  for (const Case& c : cases) {
    Matrix<float> image(1, c.column.size(), 0.0f);
    for (std::size_t r = 1; r <= c.column.size(); ++r) image(1, r) = c.column[r - 1];
    ApertureTable table;
    table.limits.resize(1, 1, 7, 0.0f);
    table.at(1, 1, 3) = c.low;
    table.at(1, 1, 5) = c.high;
    EXPECT_NEAR(FindApertureCentroid(image, table, 1, 1), c.centre, 1e-6) << c.low << ".." << c.high;
  }
}

// The value at column c of the curve a FitOrderTrace row describes: c0..cK over [c(K + 2), c(K + 3)].
double ChebyshevTrace(const Matrix<double>& coefficients, int order, int degree, int column) {
  const auto o = static_cast<std::size_t>(order);
  const double lo = coefficients(static_cast<std::size_t>(degree) + 2, o);
  const double hi = coefficients(static_cast<std::size_t>(degree) + 3, o);
  const double t = 2.0 * (column - lo) / (hi - lo) - 1;
  double previous = 1, current = t, sum = coefficients(1, o);
  if (degree >= 1) sum += coefficients(2, o) * t;
  for (int j = 2; j <= degree; ++j) {
    const double next = 2 * t * current - previous;
    sum += coefficients(static_cast<std::size_t>(j) + 1, o) * next;
    previous = current;
    current = next;
  }
  return sum;
}

// One column of an order: a Gaussian of the given sigma integrated over every row, on a floor of 10.
void PaintOrder(Matrix<float>& image, int column, double centre, double sigma, double flux) {
  for (std::size_t r = 1; r <= image.size2(); ++r) {
    const double lo = (static_cast<double>(r) - 0.5 - centre) / (sigma * std::sqrt(2.0));
    const double hi = (static_cast<double>(r) + 0.5 - centre) / (sigma * std::sqrt(2.0));
    image(static_cast<std::size_t>(column), r) += static_cast<float>(0.5 * flux * (std::erf(hi) - std::erf(lo)));
  }
}

TEST(FitOrderTrace, ChebyshevCurveFollowsTheLightRelativeToTheMiddleCentre) {
  // The table's centres lie 0.4 row below the order's light: the fitted trace follows the light, measured from
  // the table's centre at the middle column.
  const int width = 401;
  ApertureTable table;
  table.limits.resize(width, 2, 7, 0.0f);
  auto light = [](int o, int c) { return 50.0 * o + 0.01 * c + 2e-5 * c * c - 3e-8 * c * c * c; };
  Matrix<float> image(width, 200, 10.0f);
  for (int o = 1; o <= 2; ++o)
    for (int c = 1; c <= width; ++c) {
      PaintOrder(image, c, light(o, c), 1.2, 5000);
      table.at(c, o, 4) = static_cast<float>(light(o, c) - 0.4);
      table.at(c, o, 3) = table.at(c, o, 4) - 8;
      table.at(c, o, 5) = table.at(c, o, 4) + 8;
    }
  Matrix<double> coefficients(3 + 3, 2), samples(width, 2, -1.0);
  std::vector<float> refs(2, 0.0f);
  ASSERT_TRUE(FitOrderTrace(2, 3, image, coefficients, refs, table, samples, "CENTRAL").ok());
  EXPECT_EQ(refs[0], 0.0f);  // order 1 untouched
  EXPECT_EQ(refs[1], table.at(200, 2, 4));
  EXPECT_EQ(coefficients(5, 2), 1.0);
  EXPECT_EQ(coefficients(6, 2), width);
  for (int c = 1; c <= width; ++c)
    EXPECT_NEAR(refs[1] + ChebyshevTrace(coefficients, 2, 3, c), light(2, c), 2e-3) << c;
  // Only the sampled columns get a centroid.
  EXPECT_NEAR(samples(11, 2), light(2, 11), 2e-3);
  EXPECT_EQ(samples(12, 2), -1.0);
  // Too few samples for the terms: nothing changes.
  const Matrix<double> before = coefficients;
  EXPECT_FALSE(FitOrderTrace(1, 60, image, coefficients, refs, table, samples, "CENTRAL").ok());
  EXPECT_EQ(coefficients, before);
}

// A faint order (a peak of 15 over noise of 5 a pixel, sigma 2.12 rows, a curved course) whose course is first
// guessed 0.8 row off: the bins' offsets bring the fitted trace onto the order at every column, with a level of
// 1000 under the frame the same trace, and with cosmic-ray hits beside the order (single pixels of 3000 three rows
// off) still on it. The noise is the same in every case (one seed).
TEST(FitOrderTraceInBins, FaintOrderFoundWhateverTheLevelAndTheHits) {
  const int width = 400, height = 60;
  auto truth = [](int c) { return 30.0 + 0.02 * (c - 200) + 2e-5 * (c - 200) * (c - 200); };
  struct Case {
    const char* name;
    float level;
    bool hits;
  };
  const Case cases[] = {{"no level", 0.0f, false}, {"level 1000", 1000.0f, false}, {"hits", 0.0f, true}};
  std::vector<double> first_curve;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Matrix<float> image(width, height, 0.0f);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int c = 1; c <= width; ++c) {
      PaintOrder(image, c, truth(c), 2.12, 15.0 * 2.12 * std::sqrt(2.0 * M_PI));
      for (int r = 1; r <= height; ++r) image(c, r) += static_cast<float>(noise(random)) + k.level;
    }
    if (k.hits)
      for (int c : {20, 120, 205, 206, 330, 390}) image(c, static_cast<int>(std::lround(truth(c))) + 3) += 3000.0f;
    std::vector<double> course(width);
    for (int c = 1; c <= width; ++c) course[static_cast<std::size_t>(c - 1)] = truth(c) + 0.8;
    const float reference = static_cast<float>(course[199]);
    Matrix<double> coefficients(6, 1);
    std::vector<float> centres(1);
    int first = 0, last = 0;
    ASSERT_TRUE(FitOrderTraceInBins(1, 3, image, course, reference, 5.0, coefficients, centres, first, last).ok());
    EXPECT_EQ(centres[0], reference);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, width);
    double worst = 0;
    std::vector<double> curve;
    for (int c = 1; c <= width; ++c) {
      curve.push_back(centres[0] + ChebyshevTrace(coefficients, 1, 3, c));
      worst = std::max(worst, std::fabs(curve.back() - truth(c)));
    }
    EXPECT_LT(worst, 0.25);
    std::printf("[%s] worst %.3f px\n", k.name, worst);
    if (first_curve.empty()) {
      first_curve = curve;
    } else if (!k.hits) {
      for (int c = 1; c <= width; ++c) EXPECT_NEAR(curve[static_cast<std::size_t>(c - 1)], first_curve[static_cast<std::size_t>(c - 1)], 1e-3) << c;
    }
  }
}

// A bright order: every column alone knows its offset, and the columns' own centroids serve (no bins).
TEST(FitOrderTraceInBins, BrightOrderLeftToTheColumnsCentroids) {
  const int width = 200;
  Matrix<float> image(width, 40, 0.0f);
  for (int c = 1; c <= width; ++c) PaintOrder(image, c, 20.0 + 0.01 * c, 2.12, 5000.0);
  std::vector<double> course(width);
  for (int c = 1; c <= width; ++c) course[static_cast<std::size_t>(c - 1)] = 20.0 + 0.01 * c;
  Matrix<double> coefficients(6, 1);
  std::vector<float> centres(1);
  int first = 0, last = 0;
  EXPECT_FALSE(FitOrderTraceInBins(1, 3, image, course, 22.0f, 5.0, coefficients, centres, first, last).ok());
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

  // Column 5's centre lies too near the image edge to be searched (its sample keeps its value, -1), and column 6
  // is blank (NaN) around its centre: column 6 takes the gap row found at column 4, not column 5's sample.
  table.at(5, 1, 4) = 2.5f;
  for (int r = 18; r <= 22; ++r) image(6, r) = std::nanf("");
  samples.fill(-1.0);
  ASSERT_TRUE(FitOrderTrace(1, 0, image, coefficients, refs, table, samples, "ANALIZATOR").ok());
  EXPECT_EQ(samples(4, 1), 20.0);
  EXPECT_EQ(samples(5, 1), -1.0);
  EXPECT_EQ(samples(6, 1), 20.0);
}

// A two-beam mask read from a file whose marks lie at absurd rows gives centres far off the image (and one not a
// number at all): those columns are not searched and keep their samples, the others are searched as usual.
TEST(FitOrderTrace, TwoBeamCentresFarOffTheImageAreNotSearched) {
  const int width = 20, height = 40;
  Matrix<float> image(width, height, 100.0f);
  ApertureTable table;
  table.limits.resize(width, 1, 7, 0.0f);
  for (int c = 1; c <= width; ++c) {
    image(c, 20) = 5.0f;
    table.at(c, 1, 4) = 20.5f;
  }
  table.at(11, 1, 4) = 1e30f;
  table.at(12, 1, 4) = -1e30f;
  table.at(13, 1, 4) = 3e9f;
  table.at(14, 1, 4) = std::nanf("");
  table.at(15, 1, 4) = 39.0f;  // m + 2 = 41 > NAXIS2
  table.at(16, 1, 4) = 38.9f;  // m = 38: rows 36..40 are searched, all 100; the first of them is the darkest
  Matrix<double> coefficients(3, 1), samples(width, 1);
  samples.fill(-1.0);
  std::vector<float> refs(1);
  ASSERT_TRUE(FitOrderTrace(1, 0, image, coefficients, refs, table, samples, "ANALIZATOR").ok());
  for (int c : {11, 12, 13, 14, 15}) EXPECT_EQ(samples(c, 1), -1.0) << c;
  EXPECT_EQ(samples(10, 1), 20.0);
  EXPECT_EQ(samples(16, 1), 36.0);
  EXPECT_EQ(samples(17, 1), 20.0);
}

// Frames from the synthetic echelle generator with known traces, through the whole path of mask creation: each
// order traced from one point, its marks stored as whole pixels in a .msk file, the file read back (centres from
// the cubic through the marks, good to a few tenths of a row) and every order's trace fitted from the aperture
// centroids, which must come within 0.05 row of the true trace at every column.
TEST(FitOrderTrace, SyntheticFrameTracesAgreeWithTheTruth) {
  for (const bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "noisy flat" : "noiseless flat");
    synth::FrameOptions options;
    options.kind = synth::FrameKind::Flat;
    options.width_px = 1024;
    options.height_px = 256;
    options.order_count = 5;
    options.noise = noise;
    const synth::Frame frame = synth::make_frame(options);
    const int width = options.width_px, height = options.height_px, n = options.order_count;
    Matrix<float> image(width, height);
    std::copy(frame.pixels.begin(), frame.pixels.end(), image.data());
    auto truth = [&](int o, double x) { return frame.geometry.centre_y(o, x); };

    TracingSettings s;
    s.step = 16;
    s.half_width = 6;
    s.exit_criterion = 0.1f;
    RecordingView view;
    std::vector<StoredOrder> orders;
    for (int o = 1; o <= n; ++o) {
      MaskMarks marks;
      const int middle = width / 2;
      ASSERT_TRUE(
          AddOrderMark(image, marks, middle, static_cast<int>(std::lround(truth(o, middle))), s, true, view).ok());
      ASSERT_GE(marks.mark_count, 50) << "order " << o;
      StoredOrder stored;
      for (int k = 0; k < marks.mark_count; ++k) {
        // Moved by the noise.
        EXPECT_NEAR(marks.mark_y[k], truth(o, marks.mark_x[k]), noise ? 0.6 : 0.5)
            << "order " << o << " column " << marks.mark_x[k];
        stored.xs.push_back(static_cast<std::int16_t>(text::round_half_even(marks.mark_x[k])));
        stored.ys.push_back(static_cast<std::int16_t>(text::round_half_even(marks.mark_y[k])));
      }
      orders.push_back(stored);
    }
    ScratchDir dir;
    const std::string mask = (dir.path() / "flat01.msk").string();
    ASSERT_TRUE(WriteMaskFile(mask, "CENTRAL", orders).ok());
    ApertureTable table;
    MaskReadSettings settings;
    settings.image_width = width;
    settings.image_height = height;
    settings.aperture = 24;
    settings.search_min_by_y = 2;
    ASSERT_TRUE(ReadMaskFile(mask, table, settings, false, false, view).ok);
    ASSERT_EQ(table.order_count(), n);

    Matrix<double> coefficients(3 + 3, n), samples(width, n);
    std::vector<float> refs(n);
    double worst_mask = 0, worst_trace = 0;
    for (int o = 1; o <= n; ++o) {
      ASSERT_TRUE(FitOrderTrace(o, 3, image, coefficients, refs, table, samples, "CENTRAL").ok());
      EXPECT_EQ(refs[o - 1], table.at(width / 2, o, 4));
      for (int c = 1; c <= width; ++c) {
        worst_mask = std::max(worst_mask, std::fabs(table.at(c, o, 4) - truth(o, c)));
        const double trace = refs[o - 1] + ChebyshevTrace(coefficients, o, 3, c);
        worst_trace = std::max(worst_trace, std::fabs(trace - truth(o, c)));
        EXPECT_NEAR(trace, truth(o, c), 0.05) << "order " << o << " column " << c;
      }
    }
    EXPECT_LT(worst_mask, 0.5);
    // The column floors shared by all orders give the very same fits as each order's own scans.
    const ColumnFloors floors(image, 1, 10);
    Matrix<double> shared_coefficients(3 + 3, n), shared_samples(width, n);
    std::vector<float> shared_refs(n);
    for (int o = 1; o <= n; ++o)
      ASSERT_TRUE(FitOrderTrace(o, 3, image, shared_coefficients, shared_refs, table, shared_samples, "CENTRAL",
                                &floors)
                      .ok());
    EXPECT_EQ(shared_coefficients, coefficients);
    EXPECT_EQ(shared_samples, samples);
    EXPECT_EQ(shared_refs, refs);
    RecordProperty(noise ? "worst_trace_error_noisy_px" : "worst_trace_error_px", std::to_string(worst_trace));
  }
}

TEST(ColumnFloors, RunningMinimumOfTheSampledColumnsAndFallBackElsewhere) {
  // Columns 1 and 3 sampled (stride 2); column 1 falls to 2 at row 3, a NaN pixel does not count.
  Matrix<float> image(4, 4);
  const float rows[4][4] = {{5, 9, 7, 1}, {6, 9, std::nanf(""), 1}, {2, 9, 4, 1}, {3, 0, 8, 1}};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) image(c, r) = rows[r - 1][c - 1];
  const ColumnFloors floors(image, 1, 2);
  const float expected[4][2] = {{5, 7}, {5, 7}, {2, 4}, {2, 4}};
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(floors.at(1, r), expected[r - 1][0]) << "row " << r;
    EXPECT_EQ(floors.at(3, r), expected[r - 1][1]) << "row " << r;
  }
  EXPECT_TRUE(floors.covers(3, 4));
  EXPECT_FALSE(floors.covers(2, 4));  // not sampled
  EXPECT_FALSE(floors.covers(5, 4));  // beyond the image
  EXPECT_FALSE(floors.covers(1, 5));  // built for another image height
  // A centroid at an unsampled column scans its column itself: the same value with or without the floors.
  ApertureTable table;
  table.limits.resize(4, 1, 7, 0.0f);
  for (int c = 1; c <= 4; ++c) {
    table.at(c, 1, 3) = 1.3f;
    table.at(c, 1, 5) = 3.6f;
  }
  for (int c : {1, 2, 4})  // column 3's NaN would make both sums NaN
    EXPECT_EQ(FindApertureCentroid(image, table, c, 1, &floors), FindApertureCentroid(image, table, c, 1))
        << "column " << c;
}

// Whether the sampled columns hold a NaN or an infinity: the finder's shortcuts that are sure only on finite
// pixels ask this.
TEST(ColumnFloors, AllFiniteTellsANaNOrAnInfinityInTheSampledColumns) {
  struct Case {
    const char* name;
    int column, row;
    float value;
    int stride;
    bool finite;
  };
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{"finite", 1, 1, 0.0f, 1, true},         {"a NaN", 7, 5, nan, 1, false},
                        {"plus infinity", 40, 30, inf, 1, false}, {"minus infinity", 1, 30, -inf, 1, false},
                        {"the largest float", 3, 3, 3.4e38f, 1, true},
                        {"a NaN in an unsampled column", 8, 5, nan, 2, true},
                        {"a NaN in a sampled column", 9, 5, nan, 2, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Matrix<float> image(40, 30, 1.0f);
    image(static_cast<std::size_t>(k.column), static_cast<std::size_t>(k.row)) = k.value;
    EXPECT_EQ(ColumnFloors(image, 1, k.stride).all_finite(), k.finite);
  }
}

// A floor taken on from a kept one (the hint) is the floor ColumnFloors gives afresh, to the bit (a NaN passed
// over, the first of two zeros of either sign kept), whichever row the hint holds: lower, the same, higher (taken
// afresh) or none.
TEST(ColumnFloors, FloorGoneOnFromAHintHasTheBitsOfAFreshOne) {
  const int width = 6, height = 70;
  Matrix<float> image(width, height);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> level(0.0f, 100.0f);
  for (int r = 1; r <= height; ++r)
    for (int c = 1; c <= width; ++c) image(c, r) = level(random) - 2.0f * r;
  image(2, 20) = std::nanf("");
  image(3, 9) = 0.0f;  // column 3: +0 then -0 as its lowest, column 4 the other way about
  image(3, 12) = -0.0f;
  image(4, 9) = -0.0f;
  image(4, 12) = 0.0f;
  for (int r = 13; r <= height; ++r) image(3, r) = image(4, r) = 50.0f;
  image(5, 1) = -1e30f;
  const ColumnFloors floors(image, 1, 1);
  const int tops[] = {5, 17, 17, 16, 33, 20, 48, 64, 65, 70, 1, 9, 12, 13, 31};
  for (int c = 1; c <= width; ++c) {
    ColumnFloorHint hint;
    for (int top : tops) {
      const float fresh = floors.at(c, top), gone_on = floors.at(c, top, hint);
      EXPECT_EQ(std::memcmp(&fresh, &gone_on, sizeof fresh), 0) << "column " << c << " row " << top << ": " << fresh
                                                                << " against " << gone_on;
      EXPECT_EQ(hint.top, top);
    }
  }
  // A trace fitted three times over with the floors kept from pass to pass: the same fits as without them.
  const int n1 = 300, n2 = 40;
  Matrix<float> frame(n1, n2, 0.0f);
  std::normal_distribution<double> noise(0.0, 4.0);
  for (int c = 1; c <= n1; ++c) {
    PaintOrder(frame, c, 20.0 + 0.015 * (c - 150), 1.8, 2000.0);
    for (int r = 1; r <= n2; ++r) frame(c, r) += static_cast<float>(noise(random));
  }
  const ColumnFloors frame_floors(frame, 1, 1);
  std::vector<ColumnFloorHint> hints(static_cast<std::size_t>(n1) + 1);
  ApertureTable table;
  table.limits.resize(n1, 1, 7, 0.0f);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    for (int c = 1; c <= n1; ++c) {
      const float centre = static_cast<float>(20.0 + 0.015 * (c - 150) + 0.3 / (pass + 1));
      table.at(c, 1, 3) = centre - 4.6f;
      table.at(c, 1, 4) = centre;
      table.at(c, 1, 5) = centre + 4.4f + 0.01f * static_cast<float>(pass);
    }
    Matrix<double> plain(6, 1), hinted(6, 1), plain_samples(n1, 1), hinted_samples(n1, 1);
    std::vector<float> plain_centre(1), hinted_centre(1);
    ASSERT_TRUE(FitOrderTrace(1, 3, frame, plain, plain_centre, table, plain_samples, kMaskTypeCentral,
                              &frame_floors, 1, 0, 1)
                    .ok());
    ASSERT_TRUE(FitOrderTrace(1, 3, frame, hinted, hinted_centre, table, hinted_samples, kMaskTypeCentral,
                              &frame_floors, 1, 0, 1, &hints)
                    .ok());
    EXPECT_EQ(hinted, plain);
    EXPECT_EQ(hinted_samples, plain_samples);
  }
}

// On a frame of finite pixels a bright order is told from as many columns as lie from the median up: the same
// answer, and where the order is not bright the same fit, as from all the columns. Half the columns hold a bright
// order and half none (at the middle the bright ones just win, or just lose, by one column), for an even and an
// odd count of columns, in blocks or alternating.
TEST(FitOrderTraceInBins, BrightOrderToldFromPartOfTheColumnsAsFromAll) {
  struct Case {
    const char* name;
    int width;
    int bright;  // columns with the order's light
    bool alternating;
    bool told_bright;  // the order is bright (in the middle cases, by one column either way)
  };
  const Case cases[] = {{"even, half bright", 200, 100, false, true},
                        {"even, one short of half", 200, 99, false, false},
                        {"odd, just over half", 201, 101, false, true},
                        {"odd, just under half", 201, 100, false, false},
                        {"even, half, alternating", 200, 100, true, true},
                        {"even, one short, alternating", 200, 99, true, false},
                        {"all bright", 200, 200, false, true},
                        {"none bright", 200, 0, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int height = 40;
    Matrix<float> image(k.width, height, 0.0f);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int c = 1; c <= k.width; ++c) {
      const bool lit = k.alternating ? (c % 2 == 0 && c / 2 <= k.bright) : c <= k.bright;
      // Faint light in the others, so that the bins have an order to follow where it is not bright.
      PaintOrder(image, c, 20.0 + 0.01 * c, 2.12, lit ? 20000.0 : 150.0);
      for (int r = 1; r <= height; ++r) image(c, r) += static_cast<float>(noise(random));
    }
    std::vector<double> course(static_cast<std::size_t>(k.width));
    for (int c = 1; c <= k.width; ++c) course[static_cast<std::size_t>(c - 1)] = 20.0 + 0.01 * c;
    Matrix<double> all(6, 1), part(6, 1);
    std::vector<float> all_centre(1), part_centre(1);
    int all_first = 0, all_last = 0, part_first = 0, part_last = 0;
    const Result from_all =
        FitOrderTraceInBins(1, 3, image, course, 22.0f, 5.0, all, all_centre, all_first, all_last, false);
    const Result from_part =
        FitOrderTraceInBins(1, 3, image, course, 22.0f, 5.0, part, part_centre, part_first, part_last, true);
    EXPECT_EQ(from_part.ok(), from_all.ok());
    EXPECT_EQ(from_part.message(), from_all.message());
    EXPECT_EQ(part, all);
    EXPECT_EQ(part_first, all_first);
    EXPECT_EQ(part_last, all_last);
    // The cases on either side of the middle fall on either side of the test.
    EXPECT_EQ(from_all.message() == "order trace: most columns show the order alone", k.told_bright);
  }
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

class RecordingViewingWindow : public MaskViewingWindow {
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
  RecordingViewingWindow window;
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
  RecordingViewingWindow untouched;
  LoadMaskForViewing((dir / "empty.msk").string(), false, table, s, empty, untouched);
  EXPECT_EQ(empty.messages, (std::vector<std::string>{"File is empty"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.msk"));
  EXPECT_EQ(untouched.entered, 0);
}

}  // namespace
}  // namespace telk::orders
