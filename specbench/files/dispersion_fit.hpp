// Least-squares Chebyshev fits of wavelength scales: the normal-equation solver, the Chebyshev fit on a normalised
// abscissa, and the fit of a per-pixel wavelength array with the IRAF multispec entry text of its order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"

namespace telk::specbench {

// Status of the last FitChebyshevLsq: 0 after a successful solve, -1 when the system was singular. The global
// dispersion fit reads it after its fits.
extern int16_t LsqErrorFlag;

// SolveLinearLsq - least squares through the normal equations and their Cholesky factor (no pivoting, no weights)
// Given:    A  m rows (basis functions) by n columns (points), A[k * n + i]; destroyed
//           y  n values
// Returned: c  m coefficients
// Returns:  0, or -1 when the normal matrix is singular (c then not usable).
int16_t SolveLinearLsq(std::span<double> A, std::span<const double> y, std::span<double> c, int m, int n);

// FitChebyshevLsq - Chebyshev series of m terms in t = (x - centre) / halfRange fitted to (x, y)
// Returns: 0, or -1 for a singular system, after showing "OverLSQ3: ERROR  Deg= " and m (signed-number form);
//          the same value is left in LsqErrorFlag.
int16_t FitChebyshevLsq(std::span<const double> x, std::span<const double> y, int m, std::span<double> c,
                        double centre, double halfRange, const fits::MessageSink& show = {});

// FitDispersionPolynomial - fits wavelengths [Angstrom] against pixel positions over N pixels
// Given:    x, y    the points (the callers pass x_i = i, y_i the wavelength of pixel i)
//           N       the order's length nw (at least 2): the pixels 1 .. N that hold its data, as the file gave
//                   them or as its own values reach, never the image's width for an order shorter than it
//           spec    number of the entry
// Given/Returned: degree  lowered to the point count - 1 when larger
// Returned: w  the fitted curve at pixels 1 .. w.size() (w[0] is pixel 1; past N the polynomial goes on)
//           coefficients  when given: the m Chebyshev coefficients, lowest term first
//           specText  " specK = \"1 120 2 w1 dw N 0. 10.05 15.05 1. 0. 1 m 1. N. c1 .. cm\""
//                     (fits::MultispecChebyshevEntry)
// Returns:  false when the fit failed (singular system, fewer than 2 points or pixels); w and specText are then
//           not usable. The report window of the interactive path belongs to the dispersion tools.
bool FitDispersionPolynomial(std::span<const double> x, std::span<const double> y, int32_t N, std::span<double> w,
                             int16_t& degree, std::string& specText, int16_t spec, const fits::MessageSink& show = {},
                             std::vector<double>* coefficients = nullptr);

}  // namespace telk::specbench
