// Resampling of a curve onto an even grid by the natural cubic spline in 32-bit floats (SPLINE2), the way the
// telluric division, the order merging and the linearization put orders on even wavelength grids.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace telk::specbench {

// RunSpline2 - the natural spline through (x[k], y[k]) evaluated at start + j step, j = 0..n - 1
// Given:    x, y        the points, x strictly rising (any unit: the abscissae are taken relative to x[0] before
//                       they are stored as 32-bit floats, so wavelengths in 0.0001 A keep their precision)
//           start, step the grid, in the unit of x
// Returns:  n values (32-bit, NaN stored as 1 and values beyond +-1e20 clamped, as SPLINE2 does); empty for fewer
//           than two points, lists of different lengths, x not strictly rising or n < 1.
std::vector<float> RunSpline2(std::span<const double> x, std::span<const double> y, double start, double step,
                              int32_t n);

}  // namespace telk::specbench
