// The tilt of a synthetic slanted emission line measured by gravity centre and by parabola vertex.
#include <gtest/gtest.h>

#include <cmath>

#include "imagebench/orders/line_tilt.hpp"

namespace telk::orders {
namespace {

// An order centred on row 200 + 0.01 (x - 300); a line whose column moves by `tilt` per row about column 300.5.
Matrix<float> SlantedLine(double tilt, double peak) {
  Matrix<float> image(600, 400, 100.0f);
  for (int x = 1; x <= 600; ++x)
    for (int y = 1; y <= 400; ++y) {
      const double centre_row = 200 + 0.01 * (x - 300);
      const double line_x = 300.5 + tilt * (y - centre_row);
      image(x, y) += static_cast<float>(peak * std::exp(-0.5 * std::pow((x - line_x) / 1.3, 2)));
    }
  return image;
}

TEST(LineTilt, MeasuresTheSlantOfALine) {
  const auto centre = [](int x) { return static_cast<float>(200 + 0.01 * (x - 300)); };
  const Matrix<float> image = SlantedLine(0.05, 8000);
  for (const bool gravity : {true, false}) {
    SCOPED_TRACE(gravity);
    LineTiltSettings s;
    s.x1 = 250;
    s.x2 = 350;
    s.span_up = s.span_down = 8;
    s.gravity = gravity;
    std::vector<std::pair<double, double>> points;
    auto knot = MeasureLineTiltInBlock(image, centre, s, &points);
    ASSERT_TRUE(knot.ok()) << knot.message();
    EXPECT_NEAR(knot->tilt, 0.05, 0.005);
    EXPECT_NEAR(knot->column, 300.5, 0.1);
    EXPECT_GE(points.size(), 10u);
  }
}

TEST(LineTilt, WeakLinesAndTheImageSideAreRefused) {
  const auto centre = [](int x) { return static_cast<float>(200 + 0.01 * (x - 300)); };
  LineTiltSettings s;
  s.x1 = 250;
  s.x2 = 350;
  s.span_up = s.span_down = 8;
  auto weak = MeasureLineTiltInBlock(SlantedLine(0.05, 500), centre, s);
  ASSERT_FALSE(weak.ok());
  EXPECT_EQ(weak.message(), " Line is too weak ");
  s.interactive = true;  // the levels are not applied to a measurement by hand
  EXPECT_TRUE(MeasureLineTiltInBlock(SlantedLine(0.05, 500), centre, s).ok());
  s.x1 = 1;
  s.x2 = 3;
  auto side = MeasureLineTiltInBlock(SlantedLine(0.05, 8000), centre, s);
  ASSERT_FALSE(side.ok());
  EXPECT_EQ(side.message(), " Out of image ");
  auto off = MeasureLineTiltInBlock(SlantedLine(0.05, 8000), [](int) { return 500.0f; }, s);
  EXPECT_EQ(off.message(), " Out of image ");
}

}  // namespace
}  // namespace telk::orders
