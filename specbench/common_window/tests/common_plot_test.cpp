// The Common window's drawing engine: the tick rule, the pixel transform of the datasets, the direction of the
// walk, the invert-mode drawings and the failure path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/common_interaction.hpp"
#include "specbench/common_window/common_plot.hpp"
#include "specbench/common_window/plot_utilities.hpp"

namespace telk::specbench {
namespace {

CommonWindowRecord window_with(std::vector<CommonDataset> sets, double shift_y = 0.0) {
  CommonWindowRecord w;
  w.Datasets = std::move(sets);
  w.ListCount = w.DatasetCount = static_cast<int16_t>(w.Datasets.size());
  w.ActiveDataset = 1;
  w.ShiftY = shift_y;
  w.Caption = "01 Comm_1";
  w.XTitle = "Wavelength (A)";
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  ShowCommonFullRange(w);
  return w;
}

CommonDataset points(std::vector<double> x, std::vector<double> y) {
  CommonDataset d;
  d.XData = std::move(x);
  d.YData = std::move(y);
  d.PointCount = static_cast<int32_t>(d.XData.size());
  d.Header = "h";
  return d;
}

TEST(CommonAxis, TickRule) {
  TickSpacing t = CommonAxisTicks(4000, 5000);
  EXPECT_DOUBLE_EQ(t.step, 125);
  EXPECT_DOUBLE_EQ(t.first, 4000);
  t = CommonAxisTicks(0.5, 1.1);
  EXPECT_DOUBLE_EQ(t.step, 0.1);
  EXPECT_DOUBLE_EQ(t.first, 0.5);
  // d = 10: e = 1, f = 1 < 5 so s = 5; 10/5 = 2, 10/2.5 = 4 (not above 4), 10/1.25 = 8: s = 1.25, first -2.5.
  t = CommonAxisTicks(-3, 7);
  EXPECT_DOUBLE_EQ(t.step, 1.25);
  EXPECT_DOUBLE_EQ(t.first, -2.5);

  // The labels of 4000..5000 on a drawn window: every 125, rounded to 6 decimals.
  CommonWindowRecord w = window_with({points({4000, 5000}, {0.2, 0.4})});
  platform::Canvas c(500, 300);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = 384;
  const CommonDrawing d = PlotCommonWindow(c, w, o, dialogs);
  ASSERT_TRUE(d.drawn);
  std::vector<std::string> labels;
  for (const PlotText& p : d.texts)
    if (p.y < w.ViewYMin && p.text != "Wavelength (A)") labels.push_back(p.text);
  const std::vector<std::string> expected = {"4000", "4125", "4250", "4375", "4500", "4625", "4750", "4875", "5000"};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(d.caption, "01 Comm_1[]h");
  EXPECT_EQ(*d.status.panel[3], "h");
}

TEST(CommonAxis, NoTicksForASpanThatIsNotFiniteAndPositive) {
  // -1e308..1e308 overflows to an infinite span; NaN limits come from a window whose limits were never set. Each
  // once kept halving the step for ever.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double lo, hi;
  };
  for (const Case& k : std::vector<Case>{{-1e308, 1e308}, {0, inf}, {-inf, inf}, {nan, 1}, {0, nan}, {nan, nan}, {1, 1},
                                         {2, 1}}) {
    SCOPED_TRACE(::testing::Message() << k.lo << ".." << k.hi);
    EXPECT_EQ(PlotTickStep(k.hi - k.lo), 0.0);
    const TickSpacing t = CommonAxisTicks(k.lo, k.hi);
    EXPECT_EQ(t.step, 0.0);
  }
  // Tiny spans still get a step that fits more than 4 times; the smallest double has none to give (its step
  // underflows), and gets no ticks rather than a zero step.
  for (const double span : {1e-310, 1e-300}) {
    SCOPED_TRACE(span);
    const double step = PlotTickStep(span);
    EXPECT_GT(step, 0.0);
    EXPECT_GT(text::round_half_even(span / step), 4);
  }
  EXPECT_EQ(PlotTickStep(5e-324), 0.0);
  // The largest finite span: 1e308 -> 5e307 -> 2.5e307 -> 1.25e307 (8 steps).
  EXPECT_DOUBLE_EQ(PlotTickStep(1e308), 1.25e307);
}

TEST(CommonPlot, PolylineVerticesFollowTheTransformWithHalvesToEven) {
  // One dataset, light red (active), its vertices computed here from the rule
  // px = round_half_even(W (x - L) / Sw), py = round_half_even(H (T - y) / |Sh|).
  // X 0..50 gives the scale -1..55, 4 pixels to the unit on 224 columns: 10.125, 20.625 and 30.125 fall on the
  // halves 44.5, 86.5 and 124.5, which go to 44, 86 and 124 (the canvas's own rounding would give 45, 87, 125).
  CommonWindowRecord w = window_with({points({0, 10.125, 20.625, 30.125, 50}, {0, 1, 0.5, 0.25, 0.75})});
  const int W = 224, H = 136;
  platform::Canvas c(W, H);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = H + 84;
  o.half_max_line = false;
  ASSERT_TRUE(PlotCommonWindow(c, w, o, dialogs).drawn);
  const double C = o.outer_height_px - 84;
  const double L = w.ViewXMin - w.ViewXSpan / 50, R = w.ViewXMax + w.ViewXSpan / 10;
  const double T = w.ViewYMax + w.ViewYSpan / 20, B0 = w.ViewYMin - w.ViewYSpan / 10;
  const double B = B0 - 24.0 / C * (T - B0);
  const platform::Rgb red{255, 0, 0};
  const CommonDataset& d = w.dataset(1);
  for (int j = 1; j < d.PointCount - 1; ++j) {  // vertex 0 lies under the first X tick
    SCOPED_TRACE(j);
    const long px = text::round_half_even(W * (static_cast<float>(d.XData[j]) - L) / (R - L));
    const long py = text::round_half_even(H * (T - static_cast<float>(d.YData[j])) / (T - B));
    EXPECT_EQ(c.pixel(static_cast<int>(px), static_cast<int>(py)), red);
    EXPECT_EQ(px, (std::vector<long>{0, 44, 86, 124})[static_cast<std::size_t>(j)]);
  }
  // The last vertex is not part of the line (LineTo leaves its end point out): the frame's grey stays there.
  const long lx = text::round_half_even(W * (50.0 - L) / (R - L));
  const long ly = text::round_half_even(H * (T - 0.75) / (T - B));
  EXPECT_NE(c.pixel(static_cast<int>(lx), static_cast<int>(ly)), red);
}

TEST(CommonPlot, ADescendingDatasetDrawsLikeItsAscendingReverse) {
  // Equal first and last Y: the number's height (the first stored point of data that are not normalised) is the
  // same in both directions, so the pictures must match pixel for pixel.
  const std::vector<double> x = {1, 2, 3, 4, 5, 6}, y = {0.3, 0.9, 0.1, 0.8, 0.5, 0.3};
  std::vector<double> rx(x.rbegin(), x.rend()), ry(y.rbegin(), y.rend());
  CommonWindowRecord a = window_with({points(x, y)});
  CommonWindowRecord b = window_with({points(rx, ry)});
  platform::Canvas ca(300, 200), cb(300, 200);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = 284;
  PlotCommonWindow(ca, a, o, dialogs);
  PlotCommonWindow(cb, b, o, dialogs);
  EXPECT_EQ(ca.image(), cb.image());
}

TEST(CommonPlot, InvertDrawingsRestoreThePicture) {
  CommonWindowRecord w = window_with({points({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 0.9, 0.7, 0.4, 0.3, 0.35, 0.5,
                                                                                   0.8, 0.95, 1, 1})});
  platform::Canvas c(300, 200);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = 284;
  PlotCommonWindow(c, w, o, dialogs);
  const QImage clean = c.image().copy();
  DrawLine(c, 2, w.ViewYMin, 6, w.ViewYMax);
  EXPECT_NE(c.image(), clean);
  DrawLine(c, 2, w.ViewYMin, 6, w.ViewYMax);
  EXPECT_EQ(c.image(), clean);

  // The mirror of the exact position, drawn twice by Plotcut2, leaves the picture as it was.
  ExactState e;
  float k1 = 1, k2 = 9;
  CalcPOS(c, w, e, k1, k2, 300, 284);
  const QImage with_mirror = c.image().copy();
  Plotcut2(c, w, e);
  EXPECT_NE(c.image(), with_mirror);
  Plotcut2(c, w, e);
  EXPECT_EQ(c.image(), with_mirror);
  // A 2-point profile has fewer than 3 overlap samples once the mirror is moved off by a point.
  ExactState two;
  float a = 4, b = 5;
  CalcPOS(c, w, two, a, b, 300, 284);
  two.Start = two.Origin + 1;
  two.End = two.Start + static_cast<float>(two.Span);
  Plotcut2(c, w, two);
  EXPECT_EQ(two.Correlation, kNoCorrelation);
}

TEST(CommonPlot, CursorCrossIsErasedExactly) {
  CommonWindowRecord w1 = window_with({points({0, 10}, {0, 1})});
  CommonWindowRecord w2 = w1;
  platform::Canvas c1(300, 200), c2(300, 200);
  platform::ScriptedDialogs dialogs;
  CommonInteractionOptions o;
  o.draw.outer_height_px = 284;
  CommonInteraction i1(w1, c1, dialogs, nullptr, o), i2(w2, c2, dialogs, nullptr, o);
  i1.redraw();
  i2.redraw();
  MouseInput m;
  m.x = 3;
  m.y = 0.4;
  i1.mouse_move(m);
  m.x = 7;
  m.y = 0.6;
  i1.mouse_move(m);  // the first cross is drawn again (erased) before the second
  i2.mouse_move(m);
  EXPECT_EQ(c1.image(), c2.image());
}

TEST(CommonPlot, FailureResetsTheView) {
  CommonWindowRecord w = window_with({points({0, 10}, {0, 1})});
  w.ViewYMax = std::numeric_limits<double>::infinity();
  platform::Canvas c(300, 200);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = 284;
  const CommonDrawing d = PlotCommonWindow(c, w, o, dialogs);
  EXPECT_TRUE(d.failed);
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "ERROR with ploting. Turn to FULL mode");
  EXPECT_EQ(w.ViewYMax, w.FullYMax);
  EXPECT_EQ(w.ViewYSpan, 1.0);
  // A window too low to draw in is left alone; an empty one is not drawn.
  o.outer_height_px = 107;
  EXPECT_FALSE(PlotCommonWindow(c, w, o, dialogs).drawn);
  CommonWindowRecord empty;
  EXPECT_FALSE(PlotCommonWindow(c, empty, o, dialogs).drawn);
}

