/*
 * Appends curves to a GraphCurves table and draws four small plots straight into a canvas. Both
 * appending routines run check_curve first and store_curve later; every refusal is returned before
 * the table is touched, so a failed call changes nothing. They differ in the block bounds they
 * hand to store_curve: the table's widened x range in one, the curve's own range in the other. The
 * plotting functions keep no state between calls: they take or work out a value range, set the
 * canvas scale and draw in those user coordinates.
 */
#include "imagebench/orders/graph_curves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace telk::orders {
namespace {

using platform::Canvas;

using platform::colour::kBlack;
using platform::colour::kBlue;
using platform::colour::kRed;
using platform::colour::kLightGrey;
using platform::colour::kLightGreen;
using platform::colour::kYellow;
using platform::colour::kBrightWhite;

bool fits_int16(int v) {
  return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

std::string range_text(int first, int last) { return std::to_string(first) + ".." + std::to_string(last); }

// The checks both appending routines share; the message names what is wrong.
Result check_curve(const GraphCurves& curves, std::span<const float> values, int first_x, int last_x) {
  // This test has to come first: with first_x <= last_x the length computed below is positive
  // before its cast to an unsigned size, and the 16-bit limits keep the callers' later narrowing
  // casts exact.
  if (!fits_int16(first_x) || !fits_int16(last_x) || first_x > last_x)
    return Result::failure("graph curve: the x range " + range_text(first_x, last_x) + " is not a range of x");
  if (values.size() < static_cast<std::size_t>(last_x - first_x + 1))
    return Result::failure("graph curve: " + std::to_string(values.size()) + " values for the x range " +
                           range_text(first_x, last_x));
  if (curves.count >= GraphCurves::kMaxCurves)
    return Result::failure("graph curve: the table already holds " + std::to_string(GraphCurves::kMaxCurves) +
                           " curves");
  return Result::success();
}

// Makes room for curve count + 1 over the block's bounds (a new block for the first curve) and copies the values.
void store_curve(GraphCurves& curves, std::span<const float> values, int first_x, int last_x, int block_first,
                 int block_last) {
  // For a table that already holds curves, both callers have checked that these bounds equal the
  // block's, so this is also the stride GraphCurves::index uses.
  const std::size_t width = static_cast<std::size_t>(block_last - block_first + 1);
  if (curves.count == 0) {
    curves.values.assign(width, 0.0f);
    // Clearing here means a caller must push its curve_last_x entry after store_curve; pushed
    // earlier, the first curve's entry would be lost.
    curves.curve_last_x.clear();
    curves.matrix_first_x = static_cast<std::int16_t>(block_first);
    curves.matrix_last_x = static_cast<std::int16_t>(block_last);
  } else {
    // x runs fastest, so growing the block at its end leaves the stored curves in place. With a
    // width of 2048, the third curve grows it from 4096 to 6144 values and starts at element 4096.
    curves.values.resize(width * static_cast<std::size_t>(curves.count + 1), 0.0f);
  }
  // Curves are numbered from 1, so the raised count is the new curve's own number. Cells of the
  // block outside first_x..last_x keep the 0 they were filled with.
  ++curves.count;
  for (int x = first_x; x <= last_x; ++x) curves.at(x, curves.count) = values[static_cast<std::size_t>(x - first_x)];
}

}  // namespace

Result AddGraphCurve(GraphCurves& curves, std::span<const float> values, int first_x, int last_x,
                     std::string_view workbench_mode) {
  if (Result r = check_curve(curves, values, first_x, last_x); !r) return r;
  // After reset() the range is 32000..0, so a curve over 1..2048 gives 1..2048. After empty() the
  // old range still counts, and a shorter curve gets a block as wide as that range.
  const int new_first = std::min<int>(curves.first_x, first_x);
  const int new_last = std::max<int>(curves.last_x, last_x);
  // The stored curves keep their x bounds: once the table holds curves, a curve must lie within them.
  if (curves.count > 0 && (new_first != curves.matrix_first_x || new_last != curves.matrix_last_x))
    return Result::failure("graph curve: the curve over " + range_text(first_x, last_x) +
                           " does not lie within the x range " +
                           range_text(curves.matrix_first_x, curves.matrix_last_x) + " of the curves shown");

  if (curves.count == 0) {
    curves.ymin = 1e30;
    curves.ymax = -1e30;
  }
  curves.first_x = static_cast<std::int16_t>(new_first);
  curves.last_x = static_cast<std::int16_t>(new_last);
  store_curve(curves, values, first_x, last_x, new_first, new_last);
  curves.curve_last_x.push_back(static_cast<std::int16_t>(last_x));

  // The first curve's restart of the y range has already happened, so in this mode it leaves
  // 1e30..-1e30 behind.
  if (workbench_mode == "PROFILE9") return Result::success();
  for (int x = first_x; x <= last_x; ++x) {
    const float v = values[static_cast<std::size_t>(x - first_x)];
    // A NaN fails both comparisons and so leaves the y range as it is.
    if (v < static_cast<float>(curves.ymin)) curves.ymin = v;
    if (v > static_cast<float>(curves.ymax)) curves.ymax = v;
  }
  // A constant curve would give the plots a y range of no height; a first curve of 5 throughout
  // becomes 5..6.
  if (curves.ymin == curves.ymax) {
    if (curves.ymin == -32768.0)
      curves.ymax = -32767.0;
    else if (curves.ymin == 32767.0)
      curves.ymin = 32766.0;
    else
      curves.ymax = curves.ymin + 1.0;
  }
  return Result::success();
}

Result AddGraphCurveUnscaled(GraphCurves& curves, std::span<const float> values, int first_x, int last_x) {
  if (Result r = check_curve(curves, values, first_x, last_x); !r) return r;
  // Only the block's bounds are compared; the table's own first_x and last_x are neither consulted
  // nor changed.
  if (curves.count > 0 && (first_x != curves.matrix_first_x || last_x != curves.matrix_last_x))
    return Result::failure("graph curve: the curve over " + range_text(first_x, last_x) +
                           " differs from the x bounds " + range_text(curves.matrix_first_x, curves.matrix_last_x) +
                           " of the curves stored");
  store_curve(curves, values, first_x, last_x, first_x, last_x);
  // The plots stop a curve at its last x; these curves run over the whole block.
  curves.curve_last_x.push_back(static_cast<std::int16_t>(last_x));
  return Result::success();
}

void PlotProfileAndMarks(Canvas& picture, std::span<const float> profile, double low, double high,
                         std::span<const float> marks_x, std::span<const float> marks_y) {
  const int n = static_cast<int>(profile.size());
  picture.set_scale(1.0, high, n, low);
  const double radius = (n - 1) / 100.0;
  picture.clear();
  const std::size_t m = std::min(marks_x.size(), marks_y.size());
  for (std::size_t j = 0; j < m; ++j)
    if (low <= marks_y[j] && marks_y[j] <= high) picture.circle(marks_x[j], marks_y[j], radius, kYellow);
  // The negated second test also catches NaN, which is drawn at low.
  const auto clamped = [&](float v) -> double {
    if (v > high) return high;
    if (!(v > low)) return low;
    return v;
  };
  for (int x = 1; x <= n; ++x) {
    const double y = clamped(profile[static_cast<std::size_t>(x - 1)]);
    if (x == 1)
      picture.point(x, y, kBrightWhite);
    else
      picture.line_to(x, y, kBrightWhite);
  }
}

void PlotExtractedRow(Canvas& picture, const Matrix<float>& rows, int n, int row,
                      const std::function<void()>& yield) {
  // A negative n is turned away before the cast to an unsigned size could make it huge. With n = 0
  // the row is not checked, since no element is read.
  if (n < 0 || static_cast<std::size_t>(n) > rows.size1() || (n > 0 && !rows.contains(1, row))) return;
  double top = 0.0;
  // Starting from 0 keeps the baseline at 0 when all values are negative; NaN never replaces top,
  // because the comparison inside std::max is false for it.
  for (int x = 1; x <= n; ++x) top = std::max<double>(top, rows(static_cast<std::size_t>(x), static_cast<std::size_t>(row)));
  if (top == 0.0) top = 1.0;
  // The extra fifteenth leaves room above the box: a top of 3000 gives a scale up to 3200.
  picture.set_scale(0.0, top + top / 15.0, n + 1.0, 0.0);
  if (yield) yield();
  picture.box(0.0, 0.0, n + 1.0, top, kLightGreen);
  for (int x = 1; x <= n; ++x) {
    const double y = rows(static_cast<std::size_t>(x), static_cast<std::size_t>(row));
    if (x == 1)
      picture.point(x, y, kBrightWhite);
    else
      picture.line_to(x, y, kBrightWhite);
  }
  if (yield) yield();
}

void PlotPointsAndLine(Canvas& picture, std::span<const double> xs, std::span<const double> ys, double a, double b) {
  const std::size_t n = std::min(xs.size(), ys.size());
  // Clearing before the return wipes the previous plot even when there are no points.
  picture.clear();
  if (n == 0) return;
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (std::size_t i = 0; i < n; ++i) {
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
  }
  // Without this, points sharing one x would give a scale of no width and circles of radius 0; x =
  // 3 throughout becomes 2.5..3.5.
  if (xmin == xmax) xmin -= 0.5, xmax += 0.5;
  if (ymin == ymax) ymin -= 0.5, ymax += 0.5;
  const double dx = 0.05 * (xmax - xmin);
  const double dy = 0.05 * (ymax - ymin);
  picture.set_scale(xmin - dx, ymin - dy, xmax + dx, ymax + dy);
  picture.clear();
  picture.box(xmin, ymin, xmax, ymax, kLightGrey);
  for (std::size_t i = 0; i < n; ++i) picture.circle(xs[i], ys[i], dx / 5.0, kBlack);
  // The y range comes from the points alone, so the ends of this line may fall outside the box.
  picture.line(xmin, a + b * xmin, xmax, a + b * xmax, kRed);
}

void PlotTwoVectors(Canvas& picture, int first, int last, std::span<const float> v1, std::span<const float> v2) {
  if (first > last) return;
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  if (v1.size() < n || v2.size() < n) return;
  double lo = 1e300, hi = -1e300;
  // One range over both vectors puts them on a common scale, so their heights can be compared
  // directly.
  for (std::size_t i = 0; i < n; ++i) {
    lo = std::min({lo, static_cast<double>(v1[i]), static_cast<double>(v2[i])});
    hi = std::max({hi, static_cast<double>(v1[i]), static_cast<double>(v2[i])});
  }
  if (lo == hi) lo -= 0.5, hi += 0.5;
  // One column still needs a scale of some width.
  const double dx = first == last ? 0.5 : 0.05 * std::abs(last - first);
  const double dy = 0.05 * (hi - lo);
  picture.clear();
  picture.set_scale(first - dx, hi + dy, last + dx, lo - dy);
  picture.clear();
  picture.box(first, lo, last, hi, kLightGrey);
  // Reading v[0] relies on the checks above: n is at least 1 and both vectors hold at least n
  // values. Elements beyond n are ignored.
  const auto polyline = [&](std::span<const float> v, platform::Rgb colour) {
    picture.point(first, v[0], kBlack);
    for (std::size_t i = 1; i < n; ++i) picture.line_to(first + static_cast<double>(i), v[i], colour);
  };
  polyline(v1, kBlue);
  polyline(v2, kRed);
}

}  // namespace telk::orders
