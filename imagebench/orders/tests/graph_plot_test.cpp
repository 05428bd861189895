// Tests of the curve plotting: tick steps and first ticks, rendered ticks and labels, the single plot with its
// highlight, the nine-frame ranges and scales, and SetGraphRange.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagebench/orders/graph_plot.hpp"

namespace telk::orders {
namespace {

using platform::Canvas;
using platform::kStandardPalette;
using platform::Rgb;

using platform::colour::kBlack;
using platform::colour::kBrightWhite;

class FakeGraphHost : public GraphHost {
 public:
  explicit FakeGraphHost(GraphViewState& view, int w = 600, int h = 450) : view_(view), canvas_(w, h) {}
  void show_graph_window() override {
    ++shows;
    view_.GraphWindowShown = true;
  }
  void restore_graph_window() override { ++restores; }
  Canvas& graph_canvas() override { return canvas_; }
  int shows = 0;
  int restores = 0;

 private:
  GraphViewState& view_;
  Canvas canvas_;
};

int count_colour(const Canvas& c, Rgb colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = c.width() - 1;
  if (y1 < 0) y1 = c.height() - 1;
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += c.pixel(x, y) == colour;
  return n;
}

TEST(AxisTicks, StepsAndFirstTicks) {
  struct Case {
    double a, b, step, first;
  };
  // Found by hand from the rule: p = round(log10 span), halve while the span holds 4 steps or fewer.
  for (const Case& c : {Case{0, 100, 12.5, 0}, Case{0, 7, 1, 0}, Case{-37, 100, 25, -25}, Case{1, 2048, 250, 250},
                        Case{0, 1, 0.125, 0}, Case{5, 900, 100, 100}, Case{-3, -2.2, 0.1, -3}}) {
    SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
    const double step = AxisTickStep(std::abs(c.b - c.a));
    EXPECT_DOUBLE_EQ(step, c.step);
    EXPECT_NEAR(FirstAxisTick(c.a, step), c.first, 1e-12);
  }
  EXPECT_EQ(AxisTickStep(0.0), 0.0);
  EXPECT_EQ(AxisTickStep(std::nan("")), 0.0);
}

TEST(AxisTicks, LabelsAreElevenPixelsForEightPoints) {
  EXPECT_EQ(RotatedTextHeightPx(8.0), 11);   // 8 x 20 / 15 = 10.67
  EXPECT_EQ(RotatedTextHeightPx(9.0), 12);
  EXPECT_EQ(RotatedTextHeightPx(7.5), 10);
}

// The x of every tick mark along the bottom edge of a box drawn over x1..x2.
std::vector<int> bottom_tick_pixels(double x1, double x2) {
  Canvas c(820, 200);
  c.set_scale(x1 - (x2 - x1) / 10, 110, x2 + (x2 - x1) / 10, -10);
  DrawAxisTicks(c, x1, x2, 0, 100, "X");
  const int row = c.pixel_y(0) - 1;  // one pixel inside the box: only the tick marks are there
  std::vector<int> xs;
  for (int x = 0; x < c.width(); ++x)
    if (c.pixel(x, row) == kBlack) xs.push_back(x);
  return xs;
}

TEST(AxisTicks, RenderedXTicks) {
  struct Case {
    double x1, x2, first, step;
  };
  for (const Case& c : {Case{0, 100, 0, 12.5}, Case{0, 7, 0, 1}, Case{-37, 100, -25, 25}, Case{1, 2048, 250, 250}}) {
    SCOPED_TRACE(std::to_string(c.x1) + ".." + std::to_string(c.x2));
    Canvas scale(820, 200);
    scale.set_scale(c.x1 - (c.x2 - c.x1) / 10, 110, c.x2 + (c.x2 - c.x1) / 10, -10);
    std::vector<int> expected;
    for (double t = c.first; t <= c.x2; t += c.step) expected.push_back(scale.pixel_x(t));
    EXPECT_EQ(bottom_tick_pixels(c.x1, c.x2), expected);
  }
}

TEST(AxisTicks, RenderedYTicksAndLabelsRightOfTheBox) {
  Canvas c(400, 400);
  c.set_scale(-10, 110, 110, -10);
  DrawAxisTicks(c, 0, 100, 0, 100, "Y");
  const int col = c.pixel_x(100) - 1;
  std::vector<int> rows;
  for (int y = 0; y < c.height(); ++y)
    if (c.pixel(col, y) == kBlack) rows.push_back(y);
  std::vector<int> expected;
  for (double t = 0; t <= 100; t += 12.5) expected.push_back(c.pixel_y(t));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  // Labels: ink right of the box, none left of it.
  EXPECT_GT(count_colour(c, kBlack, c.pixel_x(100) + 2, 0, c.width() - 1, c.height() - 1), 20);
  // Each label is at most 11 pixels high: the ink of "50" lies within 11 rows around its tick.
  int top = c.height(), bottom = -1;
  for (int y = c.pixel_y(56); y <= c.pixel_y(44); ++y)
    for (int x = c.pixel_x(100) + 2; x < c.width(); ++x)
      if (c.pixel(x, y) == kBlack) top = std::min(top, y), bottom = std::max(bottom, y);
  ASSERT_GE(bottom, top);
  EXPECT_LE(bottom - top + 1, 11);
  EXPECT_LE(std::abs((top + bottom) / 2 - c.pixel_y(50)), 3);
}

TEST(PlotGraphCurves, DrawsNothingForAnEmptyTableOrRange) {
  GraphCurves curves;
  GraphViewState view;
  FakeGraphHost host(view);
  view.ViewXFrom = 1;
  view.ViewXTo = 10;
  PlotGraphCurves(curves, view, host);
  EXPECT_EQ(host.shows, 0);
  ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(10, 1.0f), 1, 10, ""));
  view.ViewXTo = 1;
  PlotGraphCurves(curves, view, host);
  EXPECT_EQ(host.shows, 0);
  EXPECT_EQ(count_colour(host.graph_canvas(), kBrightWhite), 600 * 450);
}

