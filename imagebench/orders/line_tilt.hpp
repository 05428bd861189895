// The slit tilt of an emission line in a block of columns of one order: the line is followed row by row across
// the slit and its column fitted as a straight line of the row offset, with iterative clipping.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"

namespace telk::orders {

struct LineTiltSettings {
  int x1 = 1, x2 = 1;          // the block's columns
  int span_up = 5;             // u: the offsets run from -u ..
  int span_down = 5;           // v: .. to +v rows about the order's centre row
  int half_width = 5;          // w = Xcut_pm: half width of the window that follows the line [columns]
  double min_level = 1000.0;   // lines whose peak lies outside min..max are skipped (not when interactive)
  double max_level = 40000.0;
  bool interactive = false;
  bool gravity = false;        // the line's position: gravity centre (true) or 3-point parabola vertex
};

struct LineTiltKnot {
  double column = 0.0;  // the line's column on the order's centre row
  double tilt = 0.0;    // columns per row of offset
};

// MeasureLineTiltInBlock - the tilt of the brightest line of a block
// Given:    image   pixels (column, row)
//           centre  the order's centre row (limit 4) at a column
// Returned: points  when given, the (offset, position) points of the last fit
// Returns:  the knot; a failure " Out of image " (the line too near the image's side or the centre row outside
//           the image), " Line is too weak " (10 points or fewer), or with an empty message when the clipping
//           leaves 9 points or fewer. Points on one exact line end the clipping at once.
ResultOf<LineTiltKnot> MeasureLineTiltInBlock(const Matrix<float>& image, const std::function<float(int)>& centre,
                                              const LineTiltSettings& settings,
                                              std::vector<std::pair<double, double>>* points = nullptr);

}  // namespace telk::orders
