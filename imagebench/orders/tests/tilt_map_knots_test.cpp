/*
 * Checks a knot list whose positions count from 1, with 0 standing for no knot found, and the
 * conversion of two picked points into a knot at their mean column with tilt dx / dy.
 */
#include "imagebench/orders/tilt_map_knots.hpp"

#include <gtest/gtest.h>

namespace telk::orders {
namespace {

TEST(TiltMapKnots, NearestInAnOrderAndRemovalKeepTheOrderOfTheRest) {
  TiltMapKnots k;
  k.append({1, 100.0, 0.1});
  k.append({2, 104.0, 0.2});
  k.append({1, 110.0, 0.3});
  k.append({1, 90.0, 0.4});
  EXPECT_EQ(k.nearest_in_order(1, 105.0), 1);  // 100 and 110 both 5 away: the first
  EXPECT_EQ(k.nearest_in_order(1, 91.0), 4);
  EXPECT_EQ(k.nearest_in_order(2, 0.0), 2);
  EXPECT_EQ(k.nearest_in_order(3, 100.0), 0);
  // Later knots move down one place: the old 2, 3 and 4 become 1, 2 and 3.
  k.remove(1);
  ASSERT_EQ(k.count(), 3);
  EXPECT_EQ(k.knot(1).order, 2);
  EXPECT_EQ(k.knot(2).tilt, 0.3);
  EXPECT_EQ(k.knot(3).tilt, 0.4);
  // Positions 0 and 4 lie outside 1..3, so both calls change nothing.
  k.remove(0);
  k.remove(4);
  EXPECT_EQ(k.count(), 3);
}

TEST(TiltMapKnots, KnotFromAPairOfPoints) {
  const auto centre320 = [](int) { return 320.0; };
  struct Case {
    int x1, y1, x2, y2;
    bool recorded;
    double column, tilt;
  };
  // Columns 500 and 502 over 40 rows give column 501 and tilt 2 / 40 = 0.05. Two points on one row
  // would divide by zero, so no knot is recorded.
  const Case cases[] = {{500, 300, 502, 340, true, 501, 0.05},
                        {500, 300, 500, 340, true, 500, 0.0},
                        {500, 300, 510, 300, false, 0, 0},
                        {502, 340, 500, 300, true, 501, 0.05},   // the same line picked the other way
                        {2, 300, -1, 340, true, 1, -3.0 / 40}};  // columns beyond the image are held at 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x2);
    const PairKnot k = KnotFromPair(c.x1, c.y1, c.x2, c.y2, 1000, centre320);
    EXPECT_EQ(k.recorded, c.recorded);
    if (!c.recorded) continue;
    EXPECT_EQ(k.column, c.column);
    EXPECT_DOUBLE_EQ(k.tilt, c.tilt);
  }
}

}  // namespace
}  // namespace telk::orders
