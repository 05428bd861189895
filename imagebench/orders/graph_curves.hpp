// GraphCurves: the curve table of the graph window, and the small plots drawn straight into a picture.
//
// Tools that show cuts, profiles and extracted orders append their curves with AddGraphCurve and then ask the
// graph window to plot the table; the table lives for the whole run and is emptied when the graph window closes
// (count 0, x range reset) or by its "Empty" command (count 0, x range kept).
//
// The values are stored as one block of 32-bit floats indexed (x, curve), x fastest, over the block's own x bounds
// (matrix_first_x..matrix_last_x). AddGraphCurve keeps those bounds equal to the table's x range; a curve that would
// need a different x range once the table holds curves is refused and the table is left exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::orders {

struct GraphCurves {
  static constexpr std::int16_t kEmptyFirstX = 32000;  // first x of a table that the next curve defines
  static constexpr int kMaxCurves = 32767;             // the count is 16-bit

  std::int16_t count = 0;
  std::int16_t first_x = kEmptyFirstX;  // the table's x range
  std::int16_t last_x = 0;
  double ymin = 1e30;                   // the y range the plots use
  double ymax = -1e30;
  std::vector<std::int16_t> curve_last_x;  // element n - 1: where the plots stop curve n

  // The stored block: values over matrix_first_x..matrix_last_x for curves 1..count.
  std::int16_t matrix_first_x = 0;
  std::int16_t matrix_last_x = -1;
  std::vector<float> values;

  // True when (x, curve) lies in the stored block.
  bool has(int x, int curve) const {
    return curve >= 1 && curve <= count && x >= matrix_first_x && x <= matrix_last_x;
  }
  // The value of curve `curve` at x; 0 outside the stored block (callers stay inside it).
  float value(int x, int curve) const {
    if (!has(x, curve)) return 0.0f;
    return values[index(x, curve)];
  }
  float& at(int x, int curve) { return values[index(x, curve)]; }

  // "Empty" of the graph window: no curves; the x range stays.
  void empty() {
    count = 0;
    curve_last_x.clear();
    values.clear();
  }
  // Closing the graph window: no curves, and the next curve defines the x range.
  void reset() {
    empty();
    first_x = kEmptyFirstX;
    last_x = 0;
  }

 private:
  std::size_t index(int x, int curve) const {
    const std::size_t width = static_cast<std::size_t>(matrix_last_x - matrix_first_x + 1);
    return static_cast<std::size_t>(x - matrix_first_x) + static_cast<std::size_t>(curve - 1) * width;
  }
};

// AddGraphCurve - appends the values of x = first_x..last_x as curve count + 1
// Given:    values         element x - first_x holds the value at x (at least last_x - first_x + 1 elements)
//           first_x, last_x  16-bit, first_x <= last_x
//           workbench_mode the main window's mode: in "PROFILE9" the y range is left alone
// Changed:  the table's x range widened to take the curve; for the first curve after an emptying the y range
//           starts at 1e30..-1e30 and the block is made anew over the table's x range. Outside "PROFILE9" the y
//           range is widened over the curve's values (compared in 32-bit floats) and equal ends are pulled apart:
//           -32768 both gives -32768..-32767, 32767 both 32766..32767, else ymax := ymin + 1.
// Returns:  failure, with the table unchanged, when the table holds curves and the curve would widen its x range
//           (the stored curves cannot be moved to other x bounds), when first_x > last_x, when `values` is too
//           short, or when the table already holds 32767 curves.
Result AddGraphCurve(GraphCurves& curves, std::span<const float> values, int first_x, int last_x,
                     std::string_view workbench_mode);

// AddGraphCurveUnscaled - appends a curve without touching the x range, the y range or the per-curve last x
// The first curve after an emptying sets the block's x bounds to its own first..last; every further curve must
// have exactly these bounds.
// Returns:  failure, with the table unchanged, for bounds that differ from the block's, first_x > last_x, too
//           short `values` or a full table.
Result AddGraphCurveUnscaled(GraphCurves& curves, std::span<const float> values, int first_x, int last_x);

// --- Small plots into a picture --------------------------------------------------------------------------------
// Each sets the picture's user scale itself and draws with the standard 16-colour palette. A "polyline" is a point
// at the first position followed by line segments to each next position.

// PlotProfileAndMarks - a cross-cut and its marks (the extraction options window while an extraction runs)
// Given:    profile  values of x = 1..n (element x - 1)
//           low, high  the value range shown; marks_x, marks_y  the marks (same length)
// Draws:    scale (1, high) to (n, low); cleared; yellow circles of radius (n - 1) / 100 at the marks with
//           low <= Y <= high; the profile in white, values above high drawn at high and those not above low at low.
void PlotProfileAndMarks(platform::Canvas& picture, std::span<const float> profile, double low, double high,
                         std::span<const float> marks_x, std::span<const float> marks_y);

// PlotExtractedRow - one row of an extracted array
// Given:    rows  values (column, row); n columns 1..n of row `row` are drawn
// Draws:    scale (0, top + top / 15) to (n + 1, 0), top the row's largest value from 0 (0 becomes 1); a light
//           green box (0, 0)..(n + 1, top) and the row as a white polyline. `yield` lets window events run after
//           the scale is set and at the end. n = 0 draws only the box; n beyond the array's columns or a row
//           outside it draws nothing.
void PlotExtractedRow(platform::Canvas& picture, const Matrix<float>& rows, int n, int row,
                      const std::function<void()>& yield = {});

// PlotPointsAndLine - points and the straight line a + b x through them
// Draws:    cleared; scale (xmin - dx, ymin - dy) to (xmax + dx, ymax + dy), dx and dy 5 % of the spans (equal
//           ends widened by 0.5 each side), the smallest y at the top; a light grey box over the points' range, a
//           black circle of radius dx / 5 at each point, a red line from xmin to xmax. No points: only cleared.
void PlotPointsAndLine(platform::Canvas& picture, std::span<const double> xs, std::span<const double> ys,
                       double a, double b);

// PlotTwoVectors - two curves over x = first..last in one frame
// Given:    v1, v2  element x - first holds the value at x
// Draws:    cleared; scale (first - dx, max + dy) to (last + dx, min - dy), the largest value at the top; a light
//           grey box; v1 as a blue polyline and v2 as a red one, each starting with a black point at first.
//           first > last or too short vectors draw nothing.
void PlotTwoVectors(platform::Canvas& picture, int first, int last, std::span<const float> v1,
                    std::span<const float> v2);

}  // namespace telk::orders
