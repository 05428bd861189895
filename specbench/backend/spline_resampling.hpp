// Resampling of a curve onto an even grid by the natural cubic spline in 32-bit floats (SPLINE2), the way the
// telluric division, the order merging and the linearization put orders on even wavelength grids.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace telk::specbench {

// RunSpline2 - the natural spline through (x[k], y[k]) evaluated at start + j step, j = 0..n - 1
// Given:    x, y        the points, x strictly rising (any unit: the abscissae are taken relative to x[0] before
//                       they are stored as 32-bit floats, so wavelengths in 0.0001 A keep their precision)
//           start, step the grid, in the unit of x
//           nan_points  what becomes of NaN (or infinite) y values (gaps a reduction left); the spline always
//                       runs through the points with a value only. Keep: grid points strictly between the two
//                       points with a value around a NaN run (and beyond the first or last such point when the
//                       list starts or ends with NaN) are NaN. Bridge: the spline bridges them.
// Returns:  n values (32-bit, NaN stored as 1 and values beyond +-1e20 clamped, as SPLINE2 does); all NaN when
//           fewer than two points hold a value; empty for fewer than two points, lists of different lengths, x not
//           strictly rising or n < 1.
enum class NanPoints { Keep, Bridge };

// The points of a curve whose y is a number (NaN and infinite values are gaps a reduction left), and where the
// gaps lie: in_gap(g) is true strictly between the two points with a value around a run of NaN values, and
// before the first (after the last) point with a value when the curve starts (ends) with NaN.
struct PointsWithValues {
  std::vector<double> x, y;
  std::vector<std::pair<double, double>> gaps;
  bool open_start = false, open_end = false;
  bool in_gap(double g) const;
};
PointsWithValues PointsWithValuesOf(std::span<const double> x, std::span<const double> y);

std::vector<float> RunSpline2(std::span<const double> x, std::span<const double> y, double start, double step,
                              int32_t n, NanPoints nan_points = NanPoints::Keep);

}  // namespace telk::specbench
