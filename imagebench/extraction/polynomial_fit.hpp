// Polynomial least squares of the image workbench: traces of orders through their marks, fits of one order's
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

namespace telk::extraction {

// FitPolynomialCoefficients - least-squares polynomial of degree `degree` through the points (xs[i], ys[i])
// Given:    degree  int            0 or more
//           xs, ys  float[n]       abscissae and ordinates, n >= degree + 1
// Returns:  the degree + 1 coefficients, c[k] of x^k; a failure as described above.
ResultOf<std::vector<double>> FitPolynomialCoefficients(int degree, std::span<const float> xs,
                                                        std::span<const float> ys);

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

}  // namespace telk::extraction
