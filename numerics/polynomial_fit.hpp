// Polynomial least squares shared by both workbenches: traces of orders through their marks, fits of one order's
// marks in the mask tools.
//
// All members solve the normal equations in 64-bit floating point by forward elimination without pivoting and
// back substitution. The abscissa is used as it is (neither centred nor scaled). Coefficients are returned
// lowest power first: c[k] multiplies x^k, k = 0..degree.
//
// Failures (never NaN or a stale value): a degree below 0, fewer points than coefficients, X and Y lists of
// different lengths, fewer distinct abscissae than coefficients or a pivot that comes out exactly zero (a singular
// system), a coefficient or an evaluated value that is not finite or exceeds the 32-bit float range where it is
// stored.
#pragma once

#include <span>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"

namespace telk::numerics {

// FitPolynomialCoefficients - least-squares polynomial of degree `degree` through the points (xs[i], ys[i])
// Given:    degree  int            0 or more
//           xs, ys  float[n]       abscissae and ordinates, n >= degree + 1
// Returns:  the degree + 1 coefficients, c[k] of x^k; a failure as described above.
ResultOf<std::vector<double>> FitPolynomialCoefficients(int degree, std::span<const float> xs,
                                                        std::span<const float> ys);

// A fit evaluated at every column of a range.
struct ColumnRangeFit {
  std::vector<double> coefficients;  // degree + 1 values, c[k] of x^k
  std::vector<float> values;         // values[i] belongs to column first_column + i
};

// FitPolynomialOverColumnRange - the least-squares polynomial evaluated at the columns first..last
// Given:    degree, xs, ys    as for FitPolynomialCoefficients
//           first_column, last_column  the column numbers (the abscissa of the evaluation), first <= last
// Returns:  the coefficients and last - first + 1 values, v(x) = sum c[k] x^k summed in 64 bits and stored as
//           32-bit floats; a failure as described above (also for an empty column range or a value beyond the
//           32-bit float range), with nothing evaluated.
ResultOf<ColumnRangeFit> FitPolynomialOverColumnRange(int degree, std::span<const float> xs,
                                                      std::span<const float> ys, int first_column,
                                                      int last_column);

// Intercept and slope of a straight line.
struct StraightLine {
  double intercept = 0.0;  // a
  double slope = 0.0;      // b
};

// FitStraightLine - closed-form least-squares line y = a + b x
// Given:    xs, ys  double[n]  the points, n >= 1 (lists of different lengths use the shorter)
// Returns:  b = (Sx Sy - n Sxy) / (Sx^2 - n Sxx), a = (Sy - Sx b) / n; a failure when there are no points or all
//           abscissae are equal (the denominator is 0), or the result is not finite.
ResultOf<StraightLine> FitStraightLine(std::span<const double> xs, std::span<const double> ys);

// The polynomial at x: sum of c[k] x^k, the powers taken as floating powers of x, summed in 64 bits.
double EvaluatePolynomial(std::span<const double> coefficients, double x);

// FitPolynomialOverImageWidth - the same fit evaluated at every column 1..image_width
// Returns:  image_width values as 32-bit floats; element [c - 1] belongs to column c.
ResultOf<std::vector<float>> FitPolynomialOverImageWidth(int degree, std::span<const float> xs,
                                                         std::span<const float> ys, int image_width);

// FitOrderCentreTrace - the same fit written into limit 4 (the centre) of order `order` of an aperture table
// Given:    limits  (column, order, limit) table, sizes NAXIS1 x n x 7
//           first_column, last_column  1 <= first <= last <= NAXIS1
// Returned: limit 4 of `order` at the columns first..last; nothing else changes. On failure nothing changes.
Result FitOrderCentreTrace(int degree, std::span<const float> xs, std::span<const float> ys, int first_column,
                           int last_column, Array3<float>& limits, int order);

}  // namespace telk::numerics
