// Order marks and traces: following an order from one point, the weighted Chebyshev fit of an order's trace, the
// centroid between an aperture's edges, the clipped mean of curves, and opening a mask for viewing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/big_array.hpp"
#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

// Rows excluded from tracing ([MaskCreate] marginY1 and marginY2): the first `top` rows and the last `bottom`
// rows; 0 or less excludes nothing.
struct TracingMargins {
  int top = 0;
  int bottom = 0;
};

// DespikedCut - rows first..last of one image column with narrow spikes (cosmic-ray hits) taken out
// A hit covers a few pixels along the dispersion (up to five at its faint edge), an order every column: a row whose
// pixel rises above the median of the fifteen columns around it (column - 7 .. column + 7, those within the image;
// a tilt of an eighth of a row per column moves the order less than a row over them) by more than half that median's
// rise above the lowest such median within 15 rows (the order's own light, whatever level lies under the frame)
// plus six robust sigmas of (pixel - median) over the rows given (at least a thousandth of the rows' range) is a
// spike and takes the median's value; a constant added to the image changes no judgement. Every other row keeps its pixel, so a frame without hits gives its column back.
// Returned: spikes  optional: the number of rows replaced.
// Returns:  the values of rows first..last (clamped into the image); empty when none is left.
std::vector<float> DespikedCut(const Matrix<float>& image, int column, int first, int last, int* spikes = nullptr);

// The search window of one tracing step.
struct PeakWindow {
  int column = 0;
  int row = 0;         // the predicted row as clamped into the allowed rows
  int first = 0;       // first and last row of the window
  int last = 0;
  bool clamped = false;  // the window had to be moved or cut to stay within the margins
};

// CentreWindowOnPeak - the window of rows p - h .. p + h + 1 around the brightest pixel near a predicted row
// Given:    image           pixels (column, row); NAXIS1 x NAXIS2
//           column, row     where to look (the column is brought into 1..NAXIS1 without counting as clamping)
//           half_width      h [rows]
// Returns:  the window centred on the first brightest row of the window around `row` (the window's middle when
//           that row is the window's first or last); `clamped` when the predicted row or either window had to be
//           moved to stay within the allowed rows. The caller makes sure 2h + 2 rows fit between the margins.
PeakWindow CentreWindowOnPeak(const Matrix<float>& image, int column, int row, int half_width,
                              const TracingMargins& margins);

// What AddOrderMark needs besides the image.
struct TracingSettings {
  int step = 10;                // FindingStep [columns]
  int half_width = 5;           // Ycut_pm [rows]
  float exit_criterion = 0.3f;  // FindingExitCriteria: a step whose net flux is not above this part of the first
                                // mark's is dark: it adds no mark, and three such steps in a row end the pass
  TracingMargins margins;
};

// AddOrderMark - follows the order through (column, start_row) to both sides and appends marks
// Marks go at the gravity centre of the order's cross-cut every `step` columns, first towards column 1, then
// towards NAXIS1; a pass ends at a margin or image edge (clamped window), after three dark steps in a row (net
// flux at most the exit criterion's part of the first mark's: a dark step alone, a deep absorption line or a bad
// column, adds no mark and the pass goes on along the course from the prediction), or where the order is lost. A step whose centroid jumps off the order's course (farther than the
// half-width from the row the previous marks lead to, i.e. the last mark's row plus the last step's displacement;
// once the pass has three marks, farther than five robust sigmas of their departures from their predictions, at
// least a row, about the departures' median) adds no mark, and the pass goes on from the predicted row: another
// order or a spot such as a cosmic-ray hit pulled that centroid. Two such steps in a row lose the order: the first
// of their columns is appended to `lost_at` when given, and the pass ends. A step whose centroid falls in its
// window's first or last row adds nothing. Afterwards, with at
// least 3 marks in the lists (also those there before the call), the marks are sorted by column and fitted with a
// parabola; marks farther than 3 sigma from it are dropped once, the kept ones keeping their measured rows
// (not rounded to whole pixels). A first cross-cut without net flux gives the first mark only. Unless `quiet`, every step is drawn on
// the view and the marks label updated.
// Returns:  failure, with no mark added, when the allowed rows cannot hold one search window (2h + 2 rows).
Result AddOrderMark(const Matrix<float>& image, MaskMarks& marks, int column, int start_row,
                    const TracingSettings& settings, bool quiet, OrderTracingView& view,
                    std::vector<int>* lost_at = nullptr);

