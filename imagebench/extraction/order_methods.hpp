// The per-order steps of the batch extraction besides the simple sums (order_sums.hpp): the extraction window of
// every column, the weighted extraction by Gaussian profile fits, the optimal extraction, and the finishing of the
// extracted rows (clips, floor, reversal, clamp, storage); picture_run_view.hpp plots a finished row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// The three extraction methods. The settings hold the method as text; MethodFromText maps "WEIGHTED" and
// "OPTIMAL" (exact case) to theirs and every other text to Simple, as the options window does.
enum class ExtractionMethod { Simple, Weighted, Optimal };
ExtractionMethod MethodFromText(const std::string& text);
const char* MethodText(ExtractionMethod method);

// The extraction window of every column of one order: one row beyond the aperture limits 3 and 5.
// low(i) = Round(L3 - 1) raised to 1, high(i) = Round(L5 + 1) lowered to NAXIS2 (rounding halves to even);
// band_first = smallest low - 5 (at least 1), band_last = largest high + 5 (at most NAXIS2). Element i - 1 is
// column i. A column whose limits are not finite gets the empty window low = NAXIS2 + 1 > high = NAXIS2.
struct OrderWindow {
  std::vector<std::int16_t> low;
  std::vector<std::int16_t> high;
  int band_first = 1;
  int band_last = 0;
  int longest = 0;  // the most rows of any column's window (at least 1)
};
void ComputeOrderWindow(OrderWindow& window, const orders::ApertureTable& table, int order, int naxis1, int naxis2);

// WeightedExtraction - a Gaussian fitted across the order in every column, flux = its area x adu
// One beam: the library's fit with centre and width smoothed along the order (clip factor 3); two beams
// (two_beams set): two Gaussians on either side of the valley in the middle of the window, `split` receiving the
// valley's place in each window (1 = the window's first row; 0 when the window is too short).
// Fluxes of a column: the area x adu; 0 for a negative area or a fitted |A| above 100000 (two beams also |w| above
// 10, and both beams when either side of the valley sums below 0); a first-beam flux beyond +-2147483647 becomes 0.
// A column without a fit (singular system, no convergence, a window of the wrong size) gets -1e30, which the
// finishing floors like any other non-positive value.
// Returns:  the number of columns without a fit.
int WeightedExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, bool two_beams,
                       std::span<double> flux, std::span<double> flux_b, std::vector<std::int16_t>& split);

// The cuts of one order alone, as the batch run's profile fits read them: window.longest values per column from
// the first row of its window, row low(i) + k of column i at element k x naxis1 + (i - 1) (0 beyond the window's
// last row), the values the order's band would hold. However far the order bends across the frame, this takes
// longest x naxis1 values (a band takes all the rows it crosses); `cuts` is reused from order to order.
void FillOrderCuts(std::vector<double>& cuts, const OrderWindow& window, const Matrix<float>& pixels, int naxis1);
// WeightedExtraction from the cuts FillOrderCuts gave for `window` (the same results as from the order's band).
int WeightedExtraction(const OrderWindow& window, std::span<const double> cuts, int naxis1, double adu,
                       bool two_beams, std::span<double> flux, std::span<double> flux_b,
                       std::vector<std::int16_t>& split);

// OptimalExtraction - the variance-weighted profile estimate of every column from its own pixels
// With D the window's values, F0 = sum D, P = D / F0 (0 for F0 = 0) with negative P set to 0 and P then
// normalised to sum 1, V = noise + |F0 P| / adu (0 replaced by 1): flux = sum(adu P D / V) / sum(P^2 / V), 0 when
// the denominator is 0. The weights cancel: the result is adu x the sum of the window's pixels of the sign of F0.
void OptimalExtraction(const OrderWindow& window, const OrderBand& band, int naxis1, double adu, double noise,
                       std::span<double> flux);
// The same from the image itself (the values the order's band would hold; no copy of the band).
void OptimalExtraction(const OrderWindow& window, const Matrix<float>& pixels, int naxis1, double adu,
                       double noise, std::span<double> flux);

// One order extracted by ExtractOrdersAtOnce: its fluxes (NAXIS1 values each; flux_b of two beams only, else
// 0), the valleys of a two-beam fit and the number of columns without a fit, as the per-order calls give them.
struct ExtractedOrder {
  std::vector<double> flux;
  std::vector<double> flux_b;
  std::vector<std::int16_t> split;
  int failed = 0;
};

// ExtractOrdersAtOnce - the weighted (method Weighted) or optimal (Optimal) extraction of orders
// first_order..last_order of `pixels`, the orders shared out among the machine's cores; element k of `orders` is
// order first_order + k, each the result of WeightedExtraction or OptimalExtraction over its window and band
// (each thread holds one order's cuts at a time, no band),
// with the rule of order_sums.hpp for apertures that leave the frame: only the lines whose aperture lies wholly on
// the frame are fitted (a line partly off it enters neither the fits nor the smoothing of their centres and widths,
// nor counts as a column without a fit); a line partly on it takes adu x its simple sum (TakeCoveredLines), a line
// without data NaN.
void ExtractOrdersAtOnce(std::vector<ExtractedOrder>& orders, ExtractionMethod method, const Matrix<float>& pixels,
                         const orders::ApertureTable& table, int first_order, int last_order, int naxis1, int naxis2,
                         double adu, double noise, bool two_beams);

// TakeCoveredLines - the lines of `order` whose aperture leaves the frame (order_sums.hpp) in the rows of a
// weighted or optimal extraction: a line partly on the frame takes adu x the simple sum of the rows it covers (the
// two beams' sums into flux and flux_b when two_beams), a line without data NaN; lines wholly on the frame keep
// their values. Returns the number of lines not wholly on the frame.
int TakeCoveredLines(std::span<double> flux, std::span<double> flux_b, int order, const Matrix<float>& pixels,
                     const orders::ApertureTable& table, double adu, bool two_beams);

// The settings the finishing obeys.
struct FinishSettings {
  int left_clip = 0;       // LeftClip: columns 1..L take column L + 1
  int right_clip = 0;      // RightClip: columns NAXIS1 - R..NAXIS1 take column NAXIS1 - R - 1
  bool reverse = false;    // SwapWavelengthScale
  bool two_beams = false;  // the second row is finished too (not clamped)
};

// FinishOrderRows - clips, floor (values not above 0, and NaN, become 0.0001), reversal, then the clamp of the
// first row only (beyond +-1e30 becomes 0), in this order. The clips must fit the row: L < NAXIS1 and
// R <= NAXIS1 - 2 (ClipsFit).
void FinishOrderRows(std::span<double> flux, std::span<double> flux_b, const FinishSettings& settings);
bool ClipsFit(int left_clip, int right_clip, int naxis1);
// The clips alone (also for the rows of a strip).
void ApplyClips(std::span<double> row, int left_clip, int right_clip);

}  // namespace telk::extraction
