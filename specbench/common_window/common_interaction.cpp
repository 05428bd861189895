/*
 * Turns mouse, key and menu input on a Common window into changes of its record and, where the
 * picture must follow, a new drawing. The text in w_.Mode decides how input is taken: empty means
 * ordinary viewing, other values a procedure. Starting a procedure stores the old mode in
 * PreviousMode, to which two_click returns after its second click. mouse_move records the pointer
 * in last_x_ and last_y_, and the key commands act there. Handlers report status texts, popups and
 * redraws through CommonEffects. Dataset and point numbers count from 1, the vectors behind them
 * from 0.
 */
#include "specbench/common_window/common_interaction.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "specbench/shell/text_window.hpp"

namespace telk::specbench {

namespace {

using platform::Canvas;
namespace keys = common_keys;

constexpr const char* kBreak = "\r\n";

// The modes mouse_up hands to two_click: they take two clicks, act, and fall back to the mode
// before.
bool two_click_mode(const std::string& m) {
  return m == "FREE" || m == "SHIFTX" || m == "SHIFTYREAL" || m == "SHIFTYREAL2" || m == "ROTATE";
}

// Read-out text of a coordinate: the exponent form for very narrow or very wide ranges.
std::string readout(double v, double range) {
  // `range` is the span of the shown view, not the size of the value; between the two limits the
  // value is shown in single precision.
  if (range < 0.001 || range > 10000) return text::format_pattern(v, "#.0000E+000");
  return text::general_text(v, text::FloatWidth::Single);
}

// The error_code form makes a path that cannot be examined count as no file instead of throwing.
bool regular_file_exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

// `report` may be null; the S/N table is then not written. opt_ keeps the original cross setting,
// which key_down restores when exact positioning ends.
CommonInteraction::CommonInteraction(CommonWindowRecord& w, Canvas& picture, platform::Dialogs& dialogs,
                                     TextWindowLogic* report, CommonInteractionOptions options)
    : w_(w), c_(picture), dialogs_(dialogs), report_(report), opt_(options), large_cross_(options.large_cross) {
  // The mode-bar menus show whenever the window holds datasets (the widget hides them on an empty window).
  menus_.Free = menus_.Full = menus_.ShiftX = menus_.ShiftYmain = true;
  set_caption();
}

// draw_cross removes a cross by inverting the same pixels again. After a new drawing that would
// paint the old cross instead of removing it, so the notes of what is on the picture are dropped
// first.
void CommonInteraction::forget_transients() {
  cross_drawn_ = false;
  band_visible_ = false;
  band_drag_ = false;
}

CommonEffects CommonInteraction::redraw() {
  forget_transients();
  CommonEffects fx;
  drawing_ = PlotCommonWindow(c_, w_, opt_.draw, dialogs_);
  // An empty window hides Processing; the four procedures keep the visibility their mode set.
  if (w_.ActiveDataset == 0 || w_.DatasetCount == 0)
    menus_.Processing = false;
  else if (drawing_.show_processing)
    menus_.Processing = true;
  caption_ = drawing_.caption;
  fx.status = drawing_.status;
  fx.redrawn = true;
  return fx;
}

// --- Menus ------------------------------------------------------------------------------------------------------

void CommonInteraction::menu_full() {
  if (empty()) return;
  RecomputeCommonLimits(w_);
  w_.RefreshLabels = -1;
  // A negative ZoomSize marks an active zoom (see zoom_toggle); returning to the full range ends
  // it and keeps the percentage.
  w_.ZoomSize = std::fabs(w_.ZoomSize);
  redraw();
}

void CommonInteraction::menu_free(bool box_mode) {
  // Taken before the check below, so asking for a box while FREE is already running turns that
  // selection into a box.
  if (box_mode) box_mode_ = true;
  if (empty() || w_.Mode == "FREE") return;
  // FREE may be started inside another procedure; two_click reads PreviousMode to return to it and
  // to decide which menus come back.
  w_.PreviousMode = w_.Mode;
  w_.Mode = "FREE";
  w_.ClickCount = 0;
  menus_.File = menus_.Processing = menus_.Free = menus_.Full = menus_.ShiftX = menus_.ShiftYmain = menus_.Options =
      false;
  set_caption();
}

void CommonInteraction::menu_enter(const std::string& mode) {
  // Refused during FREE, because PreviousMode holds a single mode and the one FREE has to return
  // to would be lost.
  if (empty() || w_.Mode == "FREE") return;
  w_.PreviousMode = w_.Mode;
  w_.Mode = mode;
  set_caption();
  menus_.File = menus_.Free = menus_.Full = menus_.ShiftX = menus_.ShiftYmain = menus_.Options = menus_.Processing =
      false;
}

void CommonInteraction::menu_equidistant() {
  if (empty() || w_.Mode == "FREE") return;
  platform::InputAnswer a = dialogs_.input("Enter Shift Y", "TELK30", text::general_text(w_.ShiftY));
  // Blank text changes nothing, while "0" is a valid answer that removes the offset between
  // datasets. The limits are recomputed because the offset moves the stacked curves in Y.
  if (a.text.empty()) return;
  w_.ShiftY = text::leading_number(a.text);
  RecomputeCommonLimits(w_);
  redraw();
}

void CommonInteraction::menu_create_curve() {
  w_.PreviousMode = w_.Mode;
  w_.Mode = "CREATECURVE";
  menus_.File = menus_.ShiftX = menus_.ShiftYmain = menus_.Options = menus_.Processing = menus_.View = false;
  menus_.Approach = menus_.EndProcedure = menus_.GenerateMarks = true;
  // Earlier marks are forgotten; the arrays get the 100 places that add_mark accepts at most.
  w_.MarkCount = 0;
  w_.MarkX.assign(100, 0.0);
  w_.MarkY.assign(100, 0.0);
  set_caption();
}

bool CommonInteraction::menu_make_rv_template() {
  if (empty() || w_.Mode == "FREE" || w_.Mode == "FREESN") return false;
  const CommonDataset& a = active();
  // A first X below 1000 is taken as a sign of a velocity axis. Just that one value is looked at,
  // and a dataset without points is not questioned.
  if (!a.XData.empty() && a.XData.front() < 1000.0 &&
      dialogs_.message("DataSet looks as in Radial velocity scale\r\nAre you sure to continue with it?", "Warning",
                       platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) == platform::Answer::No)
    return false;
  w_.PreviousMode = w_.Mode;
  w_.Mode = "MAKERVTEMPLATE";
  set_caption();
  menus_.File = menus_.Processing = false;
  return true;
}

void CommonInteraction::end_rv_template() {
  set_caption();
  menus_.File = menus_.Processing = true;
}

void CommonInteraction::menu_end_procedure() {
  w_.MarkX.assign(1, 0.0);
  w_.MarkY.assign(1, 0.0);
  // Has to come before Mode is cleared, since the mode tells whether the report window was in use.
  if (w_.Mode == "FREESN" && report_) report_->always_on_top = false;
  w_.Mode.clear();
  menus_.Approach = menus_.EndProcedure = menus_.GenerateMarks = false;
  menus_.File = menus_.ShiftX = menus_.ShiftYmain = menus_.Options = menus_.Processing = menus_.View = menus_.Free =
      menus_.Full = true;
  set_caption();
}

// Free and Full are left as they were, so the user can change the range during the procedure;
// two_click then returns to FREESN through PreviousMode.
void CommonInteraction::menu_calculate_sn() {
  if (empty() || w_.Mode == "FREE" || w_.Mode == "FREESN") return;
  w_.PreviousMode = w_.Mode;
  w_.Mode = "FREESN";
  set_caption();
  w_.ClickCount = 0;
  menus_.File = menus_.ShiftX = menus_.ShiftYmain = menus_.Options = menus_.Processing = false;
  menus_.EndProcedure = true;
}

void CommonInteraction::toggle_large_cross() {
  large_cross_ = !large_cross_;
  if (!large_cross_ && cross_drawn_) {
    const platform::Rgb white = platform::kStandardPalette[15];
    c_.line(w_.ViewXMin, last_y_, w_.ViewXMax, last_y_, white);
    c_.line(last_x_, w_.ViewYMin, last_x_, w_.ViewYMax, white);
    cross_drawn_ = false;
  }
}

bool CommonInteraction::add_mark(double x, double y) {
  if (w_.MarkCount >= 100) {
    dialogs_.message("Marks limit exceeded");
    return false;
  }
  for (int k = 0; k < w_.MarkCount; ++k) {
    // An exact comparison: marks may lie very close together, but an X already in use is not taken
    // a second time.
    if (w_.MarkX[static_cast<std::size_t>(k)] == x) {
      dialogs_.message("Do not place two marks on same position!");
      return false;
    }
  }
  // menu_end_procedure shrinks both arrays to one element, so they may have to grow before the
  // mark is stored.
  if (w_.MarkX.size() < 100) {
    w_.MarkX.resize(100, 0.0);
    w_.MarkY.resize(100, 0.0);
  }
  w_.MarkX[static_cast<std::size_t>(w_.MarkCount)] = x;
  w_.MarkY[static_cast<std::size_t>(w_.MarkCount)] = y;
  ++w_.MarkCount;
  const int outer_w = opt_.draw.outer_width_px > 0 ? opt_.draw.outer_width_px : c_.width();
  // The radius is 4 pixels in user units: with a scale 100 units wide on 800 pixels it is 0.5.
  if (outer_w > 0) c_.circle(x, y, c_.scale_width() / outer_w * 4.0, platform::kStandardPalette[9]);
  return true;
}

// Sets the view but does not draw; key_up redraws after calling it.
void CommonInteraction::show_entire_active_dataset() {
  if (empty()) return;
  w_.ZoomSize = std::fabs(w_.ZoomSize);
  const CommonDataset& d = active();
  if (d.PointCount <= 0) return;
  // The X range comes from the first and last points, so the data have to be ordered in X;
  // descending data are handled by the swap.
  w_.ViewXMin = d.XData.front() + d.ShiftX;
  w_.ViewXMax = d.XData[static_cast<std::size_t>(d.PointCount - 1)] + d.ShiftX;
  if (w_.ViewXMin > w_.ViewXMax) std::swap(w_.ViewXMin, w_.ViewXMax);
  // The active curve's place in the stack: with ShiftY 0.5, dataset 3 is drawn 1.0 higher.
  const double off = w_.ShiftY * (w_.ActiveDataset - 1);
  w_.ViewYMin = 1e300;
  w_.ViewYMax = -1e300;
  for (int j = 0; j < d.PointCount; ++j) {
    w_.ViewYMin = std::min(w_.ViewYMin, d.YData[static_cast<std::size_t>(j)] + off);
    w_.ViewYMax = std::max(w_.ViewYMax, d.YData[static_cast<std::size_t>(j)] + off);
  }
  RecomputeSpans(w_);
  cross_drawn_ = false;
  w_.RefreshLabels = -1;
}

// --- Mouse ------------------------------------------------------------------------------------------------------

void CommonInteraction::band_draw() {
  DrawLine(c_, band_ax_, w_.ViewYMin, band_mx_, w_.ViewYMax);
}

CommonEffects CommonInteraction::mouse_down(const MouseInput& m) {
  CommonEffects fx;
  if (empty() || box_mode_) return fx;
  if (m.button == kRightButton && w_.Mode != "EXACTPOS") {
    CommonDataset& d = active();
    // Looked up anew at every such click, so an image file added or removed meanwhile is noticed.
    d.ParentImage = ThisTXTparentImage(d.FileName);
    fx.popup = true;
    fx.popup_bad_image = !d.ParentImage.empty();
    return fx;
  }
  if (m.button != kLeftButton) return fx;
  const double lo = std::min(band_ax_, band_mx_), hi = std::max(band_ax_, band_mx_);
  // A press inside the existing band starts moving it. The press position and both edges are kept,
  // and mouse_move works out the new edges from them.
  if (lo < m.x && m.x < hi && w_.ViewYMin < m.y && m.y < w_.ViewYMax) {
    band_drag_ = true;
    press_x_ = m.x;
    press_y_ = m.y;
    press_ax_ = band_ax_;
    press_mx_ = band_mx_;
    return fx;
  }
  if (band_visible_) {
    band_draw();
    band_visible_ = false;
  }
  band_drag_ = false;
  // A press elsewhere starts a band of zero width. sn_table ignores equal edges, so a click
  // without movement gives no rows.
  band_ax_ = band_mx_ = m.x;
  band_ay_ = band_my_ = m.y;
  return fx;
}

// Inverting twice restores the pixels, so the same call draws and removes the cross. The normal
// pen is set again because later drawing shares the canvas.
void CommonInteraction::draw_cross(double x, double y) {
  c_.set_draw_mode(platform::DrawMode::Invert);
  c_.line(w_.ViewXMin, y, w_.ViewXMax, y);
  c_.line(x, w_.ViewYMin, x, w_.ViewYMax);
  c_.set_draw_mode(platform::DrawMode::CopyPen);
}

CommonEffects CommonInteraction::mouse_move(const MouseInput& m) {
  CommonEffects fx;
  if (empty()) {
    fx.status.set(2, "");
    fx.status.set(4, "");
    fx.status.set(5, "");
    fx.status.set(3, "Telk30");
    return fx;
  }
  if (w_.Mode != "EXACTPOS") {
    const CommonDataset& d = active();
    fx.status.set(3, d.Header);
    fx.status.set(7, d.FileName);
    fx.status.set(5, "");
    fx.status.set(4, text::integer_text(w_.ActiveDataset) + " (" + text::integer_text(w_.DatasetCount) + ")");
    fx.status.set(6, text::general_text(w_.ZoomSize));
  }
  const bool strictly_inside = w_.ViewXMin < m.x && m.x < w_.ViewXMax && w_.ViewYMin < m.y && m.y < w_.ViewYMax;
  if (strictly_inside && large_cross_ && w_.Mode != "EXACTPOS") {
    // The old cross is removed at the place where it was drawn before the new one appears.
    if (cross_drawn_) draw_cross(cross_x_, cross_y_);
    draw_cross(m.x, m.y);
    cross_drawn_ = true;
    cross_x_ = m.x;
    cross_y_ = m.y;
  }
  // Positions on the border count here, though not for the cross. Outside the plot last_x_ and
  // last_y_ keep their values, so key commands use the last position inside.
  if (w_.ViewXMin <= m.x && m.x <= w_.ViewXMax && w_.ViewYMin <= m.y && m.y <= w_.ViewYMax) {
    last_x_ = m.x;
    last_y_ = m.y;
    fx.status.set(1, "X= " + readout(m.x, w_.ViewXSpan));
    fx.status.set(2, "Y= " + readout(m.y, w_.ViewYSpan));
  }
  if (w_.Mode == "FREESN" && (m.button & kLeftButton)) {
    // The order matters: the old band is drawn over with its old edges before they change, then
    // the new one is drawn.
    if (band_visible_) band_draw();
    if (band_drag_) {
      // Both edges move by the distance from the press, which keeps the width: a band 100 to 120
      // pressed at 110 and moved to 115 becomes 105 to 125.
      band_ax_ = press_ax_ + (m.x - press_x_);
      band_mx_ = press_mx_ + (m.x - press_x_);
    } else {
      band_mx_ = m.x;
      band_my_ = m.y;
    }
    band_draw();
    band_visible_ = true;
  }
  return fx;
}

CommonEffects CommonInteraction::mouse_up(const MouseInput& m) {
  CommonEffects fx;
  if (empty()) return fx;
  set_caption();
  if (w_.Mode == "CREATECURVE") {
    if (m.button == kLeftButton) add_mark(m.x, m.y);
    return fx;
  }
  if (w_.Mode == "FREESN") {
    sn_table(m, fx);
    return fx;
  }
  if (two_click_mode(w_.Mode)) {
    two_click(m, fx);
    return fx;
  }
  // The right button has already opened the popup in mouse_down and must not change the active
  // dataset as well.
  if (m.button == kRightButton) return fx;
  w_.PreviousActive = w_.ActiveDataset;
  SelectNearestDataset(w_, m.x, m.y);
  // Clicking near the curve that is already active costs no redraw.
  if (w_.ActiveDataset != w_.PreviousActive) {
    MarkActiveDataset(w_);
    fx = redraw();
  }
  return fx;
}

void CommonInteraction::two_click(const MouseInput& m, CommonEffects& fx) {
  // A reference, not a copy: it follows w_.Mode, which therefore gets its previous value back only
  // after the last test of `mode`.
  const std::string& mode = w_.Mode;
  const bool shift_alone = m.shift && !m.ctrl && !m.alt;
  // X is held to the shown range; Y is used as clicked.
  const double x = std::clamp(m.x, w_.ViewXMin, w_.ViewXMax);
  const platform::Rgb green = platform::kStandardPalette[10];
  ++w_.ClickCount;
  if (w_.ClickCount == 1) {
    // A first click whose Y divides would write Inf or NaN into the data: it is refused and another is awaited.
    if ((mode == "SHIFTYREAL" || mode == "ROTATE") && m.y == 0.0) {
      w_.ClickCount = 0;
      dialogs_.message("The first point must not lie at Y = 0. Click again.");
      return;
    }
    if (mode == "SHIFTYREAL2" && m.y == 1.0) {
      w_.ClickCount = 0;
      dialogs_.message("The first point must not lie at Y = 1. Click again.");
      return;
    }
    x1_ = x;
    y1_ = m.y;
    // The green guide lines show what counts in the mode: a horizontal one where the Y of the
    // click matters, a vertical one where X does.
    const bool horizontal =
        box_mode_ || shift_alone || mode == "SHIFTYREAL" || mode == "SHIFTYREAL2" || mode == "ROTATE";
    if (horizontal) c_.line(w_.ViewXMin, m.y, w_.ViewXMax, m.y, green);
    if (mode != "SHIFTYREAL" && mode != "SHIFTYREAL2") c_.line(x, w_.ViewYMin, x, w_.ViewYMax, green);
    return;
  }
  if (w_.ClickCount != 2) return;
  if (box_mode_ || shift_alone || mode == "SHIFTYREAL" || mode == "SHIFTYREAL2") y2_ = m.y;
  // Two clicks at the same X give no range or shift. The count goes back to 1, so the first click
  // stays and another second click is awaited.
  if (x == x1_) {
    w_.ClickCount = 1;
    return;
  }
  x2_ = x;
  CommonDataset& d = active();
  if (mode == "SHIFTX") {
    // The shift is kept beside the data and XData stays as read: clicks at 6560 and then 6563 add
    // 3 to ShiftX.
    d.ShiftX += x2_ - x1_;
  } else if (mode == "SHIFTYREAL") {
    // Scales the whole curve so that the level of the first click lands on that of the second:
    // from 2 to 1 halves the values.
    for (double& y : d.YData) y = y * y2_ / y1_;
    d.Saved = false;
  } else if (mode == "SHIFTYREAL2") {
    // Stretches the curve about Y = 1, which stays fixed. With clicks at 0.8 and 0.6 the depth
    // doubles, so a point at 0.9 goes to 0.8.
    for (double& y : d.YData) y = (y - 1.0) * (1.0 - y2_) / (1.0 - y1_) + 1.0;
    d.Saved = false;
  } else if (mode == "ROTATE") {
    double a = 0.0, b = 0.0;
    // The line joins the second click to the first click's level at the view edge farther from it,
    // so that edge keeps its values. In a view from 0 to 100 with y1 = 1 and a second click at
    // (80, 1.2), the line is 1 + 0.0025 X, and a point at X = 40 is multiplied by 1.1.
    const bool ok = (m.x - w_.ViewXMin < std::fabs(w_.ViewXMax - m.x))
                        ? RotationLine(m.x, m.y, w_.ViewXMax, y1_, a, b)
                        : RotationLine(w_.ViewXMin, y1_, m.x, m.y, a, b);
    if (ok) {
      for (std::size_t j = 0; j < d.YData.size() && j < d.XData.size(); ++j) {
        // ShiftX is added because the line was fitted in shown coordinates, while XData holds
        // unshifted ones.
        const float factor = static_cast<float>((a + b * (d.XData[j] + d.ShiftX)) / y1_);
        d.YData[j] *= factor;
      }
    }
  }
  const std::string& prev = w_.PreviousMode;
  if (prev != "MAKERVTEMPLATE" && prev != "CREATECURVE" && prev != "FREESN") menus_.File = menus_.Processing = true;
  // Inside CREATECURVE and FREESN the menus hidden by the procedure stay hidden after a range
  // selection.
  if (prev != "CREATECURVE" && prev != "FREESN")
    menus_.ShiftX = menus_.ShiftYmain = menus_.Options = menus_.Processing = true;
  menus_.Free = menus_.Full = true;
  w_.ClickCount = 0;
  if (mode != "SHIFTYREAL" && mode != "SHIFTYREAL2" && mode != "ROTATE")
    c_.line(x2_, w_.ViewYMin, x2_, w_.ViewYMax, green);
  // The clicks may come in either order. Y changes for a box or with Shift alone held; equal Y
  // values leave the Y range as it was.
  if (mode == "FREE") {
    w_.ViewXMin = std::min(x1_, x2_);
    w_.ViewXMax = std::max(x1_, x2_);
    if (box_mode_ || shift_alone) {
      box_mode_ = false;
      if (y1_ != y2_) {
        w_.ViewYMax = std::max(y1_, y2_);
        w_.ViewYMin = std::min(y1_, y2_);
      }
    }
    RecomputeSpans(w_);
  }
  w_.Mode = w_.PreviousMode;
  fx = redraw();
}

std::optional<double> AskCommonZoom(platform::Dialogs& dialogs, int16_t n, double zoom_size) {
  // The size is offered without its sign, which merely records whether a zoom is on.
  const platform::InputAnswer a = dialogs.input(" Enter zoom size (1-50%) ", "Common Window #" + text::integer_text(n),
                                                text::general_text(std::fabs(zoom_size)));
  const double v = text::leading_number(a.text);
  // 50 is accepted; 0 and 60 give no value, which leaves the decision to the caller.
  if (v > 0.0 && v <= 50.0) return v;
  return std::nullopt;
}

// Finds the line y = a + b x through two points: (0, 1) and (10, 2) give a = 1, b = 0.1. For equal
// X it returns false and leaves a and b untouched.
bool RotationLine(double x1, double y1, double x2, double y2, double& a, double& b) {
  if (x1 == x2) return false;
  b = (y2 - y1) / (x2 - x1);
  a = y1 - b * x1;
  return true;
}

// --- S/N band ---------------------------------------------------------------------------------------------------

std::string SignalToNoiseRow(const CommonDataset& d, int number, double left, double right, bool* no_points) {
  // PointCount is not relied on alone; the shorter of the two vectors also limits the loop.
  const long n_points = std::min<long>(d.PointCount, static_cast<long>(std::min(d.XData.size(), d.YData.size())));
  long n = 0;
  double sum = 0.0, ew = 0.0;
  long last = 0;
  // Stops before the last point because every step also uses the next one. Depths 0.2 and 0.4 at
  // points 0.5 apart add 0.15 to the width.
  for (long j = 1; j <= n_points - 1; ++j) {
    const double x = d.XData[static_cast<std::size_t>(j - 1)] + d.ShiftX;
    // Leaving the loop here needs X in ascending order. A point exactly on the right edge belongs
    // to the band, one on the left edge does not.
    if (x > right) break;
    if (!(left < x)) continue;
    const double y = d.YData[static_cast<std::size_t>(j - 1)], yn = d.YData[static_cast<std::size_t>(j)];
    ++n;
    sum += y;
    // The signed depth: noise in a band adds its own small sum, not its magnitude, so that a line-free band gives
    // a width near 0 and a noisy line its own width (absorption and emission both shown positive, below).
    ew += ((1.0 - yn) + (1.0 - y)) / 2.0 *
          std::fabs(d.XData[static_cast<std::size_t>(j - 1)] - d.XData[static_cast<std::size_t>(j)]);
    last = j;
  }
  if (no_points) *no_points = n == 0;
  if (n == 0) return {};
  ew = std::fabs(ew);
  const double mean = sum / n;
  double sq = 0.0;
  // Runs up to `last` with the same left test, so the scatter is taken over exactly the points
  // that made the mean.
  for (long j = 1; j <= last; ++j) {
    const double x = d.XData[static_cast<std::size_t>(j - 1)] + d.ShiftX;
    if (!(left < x)) continue;
    const double dv = d.YData[static_cast<std::size_t>(j - 1)] - mean;
    sq += dv * dv;
  }
  double stdev = std::sqrt(sq / n);
  // A band of one point has no scatter to estimate the error of its mean from: it shows 0, as a flat band does.
  const double error = n > 1 ? stdev / std::sqrt(static_cast<double>(n - 1)) : 0.0;
  double sn = 0.0;
  // A flat band has no scatter to divide by: S/N is shown as 0 and stdev as 1. The error was
  // worked out before this replacement and stays 0.
  if (stdev == 0.0) {
    stdev = 1.0;
  } else {
    sn = mean / stdev;
  }
  // Trimmed first and then padded to nine places, so the numbers stand under the report's column
  // heads.
  auto cell = [](double v, const char* pattern) {
    return text::format_text_pattern(std::string(text::trim_blanks(text::format_pattern(v, pattern))), "@@@@@@@@@") +
           " ";
  };
  std::string row = text::format_text_pattern(text::integer_text(number), "@@@") + ") " +
                    text::format_pattern(static_cast<double>(n), "@@@@@@") + " (" +
                    text::format_text_pattern(text::format_pattern(left, "####0.0000"), "@@@@@@@@@@") + ":" +
                    text::format_text_pattern(text::format_pattern(right, "####0.0000"), "@@@@@@@@@@") + ")  ";
  row += cell(sn, "####0.0") + cell(ew, "####0.00000") + cell(mean, "###0.00000") + cell(error, "###0.00000") +
         cell(stdev, "###0.00000");
  row += d.FileName + kBreak;
  return row;
}

void CommonInteraction::sn_table(const MouseInput& m, CommonEffects& fx) {
  if (m.button != kLeftButton) return;
  // The band may have been drawn from right to left; the ordered edges are stored back, so later
  // input starts from them.
  double left = std::min(band_ax_, band_mx_), right = std::max(band_ax_, band_mx_);
  band_ax_ = left;
  band_mx_ = right;
  if (left == right) return;
  bool covered = false;
  for (int i = 1; i <= w_.ListCount; ++i) {
    const CommonDataset& d = w_.dataset(i);
    if (d.PointCount < 1) continue;
    if (d.XData.front() < left && d.XData[static_cast<std::size_t>(d.PointCount - 1)] > right) covered = true;
  }
  if (!covered || !report_) return;
  fx.show_report = true;
  // The heading is written just when the report is empty; further bands append their rows below
  // the earlier ones.
  if (report_->text().empty()) {
    report_->caption = "S/N, EW, etc...";
    report_->append(std::string("*** Calculate S/N, EW, etc ***") + kBreak +
                    "  #  Pixels     lam1       lam2         S/N      EW(A)      mean       +/-      stdev " + kBreak);
  }
  // The rows follow the stack on the screen from top to bottom: with a positive ShiftY higher
  // numbers lie higher, so three datasets are listed as 3, 2, 1.
  const bool down = w_.ShiftY > 0;
  for (int k = 0; k < w_.ListCount; ++k) {
    const int i = down ? w_.ListCount - k : k + 1;
    const CommonDataset& d = w_.dataset(i);
    if (d.PointCount < 1) continue;
    if (!(d.XData.front() + d.ShiftX < left && d.XData[static_cast<std::size_t>(d.PointCount - 1)] + d.ShiftX > right))
      continue;
    bool none = false;
    const std::string row = SignalToNoiseRow(d, i, left, right, &none);
    if (none) break;
    report_->append(row);
  }
  report_->mark_saved(false);
}

// --- Keys -------------------------------------------------------------------------------------------------------

int CommonInteraction::first_point_beyond(double cx) const {
  // The result counts from 1 and is PointCount + 1 when no X is greater. For X = 10, 20, 30, a cx
  // of 20 gives 3 and 35 gives 4.
  const CommonDataset& d = w_.dataset(w_.ActiveDataset);
  for (int k = 1; k <= d.PointCount; ++k)
    if (d.XData[static_cast<std::size_t>(k - 1)] > cx) return k;
  return d.PointCount + 1;
}

// Compares the two points around cx; a tie goes to the later one. For X = 10, 20, 30 and cx = 24,
// the distances 4 and 6 give point 2.
int CommonInteraction::nearest_point(double cx, bool) const {
  const CommonDataset& d = w_.dataset(w_.ActiveDataset);
  int k = first_point_beyond(cx);
  // Held between 2 and PointCount so that the point before exists too. Fewer than two points are
  // answered before the arrays are read.
  if (k <= 1) k = 2;
  if (k > d.PointCount) k = d.PointCount;
  if (d.PointCount < 2) return 1;
  const double before = std::fabs(cx - d.XData[static_cast<std::size_t>(k - 2)]);
  const double after = std::fabs(d.XData[static_cast<std::size_t>(k - 1)] - cx);
  return before < after ? k - 1 : k;
}

// Wraps at both ends: one step up from the last dataset leads to 1, one step down from 1 to the
// last. Callers reverse the direction for a negative ShiftY, where higher numbers lie lower on the
// screen.
void CommonInteraction::step_dataset(int direction) {
  int a = w_.ActiveDataset + direction;
  if (a < 1) a = w_.ListCount;
  if (a > w_.ListCount) a = 1;
  w_.ActiveDataset = static_cast<int16_t>(a);
  MarkActiveDataset(w_);
}

// The sign of ZoomSize is the state: positive means a zoom can start, negative that one is on, and
// 0 does nothing. The X range from before is kept in zoom_min_ and zoom_max_ for the way back; the
// Y range is not zoomed.
void CommonInteraction::zoom_toggle() {
  if (w_.ZoomSize < 0) {
    w_.ZoomSize = -w_.ZoomSize;
    w_.ViewXMin = zoom_min_;
    w_.ViewXMax = zoom_max_;
  } else if (w_.ZoomSize > 0) {
    zoom_min_ = w_.ViewXMin;
    zoom_max_ = w_.ViewXMax;
    const double f = w_.ZoomSize < 1 ? 1.0 : w_.ZoomSize;
    // ZoomSize is a percentage of the shown width: 10 on a view from 4000 to 5000 shows 100 units
    // around the pointer.
    const double d = std::fabs(w_.ViewXMax - w_.ViewXMin) / 100.0 * f;
    w_.ViewXMin = last_x_ - d / 2.0;
    w_.ViewXMax = last_x_ + d / 2.0;
    // At the ends of the data the window is moved, not cut, so its width stays: with FullXMin
    // 4000, 3970 to 4070 becomes 4000 to 4100.
    if (w_.ViewXMin < w_.FullXMin) {
      w_.ViewXMin = w_.FullXMin;
      w_.ViewXMax = w_.FullXMin + d;
    }
    if (w_.ViewXMax > w_.FullXMax) {
      w_.ViewXMax = w_.FullXMax;
      w_.ViewXMin = w_.FullXMax - d;
    }
    w_.ZoomSize = -w_.ZoomSize;
  } else {
    return;
  }
  w_.ViewXSpan = std::fabs(w_.ViewXMax - w_.ViewXMin);
  // A range of zero width cannot be drawn, so the range kept in zoom_min_ and zoom_max_ is used
  // instead; a zero height counts as 1.
  if (w_.ViewXSpan == 0.0) {
    w_.ViewXMin = zoom_min_;
    w_.ViewXMax = zoom_max_;
    w_.ViewXSpan = std::fabs(w_.ViewXMax - w_.ViewXMin);
  }
  w_.ViewYSpan = std::fabs(w_.ViewYMax - w_.ViewYMin);
  if (w_.ViewYSpan == 0.0) w_.ViewYSpan = 1.0;
  w_.RefreshLabels = -1;
}

// Makes the width now shown the zoom size, as a percentage of the X extent of the datasets: 50
// units out of 1000 give 5.
void CommonInteraction::key_w() {
  double least = 1e300, greatest = -1e300;
  for (int i = 1; i <= w_.DatasetCount && i <= static_cast<int>(w_.Datasets.size()); ++i) {
    const CommonDataset& d = w_.dataset(i);
    for (int j = 0; j < d.PointCount; ++j) {
      least = std::min(least, d.XData[static_cast<std::size_t>(j)] + d.ShiftX);
      greatest = std::max(greatest, d.XData[static_cast<std::size_t>(j)] + d.ShiftX);
    }
  }
  // All X equal (or no points): there is no extent to measure the view against; the zoom size stays.
  if (!(greatest > least)) return;
  double p = (w_.ViewXMax - w_.ViewXMin) / (greatest - least) * 100.0;
  // 50 is also the largest size AskCommonZoom accepts.
  if (p > 50) p = 50;
  p = text::round_to_decimals_half_even(p, 2);
  // The sign is carried over, so an active zoom stays active and can still be switched off.
  w_.ZoomSize = w_.ZoomSize < 0 ? -p : p;
  dialogs_.message("Zoom set to " + text::format_pattern(p, "#0.0") + " %");
}

void CommonInteraction::start_exact_position() {
  w_.PreviousMode = w_.Mode;
  w_.Mode = "EXACTPOS";
  // The range is as wide as the view, rounded to whole units, and is centred on the pointer before
  // being pushed back inside. For a view from 0 to 100 with the pointer at 80, 30 to 130 becomes 0
  // to 100.
  const double wid = static_cast<double>(text::round_half_even(std::fabs(w_.ViewXMax - w_.ViewXMin)));
  double a = last_x_ - wid / 2.0, b = a + wid;
  if (a < w_.ViewXMin) {
    a = w_.ViewXMin;
    b = a + wid;
  }
  if (b > w_.ViewXMax) {
    b = w_.ViewXMax;
    a = b - wid;
  }
  const CommonDataset& d = active();
  // Looks through the whole dataset in shown coordinates, so it does not depend on the order of X;
  // at equal distance the earlier point wins.
  auto nearest = [&](double x) {
    int best = 1;
    double bd = 1e300;
    for (int j = 1; j <= d.PointCount; ++j) {
      const double dist = std::fabs(d.XData[static_cast<std::size_t>(j - 1)] + d.ShiftX - x);
      if (dist < bd) {
        bd = dist;
        best = j;
      }
    }
    return best;
  };
  float k1 = static_cast<float>(nearest(a)), k2 = static_cast<float>(nearest(b));
  const platform::Rgb grey = platform::kStandardPalette[7];
  c_.line(d.XData[static_cast<std::size_t>(k2 - 1)] + d.ShiftX, w_.ViewYMin,
          d.XData[static_cast<std::size_t>(k2 - 1)] + d.ShiftX, w_.ViewYMax, grey);
  c_.line(d.XData[static_cast<std::size_t>(k1 - 1)] + d.ShiftX, w_.ViewYMin,
          d.XData[static_cast<std::size_t>(k1 - 1)] + d.ShiftX, w_.ViewYMax, grey);
  cross_drawn_ = false;
  // The large cross is off during exact positioning; Escape in key_down brings back the setting
  // from the options.
  large_cross_ = false;
  menus_ = CommonMenus{};
  menus_.File = menus_.Processing = menus_.Options = menus_.View = menus_.Help = menus_.Window = false;
  const int outer_h = opt_.draw.outer_height_px > 0 ? opt_.draw.outer_height_px : c_.height() + 84;
  CalcPOS(c_, w_, exact_, k1, k2, opt_.draw.outer_width_px, outer_h);
  set_caption();
}

// Acts in EXACTPOS alone, where holding an arrow key should keep the mirror moving; the other
// commands wait for key_up.
CommonEffects CommonInteraction::key_down(const KeyInput& k) {
  CommonEffects fx;
  if (w_.Mode != "EXACTPOS" || empty()) return fx;
  const bool plain = !k.shift && !k.ctrl && !k.alt;
  if (k.key == keys::Escape) {
    w_.Mode.clear();
    large_cross_ = opt_.large_cross;
    menus_ = CommonMenus{};
    menus_.Full = menus_.Free = menus_.ShiftX = menus_.ShiftYmain = true;
    fx = redraw();
    return fx;
  }
  if (plain && k.key >= keys::Digit0 + 1 && k.key <= keys::Digit0 + 9) {
    // The digits double the step: 1 gives 1, 2 gives 2, 4 gives 8 and 9 gives 256.
    exact_.StepFactor = static_cast<int16_t>(1 << (k.key - keys::Digit0 - 1));
    return fx;
  }
  if (plain && (k.key == keys::Left || k.key == keys::Right)) {
    MoveMirror(c_, w_, exact_, k.key == keys::Left ? -1 : 1);
    fx.status = RVP(w_, exact_);
    return fx;
  }
  if (k.key == keys::A) {
    SearchMirror(c_, w_, exact_);
    fx.status = RVP(w_, exact_);
  }
  return fx;
}

CommonEffects CommonInteraction::key_up(const KeyInput& k) {
  CommonEffects fx;
  // Repeats of a held key are dropped, so one press makes one step or one edit.
  if (k.auto_repeat || w_.ActiveDataset == 0 || w_.ListCount == 0) return fx;
  shift_flag_ = k.shift && !k.ctrl && !k.alt;
  // An empty mode means that no procedure is running; commands that edit points or zoom along X by
  // key depend on it.
  const bool full = w_.Mode.empty();
  const bool alt = k.alt && !k.ctrl && !k.shift;
  const bool ctrl = k.ctrl && !k.alt && !k.shift;
  CommonDataset& d = active();
  if ((k.key == keys::D || k.key == keys::M) && w_.Mode == "CREATECURVE") {
    // Removes the mark whose X is nearest to the pointer. It is swapped with the last one, painted
    // over in the background colour and dropped by lowering the count, so the remaining marks may
    // change their order.
    if (!k.ctrl && !k.alt && w_.MarkCount > 0) {
      int best = 1;
      double bd = 1e20;
      for (int m = 1; m <= w_.MarkCount; ++m) {
        const double dist = std::fabs(w_.MarkX[static_cast<std::size_t>(m - 1)] - last_x_);
        if (dist < bd) {
          bd = dist;
          best = m;
        }
      }
      std::swap(w_.MarkX[static_cast<std::size_t>(best - 1)], w_.MarkX[static_cast<std::size_t>(w_.MarkCount - 1)]);
      std::swap(w_.MarkY[static_cast<std::size_t>(best - 1)], w_.MarkY[static_cast<std::size_t>(w_.MarkCount - 1)]);
      const int outer_w = opt_.draw.outer_width_px > 0 ? opt_.draw.outer_width_px : c_.width();
      c_.circle(w_.MarkX[static_cast<std::size_t>(w_.MarkCount - 1)], w_.MarkY[static_cast<std::size_t>(w_.MarkCount - 1)],
                c_.scale_width() / outer_w * 4.0, c_.back_colour());
      --w_.MarkCount;
    }
    // M goes on to add a mark at the pointer, so a removal and this step together move the nearest
    // mark.
    if (k.key == keys::M) add_mark(last_x_, last_y_);
    return fx;
  }
  switch (k.key) {
    case keys::B:
      if (full) start_exact_position();
      return fx;
    case keys::F2:
      if (!full) return fx;
      // The first press remembers a point and draws a line there; the second replaces the values
      // between the two points by a straight line. The presses may come in either order.
      if (f2_presses_ == 0) {
        f2_first_ = nearest_point(last_x_, true);
        f2_presses_ = 1;
        const double x = d.XData[static_cast<std::size_t>(f2_first_ - 1)];
        c_.line(x, w_.ViewYMin, x, w_.ViewYMax, platform::kStandardPalette[7]);
      } else {
        f2_presses_ = 0;
        int i1 = f2_first_, i2 = nearest_point(last_x_, true);
        if (i1 > i2) std::swap(i1, i2);
        // Neighbouring points have nothing between them to replace. For points 10 to 14 with
        // values 1 and 2, point 11 gets 1.25.
        if (i2 - i1 > 1) {
          const double y1 = d.YData[static_cast<std::size_t>(i1 - 1)], y2 = d.YData[static_cast<std::size_t>(i2 - 1)];
          for (int h = i1; h <= i2 - 1; ++h)
            d.YData[static_cast<std::size_t>(h - 1)] = y1 + static_cast<double>(h - i1) / (i2 - i1) * (y2 - y1);
        }
        fx = redraw();
      }
      return fx;
    case keys::F4: {
      if (!full) return fx;
      const int kk = first_point_beyond(last_x_);
      // F4 drops the first kk points, including the first one beyond the pointer: with 100 points
      // and kk = 30, 70 remain. Nothing happens when the pointer lies before the first point or
      // when the cut would leave none.
      if (1 < kk && kk < d.PointCount) {
        d.XData.erase(d.XData.begin(), d.XData.begin() + kk);
        d.YData.erase(d.YData.begin(), d.YData.begin() + kk);
        d.PointCount -= kk;
        d.Saved = false;
        fx = redraw();
      }
      return fx;
    }
    case keys::F5: {
      if (!full) return fx;
      const int kk = first_point_beyond(last_x_);
      // The counterpart of F4: the first kk points stay, including the first one beyond the
      // pointer, and the rest are cut off.
      if (1 < kk && kk < d.PointCount) {
        d.PointCount = kk;
        d.XData.resize(static_cast<std::size_t>(kk));
        d.YData.resize(static_cast<std::size_t>(kk));
        d.Saved = false;
        fx = redraw();
      }
      return fx;
    }
    case keys::W:
      key_w();
      return fx;
    case keys::Z: {
      if (!full) return fx;
      const int o = nearest_point(last_x_, false);
      // The point nearest to the pointer gets the mean of its two neighbours; the first and last
      // points have one neighbour and are left alone.
      if (1 < o && o < d.PointCount)
        d.YData[static_cast<std::size_t>(o - 1)] =
            (d.YData[static_cast<std::size_t>(o - 2)] + d.YData[static_cast<std::size_t>(o)]) / 2.0;
      fx = redraw();
      return fx;
    }
    case keys::F8:
      // Draws the labels onto the present picture without plotting the window again.
      if (!w_.LabelFile.empty()) w_.LabelListType = DrawIdentificationLabels(c_, w_, nullptr);
      return fx;
    case keys::Up:
    case keys::Down: {
      if (w_.Mode == "EXACTPOS") return fx;
      const bool up = k.key == keys::Up;
      if (alt) {
        // Alt moves the view by half its height; without it the key changes the active dataset.
        const double dy = (up ? 1 : -1) * w_.ViewYSpan / 2.0;
        w_.ViewYMax += dy;
        w_.ViewYMin += dy;
      } else {
        step_dataset((up ? 1 : -1) * (w_.ShiftY < 0 ? -1 : 1));
      }
      return redraw();
    }
    case keys::Left:
    case keys::Right:
      if (!alt) return fx;
      {
        // Half a view per press, with the width kept; the move is not held to the full range.
        const double dx = (k.key == keys::Right ? 1 : -1) * w_.ViewXSpan / 2.0;
        w_.ViewXMin += dx;
        w_.ViewXMax += dx;
      }
      return redraw();
    case keys::PageUp:
    case keys::PageDown:
      if (!full) return fx;
      step_dataset((k.key == keys::PageUp ? 1 : -1) * (w_.ShiftY < 0 ? -1 : 1));
      show_entire_active_dataset();
      return redraw();
    case keys::Space:
      // Ctrl alone shows the whole active dataset; without Ctrl the key switches the zoom.
      if (ctrl) {
        show_entire_active_dataset();
      } else if (!k.ctrl) {
        zoom_toggle();
      }
      return redraw();
    default:
      return fx;
  }
}

// --- Module operations ----------------------------------------------------------------------------------------------

std::string ThisTXTparentImage(const std::string& path) {
  // Looks beside the text file first, then one folder up: for /data/night/txt/a.txt it tries
  // /data/night/txt/a.fits and then /data/night/a.fits. The result is empty when neither exists.
  std::string candidate = replace_extension(path, "fits");
  if (regular_file_exists(candidate)) return candidate;
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return {};
  const std::size_t prev = path.rfind('/', last - 1);
  if (prev == std::string::npos) return {};
  candidate = replace_extension(path.substr(0, prev + 1) + path.substr(last + 1), "fits");
  return regular_file_exists(candidate) ? candidate : std::string();
}

void SetTheSameRangeWhite(CommonWindowRecords& windows, int16_t n, const std::function<void(int16_t)>& redraw) {
  if (windows.open_count() < 2) return;
  const CommonWindowRecord& src = windows.record(n);
  for (int16_t i = 1; i <= windows.slot_count(); ++i) {
    if (!windows.in_use(i) || i == n) continue;
    CommonWindowRecord& w = windows.record(i);
    w.ViewXMin = src.ViewXMin;
    w.ViewXMax = src.ViewXMax;
    w.ViewYMax = src.ViewYMax;
    w.ViewYMin = src.ViewYMin;
    RecomputeSpans(w);
  }
  // A second pass, so that the windows already share the range when the first redraw runs. It
  // includes window n and makes the common X range the full one, which is where zoom_toggle stops.
  for (int16_t i = 1; i <= windows.slot_count(); ++i) {
    if (!windows.in_use(i)) continue;
    CommonWindowRecord& w = windows.record(i);
    w.FullXMin = w.ViewXMin;
    w.FullXMax = w.ViewXMax;
    RecomputeSpans(w);
    if (redraw) redraw(i);
  }
}

}  // namespace telk::specbench