// StepForOrderTilt - the longest finding step that the tilt of the order through (column, start_row) allows
// The first stride of each pass predicts the order on the start row (it knows no slope yet), so along an order
// of tilt t the step's window must still hold the order t x step rows away. The order is traced quietly every 10
// columns (the settings' other values as given), a parabola fitted to its marks gives the steepest tilt over
// them, and the step is the longest multiple of 5 columns (at least 5, at most settings.step) that keeps
// t x step within half the half-width.
// Returned: tilt_rows_per_column  that steepest tilt (0 when the order gave fewer than three marks).
// Returns:  the step; settings.step when the order cannot be measured.
int StepForOrderTilt(const Matrix<float>& image, int column, int start_row, const TracingSettings& settings,
                     OrderTracingView& view, double& tilt_rows_per_column);

// The floor FindApertureCentroid took under one column (the minimum of its rows 1..top from ColumnFloors), kept
// from one fit of an order's trace to the next: the aperture moves by hundredths of a row between them, and the
// floor at the same top (or the rows added below a lower one) is then not sought again. top 0: none kept yet.
struct ColumnFloorHint {
  int top = 0;
  float floor = 0.0f;
};

// ColumnFloors - the running minimum of image columns from row 1 on: at(column, row) is the smallest pixel of
// rows 1..row of that column, for the columns first, first + stride, ... Built once for an image (one pass over
// the sampled columns), it spares every order's centroids the scan of the column from row 1 that each would make.
// It keeps the minimum at every kRowsPerFloor-th row only (a sixteenth of the frame, not a copy of it, whose fresh
// pages took longer to clear than the pass took) and goes on from there over the image's rows up to the one
// asked: the image must stay as it is while the floors are used.
class ColumnFloors {
 public:
  ColumnFloors(const Matrix<float>& image, int first, int stride);
  // Given: column one of the sampled columns; row 1..NAXIS2. Returns 1e30 for a column without any pixel below it.
  float at(int column, int row) const;
  // The same value, going on from `hint` where it holds this column's floor at a row up to `row` (see
  // ColumnFloorHint); the hint then holds this one.
  float at(int column, int row, ColumnFloorHint& hint) const;
  bool covers(int column, int height) const {
    return column >= first_ && (stride_ == 1 || (column - first_) % stride_ == 0) &&
           static_cast<std::size_t>((column - first_) / stride_) < count_ && height == height_;
  }
  // Whether every pixel of the sampled columns is a finite number (no NaN, no infinity).
  bool all_finite() const { return all_finite_; }

 private:
  static constexpr int kRowsPerFloor = 16;
  const Matrix<float>* image_;
  int first_, stride_, height_;
  std::size_t count_;
  bool all_finite_ = true;
  // Row-major: the minimum of rows 1..kRowsPerFloor of all sampled columns, then of rows 1..2 kRowsPerFloor, ...
  // (every one written).
  BigArray<float> floors_;
};

// FindApertureCentroid - gravity centre of one image column between limits 3 and 5 of an order, every row
// (r - 0.5 .. r + 0.5) counted at its own position with the part of it inside the limits, above the column's minimum over rows 1..round(limit 5) (taken from
// `floors` when given and covering the column; `hint`, when given with them, the floor taken there last time,
// updated: the same value to the bit as ColumnFloors gives). A pixel of the aperture that is not finite takes the
// mean of the finite pixels above and below it; NaN when neither is (a dead column).
double FindApertureCentroid(const Matrix<float>& image, const ApertureTable& table, int column, int order,
                            const ColumnFloors* floors = nullptr, ColumnFloorHint* hint = nullptr);

// FitOrderTrace - the weighted least-squares Chebyshev fit of one order's trace
// Given:    order, degree  1 <= order <= n; degree K >= 0
//           image          pixels (column, row), NAXIS1 = the table's width
//           mask_type      "ANALIZATOR": samples at the darkest row of centre -2..+2 at every column (the gap
//                          between the two beams); anything else: the aperture centroid (FindApertureCentroid)
//                          at the columns 1, 11, 21, ...; a centroid farther from the first fit than five robust
//                          sigmas of all departures (at least half a row), pulled by a spot in the aperture, is
//                          left out and the curve fitted again once
// Returned: reference_centres[order - 1]      limit 4 at the column NAXIS1 \ 2
//           floors         optional: ColumnFloors(image, 1, 10), shared by the orders of one image
//           coefficients(j + 1, order)        c0..cK of the curve of (sample - reference centre), then 1 and
//                                             NAXIS1, the interval the curve was fitted on
//           trace_samples(column, order)      the centroid (CENTRAL) or darkest row (ANALIZATOR) of the sampled
//                                             columns; NaN at a sampled column without a centroid, which is not
//                                             fitted
// Returns:  failure, with nothing changed, when the sizes do not agree, the samples cannot fix K + 1 terms or
//           the solver fails.
//           first_column, last_column  CENTRAL: only the sampled columns within them are fitted (0 for the last:
//                          NAXIS1), where the order can be followed; the curve still spans 1..NAXIS1
//           floor_hints    optional, with `floors`: NAXIS1 + 1 hints (by column) kept by the caller from one fit of
//                          this order on this image to the next (see ColumnFloorHint); the fit is the same without
Result FitOrderTrace(int order, int degree, const Matrix<float>& image, Matrix<double>& coefficients,
                     std::vector<float>& reference_centres, const ApertureTable& table,
                     Matrix<double>& trace_samples, const std::string& mask_type,
                     const ColumnFloors* floors = nullptr, int first_column = 1, int last_column = 0,
                     int column_step = 10, std::vector<ColumnFloorHint>* floor_hints = nullptr);

