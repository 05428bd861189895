// The drawing of the Apertures WorkShop's picture: the cross-cut with the limits of every order (plotFREE), the
// gravity centre of an aperture (GRAV_CENT3) and the margin fit across the orders (PlotFree_margins).
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/number_text.hpp"
#include "imagebench/apertures/workshop_window.hpp"
#include "imagebench/orders/graph_plot.hpp"

namespace telk::apertures {

namespace {

using platform::Rgb;
using platform::colour::kBlack;
using platform::colour::kLightGrey;
using platform::colour::kLightGreen;
using platform::colour::kLightCyan;
using platform::colour::kLightMagenta;
using platform::colour::kYellow;
using platform::colour::kBrightWhite;
// Draws two kinds of plot onto the shared canvas picture_, in data coordinates set by set_scale.
// plotFREE shows the cross-cut of the active image with a set of marks per order, and
// PlotFree_margins shows how far one limit lies from limit 4 in each order, with the fitted curve
// over it. Both reset the scale and pen first, store their vertical range in s_ and give up early
// when there is no room. GRAV_CENT3 supplies the centre tick, and the small text functions supply
// the labels.
constexpr double kFontSize = 9.0;  // Picture1: Arial 9

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The clamp keeps huge values within
// what long long can hold.
long long round_even(double v) { return text::round_half_even(std::clamp(v, -1e15, 1e15)); }

// The 14 segments of an order: limits and fractions of the value range of their two ends.
struct Segment {
  // Limit numbers run from 1 to 7 and are used as the second index of the record's L.
  int from_limit;
  // A fraction of 0 is the lower end of the value range and 1 the upper end.
  double from_f;
  int to_limit;
  double to_f;
};
// The first four entries are a bar from limit 3 to 5 at 95% of the height with ticks at 4, 3 and
// 5, and the next four repeat it at 5%. The last six are the bars 1 to 2 and 6 to 7 near the
// bottom, each with two end ticks.
constexpr Segment kSegments[14] = {
    {3, 0.95, 5, 0.95}, {4, 0.94, 4, 0.96}, {3, 0.93, 3, 0.97}, {5, 0.93, 5, 0.97}, {3, 0.05, 5, 0.05},
    {4, 0.04, 4, 0.06}, {3, 0.03, 3, 0.07}, {5, 0.03, 5, 0.07}, {1, 0.02, 2, 0.02}, {1, 0.01, 1, 0.03},
    {2, 0.01, 2, 0.03}, {6, 0.02, 7, 0.02}, {6, 0.01, 6, 0.03}, {7, 0.01, 7, 0.03},
};

// Text placed with its top-left corner at (x, y): a point in `place` colour there, then the text.
void print_at(platform::Canvas& p, double x, double y, const std::string& t, Rgb place = kBlack) {
  // The colour is saved and set again around the point, so the text appears in the caller's
  // colour.
  const Rgb fore = p.fore_colour();
  p.point(x, y, place);
  p.set_fore_colour(fore);
  p.move_to(x, y);
  p.print(t);
}

void set_font_size(platform::Canvas& p, double size) {
  platform::CanvasFont f = p.font();
  f.size_pt = size;
  p.set_font(f);
}

}  // namespace

std::string WorkshopWindow::width_text(double w) { return text::format_pattern(w, "#.0", text::FloatWidth::Single); }
// plotFREE compares this text with "100%" to pick out the widest order, so the pattern and that
// comparison belong together.
std::string WorkshopWindow::relative_width_text(double t) { return text::format_pattern(t, "#00%"); }
std::string WorkshopWindow::sum_change_text(double u) { return text::format_pattern(u, "#0.0 %"); }
// Divides by workshop_max, so the caller must rule out zero. A maximum of 50 against 200 gives
// "m/M= 25 %".
std::string WorkshopWindow::ratio_text(float max, float workshop_max) {
  return "m/M= " + text::integer_text(round_even(static_cast<double>(max) * 100.0 / workshop_max)) + " %";
}

// Grows linearly from 0.8 to 1.5 times fs0 between the narrowest and the widest order: with 9
// points, from 7.2 to 13.5. Equal widths would divide by zero and get fs0 itself.
double WorkshopWindow::number_font_size(double w, double w_min, double w_max, double fs0) {
  const double spread = std::fabs(w_min - w_max);
  return spread > 0 ? fs0 * (0.8 + 0.7 * (w - w_min) / spread) : fs0;
}

// Gives the mean row between limits 3 and 5, weighted by the cross-cut values. Rows count from 1.
// Where no weighted mean can be formed it falls back to a position taken from the limits.
double WorkshopWindow::GRAV_CENT3(int image, int order) const {
  const WorkshopImageRecord& rec = c_.group->image(image);
  const int c = c_.group->cross_cut_column;
  float a = rec.L(order, 3, c);
  float b = rec.L(order, 5, c);
  // Limits that are no positions have no centre.
  if (!std::isfinite(a) || !std::isfinite(b) || rec.profile_length() < 1) return -1e30;
  if (a == b) return a;
  // Both limits lie in the same row, so the midpoint is used: 10.2 and 10.8 give 10.5.
  if (std::trunc(a) == std::trunc(b)) return a + (b - a) / 2.0f;
  const int n = rec.profile_length();
  a = std::clamp(a, 1.0f, static_cast<float>(n));
  b = std::clamp(b, 1.0f, static_cast<float>(n));
  // Limits beyond the same end of the cross-cut fall together once clamped.
  if (a == b) return a;
  // The aperture's own weights: row trunc(a) by the part above a, the rows up to trunc(b) whole, row trunc(b) + 1
  // by b - trunc(b); the end rows only strictly inside the cross-cut.
  auto C = [&](double row) { return static_cast<double>(rec.cross_cut[static_cast<std::size_t>(row) - 1]); };
  double sum = 0.0, moment = 0.0;
  double h = std::trunc(static_cast<double>(a));
  // For a = 10.25 row 10 counts with 0.75, and the whole rows start at 11.
  if (h > 1 && h < n) {
    const double w = 1.0 - (a - h);
    sum += C(h) * w;
    moment += h * C(h) * w;
  } else {
    h = h > 1 ? n : 1;
  }
  double l = std::trunc(static_cast<double>(b));
  // For b = 14.5 row 15 counts with 0.5. The test l < n also guarantees that row l + 1 exists.
  if (l > 1 && l < n) {
    const double w = b - l;
    sum += C(l + 1) * w;
    moment += (l + 1) * C(l + 1) * w;
  } else {
    l = l > 1 ? n : 1;
  }
  // Takes the rows between the two partial ones, 11 to 14 in the example. When h is already n the
  // loop does nothing.
  for (double r = h + 1; r <= l; ++r) {
    sum += C(r);
    moment += r * C(r);
  }
  // A zero sum would make the division meaningless, so the clamped lower limit is returned.
  if (static_cast<float>(sum) * static_cast<float>(moment) == 0.0f) return a;
  const double g = moment / sum;
  return std::isfinite(g) ? g : a;
}

// Works in a fixed order: value range, scale, frame, profile, marks of each order, then the
// inverted margin bands on top. The range and caption it stores in s_ are part of its result.
void WorkshopWindow::plotFREE() {
  platform::Canvas& p = picture_;
  auto& sh = *c_.shared;
  p.reset_scale();
  const int image = s_.ActiveImage;
  const bool have = image >= 1 && image <= c_.group->count();
  const std::string path =
      have && c_.chosen != nullptr && image <= c_.chosen->count() ? c_.chosen->entry(image).path : std::string();
  // Set before the early returns, so the title is right even when nothing is drawn. An empty path
  // makes the window show its default title.
  s_.Caption = path;
  // Clearing the canvas below wipes out a cross hair drawn earlier, so it must no longer count as
  // shown.
  sh.CrossHairShown = false;
  p.set_line_style(platform::LineStyle::Solid);
  p.set_draw_mode(platform::DrawMode::CopyPen);
  const int wpix = p.width(), hpix = p.height();
  if (!have || s_.PlotXMin == s_.PlotXMax) return;
  // Estimated height of the plot in pixels, used below to turn 19 pixels into value units. Less
  // than 24 is too low to draw in.
  const double hp = outer_height_px_ - 84;
  if (hp < 24) return;
  const WorkshopImageRecord& rec = c_.group->image(image);
  const int n = rec.profile_length();
  // Rows outside the cross-cut have no value, so the plotted range may reach beyond the data.
  auto P = [&](long long row) -> std::optional<float> {
    if (row < 1 || row > n) return std::nullopt;
    return rec.cross_cut[static_cast<std::size_t>(row - 1)];
  };
  const long long r1 = round_even(s_.PlotXMin), r2 = round_even(s_.PlotXMax);
  if (!sh.FixedYScale) {
    // The start values are reversed extremes, so the first value found replaces both. If no row
    // has a value they stay reversed, and the swap below turns them round.
    float top = -2e9f, bottom = 2e9f;
    for (long long r = r1; r <= r2; ++r)
      if (auto v = P(r)) {
        top = std::max(top, *v);
        bottom = std::min(bottom, *v);
      }
    s_.PlotYMax = top;
    s_.PlotYMin = bottom;
    // A flat profile has no height to scale by and gets a fixed range instead.
    if (s_.PlotYMax == s_.PlotYMin) {
      s_.PlotYMax = 32767;
      s_.PlotYMin = -32768;
    }
  }
  // Comes after the fixed-scale block, so it applies to a fixed range as well.
  if (s_.Zero0Max()) s_.PlotYMin = 0;
  double r = s_.PlotYMax - s_.PlotYMin;
  // A range fixed upside down (Shift+T below Shift+B) is shown the right way up.
  if (!(r > 0)) {
    if (r < 0) std::swap(s_.PlotYMin, s_.PlotYMax);
    else s_.PlotYMax = s_.PlotYMin + 1;
    r = s_.PlotYMax - s_.PlotYMin;
  }
  const double npts = s_.PlotXMax - s_.PlotXMin + 1;
  // Leaves room for labels: 2% on the left and 10% on the right. Rows 1 to 500 give a scale from
  // -9 to 550.
  const double left = s_.PlotXMin - npts / 50, right = s_.PlotXMax + npts / 10;
  // Adds 10% above and below, plus 19 pixels at the bottom. With r = 1000 and hp = 475 those 19
  // pixels are 40 value units.
  const double top = s_.PlotYMax + r / 10, bottom = s_.PlotYMin - r / 10 - 19 * r / hp;
  p.set_back_colour(kBlack);
  p.clear();
  p.set_scale(left, top, right, bottom);
  const double sl = p.scale_left(), st = p.scale_top(), sw = p.scale_width(), shh = std::fabs(p.scale_height());
  platform::CanvasFont font;
  font.face = "Arial";
  font.size_pt = kFontSize;
  p.set_font(font);

  // Frame.
  p.box(s_.PlotXMin, s_.PlotYMin, s_.PlotXMax, s_.PlotYMax, kLightGrey);
  // Profile, one polyline in device pixels (rounded halves to even, as the device context does).
  p.set_fore_colour(kLightCyan);
  // With a scale starting at -9, 559 units wide on 1118 pixels, row 1 lands on pixel 20.
  auto xp = [&](double x) { return static_cast<int>(round_even((x - sl) * wpix / sw)); };
  // Pixels count downwards from the top, so the value is subtracted from the scale's top.
  auto yp = [&](double y) { return static_cast<int>(round_even((st - y) * hpix / shh)); };
  {
    bool started = false;
    int px = 0, py = 0;
    for (long long row = r1; row <= r2; ++row) {
      auto v = P(row);
      // Values are absent just before row 1 and after row n, so skipping them shortens the line
      // and leaves no gap inside it.
      if (!v) continue;
      const int x = xp(static_cast<double>(row)), y = yp(*v);
      if (started) p.line_px(px, py, x, y);
      px = x;
      py = y;
      started = true;
    }
  }
  p.set_fore_colour(kBrightWhite);
  orders::DrawAxisTicks(p, s_.PlotXMin, s_.PlotXMax, s_.PlotYMin, s_.PlotYMax, "X");
  orders::DrawAxisTicks(p, s_.PlotXMin, s_.PlotXMax, s_.PlotYMin, s_.PlotYMax, "Y");
  // Set again so that the order labels start from the plot font, whatever the axis drawing left
  // behind.
  p.set_font(font);

  const int N = rec.order_count;
  const int c = c_.group->cross_cut_column;
  auto y_at = [&](double f) { return s_.PlotYMin + f * r; };
  // The extremes cover the orders that are passed over below too. A width that is not a number
  // fails both comparisons and changes nothing.
  double Wmin = 1e30, Wmax = 0;
  for (int k = 1; k <= N; ++k) {
    const double w = std::fabs(rec.L(k, 5, c) - rec.L(k, 3, c));
    if (w < Wmin) Wmin = w;
    if (w > Wmax) Wmax = w;
  }
  for (int k = 1; k <= N; ++k) {
    auto L = [&](int m) { return static_cast<double>(rec.L(k, m, c)); };
    bool finite = true;
    for (int m = 1; m <= 7; ++m) finite = finite && std::isfinite(L(m)) && std::fabs(L(m)) < 1e7;
    if (!finite) continue;  // a step that cannot be drawn is passed over
    const bool is_active = k == s_.ActiveOrder;
    const Rgb colour = is_active ? kYellow : kLightGrey;
    p.set_fore_colour(colour);
    for (const Segment& sgm : kSegments) p.line(L(sgm.from_limit), y_at(sgm.from_f), L(sgm.to_limit), y_at(sgm.to_f));
    const double g = GRAV_CENT3(image, k);
    p.line(g, y_at(0.10), g, y_at(0.15), kLightGrey);
    const double w = std::fabs(L(5) - L(3));
    const std::string ws = width_text(w);
    p.set_fore_colour(colour);
    // Moved left by half its width, which centres the text on limit 4.
    print_at(p, L(4) - p.text_width(ws) / 2, y_at(0.08), ws);
    if (is_active) {
      p.set_fore_colour(kLightGreen);
      // Limits 1, 3 and 6 have their digit on the left and 2, 5 and 7 on the right, so the digits
      // stand outside the bars.
      print_at(p, L(1) - p.text_width("1"), y_at(0.045), "1");
      print_at(p, L(2), y_at(0.045), "2");
      print_at(p, L(3) - p.text_width("3"), y_at(0.085), "3");
      print_at(p, L(5), y_at(0.085), "5");
      print_at(p, L(6) - p.text_width("6"), y_at(0.045), "6");
      print_at(p, L(7), y_at(0.045), "7");
    }
    // OrderMarks may be shorter than the list of orders. An order without an entry counts as
    // unmarked.
    const int mark = k <= static_cast<int>(s_.OrderMarks.size()) ? s_.OrderMarks[static_cast<std::size_t>(k - 1)] : 0;
    const Rgb number_colour = mark == 1 ? kLightMagenta : kBrightWhite;
    p.set_fore_colour(number_colour);
    // The size has to be set before the number is measured, because text_width and text_height are
    // used to place it.
    set_font_size(p, number_font_size(w, Wmin, Wmax, kFontSize));
    const std::string number = text::integer_text(k);
    print_at(p, L(4) - p.text_width(number) / 2, s_.PlotYMax + std::fabs(p.text_height(number)), number);
    set_font_size(p, 0.8 * kFontSize);
    if (Wmax > 0) {
      const double nh = std::fabs(p.text_height(number)), nw = p.text_width(number);
      const std::string t = relative_width_text(w / Wmax);
      p.set_fore_colour(t == "100%" ? kYellow : number_colour);
      print_at(p, L(4) - nw / 2, s_.PlotYMax + 2.5 * nh, t);
    }
    set_font_size(p, kFontSize);
  }
  p.set_fore_colour(kYellow);
  // Guards the division in ratio_text. The text is centred in the free strip to the right of the
  // frame.
  if (c_.group->cross_cut_max != 0.0f) {
    const std::string m = ratio_text(rec.cross_cut_max, c_.group->cross_cut_max);
    print_at(p, s_.PlotXMax + (right - s_.PlotXMax) / 2 - p.text_width(m) / 2, y_at(0.5), m, Rgb{20, 0, 0});
  }
  if (s_.ApertureSumChange != 0 && s_.ActiveOrder >= 1 && s_.ActiveOrder <= N) {
    const std::string u = sum_change_text(s_.ApertureSumChange);
    print_at(p, rec.L(s_.ActiveOrder, 4, c) - p.text_width(u) / 2, y_at(0.74), u);
  }
  // Margin bands, inverted.
  p.set_draw_mode(platform::DrawMode::Invert);
  if (sh.marginY1 >= 1 && s_.PlotXMin <= sh.marginY1) {
    // Cuts the band at the right end of the visible range. A margin of 20 with rows 1 to 500
    // shaded covers 1 to 20.
    const double e = s_.PlotXMax > sh.marginY1 ? sh.marginY1 : static_cast<double>(round_even(s_.PlotXMax));
    if (e > s_.PlotXMin) p.box(s_.PlotXMin, s_.PlotYMin, e, s_.PlotYMax, kLightGrey, true);
  }
  // First position of the upper band: a length of 500 and a margin of 30 give a band from 470 to
  // the right end.
  const double s = s_.ProfileLength - sh.marginY2;
  if (sh.marginY2 > 0 && s_.PlotXMax > s) {
    const double b = s_.PlotXMin >= s ? static_cast<double>(round_even(s_.PlotXMin)) : s;
    if (b < s_.PlotXMax) p.box(b, s_.PlotYMin, s_.PlotXMax, s_.PlotYMax, kLightGrey, true);
  }
  // Later drawing on this canvas would otherwise be inverted too.
  p.set_draw_mode(platform::DrawMode::CopyPen);
  p.set_fore_colour(kYellow);
}

// Plots order numbers from x1 to x2 across and the distance of the chosen limit from limit 4
// upwards. Curve22 holds one value per order, starting at x1.
void WorkshopWindow::PlotFree_margins(int WhatToFit, double x1, double x2, const std::vector<double>& cheb_X,
                                      const std::vector<double>& cheb_Y, const std::vector<double>& Curve22) {
  platform::Canvas& p = picture_;
  p.reset_scale();
  c_.shared->CrossHairShown = false;
  p.set_line_style(platform::LineStyle::Solid);
  p.set_draw_mode(platform::DrawMode::CopyPen);
  const int W = p.width(), H = p.height();
  if (x1 == x2) return;
  const double A = outer_height_px_ - 24 - 60;
  if (A < 24) return;
  const double n = x2 - x1 + 1;
  const WorkshopImageRecord& rec = active();
  const int c = column();
  // For the two aperture edges (8) the circles show the high edge, the one fitted last.
  const int k = WhatToFit == 8 ? 5 : WhatToFit;
  // Gives no value for an unknown limit, an order outside the record or a distance that is not
  // finite, so the loops below can simply skip it.
  auto D = [&](int i) -> std::optional<double> {
    if (k < 1 || k > 7 || i < 1 || i > rec.order_count) return std::nullopt;
    const double v = static_cast<double>(rec.L(i, k, c)) - rec.L(i, 4, c);
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  };
  double top = -2e9, bottom = 2e9;
  for (int i = static_cast<int>(x1); i <= static_cast<int>(x2); ++i)
    if (auto d = D(i)) {
      bottom = std::min(bottom, *d);
      top = std::max(top, *d);
    }
  // Still reversed when no order had a value, and then both become 0.
  if (top < bottom) top = bottom = 0;
  top = top + (top - bottom) * 0.1;
  // Uses the top already raised: distances from 0 to 10 become -1.1 to 11.
  bottom = bottom - (top - bottom) * 0.1;
  // With a single distance or equal ones both steps above add nothing, so the range is opened by
  // 0.1 each way.
  if (top == bottom) {
    top += 0.1;
    bottom -= 0.1;
  }
  // Replaces the range of cross-cut values stored by plotFREE with a range of distances.
  s_.PlotYMax = top;
  s_.PlotYMin = bottom;
  const double r = top - bottom, u = r / A;
  p.set_back_colour(kBlack);
  p.clear();
  const double left = x1 - n / 50, right = x2 + n / 10, upper = top + r / 10, lower = bottom - r / 10 - 19 * u;
  p.set_scale(left, upper, right, lower);
  p.box(x1, bottom, x2, top, kLightGrey);
  // The fitted curve in device pixels.
  p.set_fore_colour(kLightCyan);
  const double width = right - left, height = std::fabs(lower - upper);
  auto px = [&](double x) { return static_cast<int>(round_even((x - left) * W / width)); };
  auto py = [&](double y) { return static_cast<int>(round_even((upper - y) * H / height)); };
  const std::size_t count = Curve22.size();
  // Joins each value to the one before it, so i = 1 draws from x1 to x1 + 1. Fewer than two values
  // draw nothing.
  for (std::size_t i = 1; i < count; ++i)
    p.line_px(px(x1 + static_cast<double>(i) - 1), py(Curve22[i - 1]), px(x1 + static_cast<double>(i)), py(Curve22[i]));
  p.set_fore_colour(kBrightWhite);
  orders::DrawAxisTicks(p, x1, x2, bottom, top, "X");
  orders::DrawAxisTicks(p, x1, x2, bottom, top, "Y");
  // In units of the horizontal scale, one five-hundredth of its width.
  const double radius = width / 500;
  for (int i = static_cast<int>(x1); i <= static_cast<int>(x2); ++i)
    if (auto d = D(i)) p.circle(i, *d, radius, kBrightWhite);
  // Drawn last, so the yellow points lie over the white circles. The loop ends with the shorter of
  // the two lists.
  for (std::size_t j = 0; j < cheb_X.size() && j < cheb_Y.size(); ++j)
    p.circle(cheb_X[j], cheb_Y[j], radius, kYellow);
}

}  // namespace telk::apertures
