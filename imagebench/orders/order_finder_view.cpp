// The order finder's plot: see order_finder_view.hpp.
#include "imagebench/orders/order_finder_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/number_text.hpp"

namespace telk::orders {
namespace {

using platform::colour::kBlack;
using platform::colour::kLightGrey;
using platform::colour::kLightBlue;
using platform::colour::kLightRed;

// Ticks are built by repeated addition, so the one at zero can arrive as a tiny residue; anything
// closer to zero than 1e-15 is labelled 0.
std::string TickLabel(double tick) {
  return std::abs(tick) < 1e-15 ? std::string("0") : text::general_text(tick);
}

}  // namespace

std::vector<double> AxisTicks(double& lo, double& hi) {
  // Equal ends must be parted before the logarithm below, which has no finite value for a zero
  // range. Both ends are references, so the caller sees the change.
  if (lo == hi) hi += 1;
  if (lo > hi) std::swap(lo, hi);
  const double range = std::abs(hi - lo);
  // The decade is rounded, not floored, so m can fall below 1 and is then moved down a decade: a
  // range of 500 gives e = 3 and m = 0.5, corrected to e = 2 and m = 5, hence a step of 100. A
  // range of 2047 gives m = 2.047 and a step of 500, halved to 250 below.
  double e = static_cast<double>(text::round_half_even(std::log10(range)));
  float m = static_cast<float>(range / std::pow(10.0, e));
  if (m < 1) {
    m *= 10;
    e -= 1;
  }
  double step = m >= 5 ? std::pow(10.0, e) : std::pow(10.0, e) / 2;
  double first = lo;
  for (;;) {
    // Narrowing to float absorbs the division's rounding error: 0.3 / 0.1 falls just short of 3 as
    // a double but is exactly 3 as a float.
    const float t = static_cast<float>(lo / step);
    first = t == std::trunc(t) ? lo : (std::trunc(t) + 1) * step;
    // The test comes after first is computed, so first always belongs to the step that is kept.
    // The count is rounded: 4.6 steps pass as 5.
    if (text::round_half_even(range / step) >= 5) break;
    step /= 2;
  }
  std::vector<double> ticks;
  for (double tick = first; tick <= hi; tick += step) ticks.push_back(tick);
  return ticks;
}

void RotateText(platform::Canvas& canvas, int degrees, const std::string& face, double size_pt,
                const std::string& text) {
  // A local copy is changed and handed to draw_text, so the canvas keeps its own font. The caller
  // must move to the label's position first.
  platform::CanvasFont font = canvas.font();
  font.face = face.substr(0, 31);
  // The character height in whole pixels at 96 dots per inch, as a point size again.
  font.size_pt = static_cast<double>(text::round_half_even(size_pt * 96.0 / 72.0)) * 72.0 / 96.0;
  canvas.draw_text(canvas.current_x(), canvas.current_y(), " " + text, font, degrees);
}

void PlotMarks(platform::Canvas& canvas, double g_start, double g_finish, double y_min, double y_max,
               const std::string& flag, const std::string& title) {
  const float xr = static_cast<float>(std::abs(g_finish - g_start));
  const float yr = static_cast<float>(std::abs(y_max - y_min));
  const bool x_axis = flag == "X";
  // Copies, because AxisTicks may alter its arguments while the frame's coordinates must stay as
  // they are.
  double lo = x_axis ? g_start : y_min;
  double hi = x_axis ? g_finish : y_max;
  platform::CanvasFont font = canvas.font();
  font.face = "Arial";
  canvas.set_font(font);
  for (const double tick : AxisTicks(lo, hi)) {
    const std::string label = TickLabel(tick);
    if (x_axis) {
      canvas.line(tick, y_min, tick, y_min + yr / 70.0, kBlack);
      // The absolute values keep the shifts left and down whatever sign the canvas gives a text's
      // size.
      canvas.move_to(tick - std::abs(canvas.text_width(label)) / 2, y_min - std::abs(canvas.text_height(label)) / 4);
    } else {
      canvas.line(g_finish - xr / 150.0, tick, g_finish, tick, kLightGrey);
      canvas.line(g_start + xr / 150.0, tick, g_start, tick, kLightGrey);
      canvas.move_to(g_finish + std::abs(canvas.text_width("-")), tick + std::abs(canvas.text_height("1")) / 2);
    }
    RotateText(canvas, 0, "Arial", 8, label);
  }
  if (!title.empty()) {
    // The centre is that of the whole scale, margins included; with PlotFree's margins it lies
    // 0.04 of the window's width right of the frame's middle.
    canvas.move_to(canvas.scale_left() + canvas.scale_width() / 2 - canvas.text_width(title) / 2,
                   y_min - std::abs(canvas.text_height(title)));
    canvas.draw_text(canvas.current_x(), canvas.current_y(), title);
  }
}

std::string PlotFree(platform::Canvas& canvas, OrderFinder& finder) {
  const int x1 = finder.plot_x1, x2 = finder.plot_x2;
  // Leaves before touching the canvas, so the previous drawing and its stored data range stay
  // valid together.
  if (x1 >= x2) return {};
  const std::string title = text::general_text(x1) + ":" + text::general_text(x2);
  const auto& x_values = finder.prof();
  const auto& fit = finder.smoo_prof();
  const int n = finder.npix();
  double ymax = -1e30, ymin = 1e30;
  for (int i = std::max(1, x1); i <= std::min(n, x2); ++i) {
    ymax = std::max(ymax, x_values[static_cast<std::size_t>(i - 1)]);
    ymin = std::min(ymin, x_values[static_cast<std::size_t>(i - 1)]);
  }
  // No row of the window lies on the cut: the start values are still crossed, and the frame
  // becomes 0 to 1 with the next line.
  if (ymax < ymin) ymin = ymax = 0;
  if (ymax == ymin) ymax += 1;  // a flat window still gets a frame
  const double r = std::abs(ymax - ymin);
  const double w = std::abs(x2 - x1);
  // The larger value is given as the top, so y grows upwards. The wider margins on the right and
  // below hold the tick labels and the title.
  canvas.set_scale(x1 - w / 50, ymax + r / 20, x2 + w / 10, ymin - r / 5);
  canvas.clear();
  finder.plot_ymax = static_cast<float>(ymax);
  finder.plot_ymin = static_cast<float>(ymin);
  canvas.set_draw_mode(platform::DrawMode::CopyPen);
  canvas.box(x1, ymin, x2, ymax, kBlack, false);
  for (int i = 1; i <= n && i <= x2; ++i) {
    const double y = x_values[static_cast<std::size_t>(i - 1)];
    if (i == 1)
      canvas.move_to(i, y);
    else
      canvas.line_to(i, y, kLightBlue);
  }
  for (int i = 1; i <= n && i <= x2; ++i) {
    // The range comes from the cut alone, so the scaled curve is capped at the frame's top.
    const double y = std::min(fit[static_cast<std::size_t>(i - 1)] * finder.kfactor, ymax);
    if (i == 1)
      canvas.move_to(i, y);
    else
      canvas.line_to(i, y, kLightRed);
  }
  canvas.set_fore_colour(kBlack);
  PlotMarks(canvas, x1, x2, ymin, ymax, "X", title);
  // The empty title keeps this second call from printing it again.
  PlotMarks(canvas, x1, x2, ymin, ymax, "Y", "");
  const int m1 = finder.context().create.marginY1;
  const int m2 = finder.context().create.marginY2;
  // The bands come last and invert what is there, so the curves stay visible through them.
  canvas.set_draw_mode(platform::DrawMode::Invert);
  if (m1 > 0 && x1 <= m1) {
    const int e = std::min(m1, x2);
    if (x1 < e) canvas.box(x1, ymin, e, ymax, kLightGrey, true);
  }
  // With 2048 rows and a margin of 20 the band starts at 2028, or at x1 when the window begins
  // beyond that.
  const int b = n - m2;
  if (m2 > 0 && x2 > b) {
    const int s = x1 < b ? b : x1;
    if (s < x2) canvas.box(s, ymin, x2, ymax, kLightGrey, true);
  }
  canvas.set_draw_mode(platform::DrawMode::CopyPen);
  return title;
}

// Inverting twice restores the picture, so a second call with the same rows erases the band; the
// caller has to remember those rows.
void DrawFinderBand(platform::Canvas& canvas, const OrderFinder& finder, float x1, float x2) {
  canvas.set_draw_mode(platform::DrawMode::Invert);
  canvas.set_line_style(platform::LineStyle::Dot);
  canvas.box(x1, finder.plot_ymax, x2, finder.plot_ymin, false);
  canvas.set_draw_mode(platform::DrawMode::CopyPen);
  canvas.set_line_style(platform::LineStyle::Solid);
}

}  // namespace telk::orders
