// Re-centring of apertures on an image.
//
// - RecenterOrderAtCrossCut: the centre of one order on a cross cut (the mask editor's re-centring and its marks
//   at the maxima): a straight-line background through the medians of the order's two background zones is taken
//   off, and the vertex of the parabola through the three highest corrected points is the centre.
// - RecenterAperturesForBatch: the batch run's re-centring: per column the brightest (two-beam masks: the darkest)
//   row within +-CenteringAperture rows of the centre, a parabola along the dispersion through all columns, every
//   limit of the column moved by whole rows onto it; the fitted traces are saved as "<stem>art.msk".
//
// Both read a pixel that is no number (NaN, infinite) as the mean of the finite pixels above and below it
// (imagebench::PixelAcrossTheOrder).
//
// Rows and columns are 1-based; rounding is to the nearest integer with halves to the even neighbour.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// RecenterOrderAtCrossCut - the centre row of `order` on the cross cut at `column`
// Given:    apertures  the mask (limits at `column`)
//           cut        the cut: element y - 1 holds row y, y = 1..NAXIS2 (NAXIS2 = cut.size())
// Returns:  the centre row (fractional); -1 when a background zone has no row inside the image, both zone medians
//           lie on one row, no peak row is found, the peak lies on row 1 or NAXIS2 (row 1 is never taken), the
//           three points have no vertex (collinear), or column/order lie outside the table.
float RecenterOrderAtCrossCut(const orders::ApertureTable& apertures, int column, int order,
                              std::span<const float> cut);

struct BatchRecentringOptions {
  std::string image_path;          // "art.msk" is named after it
  std::string mask_type;           // written, untrimmed, as the first line; "ANALIZATOR" (trimmed) looks for dark
  double centering_aperture = 1;   // rows searched: -A..+A about the centre, A = Round(this)
  int first_order = 1;             // the orders re-centred (OnlySaved alone, or 1..n)
  int last_order = 1;
  int left_clip = 0;               // LeftClip, RightClip: where the 30 marks of each order lie
  int right_clip = 0;
};

// The re-centred traces' file: the path cut at the last "." of its file name, then "art.msk"
// ("/obs/star7.fits" -> "/obs/star7art.msk"; a name without "." gets "art.msk" appended). Blanks around the path
// are removed.
std::string RecenteredMaskPath(std::string_view image_path);

// RecenterAperturesForBatch - re-centres orders first..last and writes "art.msk"
// Given:    image      pixels (column, row) after cleaning
// Returned: apertures  the seven limits of every re-centred order moved by whole rows per column
//           run_notes  " Mask centerering done" CR LF appended on success
// Returns:  the path of "art.msk" written (the count of orders, then per order 30 marks on the fitted trace,
//           labels from 101); a failure when an order lies outside the table, the parabola cannot be fitted, or the
//           file cannot be written (the table is left as it was then).
ResultOf<std::string> RecenterAperturesForBatch(const Matrix<float>& image, orders::ApertureTable& apertures,
                                                const BatchRecentringOptions& options, std::string& run_notes);

}  // namespace telk::extraction
