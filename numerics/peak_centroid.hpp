// Gravity centres of peaks in image cross-cuts (order marks, profile plots).
//
// Both routines accumulate in 32-bit floats, as the mark positions stored from them are 32-bit.
#pragma once

#include <span>

#include "common/matrix.hpp"

namespace telk::numerics {

// A cross-cut: values by row, element 0 being row `first_row`.
struct RowProfile {
  int first_row = 1;
  std::span<const float> values;

  bool has(int row) const {
    return row >= first_row && row < first_row + static_cast<int>(values.size());
  }
  float at(int row) const { return values[static_cast<std::size_t>(row - first_row)]; }
};

struct PeakCentroid {
  float centre = 0.0f;  // gravity centre [row]
  float sum = 0.0f;     // net flux of the peak above the level [ADU]
  float width = 0.0f;   // number of rows summed
};

// ProfilePeakCentroid - gravity centre of the peak around a start row
// Given:    profile       the cross-cut (rows i1..i2 should lie in it; rows outside it are skipped)
//           i1, i2        first and last row of the search
//           level         the base subtracted from every value [ADU]
//           start         start row (in/out: lowered to i2 - 1 when it equals i2)
//           image_height  NAXIS2; rows <= 1 and > NAXIS2 never enter the sums
// Returns:  the walk goes down from Round(start) and then up from the row above it while the values stay at or
//           above the level and each new row raises the total of the last accepted row by more than 0.5 % (the
//           row that fails the growth test still counts, but the upward walk's first row is measured against the
//           total before it); every row counts once. The centre is the weighted mean row, or the
//           middle of i1..i2 when the total or the moment is 0; the sum is the peak's net flux and the width
//           the number of rows summed; i1 with width 0 when i1 = i2. Round() takes halves to even.
PeakCentroid ProfilePeakCentroid(const RowProfile& profile, int i1, int i2, float level, float& start,
                                 int image_height);

// ImageColumnCentroid - gravity centre of rows r1..r2 of one image column above a level
// Given:    image   pixels (column, row)
//           level   in/out: 0 is replaced by the smallest pixel of the stretch
// Returns:  sum (I - level) r / sum (I - level) over every row, negative differences included, blank (NaN)
//           pixels left out (the smallest pixel is that of the others); r1 when r1 = r2;
//           the middle (r2 - r1) / 2 + r1 when the product of the two sums is 0.
float ImageColumnCentroid(const Matrix<float>& image, int column, int r1, int r2, float& level);

}  // namespace telk::numerics
