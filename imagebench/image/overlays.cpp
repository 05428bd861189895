#include "imagebench/image/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/number_text.hpp"
#include "platform/gui/colours.hpp"

namespace telk::imagebench {

namespace {

using platform::Canvas;
using platform::Rgb;

using platform::colour::kLightBlue;
using platform::colour::kLightGreen;
using platform::colour::kLightRed;
using platform::colour::kLightMagenta;
using platform::colour::kYellow;

// A view coordinate rounded halves to even; nothing for a value that is not a number or lies far outside any
// picture (limits read from files may hold anything).
std::optional<int> view_pixel(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return std::nullopt;
  return static_cast<int>(text::round_half_even(v));
}

// A cross of width 1 in the picture's current draw mode: the vertical arm from (x - 1, y + below) to
// (x - 1, y - above), the horizontal arm from (x - 5, y - 1) to (x + 5, y - 1); x and y are the mark divided by
// the steps. Both arms stop one pixel short of their second point, as every line does.
void draw_cross(Canvas& c, const ViewScale& v, const MarkPoint& m, double below, double above, Rgb colour) {
  const double x = m.x / v.step_x;
  const double y = m.y / v.step_y;
  c.line(x - 1.0, y + below, x - 1.0, y - above, colour);
  c.line(x - 5.0, y - 1.0, x + 5.0, y - 1.0, colour);
}

void draw_crosses(Canvas& c, const ViewScale& v, const std::vector<MarkPoint>& marks, double below, double above,
                  Rgb colour) {
  for (const MarkPoint& m : marks) draw_cross(c, v, m, below, above, colour);
}

bool mode_is(const std::string& mode, const char* a, const char* b = nullptr) {
  return mode == a || (b != nullptr && mode == b);
}

// Runs `draw` with the picture in invert mode and dotted lines; the draw mode is restored afterwards and the
// line style set back to `style_after`.
template <class Draw>
void in_invert_mode(Canvas& c, platform::LineStyle style_after, Draw draw) {
  const platform::DrawMode mode = c.draw_mode();
  const int width = c.line_width();
  c.set_draw_mode(platform::DrawMode::Invert);
  c.set_line_style(platform::LineStyle::Dot);
  c.set_line_width(1);
  draw();
  c.set_line_style(style_after);
  c.set_line_width(width);
  c.set_draw_mode(mode);
}

// Centre of order `order` at column `column` (limit 4), or nothing outside the table.
std::optional<double> centre_at(const Array3<float>& limits, long long column, long long order) {
  if (!limits.contains(column, order, 4)) return std::nullopt;
  return static_cast<double>(limits(static_cast<std::size_t>(column), static_cast<std::size_t>(order), 4));
}

}  // namespace

int round_view(double v) {
  if (std::isnan(v)) return 0;
  const double lim = static_cast<double>(std::numeric_limits<int>::max());
  return static_cast<int>(text::round_half_even(std::clamp(v, -lim, lim)));
}

OverlayShapes DrawModeOverlays(Canvas& picture, const ViewScale& view, const OverlayInputs& in) {
  OverlayShapes shapes;
  if (mode_is(in.mode, "CREATE MASK", "PROFILE")) {
    const double width = view.naxis1 / view.step_x;
    if (in.top_margin > 0) shapes.top_band = MarginBand{0.0, 0.0, width, in.top_margin / view.step_y, 15};
    if (in.bottom_margin > 0)
      shapes.bottom_band =
          MarginBand{0.0, (view.naxis2 - in.bottom_margin) / view.step_y, width, in.bottom_margin / view.step_y, 15};
    picture.set_line_width(1);
    for (const auto& order : in.traced_orders) draw_crosses(picture, view, order, 3.0, 5.0, kYellow);
    draw_crosses(picture, view, in.current_marks, 5.0, 7.0, kLightMagenta);
  } else if (mode_is(in.mode, "LOOK MASK", "EDIT MASK")) {
    DrawMaskDetails(picture, view, in);
  } else if (in.mode == "TILT MAP") {
    DrawTiltMapOverlay(picture, view, in);
  } else if (in.mode == "PROFILE9") {
    picture.set_line_width(1);
    for (const auto& group : in.profile9_groups) draw_crosses(picture, view, group, 5.0, 5.0, kYellow);
  }
  return shapes;
}

void DrawRedrawCrosses(Canvas& picture, const ViewScale& view, const OverlayInputs& in) {
  if (in.mode == "CREATE MASK") {
    picture.set_line_width(1);
    for (const auto& order : in.traced_orders) draw_crosses(picture, view, order, 5.0, 5.0, kYellow);
    draw_crosses(picture, view, in.current_marks, 5.0, 7.0, kLightMagenta);
  } else if (in.mode == "PROFILE9") {
    picture.set_line_width(1);
    for (const auto& group : in.profile9_groups) draw_crosses(picture, view, group, 5.0, 5.0, kYellow);
  }
}

void DrawMaskDetails(Canvas& picture, const ViewScale& view, const OverlayInputs& in) {
  if (in.aperture_limits == nullptr || in.aperture_limits->size3() < 7) return;
  const Array3<float>& limits = *in.aperture_limits;
  const long long columns = static_cast<long long>(limits.size1());
  const long long orders = static_cast<long long>(limits.size2());
  const long long m = text::round_half_even(static_cast<double>(columns) / 2.0);

  struct LimitColour {
    std::size_t limit;
    Rgb colour;
  };
  static constexpr LimitColour kAll[] = {{4, kYellow},  {1, kLightBlue}, {2, kLightBlue},
                                         {3, kYellow},  {5, kYellow},    {6, kLightRed},
                                         {7, kLightRed}};
  const std::size_t limit_count = in.show_mask_details ? std::size(kAll) : 1;

  for (long long k = 1; k <= orders; ++k) {
    for (long long i = 1; i <= columns; ++i) {
      const std::optional<int> x = view_pixel(static_cast<double>(i) / view.step_x - 1.0);
      if (!x) continue;
      for (std::size_t l = 0; l < limit_count; ++l) {
        const double row = limits(static_cast<std::size_t>(i), static_cast<std::size_t>(k), kAll[l].limit);
        if (const std::optional<int> y = view_pixel(row / view.step_y - 1.0)) picture.set_pixel(*x, *y, kAll[l].colour);
      }
    }
    if (k % 5 != 0) continue;
    const std::optional<double> centre = centre_at(limits, m, k);
    if (!centre) continue;
    const std::optional<int> tx = view_pixel(static_cast<double>(m) / view.step_x - 1.0);
    const std::optional<int> ty = view_pixel(*centre / view.step_y - 1.0);
    if (!tx || !ty) continue;
    // The label keeps the place of a sign: a blank, then the digits.
    const std::string label = " " + std::to_string(k);
    picture.set_fore_colour(kYellow);
    double y = *ty;
    // Without the details only the centre line is drawn; the label is centred on it rather than hanging below.
    if (!in.show_mask_details) y -= picture.text_height(label) / 2.0;
    picture.draw_text(*tx, y, label);
    if (in.process_events) {
      in.process_events();
      // The events may have read another mask into the table: its storage and extents are not those this loop
      // started with, so the drawing stops here (whoever changed the table paints the view again).
      if (limits.size1() != static_cast<std::size_t>(columns) || limits.size2() != static_cast<std::size_t>(orders) ||
          limits.size3() < 7)
        return;
    }
  }
}

void DrawTiltMapOverlay(Canvas& picture, const ViewScale& view, const OverlayInputs& in) {
  if (in.aperture_limits == nullptr || in.aperture_limits->size3() < 4) return;
  const Array3<float>& limits = *in.aperture_limits;
  const long long columns = static_cast<long long>(limits.size1());
  const long long orders = static_cast<long long>(limits.size2());
  const double up = in.span_up;
  const double down = in.span_down;

  // Three passes, so that where they overlap the spans lie over the centre lines.
  const struct {
    double offset;
    Rgb colour;
  } passes[] = {{0.0, kYellow}, {-up, kLightBlue}, {down, kLightRed}};
  for (const auto& pass : passes) {
    for (long long k = 1; k <= orders; ++k) {
      for (long long i = 1; i <= columns; ++i) {
        const std::optional<int> x = view_pixel(static_cast<double>(i) / view.step_x - 1.0);
        const double centre = limits(static_cast<std::size_t>(i), static_cast<std::size_t>(k), 4);
        const std::optional<int> y = view_pixel((centre + pass.offset) / view.step_y - 1.0);
        if (x && y) picture.set_pixel(*x, *y, pass.colour);
      }
    }
  }

  picture.set_line_width(3);
  // A knot's slit: from `down` rows below the centre to `up` rows above it, leaning by the tilt.
  auto draw_slit = [&](int order, double column, double tilt, Rgb colour) {
    if (!std::isfinite(column) || !std::isfinite(tilt)) return;
    const long long c = text::round_half_even(std::clamp(column, -1e9, 1e9));
    const std::optional<double> centre = centre_at(limits, c, order);
    if (!centre || !std::isfinite(*centre)) return;
    const double yc = static_cast<double>(text::round_half_even(std::clamp(*centre, -1e9, 1e9)));
    const double cc = static_cast<double>(c);
    picture.line((cc + tilt * down) / view.step_x - 1.0, (yc + down) / view.step_y - 1.0,
                 (cc - up * tilt) / view.step_x - 1.0, (yc - up) / view.step_y - 1.0, colour);
  };
  for (const TiltKnot& knot : in.tilt_knots) draw_slit(knot.order, knot.column, knot.tilt, kYellow);
  if (in.tilt_solution_file_exists)
    for (const TiltSolutionEntry& e : in.tilt_solution) draw_slit(e.order, e.column, e.tilt, kLightGreen);
  picture.set_line_width(1);
}

void DrawSelectionBox(Canvas& picture, int x1, int y1, int x2, int y2) {
  in_invert_mode(picture, platform::LineStyle::Solid, [&] { picture.box(x1, y1, x2, y2); });
}

void DrawTiltRubberLine(Canvas& picture, Canvas* viewport, float ax, float ay, float px, float py, float nx,
                        float ny) {
  const platform::LineStyle style = picture.line_style();
  in_invert_mode(picture, style, [&] {
    // The band to the previous point goes first (drawn again, it vanishes), then the band to the new point.
    for (const auto& [tx, ty] : {std::pair{px, py}, std::pair{nx, ny}}) {
      picture.line(ax - 1.0, ay, tx - 1.0, ty);
      picture.line(ax + 1.0, ay, tx + 1.0, ty);
      picture.line(ax, ay, tx, ty);
    }
  });
  if (viewport != nullptr) {
    viewport->clear();
    const platform::DrawMode mode = viewport->draw_mode();
    const platform::LineStyle vstyle = viewport->line_style();
    viewport->set_draw_mode(platform::DrawMode::CopyPen);
    viewport->set_line_style(platform::LineStyle::Solid);
    viewport->line(ax, ay, px, py, kLightMagenta);
    viewport->set_line_style(vstyle);
    viewport->set_draw_mode(mode);
  }
}

void DrawTiltAreaCursor(Canvas& picture, const ViewScale& view, std::int16_t half_width, int x, int y) {
  const platform::LineStyle style = picture.line_style();
  const double reach = half_width / view.step_x;
  in_invert_mode(picture, style, [&] {
    for (int row = y - 1; row <= y + 1; ++row) picture.line(x - reach, row, x + reach, row);
  });
}

GainBox GainBoxFromSelection(std::int16_t sel_x1, std::int16_t sel_x2, std::int16_t sel_y1, std::int16_t sel_y2,
                             double step_x, double step_y) {
  auto to16 = [](double v) {
    return static_cast<int>(text::round_half_even(std::clamp(std::isnan(v) ? 0.0 : v, -32768.0, 32767.0)));
  };
  GainBox box{to16(sel_x1 * step_x), to16(sel_x2 * step_x), to16(sel_y1 * step_y), to16(sel_y2 * step_y)};
  if (box.x2 < box.x1) std::swap(box.x1, box.x2);
  if (box.y2 < box.y1) std::swap(box.y1, box.y2);
  box.x1 = std::max(box.x1, 1);
  box.x2 = std::max(box.x2, 1);
  box.y1 = std::max(box.y1, 1);
  box.y2 = std::max(box.y2, 1);
  return box;
}

std::array<std::optional<std::string>, 4> GainFileLabels(const std::array<std::string, 4>& names) {
  static constexpr const char* kPrefixes[4] = {" BIAS1: ", " BIAS2: ", " FF1: ", " FF2: "};
  std::array<std::optional<std::string>, 4> labels;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (!names[k].empty()) labels[k] = kPrefixes[k] + names[k];
  return labels;
}

void StepPlotRange(double& x1, double& x2, int n, int mode, std::int32_t limit) {
  const double d = x2 - x1;
  const double f = d / 5.0;
  const double lim = static_cast<double>(limit);
  if (mode == 1) {
    if (n < 0) {
      x1 -= f;
      if (x1 < 1.0) x1 = 1.0;
    } else {
      x2 += f;
      if (x2 > lim) x2 = lim;
    }
  } else if (mode == 2) {
    if (n < 0) {
      x2 -= f;
      if (x2 < x1 + 5.0) x2 = x1 + 5.0;
    } else {
      x1 += f;
      if (x1 > x2 - 5.0) x1 = x2 - 5.0;
    }
  } else {
    x1 += n * f;
    if (x1 < 1.0) x1 = 1.0;
    x2 = x1 + d;
    if (x2 > lim) {
      x1 = lim - d;
      x2 = lim;
    }
  }
}

}  // namespace telk::imagebench