TEST(PlotGraphCurves, CurvesColoursClampAndHighlight) {
  GraphCurves curves;
  GraphViewState view;
  FakeGraphHost host(view);
  std::vector<float> c1(101), c2(101), c3(101);
  for (int i = 0; i <= 100; ++i) {
    c1[static_cast<std::size_t>(i)] = 10.0f;
    c2[static_cast<std::size_t>(i)] = 50.0f;
    c3[static_cast<std::size_t>(i)] = 90.0f;
  }
  c3[55] = 1e6f;  // beyond the y range: clamped to its top
  ASSERT_TRUE(AddGraphCurve(curves, c1, 0, 100, ""));
  ASSERT_TRUE(AddGraphCurve(curves, c2, 0, 100, ""));
  ASSERT_TRUE(AddGraphCurve(curves, c3, 0, 100, ""));
  SetGraphRange(0, 100, 1, curves, view);
  curves.ymax = 100;  // as Shift+T would set it
  view.ViewXFrom = 0;
  view.ViewXTo = 100;
  PlotGraphCurves(curves, view, host);
  EXPECT_EQ(host.shows, 1);
  Canvas& c = host.graph_canvas();
  EXPECT_EQ(c.pixel(c.pixel_x(30), c.pixel_y(10)), kBlack);
  EXPECT_EQ(c.pixel(c.pixel_x(30), c.pixel_y(50)), kStandardPalette[9]);
  EXPECT_EQ(c.pixel(c.pixel_x(30), c.pixel_y(90)), kStandardPalette[12]);
  EXPECT_EQ(c.pixel(c.pixel_x(55), c.pixel_y(100)), kStandardPalette[12]);  // the clamped peak
  EXPECT_EQ(count_colour(c, kHighlightColour), 0);

  view.HighlightLastTwo = true;
  PlotGraphCurves(curves, view, host);
  EXPECT_EQ(host.shows, 1);  // already shown
  // Curves 2 and 3 are drawn again 3 pixels wide: the rows above and below curve 2 carry the colour too.
  const int y2 = c.pixel_y(50);
  for (int dy = -1; dy <= 1; ++dy) EXPECT_EQ(c.pixel(c.pixel_x(30), y2 + dy), kHighlightColour) << dy;
  EXPECT_EQ(c.pixel(c.pixel_x(30), c.pixel_y(90)), kHighlightColour);
  EXPECT_EQ(c.pixel(c.pixel_x(30), c.pixel_y(10)), kBlack);  // curve 1 is not highlighted
  EXPECT_EQ(c.line_width(), 1);
}

TEST(PlotGraphCurves, ACurveStopsAtItsLastX) {
  GraphCurves curves;
  GraphViewState view;
  FakeGraphHost host(view);
  ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(100, 0.0f), 1, 100, ""));
  ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(50, 1.0f), 1, 50, ""));
  view.ViewXFrom = 1;
  view.ViewXTo = 100;
  PlotGraphCurves(curves, view, host);
  Canvas& c = host.graph_canvas();
  EXPECT_EQ(c.pixel(c.pixel_x(45), c.pixel_y(1)), kStandardPalette[9]);
  EXPECT_NE(c.pixel(c.pixel_x(70), c.pixel_y(1) + 1), kStandardPalette[9]);
  EXPECT_NE(c.pixel(c.pixel_x(70), c.pixel_y(0.5)), kStandardPalette[9]);
}

