// Resampling services of the Common window in 64-bit floats: the natural cubic spline through a curve evaluated on
// an even grid (RunSpline4), and the rebinning of a curve onto a grid of whole steps (RebinBySpline4). The 32-bit
// sibling RunSpline2 is specbench/backend/spline_resampling.hpp. Both go through the library's SPLINE4: the spline
// is natural (zero second derivative at both ends), and beyond the first or last abscissa the curve continues as
// the straight line of the end slope.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace telk::specbench {

// RunSpline4 - the natural spline through (x[k], y[k]) at the grid points start + (k - 1) step, k = first..last
// Given:    x, y         the points, x strictly rising, at least two
//           first, last  grid indices, counted from 1
//           start, step  grid origin (index 1) and step, in the unit of x
// Returns:  last - first + 1 values, element 0 for index first; empty for fewer than two points, lists of
//           different lengths, x not strictly rising or last < first. NaN (or infinite) y values are gaps: the
//           spline runs through the other points and the grid points inside a gap (PointsWithValues::in_gap) are
//           NaN; all NaN when fewer than two points hold a value.
std::vector<double> RunSpline4(std::span<const double> x, std::span<const double> y, int32_t first, int32_t last,
                               double start, double step);

// The grid and values of RebinBySpline4.
struct SplineRebin {
  double start = 0.0;          // abscissa of grid point 1
  double end = 0.0;            // the end asked for (or derived)
  int32_t count = 0;           // M
  std::vector<double> values;  // M values, element i - 1 at start + (i - 1) step
};

// RebinBySpline4 - the natural spline through (x, y) on the grid start + (i - 1) step, i = 1..M
// Given:    x, y    the points, x strictly rising, at least two
//           start   the grid's first abscissa; 0: x[0] when it is a whole number, else step * trunc(x[0] / step)
//           step    > 0
//           end     the grid's last abscissa; 0: derived from the last x by the rule of start
// Returns:  M = round((end - start) / step) + 1 (halves to even) and the values; M 0 and no values when the
//           points cannot carry a spline, step is not positive or M < 1.
SplineRebin RebinBySpline4(std::span<const double> x, std::span<const double> y, double start, double step,
                           double end);

// The multiples of a step inside a range, as the averages resample onto them.
struct StepGrid {
  double first = 0.0;  // the lowest multiple of the step at or above the range's low end
  double count = 0.0;  // how many multiples lie in the range (0 when none), before any rounding
};

// GridInRange - the multiples k * step with lo <= k * step <= hi
// Given:    lo, hi   the range, in the unit of the step
//           step     > 0
// Returns:  the first multiple and their number. An end that lies on a multiple within the rounding of the
//           division (5000 / 0.1) belongs to the grid; ends of either sign are treated alike.
StepGrid GridInRange(double lo, double hi, double step);

}  // namespace telk::specbench
