// Background zones and mark geometry: the orientation of the current marks, the zones placed half-way between
// neighbouring apertures, and the residual spread of marks about a polynomial.
#pragma once

#include <span>
#include <string>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/mask_marks.hpp"

namespace telk::orders {

// GetMarksOrientation - "Normal" when the current marks spread more along the columns than along the rows
// (compared in 32-bit floats), else "Vertical" (equality and no marks included).
std::string GetMarksOrientation(const MaskMarks& marks);

// CentreBackgroundZones - puts both background zones of every order in the middle between neighbouring orders
// Given:    zone_width  w [rows]: each zone is w wide
//           limits      the aperture table (column, order, limit), NAXIS1 x n x 7, n >= 2
// Changed:  limits 1, 2, 6 and 7; every distance is measured at the middle column (NAXIS1 \ 2) and applied at
//           every column. The zones between orders 1 and 2 and the outer zones of the first and last order are
//           centred half-way between the centres (limit 4) of neighbouring orders; every other zone half-way
//           across the gap between the apertures (limits 5 and 3 of the neighbours). Limits 3..5 are untouched.
// Returns:  failure (nothing changed) for fewer than two orders.
Result CentreBackgroundZones(float zone_width, Array3<float>& limits);

// PolynomialResidualSpread - absolute residuals of marks about a polynomial and their spread
// Given:    xs, ys        the marks (m >= 2)
//           coefficients  c[k] of x^k, k = 0..degree
// Returned: residuals     |p(x) - y| as 32-bit floats (resized to m)
// Returns:  sqrt(sum (r - S / (m - 1))^2 / (m - 1)), S the sum of the residuals (the mean term divides by m - 1,
//           not m); failure for fewer than two marks.
ResultOf<double> PolynomialResidualSpread(std::span<const float> xs, std::span<const float> ys,
                                          std::vector<float>& residuals, std::span<const double> coefficients);

}  // namespace telk::orders
