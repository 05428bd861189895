/*
 * Draws a window record on a canvas. PlotCommonWindow derives the canvas scale from the shown
 * range, then draws the frame, the curves and both axes; text sizes and pixel positions depend on
 * that scale, so it must be set first. WalkShownPoints selects the points in view and passes them
 * to a callback, which keeps the choice of points apart from how they are drawn. Non-finite values
 * become exceptions that PlotCommonWindow catches, reports and, unless a fixed picture scale was
 * given, answers by returning the record to its full range. The record is therefore both input and
 * output.
 */
#include "specbench/common_window/common_plot.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {

namespace {

using platform::Canvas;
using platform::kStandardPalette;

platform::Rgb palette_or_first(int code) { return platform::standard_colour(code).value_or(kStandardPalette[0]); }

// Throws so that a NaN or infinity ends the drawing in PlotCommonWindow's catch block instead of
// reaching a conversion to an integer pixel.
void require_finite(double v) {
  if (!std::isfinite(v)) throw std::runtime_error("non-finite drawing coordinate");
}

// Prints through PrintRotatedText at (x, y) and records the text.
void print_at(Canvas& c, double x, double y, const std::string& face, double size, const std::string& s,
              std::vector<PlotText>* texts, int angle = 0) {
  c.move_to(x, y);
  PrintRotatedText(angle, c, face, size, s);
  if (texts) texts->push_back({s, x, y});
}

// Width and height (as positive numbers) of a text in a font, in user units.
struct TextSize {
  double w, h;
};
// Measures with a temporary font and puts the caller's font back. The result is in user units, so
// it holds only for the scale in force at the time of the call.
TextSize text_size(Canvas& c, const std::string& face, double size, const std::string& s) {
  const platform::CanvasFont keep = c.font();
  platform::CanvasFont f = keep;
  f.face = face;
  f.size_pt = size;
  c.set_font(f);
  const TextSize t{std::fabs(c.text_width(s)), std::fabs(c.text_height(s))};
  c.set_font(keep);
  return t;
}
double text_w(Canvas& c, const std::string& face, double size, const std::string& s) {
  return text_size(c, face, size, s).w;
}
double text_h(Canvas& c, const std::string& face, double size, const std::string& s) {
  return text_size(c, face, size, s).h;
}

}  // namespace

int CommonPixelX(const Canvas& c, double x) {
  return text::round_to_int(c.width() * (x - c.scale_left()) / c.scale_width());
}
// Pixel rows grow downwards, so the distance is taken from the top of the scale: 400 rows over a
// scale from 10 down to 0 put y = 7.5 at row 100.
int CommonPixelY(const Canvas& c, double y) {
  return text::round_to_int(c.height() * (c.scale_top() - y) / std::fabs(c.scale_height()));
}

bool DrawEmptyCommonWindow(Canvas& c, int outer_height_px) {
  c.set_draw_mode(platform::DrawMode::CopyPen);
  c.reset_scale();
  c.clear();
  const double h = outer_height_px - 84;
  if (h <= 24) return false;
  // The bottom is lowered by 24 pixels' worth of the 2.4 units that span h pixels: h = 240 gives
  // -1.44.
  c.set_scale(-1.2, 1.2, 1.2, -1.2 - 2.4 * 24.0 / h);
  const platform::Rgb keep = c.fore_colour();
  for (int angle = 30; angle <= 360; angle += 30) {
    // Halves go to the even code: 60 degrees gives 2.5 and so 2, 180 degrees gives 7.5 and so 8.
    c.set_fore_colour(palette_or_first(static_cast<int>(text::round_half_even(angle / 24.0))));
    c.move_to(0.0, 0.0);
    PrintRotatedText(angle, c, "Arial", 18, "Telk30");
  }
  c.set_fore_colour(keep);
  return true;
}

TickSpacing CommonAxisTicks(double lo, double hi) {
  TickSpacing t;
  t.step = PlotTickStep(hi - lo);
  t.first = lo;
  if (t.step == 0.0) return t;
  const double q = lo / t.step;
  // The first tick is the smallest multiple of the step that is not below lo: with step 5, lo =
  // 4001 gives 4005, while lo = 4000 is kept as it is.
  t.first = (q == std::floor(q)) ? lo : std::ceil(q) * t.step;
  return t;
}

