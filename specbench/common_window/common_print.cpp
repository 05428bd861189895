/*
 * Lays out and draws a window's plot on a page. The settings become box texts,
 * PreparePicturesForPlot parses and limits those texts and turns them into fractions of the paper,
 * and MakePrintPage builds a canvas scale from the fractions so that the data range falls on the
 * wanted rectangle. Points and tick positions come from the same helpers as on screen, but here a
 * non-finite value only interrupts its curve. The texts are recorded in pixels, not in user units.
 */
#include "specbench/common_window/common_print.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/rotated_text.hpp"
#include "specbench/common_window/plot_utilities.hpp"

namespace telk::specbench {

namespace {

using platform::Canvas;

constexpr double kTwipsPerInch = 1440.0;

platform::CanvasFont font_of(const std::string& face, double points, double dpi, bool bold) {
  platform::CanvasFont f;
  f.face = face;
  // At 600 dots per inch a 10 point font is asked for as 62.5, which keeps its printed size
  // independent of the resolution.
  f.size_pt = points * dpi / 96.0;  // the canvas counts 96 pixels to the inch
  f.bold = bold;
  return f;
}

}  // namespace

PrintBoxes PrintBoxesFromSettings(int top_mm, int left_mm, int width_mm, int height_mm, const std::string& x_title) {
  PrintBoxes b;
  b.top = text::integer_text(top_mm <= 0 ? 20 : top_mm);
  b.left = text::integer_text(left_mm <= 0 ? 20 : left_mm);
  // A width or height of exactly 10 is already replaced by 90, whereas a margin only has to be
  // above 0 to be kept.
  b.width = text::integer_text(width_mm <= 10 ? 90 : width_mm);
  b.height = text::integer_text(height_mm <= 10 ? 90 : height_mm);
  b.x_title = x_title.empty() ? "Wavelength (A)" : x_title;
  return b;
}

// The boxes are corrected in part: the limited factors and a replaced line width are written back,
// while raised margins, plot sizes and font size show up only in the layout.
PrintLayout PreparePicturesForPlot(PrintBoxes& boxes, double paper_w, double paper_h) {
  PrintLayout l;
  l.FactorX = std::clamp(text::leading_number(boxes.factor_x), 0.1, 1.0);
  boxes.factor_x = text::general_text_leading_zero(l.FactorX);
  l.FactorY = std::clamp(text::leading_number(boxes.factor_y), 0.1, 1.0);
  boxes.factor_y = text::general_text_leading_zero(l.FactorY);
  l.MarginLeft = std::max(0.0, text::leading_number(boxes.left));
  l.MarginTop = std::max(0.0, text::leading_number(boxes.top));
  l.PlotWidthMM = std::max(10.0, text::leading_number(boxes.width));
  l.PlotHeightMM = std::max(10.0, text::leading_number(boxes.height));
  // The far margins are what remains of the paper and may be negative: 210 mm of paper with a 200
  // mm plot at 20 mm leaves -10.
  l.MarginRight = paper_w - l.PlotWidthMM - l.MarginLeft;
  l.MarginBottom = paper_h - l.PlotHeightMM - l.MarginTop;
  l.PrintDrawWidth = text::round_to_int(text::leading_number(boxes.draw_width));
  if (l.PrintDrawWidth <= 0) {
    l.PrintDrawWidth = 1;
    boxes.draw_width = text::integer_text(l.PrintDrawWidth);
  }
  // From here on the margins are fractions of the paper. The subtractions above need millimetres,
  // so the division has to follow them, and the paper sizes must not be zero.
  l.MarginLeft /= paper_w;
  l.MarginRight /= paper_w;
  l.MarginTop /= paper_h;
  l.MarginBottom /= paper_h;
  l.PrintFontSize = std::max(3.0, text::leading_number(boxes.font_size));
  l.PrintFontName = boxes.font_name;
  l.FracLeft = static_cast<float>(l.MarginLeft);
  // The factor shrinks the plot towards its left edge: margins of 0.1 and 0.4 with a factor of 0.5
  // give 0.1 + 0.5 * 0.5 = 0.35.
  l.FracRight = static_cast<float>(l.MarginLeft + l.FactorX * (1.0 - l.MarginLeft - l.MarginRight));
  l.FracTop = static_cast<float>(1.0 - l.MarginTop);
  // Vertical fractions count from the bottom of the page, and the factor keeps the top edge fixed:
  // a top of 0.9 and a bottom margin of 0.4 with a factor of 0.5 give 0.65.
  l.FracBottom = static_cast<float>(l.FracTop - l.FactorY * (l.FracTop - l.MarginBottom));
  return l;
}

// Ticks are found by repeated addition, so the one at zero may come out as something like 3e-17;
// it is shown as 0.
std::string PrintYLabel(double t) { return std::fabs(t) < 1e-15 ? std::string("0") : text::general_text(t); }

std::vector<std::string> PrinterChoices(const std::vector<std::string>& installed, platform::Dialogs& dialogs) {
  if (installed.empty()) dialogs.message("There is not installed Printer");
  std::vector<std::string> out = installed;
  // The PDF choice is added even when no printer is installed, so the list is never empty.
  out.emplace_back(kPdfFileChoice);
  return out;
}

PrintedPage MakePrintPage(Canvas& c, const CommonWindowRecord& w, const PrintLayout& l, const PrintBoxes& boxes,
                          double dpi) {
  PrintedPage out;
  c.reset_scale();
  c.set_draw_mode(platform::DrawMode::CopyPen);
  c.set_line_style(platform::LineStyle::Solid);
  c.set_line_width(1);
  c.set_back_colour({255, 255, 255});
  c.clear();
  const double xs = w.ViewXMin, xe = w.ViewXMax;
  // Equal X limits would give an empty scale, so the page stays blank and the result holds no
  // texts.
  if (xs == xe) return out;
  const double ymx = w.ViewYMax, ymn = w.ViewYMin;
  // User units per page width. A range of 100 between the fractions 0.1 and 0.59 gives 100 / 0.5 =
  // 200, so the scale starts 20 units left of the data. The added 0.01 keeps the divisor from
  // being zero when both fractions coincide.
  const double hx = (xe - xs) / (l.FracRight - l.FracLeft + 0.01);
  const double hy = (ymx - ymn) / (l.FracTop - l.FracBottom + 0.01);
  c.set_scale(xs - hx * l.FracLeft, ymx + hy * (1.0 - l.FracTop), xe + hx * (1.0 - l.FracRight), ymn - hy * l.FracBottom);
  const platform::Rgb black{0, 0, 0};
  c.box(xs, ymn, xe, ymx, black);
  out.frame_left = c.pixel_x(xs);
  out.frame_right = c.pixel_x(xe);
  out.frame_top = c.pixel_y(ymx);
  out.frame_bottom = c.pixel_y(ymn);
  const double plot_bottom = ymn, centre_x = xs + (xe - xs) / 2.0;

  // Curves: the printer's line width, PrintDrawWidth x its twips per pixel, in device pixels.
  c.set_line_width(std::max(1, text::round_to_int(l.PrintDrawWidth * kTwipsPerInch / dpi)));
  const int count = std::min<int>(w.DatasetCount, static_cast<int>(w.Datasets.size()));
  for (int i = 1; i <= count; ++i) {
    const platform::Rgb pen = platform::standard_colour(w.dataset(i).ColorCode).value_or(black);
    bool skipped = false;  // a value that is not finite lifts the pen
    WalkShownPoints(w, i, [&](double x, double y, bool first) {
      if (!std::isfinite(x) || !std::isfinite(y)) {
        skipped = true;
        return;
      }
      // Starts a new stroke, so no line bridges a skipped value. If the very first point is not
      // finite, its `first` is lost and `skipped` makes the next finite point the start.
      if (first || skipped) {
        c.point(x, y, pen);
      } else {
        c.line_to(x, y, pen);
      }
      skipped = false;
    });
  }
  c.set_line_width(1);

  // Ticks and labels (PlotMarksPrt), X then Y.
  const platform::CanvasFont label_font = font_of(l.PrintFontName, l.PrintFontSize, dpi, false);
  // Must be set before the loop, because the label positions are computed from text measured in
  // this font.
  c.set_font(label_font);
  for (const char* axis : {"X", "Y"}) {
    double lo = axis[0] == 'X' ? xs : ymn, hi = axis[0] == 'X' ? xe : ymx;
    // Widens a local copy only; the record is const here, unlike in the screen drawing, which
    // stores the new limit.
    if (lo == hi) hi = lo + 1;
    if (lo > hi) std::swap(lo, hi);
    const TickSpacing ticks = CommonAxisTicks(lo, hi);
    int guard = 0;
    for (double t = ticks.first; ticks.step > 0 && t <= hi && guard < 10000; t += ticks.step, ++guard) {
      if (axis[0] == 'X') {
        c.line(t, ymn, t, ymn + std::fabs(ymx - ymn) / 70.0, black);
        const std::string s = AxisTickText(t);
        const double tw = std::fabs(c.text_width(" " + s)), th = std::fabs(c.text_height(s));
        c.move_to(t - tw / 2.0, ymn - th / 4.0);
      } else {
        c.line(xe - std::fabs(xe - xs) / 150.0, t, xe, t, black);
        c.line(xs + std::fabs(xe - xs) / 150.0, t, xs, t, black);
        c.move_to(xe + std::fabs(c.text_width("-")), t + std::fabs(c.text_height("1")) / 2.0);
      }
      const std::string s = axis[0] == 'X' ? AxisTickText(t) : PrintYLabel(t);
      c.set_fore_colour(black);
      // The position is taken before printing, while the current point is still the label's
      // corner.
      out.texts.push_back({s, c.to_px_x(c.current_x()), c.to_px_y(c.current_y())});
      PrintRotatedText(0, c, l.PrintFontName, label_font.size_pt, s);
    }
  }

  // Titles, bold at the font size + 2.
  const platform::CanvasFont title_font = font_of(l.PrintFontName, l.PrintFontSize + 2, dpi, true);
  c.set_font(title_font);
  const std::string& x_title = boxes.x_title.empty() ? std::string("Wavelength (A)") : boxes.x_title;
  const double xtw = std::fabs(c.text_width(x_title)), xth = std::fabs(c.text_height(x_title));
  c.draw_text(centre_x - xtw / 2.0, plot_bottom - 1.25 * xth, x_title, title_font, 0.0);
  out.texts.push_back({x_title, c.to_px_x(centre_x - xtw / 2.0), c.to_px_y(plot_bottom - 1.25 * xth)});
  // The Y title as the printer places it: bottom-centre of the upward text at one "0" left of FracLeft, on the
  // vertical middle of the data area.
  const int w_px = c.text_width_px(boxes.y_title), h_px = c.text_height_px(boxes.y_title);
  const int zero_px = c.text_width_px("0");
  const long X = text::round_half_even(c.width() * l.FracLeft - zero_px);
  // Pixels count from the top but the fractions from the bottom: 0.9 and 0.4 have their middle at
  // 0.65, which is 0.35 of the height down.
  const long Y = text::round_half_even(c.height() * (1.0 - (l.FracTop + l.FracBottom) * 0.5));
  // The text runs upwards from its anchor, so the anchor goes half the text width below the middle
  // and one text height to the left.
  const double ax = c.from_px_x(static_cast<double>(X - h_px)), ay = c.from_px_y(Y + w_px / 2.0);
  c.draw_text(ax, ay, boxes.y_title, title_font, 90.0);
  out.texts.push_back({boxes.y_title, static_cast<double>(X - h_px), Y + w_px / 2.0});
  out.y_title_centre_x = static_cast<int>(X - h_px / 2);
  out.y_title_centre_y = static_cast<int>(Y);
  c.set_font(platform::CanvasFont{});
  return out;
}

}  // namespace telk::specbench
