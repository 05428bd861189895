#include "specbench/window/spectrum_plot.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {
namespace {

using text::round_half_even;

using platform::kStandardPalette;

// Screen coordinates beyond this magnitude are clipped in double precision before they are rounded to int.
constexpr double kSafeScreen = 1.0e7;

// Distance between the flux range and the frame drawn around it [screen pixels].
constexpr double kFrameMarginPx = 4.0;

// The shown pixels rounded and limited to the order; first > last when none lies inside.
struct PlotPixelRange {
  int64_t first = 1, last = 0;
};

PlotPixelRange ShownPlotPixels(const SpectrumRecord& r, const Matrix<float>& values) {
  PlotPixelRange range;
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
        canvas_width_(canvas.width()),
        canvas_height_(canvas.height()),
        left_(g.scale_left),
        top_(g.scale_top),
        width_(g.scale_right - g.scale_left),
        height_(std::fabs(g.scale_bottom - g.scale_top)) {}

  // Screen coordinates of a user point, unrounded; a non-finite value stays non-finite.
  double column(double x) const { return canvas_width_ * (x - left_) / width_; }
  double row(double y) const { return canvas_height_ * (top_ - y) / height_; }

  // The pen to a screen point (column, row); a non-finite coordinate lifts it.
  void move_to_px(double sx, double sy) {
    down_ = std::isfinite(sx) && std::isfinite(sy);
    set_point(sx, sy);
  }

  // A line from the pen to a screen point, unless the pen is lifted; a non-finite coordinate lifts the pen and
  // leaves it where it was.
  void line_to_px(double sx, double sy, platform::Rgb colour) {
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
      down_ = false;
      return;
    }
    const double x0 = x_, y0 = y_;
    const int ix0 = ix_, iy0 = iy_;
    const bool near0 = near_, down = down_;
    set_point(sx, sy);
    down_ = true;
    if (!down) return;
    if (near0 && near_) {
      draw(ix0, iy0, ix_, iy_, colour);
    } else {
      far_segment(x0, y0, sx, sy, colour);
    }
  }

 private:
  // Halves to the even neighbour: in the default rounding mode the C library's nearbyint gives what
  // round_half_even of common/number_text gives for these coordinates (|v| <= kSafeScreen), at a fraction of
  // its cost, which counts in a loop of a few calls per pixel.
  static int rounded(double v) { return static_cast<int>(std::nearbyint(v)); }

  void set_point(double sx, double sy) {
    x_ = sx;
    y_ = sy;
    near_ = std::fabs(sx) <= kSafeScreen && std::fabs(sy) <= kSafeScreen;
    if (near_) {
      ix_ = rounded(sx);
      iy_ = rounded(sy);
    }
  }

  void draw(int ix1, int iy1, int ix2, int iy2, platform::Rgb colour) {
    // A line of zero length draws nothing (the last pixel is left out); most steps of a histogram are such.
    if (ix1 == ix2 && iy1 == iy2) return;
    canvas_.line_px(ix1, iy1, ix2, iy2, colour);
  }