void DrawCommonAxis(Canvas& c, const CommonWindowRecord& w, double& lower, double& upper, const std::string& kind,
                    double left, double right, bool grid, double font_size_pt, std::vector<PlotText>* texts) {
  // Both limits are references, so the caller sees the widened upper one; reversed limits are only
  // swapped in the local copies below.
  if (lower == upper) upper = lower + 1.0;
  const double lo = std::min(lower, upper), hi = std::max(lower, upper);
  require_finite(lo);
  require_finite(hi);
  const TickSpacing ticks = CommonAxisTicks(lo, hi);
  const platform::Rgb grey = palette_or_first(7);
  const bool x_axis = kind == "X" || kind == "XX";
  int count = 0;
  // The cap of 10000 ends the loop even when the step is too small to change t; a step of 0 draws
  // no ticks.
  for (double t = ticks.first; ticks.step > 0 && t <= hi && count < 10000; t += ticks.step, ++count) {
    const std::string label = AxisTickText(t);
    if (x_axis) {
      c.set_line_style(platform::LineStyle::Solid);
      c.line(t, w.ViewYMin, t, w.ViewYMin + w.ViewYSpan / 70.0, grey);
      const double tw = text_w(c, "Arial", 8, " " + label);
      const double th = text_h(c, "Arial", 8, " " + label);
      print_at(c, t - tw / 2.0, w.ViewYMin - th / 4.0, "Arial", 8, label, texts);
      if (grid) {
        c.set_line_style(platform::LineStyle::Dot);
        c.line(t, w.ViewYMin, t, w.ViewYMax, grey);
        c.set_line_style(platform::LineStyle::Solid);
      }
    } else {
      // The arguments left and right count only for "YY"; the other vertical kind takes its tick
      // columns from the frame edges.
      const bool yy = kind == "YY";
      const double xl = yy ? left : w.ViewXMin;
      const double xr = yy ? right : w.ViewXMax;
      const double len = yy ? (right - left) / 150.0 : w.ViewXSpan / 150.0;
      c.line(xr - len, t, xr, t, grey);
      c.line(xl + len, t, xl, t, grey);
      const double dash = text_w(c, "Arial", 8, "-");
      const double h1 = text_h(c, "Arial", 8, "1");
      print_at(c, xr + dash, t + h1 / 2.0, "Arial", 8, label, texts);
      if (grid && !yy) {
        c.set_line_style(platform::LineStyle::Dot);
        c.line(w.ViewXMin, t, w.ViewXMax, t, grey);
        c.set_line_style(platform::LineStyle::Solid);
      }
    }
  }
  if (x_axis) {
    const std::string title = kind == "X" ? w.XTitle : std::string("Channel");
    const double tw = text_w(c, "Arial", font_size_pt, " " + title);
    const double th = text_h(c, "Arial", font_size_pt, " " + title);
    // This is the middle of the whole canvas scale, not of the frame. With the usual margins of
    // 1/50 and 1/10 of the span, the title sits 0.04 of the span right of the frame's centre.
    const double mid = c.scale_left() + c.scale_width() / 2.0;
    print_at(c, mid - tw / 2.0, w.ViewYMin - 1.25 * th, "Arial", font_size_pt, title, texts);
  }
}

// The earlier draw mode is put back, but the line style ends as Solid whatever it was before.
void DrawLine(Canvas& c, double x1, double y1, double x2, double y2) {
  const platform::DrawMode keep = c.draw_mode();
  c.set_draw_mode(platform::DrawMode::Invert);
  c.set_line_style(platform::LineStyle::Dot);
  c.box(x1, y1, x2, y2, palette_or_first(1), true);
  c.set_line_style(platform::LineStyle::Solid);
  c.set_draw_mode(keep);
}

bool WalkShownPoints(const CommonWindowRecord& w, int i,
                     const std::function<void(double x, double y, bool first)>& visit) {
  const CommonDataset& d = w.dataset(i);
  // The shortest of the three lengths bounds the walk, so a PointCount larger than the arrays
  // can't index past them.
  const int n = std::min<int>({d.PointCount, static_cast<int>(d.XData.size()), static_cast<int>(d.YData.size())});
  if (n <= 0) return false;
  // The bounds are rounded to single precision like the points. Against a double bound of 0.3, a
  // point at 0.3 would become about 0.300000012 and be cut off.
  const double xmin = static_cast<float>(w.ViewXMin), xmax = static_cast<float>(w.ViewXMax);
  // The direction is judged from the two end points alone and nothing is sorted, so X must run one
  // way in between; equal ends are walked backwards.
  const bool ascending = d.XData[0] < d.XData[static_cast<std::size_t>(n - 1)];
  bool started = false;
  for (int k = 0; k < n; ++k) {
    const std::size_t j = static_cast<std::size_t>(ascending ? k : n - 1 - k);
    const double x = static_cast<float>(d.XData[j] + d.ShiftX);
    const double y = static_cast<float>(d.YData[j] + w.ShiftY * (i - 1));
    if (!started) {
      // The negated test also skips a NaN before the curve starts. Once it has started, a NaN
      // fails the x > xmax test too and reaches the visitor, which has to deal with it.
      if (!(x >= xmin)) continue;
    } else if (x > xmax) {
      break;
    }
    visit(x, y, !started);
    started = true;
  }
  return started;
}

