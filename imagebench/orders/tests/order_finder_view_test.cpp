// The order finder's plot: the ticks of its axes and what a drawing puts on the canvas.
#include <gtest/gtest.h>

#include <vector>

#include "imagebench/orders/order_finder_view.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::orders {
namespace {

TEST(OrderFinderView, AxisTicks) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {1, 2048, {250, 500, 750, 1000, 1250, 1500, 1750, 2000}},
      {0, 65535, {0, 10000, 20000, 30000, 40000, 50000, 60000}},
      {-37, 13, {-20, -10, 0, 10}},
      {13, -37, {-20, -10, 0, 10}},
      {5, 5, {5, 5.125, 5.25, 5.375, 5.5, 5.625, 5.75, 5.875, 6}},
  };
  for (const Case& c : cases) {
    double lo = c.lo, hi = c.hi;
    const auto ticks = AxisTicks(lo, hi);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " " << c.hi;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.lo;
  }
}

TEST(OrderFinderView, DrawsProfileSpikesAndDeadZones) {
  Matrix<float> image(100, 400, 100.0f);
  for (int x = 1; x <= 100; ++x)
    for (int y = 195; y <= 205; ++y) image(x, y) = 100.0f + 1000.0f / (1 + (y - 200) * (y - 200));
  MaskMarks marks;
  MaskCreateSettings create;
  create.marginY1 = 50;
  create.marginY2 = 30;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  testing::RecordingView view;
  OrderFinderHost host;
  OrderFinder finder(OrderFinderContext{image, marks, create, 5, {}, {}, {}}, dialogs, progress, view, host);
  finder.load();
  finder.candidates() = {{10, 300, 3}};
  finder.prof_max = 1100;
  finder.list_candidates();
  platform::Canvas canvas(600, 300);
  EXPECT_EQ(PlotFree(canvas, finder), "1:400");
  EXPECT_EQ(finder.plot_ymax, 1100.0f);
  EXPECT_EQ(finder.plot_ymin, 100.0f);
  // The blue profile at its peak, the red spike of the candidate at row 300 up to the frame's top.
  const auto rgb = [&](double x, double y) { return canvas.pixel(canvas.pixel_x(x), canvas.pixel_y(y)); };
  EXPECT_EQ(rgb(200, 1100), (platform::Rgb{0, 0, 255}));
  EXPECT_EQ(rgb(300, 700), (platform::Rgb{255, 0, 0}));
  // The dead zones are inverted: white becomes black inside them, away from the curves.
  EXPECT_EQ(rgb(25, 600), (platform::Rgb{0, 0, 0}));
  EXPECT_EQ(rgb(385, 600), (platform::Rgb{0, 0, 0}));
  EXPECT_EQ(rgb(100, 600), (platform::Rgb{255, 255, 255}));
  // A drag band drawn twice leaves the picture as it was.
  const QImage before = canvas.image().copy();
  DrawFinderBand(canvas, finder, 120, 170);
  EXPECT_NE(canvas.image(), before);
  DrawFinderBand(canvas, finder, 120, 170);
  EXPECT_EQ(canvas.image(), before);
  // An empty window draws nothing.
  finder.plot_x1 = finder.plot_x2 = 10;
  EXPECT_EQ(PlotFree(canvas, finder), "");
  EXPECT_EQ(canvas.image(), before);
}

}  // namespace
}  // namespace telk::orders
