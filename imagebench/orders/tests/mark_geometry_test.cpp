// Tests of the mark orientation, the centred background zones and the residual spread.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagebench/orders/mark_geometry.hpp"

namespace telk::orders {
namespace {

TEST(GetMarksOrientation, NormalOnlyWhenWiderThanHigh) {
  MaskMarks marks;
  EXPECT_EQ(GetMarksOrientation(marks), "Vertical");  // no marks
  marks.append(100, 50);
  marks.append(200, 150);  // 100 wide, 100 high
  EXPECT_EQ(GetMarksOrientation(marks), "Vertical");
  marks.append(201, 60);
  EXPECT_EQ(GetMarksOrientation(marks), "Normal");
}

TEST(MaskMarks, ListsGrowByTenKeepingTheirContents) {
  MaskMarks marks;
  ASSERT_EQ(marks.mark_x.size(), 30u);
  for (int k = 1; k <= 31; ++k) marks.append(static_cast<float>(k), static_cast<float>(-k));
  EXPECT_EQ(marks.mark_x.size(), 40u);
  EXPECT_EQ(marks.mark_y.size(), 40u);
  EXPECT_EQ(marks.mark_count, 31);
  EXPECT_EQ(marks.mark_x[0], 1.0f);
  EXPECT_EQ(marks.mark_y[30], -31.0f);
}

// Orders with centres at `centres` (flat along the columns) and apertures from centre - low to centre + high.
Array3<float> flat_orders(const std::vector<float>& centres, float low, float high, int width = 21) {
  Array3<float> t(static_cast<std::size_t>(width), centres.size(), 7, 0.0f);
  for (std::size_t o = 1; o <= centres.size(); ++o)
    for (int c = 1; c <= width; ++c) {
      t(c, o, 4) = centres[o - 1] + 0.5f * c;  // a slope, so "every column" is seen
      t(c, o, 3) = t(c, o, 4) - low;
      t(c, o, 5) = t(c, o, 4) + high;
    }
  return t;
}

TEST(CentreBackgroundZones, TwoOrdersShareTheZoneBetweenThem) {
  Array3<float> t = flat_orders({100, 140}, 5, 5);
  ASSERT_TRUE(CentreBackgroundZones(6.0f, t).ok());
  const float expected[2][7] = {{-23, -17, -5, 0, 5, 17, 23}, {-23, -17, -5, 0, 5, 17, 23}};
  for (int o = 1; o <= 2; ++o)
    for (int c : {1, 10, 21})
      for (int k = 1; k <= 7; ++k)
        EXPECT_FLOAT_EQ(t(c, o, k) - t(c, o, 4), expected[o - 1][k - 1]) << o << " " << c << " " << k;
}

TEST(CentreBackgroundZones, DistancesAreMeasuredAtTheMiddleColumnOnly) {
  // Converging orders: order 2 climbs 1 row per column faster than order 1. At the middle column 10 the centres
  // are 105 and 155, 50 apart, so h = 25 at every column, also at columns 1 and 21 where they are 41 and 61 apart.
  Array3<float> t = flat_orders({100, 140}, 5, 5);
  for (int c = 1; c <= 21; ++c) t(c, 2, 4) += static_cast<float>(c);
  ASSERT_TRUE(CentreBackgroundZones(6.0f, t).ok());
  for (int c : {1, 10, 21}) {
    SCOPED_TRACE(c);
    EXPECT_FLOAT_EQ(t(c, 1, 6) - t(c, 1, 4), 22.0f);
    EXPECT_FLOAT_EQ(t(c, 1, 7) - t(c, 1, 4), 28.0f);
    EXPECT_FLOAT_EQ(t(c, 2, 1) - t(c, 2, 4), -28.0f);
    EXPECT_FLOAT_EQ(t(c, 2, 7) - t(c, 2, 4), 28.0f);
  }
}

TEST(CentreBackgroundZones, InnerZonesFollowTheApertureEdges) {
  // Asymmetric apertures (4 below, 8 above the centre): the first pair and the outer zones go by the centres
  // (h = 20), the pair of orders 2 and 3 by the gap 106 - 78 = 28 between the apertures (h = 14).
  Array3<float> t = flat_orders({30, 70, 110}, 4, 8);
  ASSERT_TRUE(CentreBackgroundZones(6.0f, t).ok());
  const float expected[3][7] = {
      {-23, -17, -4, 0, 8, 17, 23}, {-23, -17, -4, 0, 8, 8 + 11, 8 + 17}, {-4 - 17, -4 - 11, -4, 0, 8, 17, 23}};
  for (int o = 1; o <= 3; ++o)
    for (int c : {1, 11, 21})
      for (int k = 1; k <= 7; ++k)
        EXPECT_FLOAT_EQ(t(c, o, k) - t(c, o, 4), expected[o - 1][k - 1]) << o << " " << c << " " << k;
  Array3<float> one = flat_orders({30}, 4, 8);
  const Array3<float> before = one;
  EXPECT_FALSE(CentreBackgroundZones(6.0f, one).ok());
  EXPECT_EQ(one, before);
}

TEST(PolynomialResidualSpread, ResidualsAndTheirSpread) {
  std::vector<float> residuals;
  // On the polynomial y = 1 + 2x + 3x^2: residuals 0, spread 0.
  auto zero = PolynomialResidualSpread(std::vector<float>{0, 1, 2}, std::vector<float>{1, 6, 17}, residuals,
                                       std::vector<double>{1, 2, 3});
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(*zero, 0.0);
  EXPECT_EQ(residuals, (std::vector<float>{0, 0, 0}));
  // Against p = 0: residuals 1, 2, 3; S / (m - 1) = 3; sqrt((4 + 1 + 0) / 2).
  auto spread = PolynomialResidualSpread(std::vector<float>{1, 2, 3}, std::vector<float>{1, -2, 3}, residuals,
                                         std::vector<double>{0});
  ASSERT_TRUE(spread.ok());
  EXPECT_DOUBLE_EQ(*spread, std::sqrt(2.5));
  EXPECT_EQ(residuals, (std::vector<float>{1, 2, 3}));
  EXPECT_FALSE(PolynomialResidualSpread(std::vector<float>{1}, std::vector<float>{1}, residuals,
                                        std::vector<double>{0})
                   .ok());
}

}  // namespace
}  // namespace telk::orders