namespace {

void draw_datasets(Canvas& c, CommonWindowRecord& w, double window_font_pt, CommonDrawing& out) {
  const int W = c.width(), H = c.height();
  const double L = c.scale_left(), T = c.scale_top(), Sw = c.scale_width(), Sh = std::fabs(c.scale_height());
  // When the level 1 lies strictly inside the shown Y range, each dataset number is placed at that
  // level plus the dataset's lift, otherwise at the first stored Y plus the lift.
  const bool normalised = w.ViewYMax > 1.0 && w.ViewYMin < 1.0;
  const int count = std::min<int>(w.DatasetCount, static_cast<int>(w.Datasets.size()));
  for (int i = 1; i <= count; ++i) {
    const CommonDataset& d = w.dataset(i);
    const platform::Rgb pen = palette_or_first(d.ColorCode);
    if (d.PointCount <= 0 || d.XData.empty() || d.YData.empty()) continue;
    int lastx = 0, lasty = 0;
    const bool started = WalkShownPoints(w, i, [&](double x, double y, bool first) {
      require_finite(x);
      require_finite(y);
      const int px = text::round_to_int(W * (x - L) / Sw);
      const int py = text::round_to_int(H * (T - y) / Sh);
      // The first point only sets the start of the polyline, so a dataset with a single shown
      // point leaves no line.
      if (!first) c.line_px(lastx, lasty, px, py, pen);
      lastx = px;
      lasty = py;
    });
    if (started) {
      const std::string number = text::integer_text(i);
      platform::CanvasFont keep = c.font();
      platform::CanvasFont wf = keep;
      wf.face = "Arial";
      wf.size_pt = window_font_pt;
      c.set_font(wf);
      // The number is measured in the window's font size but printed at 6 points, so the offset
      // left of the frame follows the window font.
      const double tw = std::fabs(c.text_width(number));
      c.set_font(keep);
      double top;
      if (normalised) {
        top = 1.0 + w.ShiftY * (i - 1) + text_h(c, "Arial", 6, "1") / 2.0;
      } else {
        top = d.YData[0] + w.ShiftY * (i - 1);
      }
      c.set_fore_colour(pen);
      print_at(c, w.ViewXMin - tw, top, "Arial", 6, number, &out.texts);
    }
    // PlotCommonWindow puts its own caption back after a complete pass, so this text remains only
    // when a later dataset throws.
    out.caption = " DRAWING done: " + text::integer_text(i) + " of " + text::integer_text(w.DatasetCount);
  }
}

}  // namespace

