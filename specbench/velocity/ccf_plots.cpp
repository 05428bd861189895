/*
 * Plots the velocity shifts of one matrix row with their error bars, their mean and its error, and
 * the band of one standard deviation around the mean. The range of the data, error bars included,
 * gives a frame, and the frame gives the canvas scale. Points and mean are drawn in that scale
 * first, then the axis routine runs once for X and once for Y. It takes its tick positions from a
 * step chosen to suit the range.
 */
#include "specbench/velocity/ccf_plots.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/rotated_text.hpp"
#include "specbench/common_window/plot_utilities.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;

}  // namespace

// Equal ends are widened to a range of 1 and swapped ends are put in order. The result is empty
// when the range is not finite or is still 0, as at 1e17, where adding 1 changes nothing; log10
// therefore never sees 0.
std::vector<double> ChunkAxisTicks(double lo, double hi) {
  if (lo == hi) hi = lo + 1;
  if (lo > hi) std::swap(lo, hi);
  const double h = std::abs(hi - lo);
  if (!std::isfinite(h) || !(h > 0)) return {};
  const double l = static_cast<double>(text::round_half_even(std::log10(h)));
  const double m = h / std::pow(10.0, l);
  // The step ends up fitting roughly 4 to 20 times into the range. For h = 35, l is 2 and m is
  // 0.35, so the step starts at 10, the mantissa 3.5 is below 4, and the step becomes 5. For h = 8
  // the step stays 1.
  double step = m < 2 ? std::pow(10.0, l - 1) : std::pow(10.0, l);
  const double mantissa = m < 2 ? m * 10 : m;
  if (mantissa < 4) step /= 2;
  while (text::round_half_even(h / step) <= 1) step /= 2;
  // "A whole multiple of the step" judged on lo / step, since 5 is no exact binary multiple of 0.1.
  const double q = lo / step;
  // A low end that is no multiple moves up to the next one, below zero as well: with step 5, 12
  // gives 15 and -12 gives -10.
  const double first = std::abs(q - std::round(q)) < 1e-9 ? lo : std::floor(q + 1) * step;
  return TicksFrom(first, step, hi);
}

// Any axis other than "X" is drawn as Y. The label and title are placed below and above the frame
// whichever axis is drawn, so a caller drawing both axes passes them once. large_font changes the
// tick numbers only, as the caller's font is back before the label and title are printed.
void DrawPlotAxis(platform::Canvas& target, double xmin, double xmax, double ymin, double ymax,
                  std::string_view axis, const std::string& label, const std::string& title, bool large_font) {
  const platform::CanvasFont saved = target.font();
  platform::CanvasFont measuring = saved;
  if (large_font) measuring.size_pt = 12;
  target.set_font(measuring);
  const bool x_axis = axis == "X";
  const double lo = x_axis ? xmin : ymin, hi = x_axis ? xmax : ymax;
  const double label_pt = large_font ? 12 : 8;
  platform::CanvasFont arial;
  arial.face = "Arial";
  arial.size_pt = label_pt;
  for (const double tick : ChunkAxisTicks(lo, hi)) {
    const std::string text = AxisTickText(tick);
    // Measured in the label's own font, the one it is printed in.
    target.set_font(arial);
    // Heights are taken as magnitudes, so the offsets below do not depend on the sign the canvas
    // gives them.
    const double w = target.text_width(text), th = std::abs(target.text_height(text));
    const double dash = target.text_width("-"), digit = std::abs(target.text_height("1"));
    target.set_font(measuring);
    if (x_axis) {
      target.line(tick, ymin, tick, ymin + std::abs(ymax - ymin) / 70, kStandardPalette[0]);
      target.move_to(tick - w / 2, ymin - th / 4);
    } else {
      // Y ticks point inwards from both sides of the frame. The numbers stand right of it, one
      // dash width away, and start half a digit above the tick so that they are centred on it.
      const double len = std::abs(xmax - xmin) / 150;
      target.line(xmin, tick, xmin + len, tick, kStandardPalette[7]);
      target.line(xmax, tick, xmax - len, tick, kStandardPalette[7]);
      target.move_to(xmax + dash, tick + digit / 2);
    }
    PrintRotatedText(0, target, "Arial", label_pt, text);
  }
  target.set_font(saved);
  if (!label.empty()) {
    const double h = std::abs(target.text_height(label));
    target.draw_text((xmin + xmax) / 2 - target.text_width(label) / 2, ymin - h, label);
  }
  if (!title.empty()) {
    const double h = std::abs(target.text_height(title));
    target.draw_text((xmin + xmax) / 2 - target.text_width(title) / 2, ymax + 1.5 * h, title);
  }
}

