// Tests of the three-point smoothing against values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "numerics/three_point_smoothing.hpp"

namespace telk::numerics {
namespace {

TEST(Smooth3Point, EndsInnerPointsAndUntouchedOutside) {
  std::vector<float> v{100, 6, 12, 0, 30, 3, 100};
  Smooth3Point(v, 2, 6);
  const std::vector<float> expected{100, (5 * 6.f + 2 * 12.f - 0) / 6, (6 + 12 + 0) / 3.f, (12 + 0 + 30) / 3.f,
                                    (0 + 30 + 3) / 3.f, (5 * 3.f + 2 * 30.f - 0) / 6, 100};
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
  // A straight line stays straight, also at the ends.
  std::vector<float> line{1, 3, 5, 7};
  Smooth3Point(line, 1, 4);
  EXPECT_EQ(line, (std::vector<float>{1, 3, 5, 7}));
  // A spike spreads over its neighbours; the end points follow the line through the three end values.
  std::vector<float> spike{0, 0, 6, 0, 0};
  Smooth3Point(spike, 1, 5);
  EXPECT_EQ(spike, (std::vector<float>{-1, 2, 2, 2, -1}));
  // Too short or outside the vector: unchanged.
  std::vector<float> two{1, 9};
  Smooth3Point(two, 1, 2);
  EXPECT_EQ(two, (std::vector<float>{1, 9}));
  Smooth3Point(line, 2, 5);
  EXPECT_EQ(line, (std::vector<float>{1, 3, 5, 7}));
}

}  // namespace
}  // namespace telk::numerics
