#include "specbench/window/spectrum_plot.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::specbench {
namespace {

using text::round_half_even;

using platform::kStandardPalette;

// Screen coordinates beyond this magnitude are clipped in double precision before they are rounded to int.
constexpr double kSafeScreen = 1.0e7;

bool OrderDivided(const SpectrumRecord& r) {
  return r.CurrentOrder >= 1 && static_cast<std::size_t>(r.CurrentOrder) < r.DividedFlags.size() &&
         r.DividedFlags[static_cast<std::size_t>(r.CurrentOrder)] == -1;
}

// The shown pixels rounded and limited to the order; first > last when none lies inside.
struct PixelRange {
  int64_t first = 1, last = 0;
};

PixelRange ShownPixels(const SpectrumRecord& r, const Matrix<float>& values) {
  PixelRange range;
  if (r.CurrentOrder < 1 || static_cast<std::size_t>(r.CurrentOrder) > values.size2()) return range;
  const int64_t n = static_cast<int64_t>(std::min<std::size_t>(values.size1(), static_cast<std::size_t>(
                                                                                  std::max<int32_t>(r.PixelCount, 0))));
  range.first = std::max<int64_t>(1, round_half_even(r.ViewFirstPixel));
  range.last = std::min<int64_t>(n, round_half_even(r.ViewLastPixel));
  return range;
}

double Value(const Matrix<float>& m, const SpectrumRecord& r, int64_t p) {
  return m(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}

// The pen of the curves: user points to screen pixels by the plot's formula, a non-finite value lifts it.
class ScreenPen {
 public:
  ScreenPen(platform::Canvas& canvas, const SpectrumPlotGeometry& g)
      : canvas_(canvas),
        left_(g.scale_left),
        top_(g.scale_top),
        width_(g.scale_right - g.scale_left),
        height_(std::fabs(g.scale_bottom - g.scale_top)) {}

  void move_to(double x, double y) {
    down_ = std::isfinite(x) && std::isfinite(y);
    x_ = column(x);
    y_ = row(y);
  }

  void line_to(double x, double y, platform::Rgb colour) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      down_ = false;
      return;
    }
    const double nx = column(x), ny = row(y);
    if (down_) segment(x_, y_, nx, ny, colour);
    x_ = nx;
    y_ = ny;
    down_ = std::isfinite(nx) && std::isfinite(ny);
  }

 private:
  double column(double x) const { return canvas_.width() * (x - left_) / width_; }
  double row(double y) const { return canvas_.height() * (top_ - y) / height_; }

  void segment(double x1, double y1, double x2, double y2, platform::Rgb colour) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    const bool far = std::max({std::fabs(x1), std::fabs(y1), std::fabs(x2), std::fabs(y2)}) > kSafeScreen;
    if (far) {
      // Liang-Barsky against the picture widened by a margin; the visible part keeps its direction.
      const double m = 2.0;
      const double xmin = -m, xmax = canvas_.width() + m, ymin = -m, ymax = canvas_.height() + m;
      const double dx = x2 - x1, dy = y2 - y1;
      double t0 = 0.0, t1 = 1.0;
      const double p[4] = {-dx, dx, -dy, dy};
      const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
      for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
          if (q[i] < 0.0) return;
          continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
          if (t > t1) return;
          t0 = std::max(t0, t);
        } else {
          if (t < t0) return;
          t1 = std::min(t1, t);
        }
      }
      const double cx1 = x1 + t0 * dx, cy1 = y1 + t0 * dy, cx2 = x1 + t1 * dx, cy2 = y1 + t1 * dy;
      x1 = cx1;
      y1 = cy1;
      x2 = cx2;
      y2 = cy2;
    }
    canvas_.line_px(static_cast<int>(round_half_even(x1)), static_cast<int>(round_half_even(y1)),
                    static_cast<int>(round_half_even(x2)), static_cast<int>(round_half_even(y2)), colour);
  }

  platform::Canvas& canvas_;
  double left_, top_, width_, height_;
  double x_ = 0.0, y_ = 0.0;
  bool down_ = false;
};

