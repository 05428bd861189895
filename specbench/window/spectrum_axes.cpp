/*
 * Works out round tick positions for one axis of the plot and draws them with their labels and
 * optional grid. AxisTickStep picks the spacing; DrawSpectrumAxes then walks the multiples of that
 * step, printing tick labels through PrintAt, which hands back each label with its anchor for the
 * returned list. WavelengthAt supplies the wavelengths for the "X" labels and velocities. The
 * canvas font and line style are taken at the start and put back before returning.
 */
#include "specbench/window/spectrum_axes.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {
namespace {

using namespace telk::text;

constexpr double kSpeedOfLight_m_s = 299792458.0;

// Wavelength (0.0001 A) of a pixel of the current order; 0 outside the order.
int32_t WavelengthAt(const SpectrumRecord& r, int64_t pixel) {
  // Pixels and orders count from 1. The pixel is tested against both PixelCount and the array's
  // extent, since the two are separate values, and the tests come before the casts are used as
  // indices.
  if (pixel < 1 || pixel > r.PixelCount || r.CurrentOrder < 1 ||
      static_cast<std::size_t>(r.CurrentOrder) > r.Wavelength.size2() ||
      static_cast<std::size_t>(pixel) > r.Wavelength.size1()) {
    return 0;
  }
  return r.Wavelength(static_cast<std::size_t>(pixel), static_cast<std::size_t>(r.CurrentOrder));
}

AxisLabel PrintAt(platform::Canvas& canvas, double x, double y, const std::string& text) {
  canvas.move_to(x, y);
  PrintRotatedText(0, canvas, "Arial", 8, text);
  return AxisLabel{text, x, y};
}

}  // namespace

double AxisTickStep(double span) {
  // The negated comparison also catches NaN, which would pass a plain "span <= 0" test.
  if (!(span > 0.0) || !std::isfinite(span)) return 0.0;
  double d = static_cast<double>(round_half_even(std::log10(span)));
  double e = span / std::pow(10.0, d);
  // Rounding the logarithm can overshoot the decade: for 7 it gives d = 1 and e = 0.7, corrected
  // here to d = 0 and e = 7, so e lies between 1 and 10.
  if (e < 1.0) {
    d -= 1.0;
    e *= 10.0;
  }
  double step = e < 5.0 ? std::pow(10.0, d) / 2.0 : std::pow(10.0, d);
  // Halves or doubles until the span holds 4 to 8 steps. A span of 100 starts at 50 (2 steps) and
  // ends at 25 (4 steps). The guard bounds the loop.
  for (int guard = 0; guard < 64; ++guard) {
    const int64_t k = round_half_even(span / step);
    if (k <= 3) {
      step /= 2.0;
    } else if (k >= 9) {
      step *= 2.0;
    } else {
      break;
    }
  }
  return step;
}

std::vector<AxisLabel> DrawSpectrumAxes(platform::Canvas& canvas, const SpectrumRecord& record, double from,
                                        double to, const std::string& axis, double y_span, double y_per_px,
                                        double x_span, const AxisOptions& options) {
  std::vector<AxisLabel> labels;
  const platform::Rgb grey = platform::kStandardPalette[7];
  const platform::CanvasFont saved_font = canvas.font();
  const platform::LineStyle saved_style = canvas.line_style();
  const double span = std::fabs(to - from);
  const double step = AxisTickStep(span);

  if (axis == "X" && options.show_width_in_rv) {
    const int32_t mid = WavelengthAt(record, round_half_even(from + span / 2.0));
    // A middle pixel without a wavelength gives 0, which velocity() would divide by, so both
    // velocity labels are left out.
    if (mid != 0) {
      auto velocity = [&](double pixel) {
        const double w = WavelengthAt(record, round_half_even(pixel));
        // Rounded to whole m/s, then shown in km/s: with mid 50000000 (5000 A) and w 50010000
        // (5001 A) the label is 59.958.
        return static_cast<double>(round_half_even(kSpeedOfLight_m_s * (w - mid) / mid)) / 1000.0;
      };
      const std::string left = general_text(velocity(from));
      const std::string right = general_text(velocity(to));
      const double y = canvas.scale_top() + canvas.text_height(left);
      canvas.move_to(from, y);
      canvas.print(left);
      labels.push_back({left, from, y});
      const double xr = canvas.scale_left() + canvas.scale_width() - canvas.text_width(right);
      canvas.move_to(xr, y);
      canvas.print(right);
      labels.push_back({right, xr, y});
    }
  }

  if (step > 0.0 && std::isfinite(from) && std::isfinite(to)) {
    // First multiple of the step at or above the lower end: from 130 with step 25 gives 150.
    const double first_tick = std::ceil(from / step) * step;
    const bool divided = current_order_divided(record);
    for (int64_t i = 0;; ++i) {
      // Each tick is computed from its index, not by repeated addition, so rounding errors don't
      // build up along the axis.
      const double t = first_tick + static_cast<double>(i) * step;
      if (t > to || i > 1000) break;
      if (axis == "Y") {
        canvas.set_line_style(platform::LineStyle::Solid);
        canvas.line(record.ViewLastPixel - x_span / 150.0, t, record.ViewLastPixel, t, grey);
        canvas.line(record.ViewFirstPixel + x_span / 150.0, t, record.ViewFirstPixel, t, grey);
        // A continuum level of 0 can't be divided by, so such an order is labelled with plain flux
        // even when divided.
        const std::string text = divided && record.ContinuumLevel != 0.0
                                     ? general_text(round_to_decimals_half_even(t / record.ContinuumLevel, 3))
                                     : general_text(round_to_decimals_half_even(t, 6));
        labels.push_back(PrintAt(canvas, record.ViewLastPixel, t, text));
        if (options.grid) {
          canvas.set_line_style(platform::LineStyle::Dot);
          canvas.line(record.ViewFirstPixel, t, record.ViewLastPixel, t, grey);
        }
      } else if (axis == "X") {
        canvas.set_line_style(platform::LineStyle::Solid);
        canvas.line(t, record.PlotYMin, t, record.PlotYMin + y_span / 70.0, grey);
        labels.push_back(PrintAt(canvas, t, record.PlotYMin, general_text(round_to_decimals_half_even(t, 6))));
        canvas.line(t, record.PlotYMax, t, record.PlotYMax - y_span / 70.0, grey);
        // Stored wavelengths are integers in 0.0001 A, so 50012346 becomes 5001.235. A tick
        // outside the order gets 0.
        const double wavelength_A =
            round_to_decimals_half_even(WavelengthAt(record, round_half_even(t)) / 10000.0, 3);
        labels.push_back(PrintAt(canvas, t, record.PlotYMax + 13.0 * y_per_px,
                                 right_align(format_pattern(wavelength_A, "####0.000"), 9)));
        if (options.grid) {
          canvas.set_line_style(platform::LineStyle::Dot);
          canvas.line(t, record.PlotYMin, t, record.PlotYMax, grey);
        }
      }
    }
  }
  canvas.set_line_style(saved_style);

  // "Channel" centred, 1.05 text heights above the bottom of the scale.
  platform::CanvasFont arial = saved_font;
  arial.face = "Arial";
  canvas.set_font(arial);
  const double bottom_edge = canvas.scale_top() + canvas.scale_height();
  const double x = canvas.scale_left() + (canvas.scale_width() - canvas.text_width("Channel")) / 2.0;
  const double y = bottom_edge - 1.05 * canvas.text_height("Channel");
  canvas.draw_text(x, y, "Channel");
  labels.push_back({"Channel", x, y});
  canvas.set_font(saved_font);
  return labels;
}

}  // namespace telk::specbench
