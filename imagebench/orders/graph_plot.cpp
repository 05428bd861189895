/*
 * Turns the curve table into drawings on a canvas whose user scale is set first, so that later
 * calls can pass x positions and curve values directly. Both plot routines share that pattern:
 * check for something to draw, make sure the window is up, scale the canvas, draw box and curves,
 * then hand the same box to the tick routine. The view state and the y range in the table are
 * outputs as well as inputs, since the mouse and key handlers of the window read them afterwards.
 * Ticks are built from a step and a first position, and each label is printed at the canvas's
 * current position, which must be set just before.
 */
#include "imagebench/orders/graph_plot.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"

namespace telk::orders {
namespace {

using platform::Canvas;
using platform::Rgb;

using platform::colour::kBlack;
using platform::colour::kLightBlue;
using platform::colour::kLightRed;
using platform::colour::kLightMagenta;
using platform::colour::kBrightWhite;

Rgb single_plot_colour(int n) {
  switch (n) {
    case 2: return kLightBlue;
    case 3: return kLightRed;
    case 4: return kLightMagenta;
    default: return kBlack;
  }
}

// Colours go by groups of three because a frame shows each third curve: frame 1 holds curves 1, 4,
// 7 and 10, which come out black, light blue, light red and light magenta.
Rgb nine_frame_colour(int n) {
  if (n >= 4 && n <= 6) return kLightBlue;
  if (n >= 7 && n <= 9) return kLightRed;
  if (n >= 10 && n <= 12) return kLightMagenta;
  return kBlack;
}

// Widens to double before comparing, so the limits are not rounded to float. A NaN fails both
// comparisons and comes back unchanged.
double clamp_value(float v, double lo, double hi) {
  double d = v;
  if (d < lo) d = lo;
  if (d > hi) d = hi;
  return d;
}

bool valid_frame(int k) { return k >= 1 && k <= 9; }

// The user scale that puts the box xl..xr, yb..yt of a frame into its cell of the 3 x 3 grid.
void set_frame_scale(Canvas& canvas, int k, double left, double right, double ymin, double ymax) {
  // The cell is the box plus a tenth of its range on each side. For left 0 and right 100, xl is
  // -10, xr is 110 and sx is 120.
  const double dx = (right - left) / 10.0;
  const double dy = (ymax - ymin) / 10.0;
  const double xl = left - dx, xr = right + dx, yt = ymax + dy, yb = ymin - dy;
  // sy is negative when ymax is above ymin, because the canvas scale runs from the top value down
  // to the bottom one.
  const double sx = xr - xl, sy = yb - yt;
  const int r = (k - 1) / 3, c = (k - 1) % 3;
  // The scale covers all three cells in each direction, shifted so that cell (r, c) gets the
  // wanted units. With the numbers above, frame 5 (r = 1, c = 1) spans -130..230, whose middle
  // third is -10..110.
  canvas.set_scale(xl - c * sx, yt - r * sy, xr + (2 - c) * sx, yb + (2 - r) * sy);
}

}  // namespace

void PlotGraphCurves(GraphCurves& curves, GraphViewState& view, GraphHost& host) {
  // Returns before the window is opened or cleared, so a previous drawing stays as it is.
  if (curves.count == 0 || view.ViewXFrom == view.ViewXTo) return;
  const int from = view.ViewXFrom, to = view.ViewXTo;
  const double dx = (to - from) / 10.0;
  const double ymin = curves.ymin, ymax = curves.ymax;
  const double dy = (ymax - ymin) / 10.0;
  if (!view.GraphWindowShown) host.show_graph_window();
  host.restore_graph_window();
  Canvas& canvas = host.graph_canvas();
  canvas.clear();
  canvas.set_scale(from - dx, ymax + dy, to + dx, ymin - dy);
  canvas.box(from, ymax, to, ymin, kBlack);

  for (int n = 1; n <= curves.count; ++n) {
    const Rgb colour = single_plot_colour(n);
    const int last = curves.curve_last_x[static_cast<std::size_t>(n - 1)];
    // Sets the current position that the first line_to starts from; without it the curve would be
    // joined to wherever the previous drawing ended.
    canvas.point(from, clamp_value(curves.value(from, n), ymin, ymax), colour);
    for (int x = from + 1; x <= to; ++x) {
      if (last < x) break;
      canvas.line_to(x, clamp_value(curves.value(x, n), ymin, ymax), colour);
    }
    // The number is measured with a trailing blank but printed without it, which leaves a gap
    // between label and curve.
    const std::string label = text::integer_text(n);
    const double w = canvas.text_width(label + " ");
    canvas.point(from - w, curves.value(from, n), kBrightWhite);
    canvas.print(label);
  }

  if (view.HighlightLastTwo) {
    canvas.set_line_width(3);
    // With one curve in the table, max keeps the start at 1 and that curve alone is drawn again.
    for (int n = std::max(1, curves.count - 1); n <= curves.count; ++n) {
      canvas.point(from, clamp_value(curves.value(from, n), ymin, ymax), kHighlightColour);
      for (int x = from + 1; x <= to; ++x) canvas.line_to(x, clamp_value(curves.value(x, n), ymin, ymax), kHighlightColour);
    }
    // The width belongs to the canvas and would otherwise carry over to the ticks and later plots.
    canvas.set_line_width(1);
  }

  const double h = canvas.text_height(view.GraphTitle);
  const double hx = canvas.text_height("X");
  // abs makes the title go below the box whatever sign a text height has in this scale.
  canvas.move_to(from + ((to - from) + h) * 0.5, ymin - std::abs(2.0 * hx));
  canvas.print(view.GraphTitle);

  DrawAxisTicks(canvas, from, to, ymin, ymax, "X");
  DrawAxisTicks(canvas, from, to, ymin, ymax, "Y");
}

void PlotProfile9Curve(int k, GraphCurves& curves, GraphViewState& view, GraphHost& host) {
  if (curves.count == 0 || !valid_frame(k)) return;
  if (!view.GraphWindowShown) host.show_graph_window();
  const int left = view.left(k), right = view.right(k);
  // Frame 5 gives 2, so the loops below visit curves 2, 5, 8 and 11 as far as the table goes.
  const int row_of_profiles = (k - 1) / 3 + 1;
  // Only x inside the stored curves is read.
  const int x_from = std::max<int>(left, curves.matrix_first_x);
  const int x_to = std::min<int>(right, curves.matrix_last_x);

  // These are references into the view, so the search below writes the frame's stored y range
  // directly, even for a frame that is not drawn afterwards.
  double& fmax = view.ymax(k);
  double& fmin = view.ymin(k);
  fmax = -32767.0;
  fmin = 32767.0;
  for (int n = row_of_profiles; n <= curves.count; n += 3)
    for (int x = x_from; x <= x_to; ++x) {
      const float v = curves.value(x, n);
      if (v > static_cast<float>(fmax)) fmax = v;
      if (v < static_cast<float>(fmin)) fmin = v;
    }
  // A flat frame would give a scale of zero height and no tick step.
  if (fmax == fmin) {
    fmax = 2.0;
    fmin = 1.0;
  }

  host.restore_graph_window();
  Canvas& canvas = host.graph_canvas();
  // Frames share one canvas, so a full redraw has to start with frame 1; drawn later, it would
  // wipe the others.
  if (k == 1) canvas.clear();
  if (right > left) {
    set_frame_scale(canvas, k, left, right, fmin, fmax);
    canvas.box(left, fmax, right, fmin, k == view.ActiveFrame ? kLightRed : kBlack);
    for (int n = row_of_profiles; n <= curves.count; n += 3) {
      const Rgb colour = nine_frame_colour(n);
      const int last = curves.curve_last_x[static_cast<std::size_t>(n - 1)];
      for (int x = x_from; x <= x_to - 1; ++x) {
        // A segment needs both of its ends: with a last x of 50, the final one runs from 49 to 50.
        if (last < x + 1) break;
        canvas.line(x, curves.value(x, n), x + 1, curves.value(x + 1, n), colour);
      }
    }
    curves.ymin = fmin;
    curves.ymax = fmax;
    DrawAxisTicks(canvas, left, right, curves.ymin, curves.ymax, "X");
    DrawAxisTicks(canvas, left, right, curves.ymin, curves.ymax, "Y");
  }

  // Leave the window in the active frame's units.
  const int a = valid_frame(view.ActiveFrame) ? view.ActiveFrame : 1;
  curves.ymin = view.ymin(a);
  curves.ymax = view.ymax(a);
  // The canvas keeps the scale of frame k when the active frame has no width or no positive y
  // range.
  if (view.right(a) > view.left(a) && curves.ymax > curves.ymin)
    set_frame_scale(canvas, a, view.left(a), view.right(a), curves.ymin, curves.ymax);
}

void SetGraphRange(int x1, int x2, int frame, GraphCurves& curves, GraphViewState& view) {
  double ymin = 1e30, ymax = -1e30;
  const int from = std::max<int>(x1, curves.matrix_first_x);
  const int to = std::min<int>(x2, curves.matrix_last_x);
  for (int x = from; x <= to; ++x)
    for (int n = 1; n <= curves.count; ++n) {
      const float v = curves.value(x, n);
      if (v < static_cast<float>(ymin)) ymin = v;
      if (v > static_cast<float>(ymax)) ymax = v;
    }
  if (ymin == ymax) ymax = ymin + 1.0;
  curves.ymin = ymin;
  curves.ymax = ymax;
  if (!valid_frame(frame)) return;
  // The parameters are int but the view stores 16 bits, so a border of 40000 is held as 32767
  // instead of wrapping.
  view.left(frame) = static_cast<std::int16_t>(std::clamp(x1, -32768, 32767));
  view.right(frame) = static_cast<std::int16_t>(std::clamp(x2, -32768, 32767));
  view.ymin(frame) = ymin;
  view.ymax(frame) = ymax;
}

double AxisTickStep(double span) {
  if (!(span > 0.0) || !std::isfinite(span)) return 0.0;
  // Rounding the logarithm may pick the decade above the span; the m < 1 branch then steps back. A
  // span of 700 gives p = 3 and m = 0.7, which becomes p = 2 and m = 7, so the step is 100.
  int p = static_cast<int>(text::round_half_even(std::log10(span)));
  double m = span / std::pow(10.0, p);
  if (m < 1.0) {
    m *= 10.0;
    --p;
  }
  const double decade = std::pow(10.0, p);
  // The halving that follows stops once the rounded count reaches five. A span of 300 starts at 50
  // and keeps it (6 steps); a span of 100 goes 50, 25, 12.5, because 2 and 4 steps are too few.
  double step = m >= 5.0 ? decade : decade / 2.0;
  while (text::round_half_even(span / step) <= 4) step /= 2.0;
  return step;
}

double FirstAxisTick(double a, double step) {
  const double w = a / step;
  // Returning a itself avoids the rounding of a division followed by a multiplication. Otherwise a
  // = 130 with step 50 gives w = 2.6 and a first tick at 150.
  if (w == std::floor(w)) return a;
  return std::ceil(w) * step;
}

void DrawAxisTicks(Canvas& surface, double x1, double x2, double y1, double y2, std::string_view axis) {
  const bool x_axis = axis == "X";
  const double span = x_axis ? std::abs(x2 - x1) : std::abs(y2 - y1);
  const double a = x_axis ? x1 : y1;
  const double b = x_axis ? x2 : y2;
  const double step = AxisTickStep(span);
  // Step 0 must stop here, since FirstAxisTick divides by it.
  if (step == 0.0 || !std::isfinite(a) || !std::isfinite(b)) return;
  // A span holds at most a few dozen steps; the cap only guards against a step lost in the magnitude of a.
  int guard = 0;
  for (double t = FirstAxisTick(a, step); t <= b && guard < 1000; t += step, ++guard) {
    const std::string label = text::general_text(t);
    if (x_axis) {
      surface.line(t, y1, t, y1 + (y2 - y1) / 70.0, surface.fore_colour());
      surface.line(t, y2, t, y2 - (y2 - y1) / 70.0, surface.fore_colour());
      // The point in the background colour serves to set the current position for the label, half
      // a text width left of the tick.
      surface.point(t - surface.text_width(label) / 2.0, y1, surface.back_colour());
    } else {
      surface.line(x2, t, x2 - (x2 - x1) / 90.0, t, surface.fore_colour());
      surface.line(x1, t, x1 + (x2 - x1) / 90.0, t, surface.fore_colour());
      surface.move_to(x2 + surface.text_width("0"), t - surface.text_height("0") / 2.0);
    }
    PrintRotatedText(0, surface, "Arial", 8.0f, label);
  }
}

int RotatedTextHeightPx(double size_pt) {
  return static_cast<int>(text::round_half_even(size_pt * 20.0 / platform::kTwipsPerPixel));
}

void PrintRotatedText(int angle_deg, Canvas& surface, std::string_view face, float size_pt, std::string_view text) {
  platform::CanvasFont font;
  // For 8 points the height is round(8 * 20 / 15) = 11 pixels, so the canvas font gets 11 * 0.75 =
  // 8.25 points.
  font.face = std::string(face);
  // The canvas sizes fonts in points of 4/3 pixel; this gives exactly the character height in whole pixels.
  font.size_pt = RotatedTextHeightPx(size_pt) * 0.75;
  font.bold = surface.font().bold;
  surface.draw_text(surface.current_x(), surface.current_y(), text, font, angle_deg);
}

}  // namespace telk::orders