// One curve over the shown pixels: y(p) for p = first..last, line-connected or as histogram steps (the last
// pixel gets its riser only). A non-finite y lifts the pen; in the histogram a non-finite y(p + 1) drops the riser.
template <class ValueAt>
void DrawShownCurve(ScreenPen& pen, const PixelRange& range, bool line_connected, const ValueAt& y,
                    platform::Rgb colour) {
  if (range.first > range.last) return;
  pen.move_to(static_cast<double>(range.first), y(range.first));
  if (line_connected) {
    for (int64_t p = range.first + 1; p <= range.last; ++p) pen.line_to(static_cast<double>(p), y(p), colour);
    return;
  }
  for (int64_t p = range.first; p <= range.last - 1; ++p) {
    const double yp = y(p), yn = y(p + 1), x = static_cast<double>(p);
    pen.line_to(x - 0.5, yp, colour);
    pen.line_to(x + 0.5, yp, colour);
    pen.line_to(x + 0.5, yn, colour);
  }
}

}  // namespace

SpectrumPlotGeometry SpectrumPlot::geometry(const SpectrumRecord& record, int outer_height_px,
                                            const SpectrumPlotOptions& options, bool clean) {
  SpectrumPlotGeometry g;
  g.first = record.ViewFirstPixel;
  g.last = record.ViewLastPixel;
  g.plot_height_px = outer_height_px - 84;
  if (g.first == g.last || g.plot_height_px < 24) return g;
  g.drawn = true;
  g.shown_width = g.last - g.first + 1.0;

  if (options.fixed_y_range) {
    g.top = record.PlotYMax;
    g.bottom = record.PlotYMin;
  } else {
    // Only finite values count, so a BLANK (NaN) or infinite pixel never stretches the range.
    double top = clean ? -2e9 : -1e300, bottom = clean ? 2e9 : 1e300;
    double low = 2e9, high = -2e9;
    bool any = false, any_ratio = false;
    const PixelRange range = ShownPixels(record, record.Flux);
    const bool work = clean && !record.WorkFlux.empty() && ShownPixels(record, record.WorkFlux).last >= range.last;
    for (int64_t p = range.first; p <= range.last; ++p) {
      const double f = Value(record.Flux, record, p);
      if (std::isfinite(f)) {
        top = std::max(top, f);
        bottom = std::min(bottom, f);
        any = true;
      }
      if (work) {
        const double ratio = Value(record.WorkFlux, record, p) / (f == 0.0 ? 1.0 : f);
        if (std::isfinite(ratio)) {
          high = std::max(high, ratio);
          low = std::min(low, ratio);
          any_ratio = true;
        }
      }
    }
    if (clean) {
      if (!any_ratio) low = high = 0.0;
      if (low == high) {
        low -= 1.0;
        high += 1.0;
      }
      g.ratio_low = low;
      g.ratio_high = high;
    }
    if (!any) top = bottom = 0.0;  // nothing finite to show: the flat-order range below
    if (top > (clean ? 1e9 : 1.5e9)) top = 1.5e9;
    if (bottom < -1e9) bottom = -1.5e9;
    if (options.continuum_always_shown && top < record.ContinuumLevel && OrderDivided(record)) {
      top = 1.005 * record.ContinuumLevel;
    }
    if (top == bottom) {
      top = 32767.0;
      bottom = -32768.0;
    }
    if (options.from_zero) bottom = 0.0;
    g.top = top;
    g.bottom = bottom;
  }

  g.y_span = g.top - g.bottom;
  g.y_per_px = g.y_span / g.plot_height_px;
  g.scale_left = g.first - g.shown_width / 50.0;
  g.scale_right = g.last + g.shown_width / 10.0;
  g.scale_top = g.top + g.y_span / 10.0;
  g.scale_bottom = g.bottom - (clean ? g.y_span / 2.0 : g.y_span / 10.0) - 19.0 * g.y_per_px;
  if (clean) {
    g.panel_bottom = g.bottom - 0.4 * g.y_span - 19.0 * g.y_per_px;
    g.ratio_base = g.panel_bottom + std::fabs(g.bottom - g.panel_bottom) / 10.0;
  }
  const double n = record.PixelCount;
  g.bar_x1 = g.first + (g.first - 1.0) / n * g.shown_width;
  g.bar_x2 = g.first + (g.last - 1.0) / n * g.shown_width;
  return g;
}

