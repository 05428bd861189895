/*
 * Turns a list of measured knots into a polynomial tilt surface and drives the window state around
 * it. Control runs from load, which fills the boxes and counts the knots, to global_fit, which
 * reads the map again, alternates fitting with rejection and stores the surface, and then to
 * write_and_exit, which works from the stored file and not from memory. The arrays knots_, y_ and
 * x_ describe the same knots index by index, so whatever adds, drops or moves an entry must do so
 * in all three. Drawing and mouse handling derive their numbers from these arrays, surface_ and
 * the ranges left by the last fit.
 */
#include "imagebench/orders/tilt_fit.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/line_end.hpp"
#include "common/number_text.hpp"
#include "numlib/include/surface.h"

namespace telk::orders {

namespace {

using text::kCrLf;

std::string g(double v) { return text::general_text(v, text::FloatWidth::Double); }

// A box holding a whole number: the text must be a number (nothing else after it), rounded half to even.
std::optional<std::int64_t> whole_number(const std::string& box) {
  const std::string_view t = text::trim_blanks_tabs(box);
  const text::LeadingNumber n = text::parse_leading_number(t);
  // Comparing the parsed length with the whole trimmed text is what turns down "7x", where a
  // number is found but one character is left over.
  if (!n.found || n.length != t.size()) return std::nullopt;
  // A fraction is accepted and a tie goes to the even neighbour: "2.5" gives 2, "3.5" gives 4. The
  // callers check their ranges after this rounding, so "0.5" becomes 0 and fails a lower limit of
  // 1.
  return text::round_half_even(n.value);
}

// A range that a scale can show: equal ends are pulled apart.
void open_range(double& low, double& high) {
  // The pad is 1 % of the value, so 5..5 becomes 4.95..5.05. Zero needs its own pad of 1, since 1
  // % of it would leave the range empty, and fabs keeps the ends in order for a negative value.
  if (high > low) return;
  const double pad = low == 0 ? 1.0 : std::fabs(low) * 0.01;
  low -= pad;
  high += pad;
}

}  // namespace

// Both arguments are kept as references, so the dialogs and the shared state must outlive this
// object.
TiltFitLogic::TiltFitLogic(platform::Dialogs& dialogs, TiltSolutionState& state) : dialogs_(dialogs), state_(state) {}

// Counts go to zero before the read, so a map that cannot be read leaves 0 knots, and global_fit
// takes that 0 as its signal to close the window. The orders and pixels set here later give
// write_and_exit the size of the table it evaluates.
void TiltFitLogic::count_knots() {
  file_knot_count_ = 0;
  map_orders_ = map_pixels_ = 0;
  if (state_.TiltMapPath.empty()) return;
  auto map = ReadTiltMap(state_.TiltMapPath);
  if (map) {
    file_knot_count_ = static_cast<int>(map->knots.size());
    map_orders_ = map->orders;
    map_pixels_ = map->pixels;
  }
  knots_label_ = state_.TiltMapPath + " :" + text::integer_text(file_knot_count_) + " knots";
}

void TiltFitLogic::load() {
  if (!state_.TiltMapPath.empty()) {
    const std::string glb = TiltFileName(state_.TiltMapPath, "tilt-glb");
    const TiltGlbRead r = ReadTiltGlb(glb);
    // This status ends the loading at once: the boxes are not filled and the knots are not
    // counted. A malformed file shows its message and carries on below, with the degrees and clip
    // it found ignored.
    if (r.status == TiltGlbStatus::NotGlb1) {
      dialogs_.message("Incorrect " + glb + " file");
      changed();
      return;
    }
    if (r.status == TiltGlbStatus::Malformed) {
      // Not a surface we can trust: say why; a new fit replaces it.
      dialogs_.message("Incorrect " + glb + " file\r\n" + r.message);
    } else if (r.status == TiltGlbStatus::Ok) {
      clip_text = g(r.surface.clip);
      state_.degree_by_order = r.surface.degree_by_order;
      state_.degree_by_x = r.surface.degree_by_x;
    }
  }
  // The boxes take the shared degrees, which are those of the stored surface if one was read and
  // otherwise those left in the state by an earlier fit.
  degree_x_text = text::integer_text(state_.degree_by_x);
  degree_order_text = text::integer_text(state_.degree_by_order);
  settings_shown_ = true;
  plots_shown_ = false;
  if (!state_.TiltMapPath.empty()) {
    auto map = ReadTiltMap(state_.TiltMapPath);
    if (!map || map->knots.empty()) {
      dialogs_.message("File " + state_.TiltMapPath + "is not valid" + (map ? std::string() : kCrLf + map.message()));
      close();
      return;
    }
    count_knots();
  }
  changed();
}

// Evaluates the current surface at knot k through the library, which takes all its arguments by
// pointer and counts knots from 1. The sizes fit 16 bits: ReadTiltMap refuses more than 32767
// knots, and degrees up to 15 give at most 16 x 16 = 256 coefficients. It reads y_, x_ and knots_
// at the same k, so it is valid only after fit has filled the normalised arrays.
double TiltFitLogic::residual(std::size_t k) const {
  int32_t index = static_cast<int32_t>(k + 1);
  int16_t d_order = surface_.degree_by_order, d_x = surface_.degree_by_x;
  int16_t n = static_cast<int16_t>(std::min<std::size_t>(y_.size(), 32767));
  int16_t count = static_cast<int16_t>(surface_.coefficients.size());
  double* c = const_cast<double*>(surface_.coefficients.data());
  double* y = const_cast<double*>(y_.data());
  double* x = const_cast<double*>(x_.data());
  // The library's first coordinate carries the outer powers: the order.
  return GETW(c, y, x, &index, &d_order, &d_x, &n, &count) - knots_[k].tilt;
}

// Needs knots_ and the two degrees of surface_ set beforehand, and fills in the normalisation,
// coefficients, error and plot ranges. A refit after rejection derives the centres and half-ranges
// again from the remaining knots, so y_ and x_ are rebuilt as well. On failure the settings are
// already back on screen and the caller just returns.
bool TiltFitLogic::fit(const char* failure_text) {
  const std::size_t n = knots_.size();
  const std::size_t terms = surface_.coefficient_count();
  if (n < 2) {
    fail_back_to_settings(failure_text);
    return false;
  }
  double min_o = knots_[0].order, max_o = min_o, min_c = knots_[0].column, max_c = min_c;
  min_tilt_ = max_tilt_ = knots_[0].tilt;
  for (const TiltFitKnot& k : knots_) {
    min_o = std::min(min_o, k.order), max_o = std::max(max_o, k.order);
    min_c = std::min(min_c, k.column), max_c = std::max(max_c, k.column);
    min_tilt_ = std::min(min_tilt_, k.tilt), max_tilt_ = std::max(max_tilt_, k.tilt);
  }
  // Centre and half-range map the knots onto -1..1, which keeps high powers from growing: orders 1
  // to 21 give centre 11 and half-range 10, so order 16 becomes 0.5.
  surface_.order_centre = (min_o + max_o) / 2;
  surface_.order_half_range = (max_o - min_o) / 2;
  surface_.x_centre = (min_c + max_c) / 2;
  surface_.x_half_range = (max_c - min_c) / 2;
  order_button_count_ = static_cast<int>(text::round_half_even(max_o));
  // Knots on one order or one column leave a variable without a range: no surface is defined.
  if (!(surface_.order_half_range > 0) || !(surface_.x_half_range > 0) ||
      !std::isfinite(surface_.order_half_range) || !std::isfinite(surface_.x_half_range)) {
    fail_back_to_settings(failure_text);
    return false;
  }
  y_.resize(n);
  x_.resize(n);
  std::vector<double> tilt(n);
  for (std::size_t k = 0; k < n; ++k) {
    y_[k] = (knots_[k].order - surface_.order_centre) / surface_.order_half_range;
    x_[k] = (knots_[k].column - surface_.x_centre) / surface_.x_half_range;
    tilt[k] = knots_[k].tilt;
  }
  // Design matrix, knot index fastest; column l = y^i x^j in the surface's coefficient order.
  std::vector<double> a(n * terms);
  const int dx = surface_.degree_by_x, dy = surface_.degree_by_order;
  for (int i = 0; i <= dy; ++i) {
    for (int j = 0; j <= dx; ++j) {
      const std::size_t l = static_cast<std::size_t>(i * (dx + 1) + j);
      for (std::size_t k = 0; k < n; ++k) {
        // Starting both products at 1 makes a zero power equal 1 even where the coordinate is 0,
        // so the constant term is right at the centre.
        double yp = 1, xp = 1;
        for (int p = 0; p < i; ++p) yp *= y_[k];
        for (int p = 0; p < j; ++p) xp *= x_[k];
        a[l * n + k] = yp * xp;
      }
    }
  }
  surface_.coefficients.assign(terms, 0.0);
  int16_t m_arg = static_cast<int16_t>(terms);
  int32_t n_arg = static_cast<int32_t>(n);
  int16_t status = 0;
  OVERLSQ(a.data(), tilt.data(), surface_.coefficients.data(), &m_arg, &n_arg, &status);
  // A zero status is not enough by itself: a coefficient that is infinite or not a number also
  // fails the fit, before any residual is computed from it.
  bool good = status == 0;
  for (double c : surface_.coefficients) good = good && std::isfinite(c);
  double sum = 0;
  if (good) {
    for (std::size_t k = 0; k < n; ++k) {
      const double r = residual(k);
      sum += std::fabs(r);
      if (k == 0) min_residual_ = max_residual_ = r;
      min_residual_ = std::min(min_residual_, r);
      max_residual_ = std::max(max_residual_, r);
    }
    // The divisor is n - 1, which the check for at least two knots keeps above zero. Five knots
    // whose absolute residuals add up to 0.08 give an error of 0.02.
    surface_.error = sum / static_cast<double>(n - 1);
    good = std::isfinite(surface_.error) && std::isfinite(min_residual_) && std::isfinite(max_residual_);
  }
  if (!good) {
    fail_back_to_settings(failure_text);
    return false;
  }
  return true;
}

// Clearing have_fit_ is what stops render and mouse_over from using the half-updated surface and
// knots that a failed fit leaves behind.
void TiltFitLogic::fail_back_to_settings(const std::string& message) {
  have_fit_ = false;
  dialogs_.message(message);
  plots_shown_ = false;
  settings_shown_ = true;
  order_buttons_ = false;
  caption_ = "Global Fit";
  changed();
}

void TiltFitLogic::global_fit() {
  const auto dx = whole_number(degree_x_text);
  if (!dx || *dx < 1 || *dx > kMaxTiltDegree) {
    dialogs_.message("Degree ByX must be in range 1-11");
    return;
  }
  const auto dy = whole_number(degree_order_text);
  if (!dy || *dy < 1 || *dy > kMaxTiltDegree) {
    dialogs_.message("Degree ByOrder must be in range 1-15");
    return;
  }
  const double clip = text::leading_number(clip_text);
  // Written as a negated range so that a value that is not a number is refused too.
  if (!(clip >= 1.5 && clip <= 5.0)) {
    dialogs_.message("Clip must be in range 1.5-5.0");
    return;
  }
  // An unreadable limit counts as 1 and does not stop the fit, unlike a bad degree or clip. The
  // upper bound below makes the cast to 32 bits exact.
  std::int64_t iterations = whole_number(max_iterations_text).value_or(1);
  if (iterations < 1) {
    iterations = 1;
    max_iterations_text = "1";
  }
  iterations = std::min<std::int64_t>(iterations, 2147483647);
  // The shared state is changed only after all the boxes have passed, so a refused entry leaves
  // the earlier degrees in place.
  state_.degree_by_x = static_cast<std::int16_t>(*dx);
  state_.degree_by_order = static_cast<std::int16_t>(*dy);
  state_.max_iterations = static_cast<std::int32_t>(iterations);

  if (file_knot_count_ == 0) {
    dialogs_.message("Not valid Input file detected");
    close();
    return;
  }
  settings_shown_ = false;
  plots_shown_ = true;
  report_ = state_.TiltMapPath + kCrLf;
  changed();

  // Reading the file again brings back the knots that an earlier run rejected, so each run starts
  // from the full set.
  auto map = ReadTiltMap(state_.TiltMapPath);
  if (!map || map->knots.empty()) {
    fail_back_to_settings(map ? "Not valid Input file detected" : map.message());
    return;
  }
  knots_ = map->knots;
  map_orders_ = map->orders;
  map_pixels_ = map->pixels;
  surface_ = TiltSurface{};
  surface_.clip = clip;
  surface_.degree_by_order = state_.degree_by_order;
  surface_.degree_by_x = state_.degree_by_x;
  if (!fit("OverLSQ1: ERROR")) return;

  // A limit of 1 means a single fit with no rejection at all.
  if (state_.max_iterations == 1) {
    report_ += "Iter=1" + std::string(kCrLf) + " Error=" + g(surface_.error) + kCrLf;
  } else {
    std::int64_t iteration = 1;
    std::int64_t removed = 0;
    auto removed_line = [&] {
      return " Knot(s) removed=" + text::integer_text(removed) + "    Knots=" +
             text::integer_text(static_cast<std::int64_t>(knots_.size())) + kCrLf;
    };
    for (;;) {
      report_ += "Iter=" + text::integer_text(iteration) + kCrLf + " Error=" + g(surface_.error) + kCrLf;
      // The limit is fixed before the pass, and the surface does not change during it, so the
      // knots are judged alike whatever their order. With clip 3 and error 0.02 the limit is 0.06:
      // a residual of -0.07 is dropped, 0.05 stays.
      const double limit = clip * surface_.error;
      std::size_t k = 0;
      std::int64_t this_pass = 0;
      while (k < knots_.size()) {
        if (std::fabs(residual(k)) > limit) {
          // The last knot takes the place of the removed one and is tested next.
          knots_[k] = knots_.back();
          y_[k] = y_.back();
          x_[k] = x_.back();
          knots_.pop_back();
          y_.pop_back();
          x_.pop_back();
          ++removed;
          ++this_pass;
        } else {
          ++k;
        }
      }
      // A pass that drops nothing ends the loop, because another fit would see the same knots.
      if (this_pass == 0) break;
      ++iteration;
      // Tested after the removal and before the refit. With a limit of 2 the sequence is fit,
      // reject, refit, reject, stop, so the final surface is the one fitted before the last
      // removals.
      if (iteration > state_.max_iterations) break;
      if (!fit("OverLSQ2: ERROR")) return;
      report_ += removed_line();
    }
    report_ += removed_line();
    // The residual range of the plots covers the knots that are left.
    if (!knots_.empty()) {
      // Needed because the last pass may have dropped knots since fit set this range; without it
      // the plots would be scaled to residuals no longer drawn.
      min_residual_ = max_residual_ = residual(0);
      for (std::size_t k = 1; k < knots_.size(); ++k) {
        min_residual_ = std::min(min_residual_, residual(k));
        max_residual_ = std::max(max_residual_, residual(k));
      }
    }
  }

  report_ += "ByX=" + text::integer_text(surface_.degree_by_x) + "  ByOr=" + text::integer_text(surface_.degree_by_order) +
             kCrLf;
  for (double v : {surface_.order_centre, surface_.order_half_range, surface_.x_centre, surface_.x_half_range})
    report_ += g(v) + kCrLf;
  for (double c : surface_.coefficients) report_ += g(c) + kCrLf;
  report_ += kCrLf;
  have_fit_ = true;
  const std::string glb = state_.TiltGlbPath.empty() ? TiltFileName(state_.TiltMapPath, "tilt-glb") : state_.TiltGlbPath;
  // A failed write is reported but does not undo the fit, which stays in memory and on the plots.
  if (Result r = WriteTiltGlb(glb, surface_); !r) dialogs_.message(r.message());
  state_.plotted_order = 1;
  order_buttons_ = true;
  changed();
}

void TiltFitLogic::select_order(int order) {
  if (!plots_shown_) return;
  state_.plotted_order = static_cast<std::int16_t>(order);
  changed();
}

// The label and count return to those of the file, while knots_ still holds the set left after
// rejection.
void TiltFitLogic::ok() {
  plots_shown_ = false;
  order_buttons_ = false;
  count_knots();
  caption_ = "Global Fit";
  settings_shown_ = true;
  changed();
}

void TiltFitLogic::close() {
  closed_ = true;
  changed();
}

// Normalised coordinates lie in -1..1, so those two plots get a fixed scale with a margin of 0.05,
// while the tilt plot follows the tilt range of the last fit. Equal ends are opened because the
// canvas needs a scale of non-zero width and height.
TiltPlotScale TiltFitLogic::plot_scale(TiltPlot plot) const {
  TiltPlotScale s;
  if (plot == TiltPlot::ByTilt) {
    s.left = min_tilt_;
    s.right = max_tilt_;
  } else {
    s.left = -1.05;
    s.right = 1.05;
  }
  open_range(s.left, s.right);
  s.top = min_residual_;
  s.bottom = max_residual_;
  open_range(s.top, s.bottom);
  return s;
}

void TiltFitLogic::render(TiltPlot plot, platform::Canvas& canvas) const {
  const platform::Rgb grey = platform::kStandardPalette[7];
  const platform::Rgb yellow = platform::kStandardPalette[14];
  const platform::Rgb white = platform::kStandardPalette[15];
  canvas.set_back_colour(platform::kStandardPalette[0]);
  // Cleared before the test for a fit, so that an old picture disappears when there is nothing to
  // draw.
  canvas.reset_scale();
  canvas.clear();
  if (!have_fit_ || canvas.width() < 2 || canvas.height() < 2) return;
  canvas.set_draw_mode(platform::DrawMode::CopyPen);
  canvas.set_line_width(1);
  canvas.set_fill(false, white);
  canvas.set_line_style(platform::LineStyle::Solid);
  // The frame is drawn in pixels, ahead of set_scale; the levels and circles after it are in plot
  // units.
  const int w = canvas.width() - 1, h = canvas.height() - 1;
  canvas.line_px(0, 0, w, 0, grey);
  canvas.line_px(w, 0, w, h, grey);
  canvas.line_px(w, h, 0, h, grey);
  canvas.line_px(0, h, 0, 0, grey);
  const TiltPlotScale s = plot_scale(plot);
  canvas.set_scale(s.left, s.top, s.right, s.bottom);
  auto level = [&](double r, platform::LineStyle style) {
    canvas.set_line_style(style);
    canvas.line(s.left, r, s.right, r, grey);
  };
  const double e = surface_.error, ce = surface_.clip * surface_.error;
  level(0.0, platform::LineStyle::Solid);
  level(e, platform::LineStyle::Dot);
  level(-e, platform::LineStyle::Dot);
  level(ce, platform::LineStyle::DashDot);
  level(-ce, platform::LineStyle::DashDot);
  canvas.set_line_style(platform::LineStyle::Solid);

  // 2.1 is the width of the fixed scale from -1.05 to 1.05, so a knot's radius is 1/500 of the
  // plot width. The tilt plot takes the same share of its own range.
  const double normal_radius = 2.1 / 500.0;
  const double radius = plot == TiltPlot::ByTilt ? std::fabs(max_tilt_ - min_tilt_) / 500.0 : normal_radius;
  auto coordinate = [&](std::size_t k) {
    switch (plot) {
      case TiltPlot::ByPixel: return x_[k];
      case TiltPlot::ByOrder: return y_[k];
      case TiltPlot::ByTilt: break;
    }
    return knots_[k].tilt;
  };
  // Uses the same expression as fit does for y_, so a knot with exactly this order number gives an
  // identical double and the == below is reliable. A knot with a fractional order is never
  // highlighted.
  const double selected = (state_.plotted_order - surface_.order_centre) / surface_.order_half_range;
  std::vector<std::size_t> highlighted;
  for (std::size_t k = 0; k < knots_.size(); ++k) {
    if (y_[k] == selected) highlighted.push_back(k);
    else canvas.circle(coordinate(k), residual(k), radius, white);
  }
  // Drawn after the white knots so that the highlighted ones lie on top.
  for (std::size_t k : highlighted) {
    if (plot == TiltPlot::ByPixel) {
      // Circles grow from 1/3 of the normal radius in steps of 1/10 to form a thick spot. The half
      // step of tolerance admits t = 27, giving 28 circles, the last at about 3.03 radii.
      const double step = normal_radius / 10.0;
      for (int t = 0; normal_radius / 3.0 + t * step <= 3.0 * normal_radius + step / 2; ++t)
        canvas.circle(coordinate(k), residual(k), normal_radius / 3.0 + t * step, yellow);
    } else {
      canvas.circle(coordinate(k), residual(k), radius, yellow);
    }
  }
}

void TiltFitLogic::mouse_over(TiltPlot plot, double fx, double fy) {
  if (!plots_shown_ || !have_fit_) return;
  const TiltPlotScale s = plot_scale(plot);
  const double ux = s.left + fx * (s.right - s.left);
  const double uy = s.top + fy * (s.bottom - s.top);
  switch (plot) {
    case TiltPlot::ByOrder:
      caption_ = "By Order (X=" +
                 g(static_cast<double>(
                     text::round_half_even(ux * surface_.order_half_range + surface_.order_centre))) +
                 " Y=" + g(uy) + ")";
      break;
    case TiltPlot::ByPixel:
      caption_ = "By Pixel Position (X=" + g(ux * surface_.x_half_range + surface_.x_centre) + " Y=" + g(uy) + ")";
      break;
    case TiltPlot::ByTilt:
      caption_ = "Wavelength (X=" + g(ux) + " Y=" + g(uy) + ")";
      break;
  }
  changed();
}

void TiltFitLogic::write_and_exit() {
  if (dialogs_.message("Proper *.TILT-GLB file must be created at first\r\nAre you sure?", {},
                       platform::MessageButtons::YesNo) != platform::Answer::Yes)
    return;
  const std::string glb = TiltFileName(state_.TiltMapPath, "tilt-glb");
  const std::string fds = TiltFileName(state_.TiltMapPath, "tilt-fds");
  const std::string rez = state_.TiltRezPath.empty() ? TiltFileName(state_.TiltMapPath, "tilt-rez") : state_.TiltRezPath;
  // The surface comes from disk, so this works with a file from an earlier run even if nothing was
  // fitted in this window.
  const TiltGlbRead r = ReadTiltGlb(glb);
  switch (r.status) {
    case TiltGlbStatus::Missing: dialogs_.message("Make *.TILT-GLB at first"); return;
    case TiltGlbStatus::NotGlb1: dialogs_.message("Incorrect " + glb + " file"); return;
    case TiltGlbStatus::Malformed: dialogs_.message("Incorrect " + glb + " file\r\n" + r.message); return;
    case TiltGlbStatus::Ok: break;
  }
  const TiltSurface& s = r.surface;
  dialogs_.message("ByX=" + text::signed_text(static_cast<std::int64_t>(s.degree_by_x)) +
                   " ByO=" + text::signed_text(static_cast<std::int64_t>(s.degree_by_order)) +
                   " e=" + text::signed_text(s.error, text::FloatWidth::Double) +
                   " c=" + text::signed_text(s.clip, text::FloatWidth::Double));
  // Kept because the progress callback overwrites the caption; both failure paths put it back and
  // leave the window open.
  const std::string kept_caption = caption_;
  // The table size comes from the tilt map's first line as last read. If that read failed the
  // counts are 0, and the evaluation refuses them before anything is written.
  auto table = EvaluateTiltSurface(s, map_orders_, map_pixels_, [&](int order) {
    caption_ = "FDS calculation: Order:" + text::signed_text(static_cast<std::int64_t>(order));
    changed();
  });
  if (!table) {
    caption_ = kept_caption;
    dialogs_.message("Nothing written: " + table.message());
    changed();
    return;
  }
  if (Result w = WriteTiltSolution(fds, rez, *table); !w) {
    caption_ = kept_caption;
    dialogs_.message(w.message());
    changed();
    return;
  }
  // Reached only when both files were written.
  close();
}

}  // namespace telk::orders