  // A segment with an end beyond kSafeScreen (finite ends): clipped in double precision before it is rounded.
  void far_segment(double x1, double y1, double x2, double y2, platform::Rgb colour) {
    {
      // Liang-Barsky against the picture widened by a margin; the visible part keeps its direction.
      const double m = 2.0;
      const double xmin = -m, xmax = canvas_width_ + m, ymin = -m, ymax = canvas_height_ + m;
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
    draw(rounded(x1), rounded(y1), rounded(x2), rounded(y2), colour);
  }

  platform::Canvas& canvas_;
  double canvas_width_, canvas_height_;
  double left_, top_, width_, height_;
  double x_ = 0.0, y_ = 0.0;  // the pen, unrounded
  int ix_ = 0, iy_ = 0;       // and rounded, when near_
  bool near_ = false;         // |x_|, |y_| <= kSafeScreen
  bool down_ = false;
};

// One curve over the shown pixels: y(p) for p = first..last, line-connected or as histogram steps (the last
// pixel gets its riser only). A non-finite y lifts the pen; in the histogram a non-finite y(p + 1) drops the riser.
template <class ValueAt>
void DrawShownCurve(ScreenPen& pen, const PlotPixelRange& range, bool line_connected, const ValueAt& y,
                    platform::Rgb colour) {
  if (range.first > range.last) return;
  const auto x = [](int64_t p) { return static_cast<double>(p); };
  double sy = pen.row(y(range.first));
  pen.move_to_px(pen.column(x(range.first)), sy);
  if (line_connected) {
    for (int64_t p = range.first + 1; p <= range.last; ++p) pen.line_to_px(pen.column(x(p)), pen.row(y(p)), colour);
    return;
  }
  // Steps from p - 0.5 to p + 0.5 at y(p), then the riser to y(p + 1); each screen coordinate is computed once
  // and shared by the step and the riser next to it (p + 0.5 is exactly (p + 1) - 0.5).
  double sx_left = pen.column(x(range.first) - 0.5);
  for (int64_t p = range.first; p <= range.last - 1; ++p) {
    const double sx_right = pen.column(x(p) + 0.5);
    const double sy_next = pen.row(y(p + 1));
    pen.line_to_px(sx_left, sy, colour);
    pen.line_to_px(sx_right, sy, colour);
    pen.line_to_px(sx_right, sy_next, colour);
    sx_left = sx_right;
    sy = sy_next;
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
    const PlotPixelRange range = ShownPlotPixels(record, record.Flux);
    const bool work = clean && !record.WorkFlux.empty() && ShownPlotPixels(record, record.WorkFlux).last >= range.last;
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
    if (options.continuum_always_shown && top < record.ContinuumLevel && current_order_divided(record)) {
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

std::pair<std::string, std::string> SpectrumPlotCaption(const SpectrumRecord& record,
                                                        const SpectrumPlotOptions& options, bool telluric) {
  const std::string file = !options.file_name.empty()
                               ? options.file_name
                               : std::filesystem::path(record.FilePath).filename().string();
  const std::string object = text::left_align(CaptionObjectName(record), 10);
  const std::string index = text::format_pattern(record.SlotIndex, "###: ");
  std::pair<std::string, std::string> out;
  if (options.star_name_in_caption) {
    out.first = object + " (" + file + ") :" + record.Mode;
    out.second = index + record.FilePath;
  } else {
    out.first = file + " :" + record.Mode;
    out.second = index + object;
  }
  if (telluric && !options.classic && record.Mode == "RMTELLUR") {
    out.first = "R=" + text::general_text(record.DivisorRatio) + " S=" + text::general_text(record.DivisorShift) +
                " i=" + text::general_text(record.QuickStep) + " " + record.DivisorPath;
  }
  return out;
}

namespace {

// Wavelength (0.0001 A) of a pixel of the current order; 0 outside the order.
int32_t WaveAt(const SpectrumRecord& r, int64_t p) {
  if (r.CurrentOrder < 1 || static_cast<std::size_t>(r.CurrentOrder) > r.Wavelength.size2() || p < 1 ||
      p > r.PixelCount || static_cast<std::size_t>(p) > r.Wavelength.size1()) {
    return 0;
  }
  return r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}

template <class Values, class T>
T ElementOr(const Values& v, int64_t i, T fallback) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : fallback;
}

// v limited to the range between a and b, whichever is larger; NaN stays NaN.
double Clamp(double v, double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  return v < lo ? lo : v > hi ? hi : v;
}

// "MAKECONTINUUM" and "CALCEWHAND": hand range, continuum marks, continuum curve, bisector, half-maximum line.
void DrawContinuumDecorations(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g,
                              const SpectrumPlotOptions& options, const SpectrumPlotDecorations& d) {
  const bool hand = r.Mode == "CALCEWHAND";
  if (hand) {
    canvas.line(d.hand_first, g.bottom, d.hand_first, g.top, kStandardPalette[12]);
    canvas.line(d.hand_last, g.bottom, d.hand_last, g.top, kStandardPalette[12]);
  }
  // Four screen pixels in x units.
  const int outer_width = options.outer_width_px > 0 ? options.outer_width_px : canvas.width();
  const double radius = 4.0 * ((g.scale_right - g.scale_left) / outer_width);
  const bool filled = canvas.filled();
  const platform::Rgb fill = canvas.fill_colour();
  const platform::DrawMode mode = canvas.draw_mode();
  canvas.set_fill(true, kStandardPalette[14]);
  canvas.set_draw_mode(platform::DrawMode::CopyPen);
  for (int32_t k = 1; k <= d.continuum_count; ++k) {
    const double x = ElementOr(d.continuum_x, k, 0.0f), y = ElementOr(d.continuum_y, k, 0.0f);
    canvas.circle(Clamp(x, g.first, g.last), Clamp(y, g.bottom, g.top), radius, kStandardPalette[14]);
  }
  canvas.set_fill(filled, fill);
  canvas.set_draw_mode(mode);
  if (options.yield) options.yield();

  const std::span<const float> curve = d.continuum_curve;
  if (r.PixelCount >= 1 && curve.size() == static_cast<std::size_t>(r.PixelCount) + 1 &&
      curve[static_cast<std::size_t>(r.PixelCount / 2)] != 0.0f) {
    ScreenPen pen(canvas, g);
    PlotPixelRange range;
    range.first = std::max<int64_t>(1, round_half_even(g.first));
    range.last = std::min<int64_t>(r.PixelCount, round_half_even(g.last));
    DrawShownCurve(pen, range, true,
                   [&](int64_t p) { return Clamp(curve[static_cast<std::size_t>(p)], g.bottom, g.top); },
                   kStandardPalette[10]);
  }
  if (!hand) return;
  const platform::Rgb bisector = kStandardPalette[d.bisector_yellow ? 14 : 15];
  for (int32_t k = 2; k <= d.bisector_count; ++k) {
    canvas.line(ElementOr(d.bisector_x, k - 1, 0.0), ElementOr(d.bisector_y, k - 1, 0.0),
                ElementOr(d.bisector_x, k, 0.0), ElementOr(d.bisector_y, k, 0.0), bisector);
  }
  const double left = r.HandFwhmLeftPixel, right = r.HandFwhmRightPixel, level = r.HandFwhmLevel;
  if (left * right != 0.0) {
    canvas.line(left, level, right, level, kStandardPalette[10]);
    if (level != r.ContinuumLevel) {
      const double mid = left + std::fabs(right - left) / 2.0;
      canvas.line(mid, r.ContinuumLevel, mid, level, kStandardPalette[10]);
    }
  }
}

// "MAKEDISHAND", "MAKEDISHANDEXACT": each dispersion mark as a vertical line with its number above and its
// wavelength below, flagged when its residual from the order's scale exceeds LSQsigmas times the fit's RMS.
void DrawDispersionMarks(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g, float lsq_sigmas) {
  const double rms = ElementOr(r.DispersionSigma, r.CurrentOrder, 0.0f);
  for (int32_t k = 1; k <= r.MarkCount; ++k) {
    const double x = ElementOr(r.MarkX, k, 0.0f);
    const double w = ElementOr(r.MarkY, k, 0.0f);
    const auto i = static_cast<int64_t>(std::trunc(x));
    const double w0 = WaveAt(r, i), w1 = WaveAt(r, i + 1);
    const double residual = w - (w0 + (w1 - w0) * (x - static_cast<double>(i))) / 10000.0;
    const bool flagged = std::fabs(residual) > lsq_sigmas * rms && rms > 0.0;
    canvas.line(x, g.bottom, x, g.top, kStandardPalette[flagged ? 13 : 10]);
    canvas.set_fore_colour(kStandardPalette[flagged ? 12 : 14]);
    canvas.point(x, g.top, canvas.back_colour());
    PrintRotatedText(90, canvas, "Arial", 9, text::signed_text(static_cast<int64_t>(k)));
    canvas.point(x, g.bottom, canvas.back_colour());
    PrintRotatedText(90, canvas, "Arial", 9, text::signed_text(w, text::FloatWidth::Single));
    canvas.set_fore_colour(kStandardPalette[15]);
  }
}

// "MAKECCFMASK": each chunk inside the shown wavelengths as a light blue bar at mid height with a tick at each
// end; an end cut off by the shown range gets a light red tick.
void DrawCcfChunks(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g) {
  const double mid = g.bottom + (g.top - g.bottom) / 2.0, h = (g.top - g.bottom) * 0.05;
  const int64_t first = round_half_even(g.first), last = round_half_even(g.last);
  const int64_t w1 = WaveAt(r, first), w2 = WaveAt(r, last);
  const auto tick = [&](double x, int colour) { canvas.line(x, mid - h, x, mid + h, kStandardPalette[colour]); };
  for (int32_t k = 1; k <= r.MaskEntryCount; ++k) {
    const int64_t s = round_half_even(ElementOr(r.MaskLambda1, k - 1, 0.0f) * 10000.0);
    const int64_t e = round_half_even(ElementOr(r.MaskLambda2, k - 1, 0.0f) * 10000.0);
    if (s > w2) break;
    double cs = 0.0, ce = 0.0;
    int start_colour = 9, end_colour = 9;
    if (s >= w1) {
      cs = FindPixelOfWavelength(r, r.CurrentOrder, static_cast<int32_t>(s));
      if (e <= w2) {
        ce = FindPixelOfWavelength(r, r.CurrentOrder, static_cast<int32_t>(e));
      } else {
        ce = static_cast<double>(last);
        end_colour = 12;
      }
    } else {
      if (e <= w1 || e > w2) continue;
      cs = static_cast<double>(first);
      ce = FindPixelOfWavelength(r, r.CurrentOrder, static_cast<int32_t>(e));
      start_colour = 12;
    }
    canvas.line(cs, mid, ce, mid, kStandardPalette[9]);
    tick(cs, start_colour);
    tick(ce, end_colour);
  }
}

// "MAKESIMPLEMASK": a dotted light magenta line from the bottom to mid height at each mask line's fractional pixel.
void DrawSimpleMask(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g) {
  const int64_t w1 = WaveAt(r, round_half_even(g.first)), w2 = WaveAt(r, round_half_even(g.last));
  canvas.set_line_style(platform::LineStyle::Dot);
  for (int32_t k = 1; k <= r.MaskEntryCount; ++k) {
    const int64_t w = round_half_even(ElementOr(r.MaskLambda1, k - 1, 0.0f) * 10000.0);
    if (w < std::min(w1, w2) || w > std::max(w1, w2)) continue;
    const int32_t n = FindPixelOfWavelength(r, r.CurrentOrder, static_cast<int32_t>(w));
    const double wn = WaveAt(r, n);
    double x = n;
    if (wn < w && n < r.PixelCount) {
      x = n + (w - wn) / (WaveAt(r, n + 1) - wn);
    } else if (wn > w && n > 1) {
      const double wp = WaveAt(r, n - 1);
      x = n - 1 + (w - wp) / (wn - wp);
    }
    canvas.line(x, g.bottom, x, g.top - std::fabs(g.top - g.bottom) / 2.0, kStandardPalette[13]);
  }
  canvas.set_line_style(platform::LineStyle::Solid);
}

void DrawModeDecorations(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g,
                         const SpectrumPlotOptions& options) {
  const std::string& mode = r.Mode;
  const SpectrumPlotDecorations none;
  const SpectrumPlotDecorations& d = options.decorations ? *options.decorations : none;
  if (mode == "MAKECONTINUUM" || mode == "CALCEWHAND") {
    DrawContinuumDecorations(r, canvas, g, options, d);
  } else if (mode == "MAKEDISHAND" || mode == "MAKEDISHANDEXACT") {
    DrawDispersionMarks(r, canvas, g, d.lsq_sigmas);
  } else if (options.classic) {
    return;
  } else if (mode == "MAKECCFMASK") {
    DrawCcfChunks(r, canvas, g);
  } else if (mode == "MAKESIMPLEMASK") {
    DrawSimpleMask(r, canvas, g);
  } else if (mode == "CONTI" && !r.WorkFlux.empty()) {
    ScreenPen pen(canvas, g);
    const PlotPixelRange range = ShownPlotPixels(r, r.WorkFlux);
    DrawShownCurve(pen, range, true, [&](int64_t p) { return Value(r.WorkFlux, r, p); }, kStandardPalette[10]);
  }
}

// The list lines over the frame, when a list is loaded, its automatic replot is on and the order has a scale.
void DrawIdentifications(SpectrumRecord& r, platform::Canvas& canvas, const SpectrumPlotGeometry& g,
                         const SpectrumPlotOptions& options, SpectrumPlotResult& result,
                         const std::function<void(const std::string&)>& show) {
  if (r.LineListFile.empty() || !options.auto_replot_identification || WaveAt(r, 1) == 10000) return;
  show("Wait... LIN file ploting...");
  bool local = false;
  bool& drawing = options.identification_drawing ? *options.identification_drawing : local;
  result.identifications =
      PlotLineIdentifications(r, &canvas, g.first, g.last, g.bottom, g.top, false, drawing, options.yield);
  show(r.StopLabelDrawing != 0 ? "Wait... LIN file ploting Canceled" : "Wait... LIN file ploting Done");
}

// Captions, scale, frame, bar, curves, continuum line, axes, decorations and identifications of both plots;
// `curves` draws between bar and continuum line.
template <class Curves>
SpectrumPlotResult Draw(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                        const SpectrumPlotOptions& options, bool clean, const Curves& curves) {
  SpectrumPlotResult result;
  SpectrumPlotGeometry& g = result.geometry;
  const platform::LineStyle saved_style = canvas.line_style();
  canvas.set_line_style(platform::LineStyle::Solid);
  if (record.ViewFirstPixel == record.ViewLastPixel) {
    if (!clean) canvas.set_line_style(saved_style);
    return result;
  }
  std::tie(result.caption, result.panel7) = SpectrumPlotCaption(record, options, !clean);
  const auto show = [&](const std::string& caption) {
    if (options.show_caption) options.show_caption(caption);
  };
  show(result.caption);
  show("Wait...");
  g = SpectrumPlot::geometry(record, outer_height_px, options, clean);
  if (g.drawn) {
    if (!options.fixed_y_range) {
      record.PlotYMax = g.top;
      record.PlotYMin = g.bottom;
    }
    canvas.clear();
    canvas.set_scale(g.scale_left, g.scale_top, g.scale_right, g.scale_bottom);
    const bool magenta = !clean && (options.continuum_mode_frame || record.Mode == "MAKECONTINUUM");
    // The frame stands a few screen pixels outside the flux range, so that the deepest core and the highest peak
    // are seen apart from its lines; the position bar runs along its top edge.
    const double margin = kFrameMarginPx * g.y_per_px;
    const double frame_top = g.top + margin;
    canvas.box(g.first, g.bottom - margin, g.last, frame_top, kStandardPalette[magenta ? 5 : 7]);
    if (clean) canvas.box(g.first, g.bottom - margin, g.last, g.panel_bottom, kStandardPalette[7]);
    if (!clean) {
      const platform::Rgb green = kStandardPalette[10];
      if (g.bar_x1 == g.bar_x2) {
        for (double dx : {-1.0, 0.0, 1.0}) canvas.point(g.bar_x1 + dx, frame_top + 1.0, green);
      } else {
        canvas.line(g.bar_x1, frame_top, g.bar_x2, frame_top, green);
      }
    }
    show("Wait... Spectrum ploting");
    ScreenPen pen(canvas, g);
    curves(pen, g);
    show("Wait... Spectrum ploting Done");
    canvas.set_fore_colour(kStandardPalette[15]);
    if (current_order_divided(record)) {
      canvas.line(g.first, record.ContinuumLevel, g.last, record.ContinuumLevel, kStandardPalette[10]);
    }
    // The x ticks and labels stand on the frame (under the lower panel of the clean plot): the record's top and
    // bottom are moved there meanwhile.
    const double bottom = record.PlotYMin, top = record.PlotYMax;
    record.PlotYMin = clean ? g.panel_bottom : bottom - margin;
    record.PlotYMax = frame_top;
    result.labels = DrawSpectrumAxes(canvas, record, record.ViewFirstPixel, record.ViewLastPixel, "X", g.y_span,
                                     g.y_per_px, g.shown_width, options.axes);
    record.PlotYMin = bottom;
    record.PlotYMax = top;
    std::vector<AxisLabel> y_labels = DrawSpectrumAxes(canvas, record, record.PlotYMin, record.PlotYMax, "Y",
                                                       g.y_span, g.y_per_px, g.shown_width, options.axes);
    result.labels.insert(result.labels.end(), y_labels.begin(), y_labels.end());
    if (!clean) DrawModeDecorations(record, canvas, g, options);
    DrawIdentifications(record, canvas, g, options, result, show);
  }
  // The clean plot leaves the line style solid.
  if (!clean) canvas.set_line_style(saved_style);
  show(result.caption);
  return result;
}

}  // namespace

SpectrumPlotResult SpectrumPlot::plot(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                      const SpectrumPlotOptions& options) {
  return Draw(record, canvas, outer_height_px, options, false, [&](ScreenPen& pen, const SpectrumPlotGeometry&) {
    const PlotPixelRange range = ShownPlotPixels(record, record.Flux);
    DrawShownCurve(pen, range, options.line_connected,
                   [&](int64_t p) { return Value(record.Flux, record, p); }, kStandardPalette[11]);
  });
}

SpectrumPlotResult SpectrumPlot::plot_clean(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                            const SpectrumPlotOptions& options) {
  return Draw(record, canvas, outer_height_px, options, true, [&](ScreenPen& pen, const SpectrumPlotGeometry& g) {
    const PlotPixelRange range = ShownPlotPixels(record, record.Flux);
    const bool work = !record.WorkFlux.empty() && ShownPlotPixels(record, record.WorkFlux).last >= range.last;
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

std::optional<SpectrumPlotResult> SpectrumPlot::paint(SpectrumRecord& record, platform::Canvas& canvas,
                                                     int outer_height_px, const SpectrumPlotOptions& options,
                                                     const std::function<void()>& division_panels) {
  const std::string& mode = record.Mode;
  if (mode == "CALCRVEXACT") return std::nullopt;
  if (mode == "RMTELLUR" || mode == "SMOOTHING") {
    if (division_panels) division_panels();
    return std::nullopt;
  }
  if (mode == "CLEAN" && !options.classic) return plot_clean(record, canvas, outer_height_px, options);
  return plot(record, canvas, outer_height_px, options);
}

}  // namespace telk::specbench