TEST(PlotProfile9Curve, FrameRangesStartAt32767) {
  struct Case {
    float value;
    double ymin, ymax;
  };
  for (const Case& k : {Case{40000.0f, 32767.0, 40000.0}, Case{5.0f, 1.0, 2.0}, Case{-40000.0f, -40000.0, -32767.0}}) {
    SCOPED_TRACE(k.value);
    GraphCurves curves;
    GraphViewState view;
    FakeGraphHost host(view);
    ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(200, k.value), 1, 200, "PROFILE9"));
    for (int f = 1; f <= 9; ++f) view.left(f) = 1, view.right(f) = 200;
    PlotProfile9Curve(1, curves, view, host);
    EXPECT_EQ(view.ymin(1), k.ymin);
    EXPECT_EQ(view.ymax(1), k.ymax);
    EXPECT_EQ(curves.ymin, k.ymin);  // the active frame's
  }
}

TEST(PlotProfile9Curve, FramesShowTheirRowOfProfilesAndLeaveTheActiveScale) {
  GraphCurves curves;
  GraphViewState view;
  FakeGraphHost host(view, 900, 900);
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(AddGraphCurve(curves, std::vector<float>(100, 10.0f * n), 1, 100, "PROFILE9"));
  for (int f = 1; f <= 9; ++f) view.left(f) = 1, view.right(f) = 100;
  view.left(2) = 20;
  view.right(2) = 60;
  view.ActiveFrame = 5;
  for (int k = 1; k <= 9; ++k) PlotProfile9Curve(k, curves, view, host);
  // Row 1 (frames 1..3) shows curves 1 and 4, row 2 curves 2 and 5, row 3 curves 3 and 6.
  EXPECT_EQ(view.ymin(1), 10.0);
  EXPECT_EQ(view.ymax(1), 40.0);
  EXPECT_EQ(view.ymin(5), 20.0);
  EXPECT_EQ(view.ymax(5), 50.0);
  EXPECT_EQ(view.ymin(9), 30.0);
  EXPECT_EQ(view.ymax(9), 60.0);
  // The active frame's scale: its box fills the centre cell, the window spans three cells each way.
  Canvas& c = host.graph_canvas();
  EXPECT_EQ(curves.ymin, 20.0);
  EXPECT_EQ(curves.ymax, 50.0);
  EXPECT_NEAR(c.to_px_x(1 - 9.9), 300.0, 1e-9);
  EXPECT_NEAR(c.to_px_x(100 + 9.9), 600.0, 1e-9);
  EXPECT_NEAR(c.to_px_y(50 + 3.0), 300.0, 1e-9);
  // The centre of the window reads as frame 5: column |round(x - left) div round(width / 3)| + 1.
  const double x = c.from_px_x(450), y = c.from_px_y(450);
  const long col = std::labs(static_cast<long>(std::nearbyint(x - c.scale_left())) /
                             static_cast<long>(std::nearbyint(c.scale_width() / 3))) + 1;
  const long row = std::labs(static_cast<long>(std::nearbyint(y - c.scale_top())) /
                             static_cast<long>(std::nearbyint(c.scale_height() / 3))) + 1;
  EXPECT_EQ(col + 3 * (row - 1), 5);
  // The active frame's box is light red, the others black: frame 5's left edge at pixel 300 + 30.
  EXPECT_EQ(c.pixel(c.pixel_x(1), c.pixel_y(37)), kStandardPalette[12]);
  EXPECT_EQ(c.pixel(c.pixel_x(1) - 300, c.pixel_y(37) - 300), kBlack);
}

TEST(SetGraphRange, RangeOverTheWindowAndFrameBorders) {
  GraphCurves curves;
  GraphViewState view;
  std::vector<float> v(100);
  for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  ASSERT_TRUE(AddGraphCurve(curves, v, 1, 100, ""));
  SetGraphRange(20, 30, 4, curves, view);
  EXPECT_EQ(curves.ymin, 20.0);
  EXPECT_EQ(curves.ymax, 30.0);
  EXPECT_EQ(view.left(4), 20);
  EXPECT_EQ(view.right(4), 30);
  EXPECT_EQ(view.ymin(4), 20.0);
  SetGraphRange(7, 7, 4, curves, view);
  EXPECT_EQ(curves.ymin, 7.0);
  EXPECT_EQ(curves.ymax, 8.0);
  // Beyond the stored curves nothing is read.
  SetGraphRange(150, 160, 1, curves, view);
  EXPECT_EQ(curves.ymin, 1e30);
  EXPECT_EQ(curves.ymax, -1e30);
}

}  // namespace
}  // namespace telk::orders