namespace {

// Scale, frame, bar, continuum line and axes shared by both plots; `curves` draws between bar and continuum.
template <class Curves>
SpectrumPlotResult Draw(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                        const SpectrumPlotOptions& options, bool clean, const Curves& curves) {
  SpectrumPlotResult result;
  SpectrumPlotGeometry& g = result.geometry;
  g = SpectrumPlot::geometry(record, outer_height_px, options, clean);
  if (!g.drawn) return result;
  const platform::LineStyle saved_style = canvas.line_style();
  canvas.set_line_style(platform::LineStyle::Solid);
  if (!options.fixed_y_range) {
    record.PlotYMax = g.top;
    record.PlotYMin = g.bottom;
  }
  canvas.clear();
  canvas.set_scale(g.scale_left, g.scale_top, g.scale_right, g.scale_bottom);
  canvas.box(g.first, g.bottom, g.last, g.top,
             kStandardPalette[options.continuum_mode_frame && !clean ? 5 : 7]);
  if (clean) canvas.box(g.first, g.bottom, g.last, g.panel_bottom, kStandardPalette[7]);
  if (!clean) {
    const platform::Rgb green = kStandardPalette[10];
    if (g.bar_x1 == g.bar_x2) {
      for (double dx : {-1.0, 0.0, 1.0}) canvas.point(g.bar_x1 + dx, g.top + 1.0, green);
    } else {
      canvas.line(g.bar_x1, g.top, g.bar_x2, g.top, green);
    }
  }
  ScreenPen pen(canvas, g);
  curves(pen, g);
  canvas.set_fore_colour(kStandardPalette[15]);
  if (OrderDivided(record)) {
    canvas.line(g.first, record.ContinuumLevel, g.last, record.ContinuumLevel, kStandardPalette[10]);
  }
  // The x labels stand under the lower panel of the clean plot: the record's bottom is moved there meanwhile.
  const double bottom = record.PlotYMin;
  if (clean) record.PlotYMin = g.panel_bottom;
  result.labels = DrawSpectrumAxes(canvas, record, record.ViewFirstPixel, record.ViewLastPixel, "X", g.y_span,
                                   g.y_per_px, g.shown_width, options.axes);
  record.PlotYMin = bottom;
  std::vector<AxisLabel> y_labels = DrawSpectrumAxes(canvas, record, record.PlotYMin, record.PlotYMax, "Y",
                                                     g.y_span, g.y_per_px, g.shown_width, options.axes);
  result.labels.insert(result.labels.end(), y_labels.begin(), y_labels.end());
  canvas.set_line_style(saved_style);
  return result;
}

}  // namespace

SpectrumPlotResult SpectrumPlot::plot(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                      const SpectrumPlotOptions& options) {
  return Draw(record, canvas, outer_height_px, options, false, [&](ScreenPen& pen, const SpectrumPlotGeometry&) {
    const PixelRange range = ShownPixels(record, record.Flux);
    DrawShownCurve(pen, range, options.line_connected,
                   [&](int64_t p) { return Value(record.Flux, record, p); }, kStandardPalette[11]);
  });
}

SpectrumPlotResult SpectrumPlot::plot_clean(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                            const SpectrumPlotOptions& options) {
  return Draw(record, canvas, outer_height_px, options, true, [&](ScreenPen& pen, const SpectrumPlotGeometry& g) {
    const PixelRange range = ShownPixels(record, record.Flux);
    const bool work = !record.WorkFlux.empty() && ShownPixels(record, record.WorkFlux).last >= range.last;
    auto flux = [&](int64_t p) { return static_cast<double>(Value(record.Flux, record, p)); };
    auto before = [&](int64_t p) {
      return work ? static_cast<double>(Value(record.WorkFlux, record, p)) : std::nan("");
    };
    if (work) DrawShownCurve(pen, range, options.line_connected, before, kStandardPalette[10]);
    DrawShownCurve(pen, range, options.line_connected, flux, kStandardPalette[11]);
    if (!work || g.ratio_high == g.ratio_low) return;
    const double band = 0.9 * std::fabs(g.bottom - g.ratio_base);
    auto ratio = [&](int64_t p) {
      const double f = flux(p);
      return g.ratio_base + (before(p) / (f == 0.0 ? 1.0 : f) - g.ratio_low) / (g.ratio_high - g.ratio_low) * band;
    };
    DrawShownCurve(pen, range, options.line_connected, ratio, kStandardPalette[10]);
  });
}

}  // namespace telk::specbench