// Row and columns count from 1. A row or count outside any of the three matrices leaves a resized,
// blank canvas.
void PlotChunkShifts(platform::Canvas& target, int32_t row, int32_t count, const Matrix<double>& x,
                     const Matrix<double>& y, const Matrix<double>& err, double mean, double mean_err, double stdev,
                     int32_t iterations, double nsigma, const std::string& title) {
  target.resize(18000 / platform::kTwipsPerPixel, 12000 / platform::kTwipsPerPixel);
  target.reset_scale();
  target.clear();
  target.set_fore_colour(kStandardPalette[0]);
  const auto r = static_cast<std::size_t>(row);
  if (count < 1 || row < 1 || r > x.size1() || r > y.size1() || r > err.size1() ||
      static_cast<std::size_t>(count) > std::min({x.size2(), y.size2(), err.size2()})) {
    return;
  }
  double x0 = x(r, 1), x1 = x0, y0 = y(r, 1) - err(r, 1), y1 = y(r, 1) + err(r, 1);
  for (int32_t k = 1; k <= count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    x0 = std::min(x0, x(r, kk));
    x1 = std::max(x1, x(r, kk));
    y0 = std::min(y0, y(r, kk) - err(r, kk));
    y1 = std::max(y1, y(r, kk) + err(r, kk));
  }
  y0 = text::round_to_decimals_half_even(y0, 6);
  y1 = text::round_to_decimals_half_even(y1, 6);
  // A single point, or values equal after rounding, would give a range of 0 and a scale without
  // extent, so 1 is used instead.
  double xr = x1 - x0, yr = y1 - y0;
  if (xr == 0) xr = 1;
  if (yr == 0) yr = 1;
  // The frame adds a tenth of the range on each side, and the scale a fifth of the frame for the
  // texts. Data from 0 to 10 give a frame from -1 to 11 and a scale from -3.4 to 13.4.
  const double wx0 = x0 - xr / 10, wx1 = x0 + xr + xr / 10, wy0 = y0 - yr / 10, wy1 = y0 + yr + yr / 10;
  const double wxr = wx1 - wx0, wyr = wy1 - wy0;
  target.set_scale(wx0 - wxr / 5, wy1 + wyr / 5, wx1 + wxr / 5, wy0 - wyr / 5);
  target.clear();
  target.box(wx0, wy0, wx1, wy1, kStandardPalette[0]);
  // The band does not enter the y range, so with a large stdev these lines can lie outside the
  // frame. The style must return to solid before the error bars are drawn.
  target.set_line_style(platform::LineStyle::Dot);
  target.line(wx0, mean + stdev, wx1, mean + stdev, kStandardPalette[0]);
  target.line(wx0, mean - stdev, wx1, mean - stdev, kStandardPalette[0]);
  target.set_line_style(platform::LineStyle::Solid);
  const platform::Rgb blue = kStandardPalette[9], cyan = kStandardPalette[11], red = kStandardPalette[12];
  const double cap = xr / 50;
  for (int32_t k = 1; k <= count; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const double px = x(r, kk), py = y(r, kk), e = err(r, kk);
    target.set_fill(true, blue);
    target.circle(px, py, xr / 150, blue);
    if (e != 0) {
      target.line(px, py - e, px, py + e, blue);
      target.line(px - cap, py - e, px + cap, py - e, blue);
      target.line(px - cap, py + e, px + cap, py + e, blue);
    }
  }
  // The mean is marked at the middle of the x range, not at a data point. With a mean_err of 0
  // both caps fall on the mean and the bar is left out.
  const double middle = x0 + xr / 2;
  if (mean_err != 0) target.line(middle, mean - mean_err, middle, mean + mean_err, cyan);
  target.line(middle - cap, mean - mean_err, middle + cap, mean - mean_err, red);
  target.line(middle - cap, mean + mean_err, middle + cap, mean + mean_err, red);
  target.set_fill(true, red);
  target.circle(middle, mean, xr / 150, red);
  target.set_fill(true, kStandardPalette[15]);
  const std::string label = text::format_pattern(mean, "0.00000") + "+/-" + text::format_pattern(mean_err, "0.00000") +
                            " km/s " + " nSig=" + text::format_pattern(nsigma, "0.0") + " StDev=" +
                            text::format_pattern(stdev, "0.0000E+00") + " Iter=" + text::integer_text(iterations);
  // The axes get the frame's limits rather than the data's, so the ticks span the whole box.
  DrawPlotAxis(target, wx0, wx1, wy0, wy1, "X", label, title, true);
  DrawPlotAxis(target, wx0, wx1, wy0, wy1, "Y", "", "", true);
}

}  // namespace telk::specbench
