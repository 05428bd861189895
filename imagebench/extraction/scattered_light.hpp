// The scattered-light background of one image column (a "Y cut"): a background value in every inter-order zone
// of the mask (the "minima") and a curve fitted through them along the whole column.
//
// Used by the batch run's background removal (scattered_light_removal.hpp), at every column (gapless) or at cut
// columns, and by the mask editor for the cut under its cursor and along X. The mask editor relies on the curve,
// the points with their count and the accept flags, all filled here.
//
// Coordinates are 1-based: column x = 1..NAXIS1, row y = 1..NAXIS2; the image is a column-fastest Matrix<float>
// (column, row). Zones come from the aperture table at the cut column: below order k limits 1..2, above it 6..7.
// Rounding of rows is to the nearest integer with halves to the even neighbour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// Names of the fits across the orders (the setting MethodOfyFit).
inline constexpr const char* kYFitSplineInterpolation = "SPLINEINTERPOLATION";
inline constexpr const char* kYFitSplineInterpolationMsk = "SPLINEINTERPOLATIONTELKSTYLE";
inline constexpr const char* kYFitPoly3 = "POLY3";
inline constexpr const char* kYFitSplineApproach = "SPLINEAPPROACH";
inline constexpr const char* kYFitPolyline = "POLYLINE";

// The inter-order points of one cut and the clipping's verdict on each.
struct YCutPoints {
  std::vector<float> positions;        // P: element j - 1 is point j [row]; NAXIS2 places after a fit
  std::vector<float> values;           // V: the zone's minimum or median [data units]; NAXIS2 places
  std::vector<std::int16_t> accepted;  // -1 accepted, 0 rejected; `count` places
  int count = 0;                       // points 1..count are meaningful
};

// How one cut is fitted (the extraction options of the Y cuts).
struct YCutOptions {
  std::string min_method = "MEDIAN";  // "MIN" or "MEDIAN" (SearchMinMethod); an empty text becomes "MEDIAN" here
  bool smooth7 = false;               // Smoo7BeforeFindingMinOrMed: running median of 7 rows before the minima
  std::string fit_method = kYFitPoly3;  // MethodOfyFit; an unknown name gives no points and a background of 0
  int spline_order = 3;               // q, knots of SPLINEAPPROACH; lowered when coinciding knots are dropped
  int clip_iterations = 3;            // s, the "3*SigmaClip Iters" of the Y cuts (fits of one cut, at least 1)
  int clip_low = 0;                   // ClpX1: rows left out at the low end of the cut
  int clip_high = 0;                  // ClpX2: rows left out at the high end
  int half_width = 0;                 // h: the minima are searched over columns x - h .. x + h (kept inside)
};

// What a cut's fit reports besides the curve.
struct YCutReport {
  int fits = 0;                   // fits made (1 + refits on the accepted points)
  int orders_without_zone = 0;    // POLYLINE: orders lacking a zone, whose aperture rows got background 0
  int orders_one_zone = 0;        // POLYLINE: orders with one zone off the frame, lined from the other
  int zones_off_frame = 0;        // zones partly on the frame with too little of them there, which gave no sample
};

// FitScatteredLightYCuts - the background of column `column`
// Given:    image       pixels (column, row); only a private copy of the band x - h .. x + h is used
//           apertures   the mask; its order count is the number of orders
//           column      1 <= column <= NAXIS1
//           options     as above
// Returned: points      the minima (sorted by row, repeated rows dropped) and their accept flags
//           background  NAXIS2 values, element y - 1 the background at row y; all 0 for an unknown method
//           options     min_method "MEDIAN" when it was empty; spline_order as VB06AD left it
// Returns:  the report; a failure (background all 0) when the fit is short of points: POLY3 and
//           SPLINEINTERPOLATION below 2, SPLINEAPPROACH below q + 2 (SPLINEINTERPOLATIONTELKSTYLE takes a constant
//           below 3 points, POLYLINE background 0 under an order without both zones, and neither fails), or when
//           the column lies outside the image or the table.
// Note:     While fits remain (fits < s) the points are judged by EvaluateBackgroundModel (k = 3); the curve is
//           fitted again on the accepted points when more than q and more than 3 are accepted.
ResultOf<YCutReport> FitScatteredLightYCuts(const Matrix<float>& image, const orders::ApertureTable& apertures,
                                            int column, YCutOptions& options, YCutPoints& points,
                                            std::vector<float>& background);

// FindInterOrderMinimum - appends the background point of one zone
// Given:    band     the band's pixels: element (i, y) is column first_column + i - 1, row y
//           method   "MIN": the smallest value of the block (from 1e35); "MEDIAN": its median (mean of the two middle
//                    values for an even count); both of the block's finite pixels only (a dead pixel, row or
//                    column flagged NaN is no background)
//           y1, y2   the zone's rows, 1 <= y1 <= y2 <= band rows
// Returned: points   count + 1; P = y1 + (y2 - y1) / 2 (the zone 100..105 gives 102.5), V = the value; nothing
//                    appended when the block holds no finite pixel
void FindInterOrderMinimum(const Matrix<float>& band, std::string_view method, int y1, int y2, YCutPoints& points);

// DropRepeatedAbscissae - keeps, of points sorted by position, the first of every run of equal positions
// Returned: positions, values  the kept points moved to the front; count their number
void DropRepeatedAbscissae(std::span<float> positions, std::span<float> values, int& count);

// A fitted background curve: a straight line, a cubic polynomial or a cubic spline in Hermite form.
struct BackgroundModel {
  enum class Kind { Polyline, Poly3, Spline };
  Kind kind = Kind::Poly3;
  std::array<double, 4> c{};   // Polyline: c1 + c2 x; Poly3: c1 + c2 x + c3 x^2 + c4 x^3
  std::vector<double> knots;   // Spline: knot positions (ascending), values and first derivatives there
  std::vector<double> values;
  std::vector<double> derivatives;

  // The kind of a model name: "POLYLINE", "POLY3", any other name a spline.
  static Kind kind_of(std::string_view name);
};

// AlongXKnots - the knots of the least-squares spline along X through the Y cuts' values at one row
// Given:    first_cut, last_cut  the columns of the first and the last cut fitted
//           naxis1               the frame's width
//           count                the number of knots (at least 2)
// Returns:  `count` knots: column 1, then 1 + (j - 1) s for j = 2 .. count - 1 with s = (last_cut - first_cut) /
//           count, and naxis1 (the knots start at column 1 whatever the first cut is, the step follows the cuts'
//           span, and the last interval is about twice the others).
std::vector<double> AlongXKnots(double first_cut, double last_cut, int naxis1, int count);

// The clipping factor k with which the scattered-light fits judge their points.
inline constexpr float kBackgroundClipSigma = 3.0F;

// EvaluateBackgroundModel - k-sigma test of points against a fitted curve
// Given:    xs, ys   the points (abscissae ascending for a spline)
//           k        the clipping factor
//           model    the curve
// Returned: flags    -1 where the point is accepted, 0 where rejected (at least xs.size() places)
// Returns:  the accepted count. The residuals r = |model(x) - y| (32-bit); threshold k sigma with
//           mean = sum r / (n - 1) and sigma = sqrt(sum (r - mean)^2 / (n - 1)); then passes: accept r <= T,
//           T = k sqrt(sum of accepted r^2 / m) (3.0 when that is 0), while the accepted count grows. Fewer than
//           two points are all accepted.
int EvaluateBackgroundModel(std::span<const float> xs, std::span<const float> ys, std::span<std::int16_t> flags,
                            float k, const BackgroundModel& model);

}  // namespace telk::extraction
