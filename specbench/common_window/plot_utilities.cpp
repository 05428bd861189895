/*
 * Draws one curve with a frame and labelled axes on a canvas and saves canvases as BMP files. For
 * a curve plot, the limits are found first, BeginCurvePlot widens any empty range and sets the
 * scale from them, and both axes are then drawn from those same limits. The limits travel by
 * reference because a zero-width range is changed in the caller's variables, which keeps frame,
 * curve and ticks on one scale. Tick positions come from the span alone.
 */
#include "specbench/common_window/plot_utilities.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/picture_file.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;


}  // namespace

// Worked example: a span of 100 gives m = 2 and t = 1, so the step goes from 100 to 50. 100 / 50 =
// 2 and 100 / 25 = 4 are still too few, so the result is 12.5, which fits 8 times.
double PlotTickStep(double span) {
  if (!std::isfinite(span) || !(span > 0)) return 0.0;
  const double m = static_cast<double>(text::round_half_even(std::log10(span)));
  double t = span / std::pow(10.0, m);
  double exponent = m;
  if (t < 1) {
    exponent = m - 1;
    t *= 10;
  }
  double step = std::pow(10.0, exponent);
  if (t < 5) step /= 2;
  // At most 64 halvings: a span near the smallest double would otherwise halve the step into zero.
  for (int halvings = 0; halvings < 64 && text::round_half_even(span / step) <= 4; ++halvings) step /= 2;
  return step > 0 && std::isfinite(step) ? step : 0.0;
}

// For 120 to 420 the step is 50 and lo / step is 2.4, so the first tick is 3 * 50 = 150 and the
// last is 400.
std::vector<double> AxisTicks(double lo, double hi) {
  std::vector<double> ticks;
  if (lo == hi) hi = lo + 1;
  if (lo > hi) std::swap(lo, hi);
  const double step = PlotTickStep(hi - lo);
  if (step == 0.0) return ticks;  // a span that is not finite and positive, or too small for any step
  // "Not below lo" judged on lo / step, so that a lower end on a multiple is not lost to rounding.
  const double q = lo / step;
  // A quotient within 1e-9 of a whole number is rounded, because ceil would turn one lying a hair
  // above it into the next multiple and drop the tick at the lower end.
  const double first = (std::abs(q - std::round(q)) < 1e-9 ? std::round(q) : std::ceil(q)) * step;
  return TicksFrom(first, step, hi);
}

std::vector<double> TicksFrom(double first, double step, double hi) {
  std::vector<double> ticks;
  for (int64_t k = 0; k <= 10000; ++k) {
    const double tick = first + static_cast<double>(k) * step;
    if (tick > hi + step * 1e-9) break;
    ticks.push_back(tick);
  }
  return ticks;
}

std::string AxisTickText(double tick) { return text::general_text(text::round_to_decimals_half_even(tick, 6)); }

void DrawPlotAxes(platform::Canvas& target, double& xmin, double& xmax, double& ymin, double& ymax,
                  std::string_view axis, const std::string& title) {
  const bool x_axis = axis == "X";
  double& lo = x_axis ? xmin : ymin;
  double& hi = x_axis ? xmax : ymax;
  if (lo == hi) hi = lo + 1;
  // The font is switched before anything is measured, since the label offsets below come from text
  // widths and heights in the current font.
  const platform::CanvasFont saved = target.font();
  platform::CanvasFont arial = saved;
  arial.face = "Arial";
  target.set_font(arial);
  for (const double tick : AxisTicks(lo, hi)) {
    const std::string label = AxisTickText(tick);
    // The absolute value keeps the label offsets independent of the sign the canvas gives to
    // heights.
    const double w = target.text_width(label), h = std::abs(target.text_height(label));
    if (x_axis) {
      target.line(tick, ymin, tick, ymin + (ymax - ymin) / 70, kStandardPalette[0]);
      target.move_to(tick - w / 2, ymin - h / 4);
    } else {
      target.line(xmax - (xmax - xmin) / 150, tick, xmax, tick, kStandardPalette[7]);
      target.move_to(xmax + target.text_width("-"), tick + std::abs(target.text_height("1")) / 2);
    }
    PrintRotatedText(0, target, "Arial", 8, label);
  }
  if (!title.empty()) {
    // The title is centred on the whole scale, margins included, and not on the data range.
    const double x = target.scale_left() + target.scale_width() / 2 - target.text_width(title) / 2;
    const double y = ymin - std::abs(target.text_height("1"));
    target.draw_text(x, y, title);
  }
  target.set_font(saved);
}

void BeginCurvePlot(platform::Canvas& target, double& xmin, double& xmax, double& ymin, double& ymax) {
  // Empty ranges must be widened before the margins are derived from them, otherwise the scale
  // would have no extent.
  if (xmax == xmin) xmax = xmin + 1;
  if (ymax == ymin) ymax = ymin + 1;
  target.reset_scale();
  // The top value is larger than the bottom one, which makes y grow upwards. Data of 0..100 by
  // 0..10 give left -2, top 10.5, right 110 and bottom -2.
  target.set_scale(xmin - (xmax - xmin) / 50, ymax + (ymax - ymin) / 20, xmax + (xmax - xmin) / 10,
                   ymin - (ymax - ymin) / 5);
  target.clear();
  target.set_line_style(platform::LineStyle::Solid);
  target.box(xmin, ymin, xmax, ymax, kStandardPalette[0]);
}

void PlotCurveWithAxes(platform::Canvas& target, const std::vector<double>& x, const std::vector<double>& y,
                       const std::string& x_title, float factor) {
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 2) return;
  // The x limits are simply the first and last used elements, so x has to run in ascending order,
  // while the y limits are searched.
  double xmin = x[1], xmax = x[n - 1];
  double ymin = y[1] * factor, ymax = ymin;
  for (std::size_t i = 1; i < n; ++i) {
    ymin = std::min(ymin, y[i] * factor);
    ymax = std::max(ymax, y[i] * factor);
  }
  BeginCurvePlot(target, xmin, xmax, ymin, ymax);
  target.move_to(x[1], y[1] * factor);
  for (std::size_t i = 2; i < n; ++i) target.line_to(x[i], y[i] * factor, kStandardPalette[10]);
  target.set_line_style(platform::LineStyle::Solid);
  target.set_fore_colour(kStandardPalette[0]);
  DrawPlotAxes(target, xmin, xmax, ymin, ymax, "X", x_title);
  DrawPlotAxes(target, xmin, xmax, ymin, ymax, "Y", "");
}

Result SaveCommonWindowAsBmp(const CommonWindowRecord& window, const platform::Canvas& picture,
                             platform::Dialogs& dialogs) {
  if (window.DatasetCount < 1) return Result::success();
  return SavePictureAsBmp(picture, dialogs, "Create picture in BMP format");
}

Result SavePictureAsBmp(const platform::Canvas& picture, platform::Dialogs& dialogs, const std::string& title) {
  platform::FileRequest request;
  request.title = title;
  request.filter = "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = dialogs.save_file(request);
  // Cancel counts as success, so a caller sees a failure only when the writing itself failed.
  if (answer.cancelled()) return Result::success();
  return platform::save_canvas(picture, answer.path, platform::PictureFormat::Bmp);
}

}  // namespace telk::specbench