TEST(CommonPlot, DatasetsOutsideTheViewAndTheirNumbers) {
  CommonWindowRecord w = window_with({points({0, 1}, {0.5, 0.6}), points({20, 21}, {0.5, 0.6}),
                                      points({5, 6}, {0.5, 0.6})});
  w.ViewXMin = 4;
  w.ViewXMax = 10;
  RecomputeSpans(w);
  platform::Canvas c(300, 200);
  platform::ScriptedDialogs dialogs;
  CommonDrawOptions o;
  o.outer_height_px = 284;
  const CommonDrawing d = PlotCommonWindow(c, w, o, dialogs);
  std::vector<std::string> numbers;
  for (const PlotText& p : d.texts)
    if (p.x < w.ViewXMin && p.y >= w.ViewYMin) numbers.push_back(p.text);
  // Dataset 1 (left of the view) gets no number; 2 (right of it) and 3 do.
  EXPECT_EQ(numbers, (std::vector<std::string>{"2", "3"}));
}

TEST(CommonPlot, AnEmptyWindowShowsTheProgramTitle) {
  platform::Canvas c(300, 200);
  ASSERT_TRUE(DrawEmptyCommonWindow(c, 284));
  // Twelve rotated titles, each in the colour of its angle / 24 rounded: 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 14, 15.
  std::map<int, int> seen;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      for (int code : {1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 14})
        if (c.pixel(x, y) == platform::kStandardPalette[static_cast<std::size_t>(code)]) ++seen[code];
  for (int code : {1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 14}) EXPECT_GT(seen[code], 10) << code;
  EXPECT_EQ(seen.count(3), 0u);
  // An inner height of 24 pixels or less shows nothing.
  platform::Canvas low(300, 24);
  EXPECT_FALSE(DrawEmptyCommonWindow(low, 108));
}

}  // namespace
}  // namespace telk::specbench