// FitOrderTraceInBins - the weighted Chebyshev fit of one order's trace, its centre measured in bins of columns as
// wide as the order's light needs
// The order's offset from its present course (course_rows[column - 1], columns 1..NAXIS1) is measured in bins of neighbouring columns:
// one column where the order is bright, up to 64 where it is faint, each bin closed once its offset is known to
// 0.15 rows (from `pixel_noise`, one pixel's noise). In each bin the offset is the row where the light of the bin's
// columns, each taken about its own course, weighted by a Gaussian of 2.1 rows (an order of FWHM 5) within 6 rows,
// has no first moment: a level under the order, the same on both sides, moves nothing. The bins are formed and
// weighted by the order's typical light (the median over the 33 columns about each column), and a column far above
// it (a cosmic-ray hit, an emission line) is left out. Bins whose offset is not
// known to half a row even at 64 columns, where the window leaves the image or the order gives no light, give no
// sample; each other bin a sample at its middle column, weighted by its offset's precision (a bin of n columns with
// the sigma s: n / (n s^2 + 0.15^2), so that no bright column outweighs a faint end's bin by more than a sample
// known to 0.15 row would), and samples farther
// from the fit than five robust sigmas of their weighted departures are left out and the curve fitted again once.
// (Each column's centroid alone, above the column's minimum, stayed at its window's middle where the order was
// faint: the trace there followed its own extrapolation.)
// Returned: coefficients(j + 1, order) c0..cK of the curve of (centre - reference), then 1 and NAXIS1;
//           reference_centres[order - 1] the reference; first_column, last_column the columns the samples cover.
// Returns:  failure, with nothing changed, when the sizes do not agree, the samples cannot fix K + 1 terms, or
//           most columns alone know the offset to 0.2 rows (a bright order: the columns' centroids serve).
// finite_image: the caller knows every pixel of the image to be a finite number (ColumnFloors::all_finite); a
//           bright order is then told as soon as enough columns show it, the same answer as from all of them.
Result FitOrderTraceInBins(int order, int degree, const Matrix<float>& image, std::span<const double> course_rows,
                           float reference, double pixel_noise, Matrix<double>& coefficients,
                           std::vector<float>& reference_centres, int& first_column, int& last_column,
                           bool finite_image = false);

// The curves of the graph window, as AverageCurvesWithClipping reads them.
struct CurveSet {
  int count = 0;                          // curves 1..count
  std::function<float(int x, int curve)> value;
};

// AverageCurvesWithClipping - the k-sigma-clipped mean and sigma of all curves at every x of first..last
// Returned: means[x - first], sigmas[x - first]; the greatest number of passes met.
// Returns:  failure when there are no curves or first > last.
ResultOf<int> AverageCurvesWithClipping(double k, const CurveSet& curves, int first, int last,
                                        std::vector<float>& means, std::vector<float>& sigmas);

// What LoadMaskForViewing asks of the main window besides the order-tracing view.
class MaskViewingWindow {
 public:
  virtual ~MaskViewingWindow() = default;
  // Hides the menus "&File", "&Mask", "&Extraction", "&Window", "&About" and "&Tools" and shows the end item.
  virtual void enter_viewing_mode() {}
};

// LoadMaskForViewing - opens a mask for "Look through" (tilt_map false) or "make Tilt Map" (true)
// An empty file is deleted and "File is empty" is shown. Otherwise the menus give way to the end item, the mask is
// read with drawing on (the tilt overlay for a tilt map), and for "Look through" the order count is reported as
// " 12 order(s)". A missing file is reported and changes nothing.
void LoadMaskForViewing(const std::string& path, bool tilt_map, ApertureTable& table,
                        const MaskReadSettings& settings, OrderTracingView& view, MaskViewingWindow& window,
                        ApertureDatabaseReader& reader = library_database_reader());

}  // namespace telk::orders
