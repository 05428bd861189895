// The Chebyshev dispersion solution of one order and its IRAF multispec text, for the converters of spectra that
// come with a wavelength per pixel; and the natural-spline resampling on a regular grid they use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace telk::numerics {

struct MultispecDispersion {
  std::vector<double> coefficients;  // c(1..m) as elements 0..m-1, c(k) multiplying T(k)
  std::vector<float> wavelengths;    // pixels 1..N as elements 0..N-1 [A]
  std::string text;                  // ' spec<s> = "1 120 2 ... coefficients"', ready for the WAT2 cards
};

// FitChebyshevCoefficients - least squares of y by the Chebyshev terms T(1..m) of u = (x - centre) / half_width
// through the library's OVERLSQ (normal equations and Cholesky)
// Returns:  the m coefficients; a failure "OverLSQ3: ERROR  Deg= " and m (with its leading blank) when OVERLSQ
//           finds no solution, or when there are fewer than two points or m is below 1.
ResultOf<std::vector<double>> FitChebyshevCoefficients(std::span<const double> x, std::span<const double> y, int m,
                                                       double centre, double half_width);

// BuildMultispecDispersion - the Chebyshev solution of one order on pixels 1..N and its multispec text
// Given:    x, y          pixel positions and wavelengths [A] of n >= 2 points (32-bit)
//           pixel_count   N >= 2, the pixels of the order
//           degree        in/out: lowered to n - 1 when above it; m = degree + 1 terms
//           order_number  s of " spec<s>"
// Returns:  the coefficients (u = (p - (N+1)/2) / ((N-1)/2), so pixel 1 is -1 and pixel N is +1, IRAF's
//           normalisation with pmin 1 and pmax N), the wavelengths at every pixel and the text
//             ' spec<s> = "1 120 2 <w1> <mean step> <N> 0. 10.05 15.05 1. 0. 1 <m> 1. <N>. <c1> ... <cm>"'
//           with numbers in the shortest general form (w1 to 7 digits, the others to 15; no 0 before the point;
//           exponent form for very small or large magnitudes); a failure when the fit has no solution (nothing is
//           returned then, not a text of zero coefficients), or n or N is below 2.
ResultOf<MultispecDispersion> BuildMultispecDispersion(std::span<const float> x, std::span<const float> y,
                                                       std::int32_t pixel_count, int& degree, int order_number);

// SplineOnRegularGrid - the natural cubic spline through (x, y) (x ascending, linear beyond the ends) at
// start + (k - 1) step for k = first..last; element k - first of the result. Values beyond +-1e20 are held there.
std::vector<float> SplineOnRegularGrid(std::span<const float> x, std::span<const float> y, std::int32_t first,
                                       std::int32_t last, double start, double step);

}  // namespace telk::numerics
