// The mask editor's drawing: the Paint handler, the cross-cut view (plotFREE) and the X-direction view
// (plotFREE_Xcut). A redraw never stops on a step that cannot be drawn; it skips it and goes on.
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "imagebench/maskedit/pixel_rounding.hpp"
#include "imagebench/orders/order_marks.hpp"

namespace telk::maskedit {

namespace {

constexpr platform::Rgb kBlack{0, 0, 0}, kMagenta{128, 0, 128}, kLightGrey{192, 192, 192}, kLightGreen{0, 255, 0},
    kLightCyan{0, 255, 255}, kLightRed{255, 0, 0}, kLightMagenta{255, 0, 255}, kYellow{255, 255, 0},
    kWhite{255, 255, 255};
// The smallest size [points] a label is drawn in (the reversed order numbers ask for a quarter of the font).
constexpr double kSmallestFontPt = 6.0;

}  // namespace

// Chooses the view from ToolMode: the fit of the marks over all columns, the X-direction view, or
// the cross-cut view for the modes not named here. The frame belonging to a mode is hidden while
// the picture is drawn and shown again afterwards.
void MaskEditor::paint() {
  if (ui_.closed) return;
  if (s_.ToolMode == kModeFitOverCrossCuts) ui_.frame4_visible = false;
  if (s_.ToolMode == kModeFitBackground) ui_.frame2_visible = false;
  // In this mode the handler draws nothing, so the canvas keeps what it holds.
  if (s_.ToolMode == kModeFitAll) return;
  if (s_.ToolMode == kModeFit) {
    plotFREE_Fit(1, naxis1());
  } else if (s_.ToolMode == kModeFitOverCrossCuts) {
    plotFREE_Xcut();
  } else {
    plotFREE();
  }
  if (s_.ToolMode == kModeFitOverCrossCuts) ui_.frame4_visible = true;
  if (s_.ToolMode == kModeFitBackground) ui_.frame2_visible = true;
}

// The profile as one polyline in device pixels, rounded halves to even: a move to the first point, then a line to
// every point including the first (a line of no length draws nothing).
void MaskEditor::draw_polyline_px(const std::vector<float>& values, platform::Rgb colour) {
  const int from = round_even(s_.PlotFrom), to = round_even(s_.PlotTo);
  const double wp = canvas_.width(), hp = canvas_.height();
  const double left = canvas_.scale_left(), top = canvas_.scale_top();
  // The views set their scale with the larger value at the top, so the height may carry a minus
  // sign. Its magnitude is used here, and the direction comes from top - v below.
  const double sw = canvas_.scale_width(), sh = std::fabs(canvas_.scale_height());
  int px = 0, py = 0;
  bool first = true;
  for (int i = from; i <= to; ++i) {
    // Row i is stored at values[i - 1]. Rows that the profile does not have are passed over, so a
    // range wider than the data still draws the part that exists.
    if (i < 1 || i > static_cast<int>(values.size())) continue;
    const double v = values[static_cast<std::size_t>(i - 1)];
    const int x = round_even((i - left) * wp / sw);
    // Device rows grow downwards, hence top - v. With a top of 1100, a scale height of 1200 and
    // 600 pixels, the value 500 lands on pixel row 600 * 600 / 1200 = 300.
    const int y = round_even((top - v) * hp / sh);
    if (first) {
      px = x;
      py = y;
      first = false;
    }
    canvas_.line_px(px, py, x, y, colour);
    px = x;
    py = y;
  }
}

// Draws the marks of order k at the current cut column. The span is the height of the frame in
// data units, and f turns a fraction of it into a value, so the glyphs keep their place whatever
// the intensity range: with a bottom of 100 and a span of 1000, f(0.95) is 1050. The scale must
// already be set, and OrderCount must be current because the reversed number is counted from it.
void MaskEditor::draw_order_labels(int k, double span) {
  const int c = c_.cut->column;
  const auto f = [&](double a) { return s_.PlotYBottom + a * span; };
  // Indexed by limit number, so element 0 stays unused. Limits 3 and 5 are the aperture's edges, 4
  // its centre, and 1-2 and 6-7 bound the two background zones.
  float l[8];
  for (int j = 1; j <= 7; ++j) l[j] = limit(c, k, j);
  const platform::Rgb colour = k == s_.ActiveOrder ? kYellow : kLightGrey;
  // Top and bottom glyphs: the aperture with ticks at its edges and centre.
  for (double at : {0.95, 0.05}) {
    canvas_.line(l[3], f(at), l[5], f(at), colour);
    canvas_.line(l[4], f(at - 0.01), l[4], f(at + 0.01), colour);
    canvas_.line(l[3], f(at - 0.02), l[3], f(at + 0.02), colour);
    canvas_.line(l[5], f(at - 0.02), l[5], f(at + 0.02), colour);
  }
  // The background zones.
  for (auto [a, b] : {std::pair{1, 2}, std::pair{6, 7}}) {
    canvas_.line(l[a], f(0.02), l[b], f(0.02), colour);
    canvas_.line(l[a], f(0.01), l[a], f(0.03), colour);
    canvas_.line(l[b], f(0.01), l[b], f(0.03), colour);
  }
  // The centroid of the aperture.
  if (c_.image != nullptr) {
    const double g = orders::FindApertureCentroid(*c_.image, *c_.table, c, k);
    // Without a finite centroid the mark is left out and the rest of the labels still follow.
    if (std::isfinite(g)) canvas_.line(g, f(0.10), g, f(0.15), kLightGrey);
  }
  const platform::CanvasFont base = canvas_.font();
  // The aperture's width.
  canvas_.set_fore_colour(colour);
  const std::string width = text::format_pattern(std::fabs(l[5] - l[3]), "#.0", text::FloatWidth::Single);
  canvas_.draw_text(l[4] - canvas_.text_width(width) / 2, f(0.08), width);
  // The limit numbers appear on the active order alone. Those of 1, 3 and 6 end at their limit and
  // those of 2, 5 and 7 begin at theirs. Limit 4 gets no number, since the width is written there.
  if (k == s_.ActiveOrder) {
    canvas_.set_fore_colour(kLightGreen);
    canvas_.draw_text(l[1] - canvas_.text_width("1"), f(0.045), "1");
    canvas_.draw_text(l[2], f(0.045), "2");
    canvas_.draw_text(l[3] - canvas_.text_width("3"), f(0.085), "3");
    canvas_.draw_text(l[5], f(0.085), "5");
    canvas_.draw_text(l[6] - canvas_.text_width("6"), f(0.045), "6");
    canvas_.draw_text(l[7], f(0.045), "7");
  }
  // The marks are stored from index 0 and the orders count from 1. An order outside the list
  // counts as unmarked.
  const bool marked = k >= 1 && k <= static_cast<int>(s_.OrderMarked.size()) &&
                      s_.OrderMarked[static_cast<std::size_t>(k - 1)] == 1;
  // The order number standing on the frame's top line, 1.5 times the font.
  platform::CanvasFont big = base;
  // Both sizes derive from the saved base font, not from the font last set, so they do not build
  // up from one order to the next. The base font is put back at the end.
  big.size_pt = base.size_pt * 1.5;
  canvas_.set_font(big);
  const std::string number = text::integer_text(k);
  canvas_.set_fore_colour(marked ? kLightMagenta : kWhite);
  canvas_.draw_text(l[4] - canvas_.text_width(number) / 2, s_.PlotYTop - canvas_.text_height(number), number);
  // The order counted from the other end, a quarter of the font, above it.
  platform::CanvasFont small = base;
  // A font of 32 points gives 8, while one of 8 points would give 2 and is raised to 6.
  small.size_pt = std::max(base.size_pt * 0.25, kSmallestFontPt);
  canvas_.set_font(small);
  // With 40 orders, order 1 shows 40 and order 40 shows 1.
  const std::string reversed = text::integer_text(s_.OrderCount - k + 1);
  canvas_.set_fore_colour(marked ? kMagenta : kLightGrey);
  canvas_.draw_text(l[4] - canvas_.text_width(reversed) / 2, s_.PlotYTop - 2.5 * canvas_.text_height(number),
                    reversed);
  canvas_.set_fore_colour(kLightGrey);
  canvas_.set_font(base);
}

// Draws the image column of the current cut against the row number, with the fitted background,
// its knots and the marks of the orders. The intensity range comes first, then the scale built
// from it, then the drawing, because the pixel polyline and the fractions of the span both depend
// on that scale. The inverted margins come last.
void MaskEditor::plotFREE() {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  // 1.
  canvas_.reset_scale();
  ui_.caption = "Edit Mask";
  sh.CrossHairShown = false;
  canvas_.set_line_style(platform::LineStyle::Solid);
  canvas_.set_draw_mode(platform::DrawMode::CopyPen);
  // 2.-3.
  if (s_.PlotFrom == s_.PlotTo) return;
  // 4.-5.
  const std::string caption = ui_.caption;
  ui_.caption = "Wait...";
  const int h = outer_h_ - 24 - 60;
  // Too small a window gives no usable scale. The caption is put back first, or it would stay at
  // the waiting text.
  if (h < 24 || canvas_.width() < 1 || canvas_.height() < 1) {
    ui_.caption = caption;
    return;
  }
  ++paints_;
  // 6.
  const double n = s_.PlotTo - s_.PlotFrom + 1;
  const std::vector<float>& profile = c_.cut->image_column;
  // 7.
  if (!sh.FixedYScale) {
    double top = -2000000000.0, bottom = 2000000000.0;
    // Takes the whole rows inside the range: 10.4 to 20.6 covers rows 11 to 20.
    for (int i = static_cast<int>(std::ceil(s_.PlotFrom)); i <= static_cast<int>(std::floor(s_.PlotTo)); ++i) {
      if (i < 1 || i > static_cast<int>(profile.size())) continue;
      top = std::max<double>(top, profile[static_cast<std::size_t>(i - 1)]);
      bottom = std::min<double>(bottom, profile[static_cast<std::size_t>(i - 1)]);
    }
    s_.PlotYTop = round_even(top);
    s_.PlotYBottom = round_even(bottom);
    if (ui_.mode_from0) s_.PlotYBottom = 0;
    // Equal ends would make the span zero, and with it the height of the scale. The replacement
    // gives a span of 65535.
    if (s_.PlotYTop == s_.PlotYBottom) {
      s_.PlotYTop = 32767;
      s_.PlotYBottom = -32768;
    }
  }
  // 8.-9.
  const double span = s_.PlotYTop - s_.PlotYBottom;
  // Data units per pixel of height. A span of 1000 over 500 pixels gives 2, so the 19 * u below
  // reserves 38 units under the frame.
  const double u = span / h;
  canvas_.clear();
  // Leaves room around the frame. For rows 1 to 100, n is 100 and the scale runs from -1 to 110;
  // above and below, a tenth of the span is added.
  canvas_.set_scale(s_.PlotFrom - n / 50, s_.PlotYTop + span / 10, s_.PlotTo + n / 10,
                    s_.PlotYBottom - span / 10 - 19 * u);
  // 10.
  ui_.label1_x = s_.PlotFrom;
  // 11.
  canvas_.box(s_.PlotFrom, s_.PlotYBottom, s_.PlotTo, s_.PlotYTop, kLightGrey);
  // 12.-13.
  ui_.caption = "Wait... Spectrum ploting";
  draw_polyline_px(profile, kLightCyan);
  ui_.caption = "Wait... Background ploting";
  draw_polyline_px(c_.cut->work, kLightRed);
  // 14.
  if (c_.extraction->MethodOfyFit != "POLYLINE" && s_.YCutKnotCount > 0 &&
      static_cast<std::int32_t>(s_.YCutKnotKept.size()) - 1 == s_.YCutKnotCount) {
    const int width = canvas_.line_width();
    canvas_.set_line_width(3);
    const double r = std::fabs(s_.PlotTo - s_.PlotFrom) / 250;
    for (int j = 1; j <= s_.YCutKnotCount; ++j) {
      if (j > static_cast<int>(s_.YCutKnotX.size()) || j > static_cast<int>(s_.YCutKnotY.size())) break;
      canvas_.circle(s_.YCutKnotX[static_cast<std::size_t>(j - 1)], s_.YCutKnotY[static_cast<std::size_t>(j - 1)], r,
                     s_.YCutKnotKept[static_cast<std::size_t>(j)] ? kYellow : kLightMagenta);
    }
    canvas_.set_line_width(width);
  }
  // 15.
  ui_.caption = "Wait...";
  canvas_.set_fore_colour(kWhite);
  orders::DrawAxisTicks(canvas_, s_.PlotFrom, s_.PlotTo, s_.PlotYBottom, s_.PlotYTop, "X");
  orders::DrawAxisTicks(canvas_, s_.PlotFrom, s_.PlotTo, s_.PlotYBottom, s_.PlotYTop, "Y");
  // 16.
  s_.OrderCount = static_cast<std::int16_t>(c_.table->order_count());
  if (static_cast<int>(s_.OrderMarked.size()) != s_.OrderCount)
    s_.OrderMarked.resize(static_cast<std::size_t>(std::max<int>(s_.OrderCount, 0)), 0);
  set_label1();
  // 17.
  if (c_.cut->column >= 1 && c_.cut->column <= c_.table->width())
    for (int k = 1; k <= s_.OrderCount; ++k) draw_order_labels(k, span);
  // 18.-19.
  const int n1 = naxis1();
  const double w = canvas_.scale_width();
  const auto f = [&](double a) { return s_.PlotYBottom + a * span; };
  if (n1 > 0) {
    // The frame's left edge doubles as a small map of the image's X axis, column 0 at the bottom
    // and n1 at the top. Column 512 of 2048 gives a tick at a quarter of the height, and the marks
    // of the active order are placed by the same rule.
    canvas_.line(s_.PlotFrom - w / 100, f(static_cast<double>(c_.cut->column) / n1), s_.PlotFrom + w / 100,
                 f(static_cast<double>(c_.cut->column) / n1), kYellow);
    const orders::ApertureTable& t = *c_.table;
    const int o = s_.ActiveOrder;
    if (o >= 1 && o <= static_cast<int>(t.order_mark_count.size())) {
      const int count = t.order_mark_count[static_cast<std::size_t>(o - 1)];
      for (int m = 1; m <= count && m <= static_cast<int>(t.order_mark_x.size1()); ++m)
        canvas_.circle(s_.PlotFrom, f(t.order_mark_x(static_cast<std::size_t>(m), static_cast<std::size_t>(o)) / n1),
                       w / 400, kYellow);
    }
  }
  // 20. The excluded rows, inverted.
  canvas_.set_draw_mode(platform::DrawMode::Invert);
  const int n2 = naxis2();
  if (sh.marginY1 >= 1 && s_.PlotFrom <= sh.marginY1) {
    // The box ends at the margin or at the end of the view, whichever comes first. A margin of 20
    // with rows 1 to 2000 in view inverts 1 to 20.
    const double e = s_.PlotTo > sh.marginY1 ? static_cast<double>(sh.marginY1) : round_even(s_.PlotTo);
    if (e > s_.PlotFrom) canvas_.box(s_.PlotFrom, s_.PlotYBottom, e, s_.PlotYTop, true);
  }
  if (sh.marginY2 > 0 && s_.PlotTo > n2 - sh.marginY2) {
    const double st = std::max<double>(s_.PlotFrom, round_even(static_cast<double>(n2 - sh.marginY2)));
    if (st < s_.PlotTo) canvas_.box(st, s_.PlotYBottom, s_.PlotTo, s_.PlotYTop, true);
  }
  // Later drawing would be inverted too if the mode were left as it is.
  canvas_.set_draw_mode(platform::DrawMode::CopyPen);
  // 21.
  ui_.caption = caption;
}

// Draws the background along X at one row, as sampled by the Y-cuts, with the X profile and its
// fitted background. Frame4 is hidden during the drawing, and the early returns have to show it
// again themselves.
void MaskEditor::plotFREE_Xcut() {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  ui_.frame4_visible = false;
  canvas_.reset_scale();
  ui_.caption = "Edit Mask";
  sh.CrossHairShown = false;
  canvas_.set_line_style(platform::LineStyle::Solid);
  canvas_.set_draw_mode(platform::DrawMode::CopyPen);
  if (s_.PlotFrom == s_.PlotTo) {
    ui_.frame4_visible = true;
    return;
  }
  const std::string caption = ui_.caption;
  ui_.caption = "Wait...";
  const int h = outer_h_ - 24 - 60;
  if (h < 24 || canvas_.width() < 1 || canvas_.height() < 1) {
    ui_.caption = caption;
    ui_.frame4_visible = true;
    return;
  }
  ++paints_;
  const double n = s_.PlotTo - s_.PlotFrom + 1;
  const int n1 = naxis1(), n2 = naxis2();
  // A reference, so the row forced into 1 to n2 is also stored in the cut.
  std::int16_t& row = c_.cut->x_cut_row;
  if (row < 1) row = 1;
  if (row > n2) row = static_cast<std::int16_t>(n2);
  // Looks up cut k at the row, both counted from 1. Outside the matrix it yields no value, which
  // the callers skip, so the matrix may lag behind YCutCount.
  const auto ycut_value = [&](int k) -> std::optional<float> {
    if (row < 1 || static_cast<std::size_t>(row) > s_.YCutValues.size1() || k < 1 ||
        static_cast<std::size_t>(k) > s_.YCutValues.size2())
      return std::nullopt;
    return s_.YCutValues(static_cast<std::size_t>(row), static_cast<std::size_t>(k));
  };
  if (!sh.FixedYScale) {
    double top = -2000000000.0, bottom = 2000000000.0;
    // The range comes from the Y-cuts alone. The X profile does not widen it and may run beyond
    // the frame.
    for (int k = 1; k <= s_.YCutCount; ++k)
      if (const auto v = ycut_value(k)) top = std::max<double>(top, *v), bottom = std::min<double>(bottom, *v);
    s_.PlotYTop = top;
    s_.PlotYBottom = bottom;
    // No Y-cut yet gives no range either: the same full scale as equal ends.
    if (s_.PlotYTop <= s_.PlotYBottom) {
      s_.PlotYTop = 32767;
      s_.PlotYBottom = -32768;
    }
  }
  const double span = s_.PlotYTop - s_.PlotYBottom;
  const double u = span / h;
  canvas_.clear();
  canvas_.set_scale(s_.PlotFrom - n / 50, s_.PlotYTop + span / 5, s_.PlotTo + n / 10,
                    s_.PlotYBottom - span / 10 - 19 * u);
  const double w = canvas_.scale_width();
  // 9. The background that each Y-cut found at this row.
  const extraction::ExtractionSettings& ex = *c_.extraction;
  int k = 1;
  // Rebuilds the column of cut k as VertX1 + 1 + (k - 1) * distance: with VertX1 = 10 and a
  // distance of 50, the cuts stand at 11, 61 and 111. A cut without a value still advances k,
  // which keeps the later ones in their columns. The step is at least 1, so a distance of zero
  // does not pile the cuts on one column.
  for (int x = ex.VertX1 + 1; x <= n1 - ex.VertX2 && k <= s_.YCutCount; x += std::max<int>(ex.DistBetweenYCuts, 1), ++k)
    if (const auto v = ycut_value(k)) canvas_.circle(x, *v, w / 400, kLightCyan);
  // 10.
  canvas_.box(s_.PlotFrom, s_.PlotYBottom, s_.PlotTo, s_.PlotYTop, kLightGrey);
  const auto polyline = [&](const std::vector<float>& v, platform::Rgb colour) {
    const int from = round_even(s_.PlotFrom), to = round_even(s_.PlotTo);
    // Without a value for the starting column there is no point to start from, and the curve is
    // left out.
    if (from < 1 || from > static_cast<int>(v.size())) return;
    canvas_.move_to(s_.PlotFrom, v[static_cast<std::size_t>(from - 1)]);
    for (int i = from + 1; i <= to && i <= static_cast<int>(v.size()); ++i)
      canvas_.line_to(i, v[static_cast<std::size_t>(i - 1)], colour);
  };
  // 11.-12.
  if (ui_.check4) polyline(s_.XCutProfile, platform::Rgb{0, 128, 0});
  // A single point makes no line.
  if (s_.XCutBackground.size() > 1) polyline(s_.XCutBackground, kLightRed);
  // 13.
  canvas_.set_fore_colour(kWhite);
  orders::DrawAxisTicks(canvas_, s_.PlotFrom, s_.PlotTo, s_.PlotYBottom, s_.PlotYTop, "X");
  orders::DrawAxisTicks(canvas_, s_.PlotFrom, s_.PlotTo, s_.PlotYBottom, s_.PlotYTop, "Y");
  // 14.-15.
  ui_.label11 = "X=" + text::integer_text(row);
  ui_.caption = caption;
  ui_.frame4_visible = true;
  (void)kBlack;
}

}  // namespace telk::maskedit