CommonDrawing PlotCommonWindow(Canvas& c, CommonWindowRecord& w, const CommonDrawOptions& o,
                               platform::Dialogs& dialogs) {
  CommonDrawing out;
  if (w.ActiveDataset == 0 || w.DatasetCount == 0) {
    out.caption = w.window_caption();
    return out;
  }
  const std::string& mode = w.Mode;
  out.show_processing = !(mode == "MAKERVTEMPLATE" || mode == "CREATECURVE" || mode == "EXACTPOS" || mode == "FREESN");
  // An active number outside the list gives a null pointer, and the header and file name are then
  // left empty instead of being read out of range.
  const CommonDataset* active =
      (w.ActiveDataset >= 1 && w.ActiveDataset <= static_cast<int>(w.Datasets.size())) ? &w.dataset(w.ActiveDataset)
                                                                                       : nullptr;
  const std::string header = active ? active->Header : std::string();
  out.caption = w.window_caption() + header;
  out.status.set(3, header);
  out.status.set(5, "");
  out.status.set(4, "");
  out.status.set(7, active ? active->FileName : std::string());
  const int outer_h = o.outer_height_px > 0 ? o.outer_height_px : c.height() + 84;
  const double C = outer_h - 24 - 60;
  // Below 24 pixels the margins can't be laid out and the canvas stays untouched; a fixed picture
  // scale replaces those margins, so it goes on.
  if (C < 24 && !o.picture_scale) return out;
  try {
    require_finite(w.ViewXMin);
    require_finite(w.ViewXMax);
    require_finite(w.ViewYMin);
    require_finite(w.ViewYMax);
    double left = w.ViewXMin - w.ViewXSpan / 50.0;
    double right = w.ViewXMax + w.ViewXSpan / 10.0;
    double T = w.ViewYMax + w.ViewYSpan / 20.0;
    const double B0 = w.ViewYMin - w.ViewYSpan / 10.0;
    // Adds a strip of 24 pixels below the lower margin. For Y from 0 to 1 and C = 240, T is 1.05,
    // B0 is -0.1 and the bottom becomes -0.1 - 0.1 * 1.15 = -0.215.
    double bottom = B0 - (24.0 / C) * (T - B0);
    if (o.picture_scale) {
      left = (*o.picture_scale)[0];
      T = (*o.picture_scale)[1];
      right = (*o.picture_scale)[2];
      bottom = (*o.picture_scale)[3];
    }
    require_finite(left);
    require_finite(right);
    require_finite(bottom);
    // The negated comparisons also reject a NaN in T, which has no finite check of its own.
    if (!(right > left) || !(T > bottom)) throw std::runtime_error("empty scale");
    c.set_scale(left, T, right, bottom);
    c.set_draw_mode(platform::DrawMode::CopyPen);
    c.set_line_style(platform::LineStyle::Solid);
    c.set_line_width(1);
    c.clear();
    c.box(w.ViewXMin, w.ViewYMin, w.ViewXMax, w.ViewYMax, palette_or_first(7));
    if (w.ViewYMax > 1.0 && w.ViewYMin < 1.0 && o.half_max_line) {
      c.set_line_style(platform::LineStyle::DashDot);
      // Halfway between the lower edge and 1: a ViewYMin of 0.2 puts the line at 0.6.
      const double y = w.ViewYMin + (1.0 - w.ViewYMin) / 2.0;
      c.line(w.ViewXMin, y, w.ViewXMax, y, palette_or_first(7));
      c.set_line_style(platform::LineStyle::Solid);
    }
    const std::string keep_caption = out.caption;
    draw_datasets(c, w, o.font_size_pt, out);
    out.caption = keep_caption;
    // Printing the dataset numbers leaves the last pen as the fore colour, so it is reset before
    // the axis texts.
    c.set_fore_colour(palette_or_first(0));
    double lo = w.ViewXMin, hi = w.ViewXMax;
    DrawCommonAxis(c, w, lo, hi, "X", 0, 0, o.grid, o.font_size_pt, &out.texts);
    if (hi != w.ViewXMax) w.ViewXMax = hi;
    lo = w.ViewYMin;
    hi = w.ViewYMax;
    DrawCommonAxis(c, w, lo, hi, "Y", 0, 0, o.grid, o.font_size_pt, &out.texts);
    if (hi != w.ViewYMax) w.ViewYMax = hi;
    if (o.auto_replot_labels && !w.LabelFile.empty()) {
      w.LabelListType = DrawIdentificationLabels(c, w, &out.texts);
    }
    if (w.Mode == "CREATECURVE") {
      const int outer_w = o.outer_width_px > 0 ? o.outer_width_px : c.width();
      // Four pixels expressed in X units: a scale width of 100 over 800 pixels gives 0.5.
      const double radius = 4.0 * c.scale_width() / outer_w;
      for (int k = 0; k < w.MarkCount && k < static_cast<int>(w.MarkX.size()); ++k)
        c.circle(w.MarkX[static_cast<std::size_t>(k)], w.MarkY[static_cast<std::size_t>(k)], radius,
                 palette_or_first(9));
    }
    c.set_fore_colour(palette_or_first(0));
    out.drawn = true;
  } catch (const std::exception&) {
    // The exception may have come while another line style was set, so the defaults are restored
    // before either way out.
    c.set_draw_mode(platform::DrawMode::CopyPen);
    c.set_line_style(platform::LineStyle::Solid);
    if (o.picture_scale) {
      dialogs.message("ERROR: PlotFree2 module crashed...");
      out.failed = true;
      return out;
    }
    dialogs.message("ERROR with ploting. Turn to FULL mode");
    // Only the record is reset here and nothing is redrawn; the spans must be recomputed after the
    // four limits they derive from.
    w.ViewXMin = w.FullXMin;
    w.ViewXMax = w.FullXMax;
    w.ViewYMin = w.FullYMin;
    w.ViewYMax = w.FullYMax;
    RecomputeSpans(w);
    out.failed = true;
  }
  return out;
}

}  // namespace telk::specbench
