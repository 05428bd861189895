// ResizeAperturesAtCrossCut: widens or narrows the apertures of every order from one cross-dispersion cut.
#pragma once

#include <span>

#include "common/result.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// ResizeAperturesAtCrossCut - apertures from the net profile at the cross-cut column
// Given:    order_count  orders 1..order_count of the table are resized, in this order
//           column       the cross-cut column c, 1..table width
//           fraction     f: a row is added while its net value exceeds f times the net flux summed so far on
//                        that side (the three-row core included); 0.001 or more in the mask editor
//           profile      P, the image column c, element r - 1 for row r (r = 1..NAXIS2)
//           background   B, the background fitted along that cut, same layout
// Returned: limits 3 and 5 of every order shifted at every column by the change found at column c, so that at c
//           they become the stopping rows of the downward and upward walks (the traces keep their shape).
//           Per order: the peak row yp (first row of the largest net value v = P - B among rows L3..L5, rows
//           2..NAXIS2 only) gives the core yp-1..yp+1; the walks start at the core's edge rows themselves (their
//           values, already in the core's sum, may count twice) and stop at the first usable row with
//           f x S >= v; a walk that runs out stops one row beyond its bound (the neighbour's moved limit 5 below,
//           its limit 3 above, row 1 and NAXIS2 at the ends); a bound beyond the core row tests no row.
//           Limits 1, 2, 4, 6 and 7 never change. A pixel of P that is no number is read as the mean of the finite
//           pixels above and below it (imagebench::PixelAcrossTheOrder); a row whose v is still no number is not
//           usable.
// Returns:  a failure, with nothing changed, when the column or the order count lies outside the table or the
//           two vectors are shorter than NAXIS2 = profile.size().
Result ResizeAperturesAtCrossCut(orders::ApertureTable& table, int order_count, int column, float fraction,
                                 std::span<const float> profile, std::span<const float> background);

}  // namespace telk::extraction
