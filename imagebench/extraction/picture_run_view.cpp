// The processing pictures of the batch extraction on a canvas: see picture_run_view.hpp.
#include "imagebench/extraction/picture_run_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "imagebench/orders/graph_curves.hpp"
#include "platform/gui/colours.hpp"

namespace telk::extraction {
namespace {

const platform::Rgb kYellow = platform::kStandardPalette[14];
const platform::Rgb kWhite = platform::kStandardPalette[15];

}  // namespace

// Each row goes through its own PlotExtractedRow call, which sets a new scale from that row's
// maximum, so the heights of two overlaid beams can't be compared.
void PictureRunView::show_extracted_row(std::span<const float> row, std::span<const float> second) {
  platform::Canvas& canvas = picture();
  canvas.clear();
  PlotExtractedRow(canvas, row);
  if (!second.empty()) PlotExtractedRow(canvas, second);
  picture_drawn();
}

// The cut, its minima and its fitted curve.
void PictureRunView::show_background_cut(std::span<const float> column, std::span<const float> minima_rows,
                                         std::span<const float> minima_values, std::span<const float> curve) {
  const auto [lo_it, hi_it] = std::minmax_element(column.begin(), column.end());
  const double smallest = *lo_it, largest = *hi_it;
  const double lo = smallest - 10.0;
  // A nearly flat cut gets more headroom: values 100 to 130 are drawn on 90 to 180, while 100 to
  // 400 gets 90 to 410.
  const double hi = std::abs(largest - smallest) < 60.0 ? largest + 50.0 : largest + 10.0;
  platform::Canvas& canvas = picture();
  orders::PlotProfileAndMarks(canvas, column, lo, hi, minima_rows, minima_values);
  // The fit may run beyond the range of the cut, so its values are held to the plot limits.
  const auto held = [&](float v) { return std::clamp<double>(v, lo, hi); };
  canvas.point(1.0, held(curve[0]), kWhite);
  for (std::size_t y = 2; y <= curve.size(); ++y) canvas.line_to(static_cast<double>(y), held(curve[y - 1]), kYellow);
  picture_drawn();
}

// One row of the fit along X: three rows stacked, the first clears.
void PictureRunView::show_background_row(int which, int row, std::span<const float> columns,
                                         std::span<const float> values, std::span<const float> fitted) {
  const int naxis1 = static_cast<int>(fitted.size());
  auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
  double lo = *lo_it, hi = *hi_it;
  // A constant row would make r zero and collapse the scale, so it gets a height of 30.
  if (lo == hi) hi = lo + 30.0;
  const double r = hi - lo;
  platform::Canvas& canvas = picture();
  // Later rows draw over the same picture, so row 0 has to come first.
  if (which == 0) canvas.clear();
  // Each `which` (0 to 2) has its own vertical scale that moves its data to another third or so of
  // the picture. With values 0 to 100 the scales are -250 to 100, -170 to 200 and -50 to 300,
  // placing the rows from top to bottom.
  const double bottoms[3] = {lo - 2.5 * r, lo - 1.7 * r, lo - 0.5 * r};
  const double tops[3] = {hi, hi + r, hi + 2.0 * r};
  canvas.set_scale(1.0, tops[which], naxis1, bottoms[which]);
  canvas.set_fore_colour(kWhite);
  canvas.draw_text(1.0, values.empty() ? hi : values[0], "y=" + std::to_string(row));
  // The radius follows the image width, 20 for 3000 columns, so the marks keep their proportion to
  // the x scale.
  for (std::size_t k = 0; k < columns.size(); ++k) canvas.circle(columns[k], values[k], naxis1 / 150.0, kYellow);
  canvas.point(1.0, fitted[0], kWhite);
  for (int x = 2; x <= naxis1; ++x) canvas.line_to(x, fitted[static_cast<std::size_t>(x - 1)], kWhite);
  picture_drawn();
}

void PlotExtractedRow(platform::Canvas& picture, std::span<const float> values) {
  const double n = static_cast<double>(values.size());
  double top = 0.0;
  // Starting from 0 keeps the top from going negative, and a NaN never replaces it because the
  // comparison is false.
  for (float v : values) top = std::max(top, static_cast<double>(v));
  if (top == 0.0) top = 1.0;
  picture.set_scale(0.0, top + top / 15.0, n + 1.0, 0.0);
  picture.box(0.0, 0.0, n + 1.0, top, platform::kStandardPalette[10]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    const double y = values[i];
    if (i == 0)
      picture.move_to(x, y);
    else
      picture.line_to(x, y, platform::kStandardPalette[15]);
  }
}

}  // namespace telk::extraction
