// The shared plot and picture-saving services: tick rule, axis drawing, curve plot and the Common window's
// "&Save as BMP".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/picture_file.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;

struct TickCase {
  double lo, hi;
  std::vector<double> ticks;
};

// Worked by hand from the rule: span, power of ten, mantissa below 5 halves, then halving until more than 4 steps.
TEST(PlotAxes, TickRule) {
  const TickCase cases[] = {
      {-2.3, 7.7, {-1.25, 0, 1.25, 2.5, 3.75, 5, 6.25, 7.5}},      // step 5, 2.5, then 1.25
      {7.7, -2.3, {-1.25, 0, 1.25, 2.5, 3.75, 5, 6.25, 7.5}},      // reversed ends
      {0, 1, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}},  // 1 -> .5 -> .25 -> .125
      {6500, 6600, {6500, 6512.5, 6525, 6537.5, 6550, 6562.5, 6575, 6587.5, 6600}},
      {3, 3, {3, 3.125, 3.25, 3.375, 3.5, 3.625, 3.75, 3.875, 4}},  // equal ends: 3..4
      {0, 3, {0, 0.5, 1, 1.5, 2, 2.5, 3}},                         // t = 3: step .5, 6 steps
      {0, 0.3, {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3}},               // the last tick reached through rounding
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    const std::vector<double> t = AxisTicks(c.lo, c.hi);
    ASSERT_EQ(t.size(), c.ticks.size());
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-9);
  }
  EXPECT_TRUE(AxisTicks(0, std::nan("")).empty());
}

// A 300 x 200 picture scaled 0..10 by 0..10: X marks are black and 1/70 of the height tall at every tick, Y marks
// light grey and 1/150 of the width long ending at xmax; equal limits are written back as lower + 1.
TEST(PlotAxes, MarksOfBothAxesAndTheWrittenBackLimit) {
  platform::Canvas c(300, 200);
  c.set_scale(-1, 11, 12, -2);
  double xmin = 0, xmax = 10, ymin = 0, ymax = 10;
  DrawPlotAxes(c, xmin, xmax, ymin, ymax, "X", "");
  DrawPlotAxes(c, xmin, xmax, ymin, ymax, "Y", "");
  for (double tick : AxisTicks(0, 10)) {
    SCOPED_TRACE(tick);
    // Just above ymin on the X axis: the mark's first pixel.
    EXPECT_EQ(c.pixel(c.pixel_x(tick), c.pixel_y(0)), kStandardPalette[0]);
    EXPECT_EQ(c.pixel(c.pixel_x(10 - 10.0 / 150), c.pixel_y(tick)), kStandardPalette[7]);
  }
  EXPECT_EQ(c.font().face, "Arial");
  double a = 2, b = 2;
  double y0 = 0, y1 = 1;
  DrawPlotAxes(c, a, b, y0, y1, "X", "");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  DrawPlotAxes(c, a, b, y0, y0, "Y", "");  // Y limits both y0: the upper (the same variable) becomes y0 + 1
  EXPECT_EQ(y0, 1);
}

// The curve plot: the scale's margins, the black frame around the data and the light green curve.
TEST(PlotAxes, CurvePlotFrameAndCurve) {
  platform::Canvas c(600, 400);
  std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {0, 2, 4, 1, 3, 2};
  PlotCurveWithAxes(c, x, y, "km/s", 0.5f);
  // x 1..5, y*0.5 0.5..2: left = 1 - 4/50, right = 5 + 4/10, top = 2 + 1.5/20, bottom = .5 - 1.5/5.
  EXPECT_NEAR(c.scale_left(), 1 - 4.0 / 50, 1e-12);
  EXPECT_NEAR(c.scale_width(), 4 + 4.0 / 50 + 4.0 / 10, 1e-12);
  EXPECT_NEAR(c.scale_top(), 2 + 1.5 / 20, 1e-12);
  EXPECT_NEAR(c.scale_height(), -(1.5 + 1.5 / 20 + 1.5 / 5), 1e-12);
  EXPECT_EQ(c.pixel(c.pixel_x(3), c.pixel_y(2)), kStandardPalette[0]);    // top edge of the frame
  EXPECT_EQ(c.pixel(c.pixel_x(5), c.pixel_y(1.2)), kStandardPalette[0]);  // right edge
  EXPECT_EQ(c.pixel(c.pixel_x(1.5), c.pixel_y(1.5)), kStandardPalette[10]);  // on the first segment
  EXPECT_EQ(c.pixel(c.pixel_x(1.5), c.pixel_y(1.9)), kStandardPalette[15]);  // inside, off the curve
}

TEST(SaveAsBmp, EmptyWindowNothingCancelNoFileChosenFileTheCanvasBytes) {
  telk::testing::ScratchDir dir;
  platform::Canvas picture(40, 30);
  picture.box(3, 4, 20, 25, kStandardPalette[12], true);
  CommonWindowRecord w;
  platform::ScriptedDialogs d;
  ASSERT_TRUE(SaveCommonWindowAsBmp(w, picture, d).ok());
  EXPECT_TRUE(d.records().empty());

  w.DatasetCount = 1;
  d.answer_cancel();
  ASSERT_TRUE(SaveCommonWindowAsBmp(w, picture, d).ok());
  ASSERT_EQ(d.records().size(), 1u);
  EXPECT_EQ(d.records()[0].kind, platform::DialogKind::SaveFile);
  EXPECT_EQ(d.records()[0].caption, "Create picture in BMP format");
  EXPECT_EQ(d.records()[0].filter, "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp");
  EXPECT_EQ(d.records()[0].filter_index, 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  d.answer_path(dir / "plot");
  ASSERT_TRUE(SaveCommonWindowAsBmp(w, picture, d).ok());
  EXPECT_EQ(telk::testing::read_file(dir / "plot"), platform::bmp24_bytes(picture.image()));
}

}  // namespace
}  // namespace telk::specbench
