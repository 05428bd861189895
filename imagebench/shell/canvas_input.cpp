/*
 * Turns mouse and key events on the image picture into cursor positions, selection boxes, mask
 * marks and tilt knots. A mouse move converts picture coordinates to image pixels, keeps them in
 * the shared CanvasInputState and plots cuts through that pixel, whose peak positions are kept
 * there too. Key releases then act on this stored state, so a mark or knot lands where the last
 * move left the cursor. Boxes, rubber lines and the tilt cursor are removed by drawing them a
 * second time, so flags and old coordinates must match what is on the picture.
 */
#include "imagebench/shell/canvas_input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "common/number_text.hpp"
#include "imagebench/image/image_view.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "imagebench/orders/tilt_map_knots.hpp"
#include "numerics/peak_centroid.hpp"
#include "numlib/include/regression.h"
#include "platform/gui/colours.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

namespace {

// Nearest integer, halves to even, held at 16 bits (the cursor fields are 16-bit).
int round16(double v) {
  if (!std::isfinite(v)) return 0;
  // The first clamp keeps the value within the integer conversion's range, the second within 16
  // bits: 2.5 gives 2, 3.5 gives 4 and 40000 gives 32767.
  const double r = static_cast<double>(text::round_half_even(std::clamp(v, -1e9, 1e9)));
  return static_cast<int>(std::clamp(r, -32768.0, 32767.0));
}

platform::Rgb colour(int index) { return platform::kStandardPalette[static_cast<std::size_t>(index)]; }

std::string plain(long long v) { return text::integer_text(v); }

// Runs a drawing with the picture in copy mode and a solid pen, as the crosses of the marks are drawn.
void copy_mode(platform::Canvas& c) {
  c.set_draw_mode(platform::DrawMode::CopyPen);
  c.set_line_style(platform::LineStyle::Solid);
  c.set_line_width(1);
}

// The span of a cut of half-width `half` around `centre` within 1..`n`: 2*half+2 pixels where the image is that
// wide, moved inward at the far edge and cut at the near one.
std::pair<int, int> cut_span(float centre, int n, int half) {
  // With n = 100 and half = 5, centre 50 gives 45..56, centre 98 gives 89..100 and centre 2 gives
  // 1..12, 12 pixels each time. With n = 8 the result is 1..8.
  int lo = round16(std::min<float>(static_cast<float>(n), centre) - half);
  if (lo < 1) lo = 1;
  int hi = lo + 2 * half + 1;
  if (hi > n) {
    hi = n;
    lo = n - 2 * half - 1;
  }
  if (lo < 1) lo = 1;  // an image narrower than the cut
  return {lo, hi};
}

struct CutExtremes {
  // Comparisons with NaN are false, so a cut of nothing but NaN leaves max below min and peak at
  // 0, which the callers test for.
  float max = -1e30F;
  float min = 1e30F;
  int peak = 0;  // position of the first maximum; 0 when no value compared
};

// Fills `buf` over lo..hi with `value(i)` and finds its extremes.
template <typename Value>
CutExtremes fill_cut(ProfileCutBuffer& buf, int lo, int hi, Value value) {
  // `buf` must already be dimensioned to lo..hi.
  CutExtremes e;
  for (int i = lo; i <= hi; ++i) {
    buf(i) = value(i);
    if (buf(i) > e.max) {
      e.max = buf(i);
      e.peak = i;
    }
    if (buf(i) < e.min) e.min = buf(i);
  }
  return e;
}

// Clears a cut picture and draws its frame over lo..hi and min..max with a 5 % margin and the cursor's position
// `at`; returns the vertical margin.
double draw_cut_frame(platform::Canvas& pic, int lo, int hi, float min, float max, int at) {
  const double D = 0.05 * std::fabs(static_cast<double>(max) - min);
  const double s = 0.05 * std::abs(hi - lo);
  pic.reset_scale();
  pic.clear();
  copy_mode(pic);
  // The larger value is passed as the upper edge, so high pixel values stand at the top. Callers
  // make max greater than min beforehand, or the scale would have no height.
  pic.set_scale(lo - s, max + D, hi + s, min - D);
  pic.box(lo, min, hi, max, colour(7));
  pic.line(at, min, at, max, colour(7));
  return D;
}

void draw_cut_curve(platform::Canvas& pic, const ProfileCutBuffer& buf, int lo, int hi) {
  pic.move_to(lo, buf(lo));
  for (int i = lo + 1; i <= hi; ++i) pic.line_to(i, buf(i), colour(0));
}

}  // namespace

// Fits a parabola to the pixel and its two neighbours and returns the vertex -c1 / (2 c2). For p =
// 10 and values 1, 3, 2 the curvature is -1.5 and the slope at p is 0.5, which puts the maximum at
// about 10.17.
float RefineMaximum(int p, float y0, float y1, float y2) {
  const std::int16_t n = 3;
  const float x[3] = {static_cast<float>(p - 1), static_cast<float>(p), static_cast<float>(p + 1)};
  const float y[3] = {y0, y1, y2};
  double c0 = 0, c1 = 0, c2 = 0;
  REGRPARABOLIC(&n, x, y, &c0, &c1, &c2);
  // A parabola that opens upwards or is flat has no maximum (a flat cut gives c2 = 0 and a vertex of +-inf or
  // NaN): the maximum stays on its pixel, as it does when the vertex falls outside the three points.
  if (!(c2 < 0.0)) return static_cast<float>(p);
  const double vertex = -c1 / (2.0 * c2);
  if (!std::isfinite(vertex) || vertex < p - 1 || vertex > p + 1) return static_cast<float>(p);
  return static_cast<float>(vertex);
}

// A nonzero `linecut` cuts along the row for the tilt tool, zero along the column for the mask
// tool. Both fill the same `data.cut` and `input.gravity`, so after two calls the later one
// counts, and `gravity` is a column or a row accordingly. The results are stored before the tool
// is looked at, so they are there for the keys even when its window is closed.
void plotProfileInMaskTool(MainWindowLogic& w, int xo, int yo, int linecut) {
  LoadedImage* img = w.display().loaded_image();
  if (img == nullptr || !img->loaded() || img->naxis1 < 1 || img->naxis2 < 1) return;
  WorkbenchData& data = w.data();
  CanvasInputState& in = data.input;
  ProfileCutBuffer& buf = data.cut;
  const int n1 = img->naxis1;
  const int n2 = img->naxis2;
  const float a = xo < 1 ? 1.0F : static_cast<float>(xo);
  const float b = yo < 1 ? 1.0F : static_cast<float>(yo);
  auto pix = [&](int c, int r) { return img->pixels(static_cast<std::size_t>(c), static_cast<std::size_t>(r)); };
  const WorkbenchTools& tools = w.tools();

  if (linecut != 0) {
    // The sign of the setting has no meaning here; its size is the half-width.
    const int W = std::abs(static_cast<int>(w.settings().Xcut_pm));
    const auto [x1, x2] = cut_span(a, n1, W);
    buf.dimension(x1, x2);
    const int r = std::clamp(round16(std::min<float>(static_cast<float>(n2), b)), 1, n2);
    auto [max, min, p] = fill_cut(buf, x1, x2, [&](int i) { return pix(i, r); });
    if (p == 0 || !(min <= max)) return;  // no finite value to plot
    float pf = static_cast<float>(p);
    // The neighbours come from the image, not from the buffer, so a peak at the end of the cut is
    // refined too; one in the first or last column stays on its pixel.
    if (1 < p && p < n1) pf = RefineMaximum(p, pix(p - 1, r), pix(p, r), pix(p + 1, r));
    // A flat cut gets a height of 1 so that the frame can be scaled.
    if (max == min) max = min + 1.0F;
    in.maximum = pf;
    float start = pf;
    const numerics::RowProfile profile{x1, std::span<const float>(buf.values())};
    // The positions of a horizontal cut are columns: the centroid keeps them within the image's width.
    const float g = numerics::ProfilePeakCentroid(profile, x1, x2, min, start, n1).centre;
    in.gravity = g;
    if (!tools.tilt_tool || !tools.tilt_tool->is_open()) return;
    platform::Canvas* pic = tools.tilt_tool->cut_picture();
    if (pic != nullptr) {
      const double D = draw_cut_frame(*pic, x1, x2, min, max, xo);
      // The refined maximum is marked over the top 30 % of the frame, the centroid from 80 % up
      // into the margin, so both can be seen where they coincide.
      pic->line(pf, min + 0.7 * (max - min), pf, max, colour(9));
      draw_cut_curve(*pic, buf, x1, x2);
      pic->line(g, min + 0.8 * (max - min), g, max + 0.8 * D, colour(12));
    }
    tools.tilt_tool->set_max_label("max= " + text::general_text(max, text::FloatWidth::Single));
    tools.tilt_tool->cut_drawn();
    return;
  }

  const int W = std::abs(static_cast<int>(w.settings().Ycut_pm));
  const auto [y1, y2] = cut_span(b, n2, W);
  buf.dimension(y1, y2);
  const int c = std::clamp(round16(std::min<float>(a, static_cast<float>(n1))), 1, n1);
  auto [max, min, m] = fill_cut(buf, y1, y2, [&](int i) { return pix(c, i); });
  if (m == 0 || !(min <= max)) return;
  if (max == min) max = min + 1.0F;
  float start = static_cast<float>(m);
  const numerics::RowProfile profile{y1, std::span<const float>(buf.values())};
  const float g = numerics::ProfilePeakCentroid(profile, y1, y2, min, start, n2).centre;
  // Here the centroid is a row; the mark keys use it as the row of a new mark.
  in.gravity = g;
  if (!tools.mask_tool || !tools.mask_tool->is_open()) return;
  if (platform::Canvas* pic = tools.mask_tool->cut_picture()) {
    draw_cut_frame(*pic, y1, y2, min, max, yo);
    draw_cut_curve(*pic, buf, y1, y2);
    pic->line(g, min, g, max, colour(4));
  }
  tools.mask_tool->cut_drawn();
}

CanvasInput::CanvasInput(MainWindowLogic& window, platform::Clipboard& clipboard)
    : w_(window), clipboard_(clipboard) {}

LoadedImage* CanvasInput::image() const { return w_.display().loaded_image(); }

// Has to hold before pixels are read or the view is used: the sizes serve as divisors and as clamp
// limits, and the view is dereferenced without a further test.
bool CanvasInput::has_image() const {
  const LoadedImage* i = image();
  return i != nullptr && i->loaded() && i->naxis1 > 0 && i->naxis2 > 0 && w_.display().image_view() != nullptr;
}

void CanvasInput::refresh() {
  if (w_.picture_changed) w_.picture_changed();
}

// Takes picture coordinates, not image pixels, with arms of 5 units each way. It leaves the
// refresh() to the caller.
void CanvasInput::draw_cross(double u, double v, int c) {
  ImageView* view = w_.display().image_view();
  if (view == nullptr) return;
  platform::Canvas& p = view->picture();
  copy_mode(p);
  p.line(u, v + 5, u, v - 5, colour(c));
  p.line(u - 5, v, u + 5, v, colour(c));
}

void CanvasInput::active_order(int x, double y) {
  CanvasInputState& in = w_.data().input;
  const orders::ApertureTable& t = w_.data().apertures;
  ImageView* view = w_.display().image_view();
  // Outside the table's columns the order found last stays in force.
  if (t.empty() || view == nullptr || x < 1 || x > t.width() || t.order_count() < 1) return;
  const double sy = view->state().step_y;
  const int n = t.order_count();
  auto centre = [&](int i) { return static_cast<double>(t.at(x, i, 4)); };
  // First the order with the nearest centre is taken, measured in picture units; on a tie the
  // lower number stays.
  int k = 1;
  double dk = (centre(1) - y) / sy;
  for (int i = 2; i <= n; ++i) {
    const double d = (centre(i) - y) / sy;
    if (std::fabs(d) < std::fabs(dk)) {
      k = i;
      dk = d;
    }
  }
  int offset = round16(dk);
  const double up = w_.settings().vshiftUp;
  const double down = w_.settings().vshiftDn;
  // Then the neighbour on the cursor's side may win by its shifted edge. With step 1, centres 100
  // and 140, up = 12 and down = 0, row 118 is first given to order 1 at distance 18; the edge of
  // order 2 at 128 is just 10 away, so order 2 is taken with offset 10.
  if (offset > 0 && k > 1) {
    const double e1 = std::fabs(centre(k) - up - y) / sy;
    const double e2 = std::fabs(centre(k - 1) - down - y) / sy;
    if (e1 > e2) {
      --k;
      offset = round16(-e2);
    }
  } else if (offset <= 0 && k < n) {
    const double e1 = std::fabs(centre(k) - down - y) / sy;
    const double e2 = std::fabs(centre(k + 1) - up - y) / sy;
    if (e1 > e2) {
      ++k;
      offset = round16(e2);
    }
  }
  in.order = static_cast<std::int16_t>(k);
  in.order_offset = static_cast<std::int16_t>(offset);
  if (w_.tools().tilt_tool && w_.tools().tilt_tool->is_open())
    w_.tools().tilt_tool->set_order_label("Order: " + plain(k) + " dy= " + plain(offset) + " pxs");
}

void CanvasInput::mouse_press(const CanvasMouse& m) {
  if (m.buttons != 1) return;
  ImageView* view = w_.display().image_view();
  if (view == nullptr) return;
  CanvasInputState& in = w_.data().input;
  ImageViewState& s = view->state();
  DrawnBox& d = s.drawn_box;
  // A press strictly inside the existing box starts moving it. The press point and the corners are
  // kept, so that each move is worked out from the start and rounding does not add up.
  if (d.x1 < m.x && m.x < d.x2 && d.y1 < m.y && m.y < d.y2) {
    in.press_x = static_cast<std::int16_t>(round16(m.x));
    in.press_y = static_cast<std::int16_t>(round16(m.y));
    in.press_box = {d.x1, d.y1, d.x2, d.y2};
    in.moving = true;
    box_on_canvas_ = true;
    return;
  }
  if (s.box_shown) {
    // Drawing the box again at the same corners takes it off the picture; this must come before
    // the corners are overwritten.
    DrawSelectionBox(view->picture(), d.x1, d.y1, d.x2, d.y2);
    s.box_shown = false;
    refresh();
  }
  box_on_canvas_ = false;
  in.moving = false;
  // The new box starts with both corners on the press point; x1, y1 stay there as the anchor while
  // the mouse is dragged.
  d.x1 = d.x2 = static_cast<std::int16_t>(round16(m.x));
  d.y1 = d.y2 = static_cast<std::int16_t>(round16(m.y));
}

void CanvasInput::mouse_move(const CanvasMouse& m) {
  CanvasInputState& in = w_.data().input;
  in.mouse_x = m.x;
  in.mouse_y = m.y;
  ImageView* view = w_.display().image_view();
  const WorkbenchTools& tools = w_.tools();
  if (has_image()) {
    LoadedImage& img = *image();
    const ImageViewState& s = view->state();
    const int n1 = img.naxis1, n2 = img.naxis2;
    // Picture coordinate 0 is pixel 1: with step 2 and no padding, x = 10 gives pixel 21. The last
    // term takes off the share of the view's width padding, which grows with x.
    const int X = round16(m.x * s.step_x + 1 - s.view_width_padding * m.x * s.step_x * s.step_x / n1);
    const int Y = round16(m.y * s.step_y + 1);
    // The number in brackets is the distance to the far edge: pixel 21 of 400 shows as "X=21
    // (-379)".
    w_.set_status_panel(0, "X=" + plain(X) + " (" + plain(X - n1) + ")" + " Y=" + plain(Y) + " (" + plain(Y - n2) + ")");
    in.x = static_cast<std::int16_t>(X);
    in.y = static_cast<std::int16_t>(Y);
    if (tools.mask_tool && tools.mask_tool->is_open()) plotProfileInMaskTool(w_, X, Y, 0);
    if (w_.mode() == "TILT MAP") {
      // One end of a knot pair is set, so a line follows the mouse from it. The previous end is
      // passed along to take the old line off.
      if (in.pair_count == 1) {
        DrawTiltRubberLine(view->picture(), nullptr, in.rubber_anchor_x, in.rubber_anchor_y, in.rubber_prev_x,
                           in.rubber_prev_y, m.x, m.y);
        in.rubber_prev_x = m.x;
        in.rubber_prev_y = m.y;
      }
      // Runs after the mask tool's column cut, so that in this mode `gravity` is left as a column,
      // which the tilt keys expect.
      plotProfileInMaskTool(w_, X, Y, -1);
      active_order(X, Y);
    }
    // The mouse may be outside the image. From here on the stored position is a valid pixel, for
    // the read below and for the keys.
    in.x = static_cast<std::int16_t>(std::clamp(X, 1, n1));
    in.y = static_cast<std::int16_t>(std::clamp(Y, 1, n2));
    w_.set_status_panel(1, text::general_text(img.pixels(static_cast<std::size_t>(in.x), static_cast<std::size_t>(in.y)),
                                              text::FloatWidth::Single));
  }
  if (m.buttons == 1) {
    if (view != nullptr) {
      ImageViewState& s = view->state();
      DrawnBox& d = s.drawn_box;
      platform::Canvas& pic = view->picture();
      // The old box has to be removed while its corners are still known.
      if (box_on_canvas_) DrawSelectionBox(pic, d.x1, d.y1, d.x2, d.y2);
      if (in.moving) {
        const double dx = m.x - in.press_x;
        const double dy = m.y - in.press_y;
        d.x1 = static_cast<std::int16_t>(round16(dx + in.press_box[0]));
        d.y1 = static_cast<std::int16_t>(round16(dy + in.press_box[1]));
        d.y2 = static_cast<std::int16_t>(round16(dy + in.press_box[3]));
        d.x2 = static_cast<std::int16_t>(round16(dx + in.press_box[2]));
        DrawSelectionBox(pic, d.x1, d.y1, d.x2, d.y2);
        // The selection lists both x values before the y values, unlike the corner order of the
        // drawn box.
        s.selection = SelectionBox{d.x1, d.x2, d.y1, d.y2};
      } else {
        d.x2 = static_cast<std::int16_t>(round16(m.x + 1));
        d.y2 = static_cast<std::int16_t>(round16(m.y + 1));
        DrawSelectionBox(pic, d.x1, d.y1, d.x2, d.y2);
        s.selection = SelectionBox{d.x1, d.x2, d.y1, d.y2};
        bool& replot = view->menu().replot_enabled;
        // A box of 5 units or less on either side is too small to replot, so the menu entry goes
        // off; with the Log2 palette it keeps its state.
        if (std::abs(d.x2 - d.x1) <= 5 || std::abs(d.y2 - d.y1) <= 5) {
          if (s.palette != PaletteNumber::Log2) replot = false;
        } else {
          replot = true;
        }
        w_.menus_changed();
      }
      box_on_canvas_ = true;
    }
  } else {
    if (w_.mode() == "TILT MAP" && view != nullptr && has_image()) {
      const ViewScale vs = view->view_scale(*image());
      // Takes the cursor off its old place first; on the first move there is none, and drawing
      // would leave a stray one behind.
      if (in.tilt_cursor_drawn)
        DrawTiltAreaCursor(view->picture(), vs, w_.settings().Xcut_pm, in.tilt_cursor_x, in.tilt_cursor_y);
      in.tilt_cursor_x = static_cast<std::int16_t>(round16(m.x));
      in.tilt_cursor_y = static_cast<std::int16_t>(round16(m.y));
      DrawTiltAreaCursor(view->picture(), vs, w_.settings().Xcut_pm, in.tilt_cursor_x, in.tilt_cursor_y);
      in.tilt_cursor_drawn = true;
    }
    if (has_image() && tools.magnifier && tools.magnifier->is_open()) tools.magnifier->refresh(in.x, in.y);
  }
  refresh();
}

void CanvasInput::add_current_mark(float x, float y) {
  w_.data().marks.append(x, y);
  w_.sync_overlays();
}

void CanvasInput::marks_label() {
  const std::string text = "Marks: " + plain(w_.data().marks.mark_count);
  const WorkbenchTools& t = w_.tools();
  if (w_.mode() == "PROFILE9") {
    if (t.profile9_tool && t.profile9_tool->is_open()) t.profile9_tool->set_marks_label(text);
  } else if (t.mask_tool && t.mask_tool->is_open()) {
    t.mask_tool->set_marks_label(text);
  }
}

void CanvasInput::mouse_release(const CanvasMouse& m) {
  ImageView* view = w_.display().image_view();
  if (view == nullptr) return;
  ImageViewState& s = view->state();
  DrawnBox& d = s.drawn_box;
  // A box dragged left or up has its corners reversed, and the inside test in mouse_press() would
  // never hold. A drag from 80 to 30 becomes 30..80.
  if (d.x2 < d.x1) std::swap(d.x1, d.x2);
  if (d.y2 < d.y1) std::swap(d.y1, d.y2);
  const std::string& mode = w_.mode();
  CanvasInputState& in = w_.data().input;
  if (mode == "GAIN") {
    const WorkbenchTools& t = w_.tools();
    if (t.gain_form && t.gain_form->is_open())
      t.gain_form->fill_box(GainBoxFromSelection(s.selection.x1, s.selection.x2, s.selection.y1, s.selection.y2,
                                                 s.step_x, s.step_y));
    return;
  }
  if (mode == "PROFILE9" || mode == "CREATE MASK" || mode == "PROFILE") {
    if (m.buttons == 2) {
      if (!has_image()) return;
      // The mark is stored in image pixels, while its cross is drawn at the mouse's place on the
      // picture.
      add_current_mark(in.x, in.y);
      draw_cross(m.x, m.y, 14);
      marks_label();
      refresh();
    } else if (m.buttons == 1) {
      s.box_shown = box_on_canvas_;
    }
    return;
  }
  // A click without a drag drew no box: nothing is shown that a later press would have to remove.
  s.box_shown = box_on_canvas_;
}

void CanvasInput::key_press(const CanvasKey& k) {
  // Key handling can let events through by process_events(); keys that arrive meanwhile are
  // dropped, so a command does not start inside another.
  if (busy_) return;
  int dx = 0, dy = 0;
  switch (k.code) {
    case keys::kLeft: dx = -1; break;
    case keys::kRight: dx = 1; break;
    case keys::kUp: dy = -1; break;
    case keys::kDown: dy = 1; break;
    default: return;
  }
  // The pointer moves where the system lets a program move it; either way the canvas gets the mouse move at the
  // new place at once (a virtual cursor where the pointer stays, as under Wayland). A move that the system
  // reports as well lands on the same pixel and changes nothing further.
  if (move_screen_cursor) (void)move_screen_cursor(dx, dy);
  const CanvasInputState& in = w_.data().input;
  // One key press moves one picture unit, which is 2 pixels at step 2. It is sent with no button,
  // so it cannot drag a box.
  mouse_move(CanvasMouse{0, false, in.mouse_x + dx, in.mouse_y + dy});
}

void CanvasInput::key_release(const CanvasKey& k) {
  if (k.auto_repeat || busy_) return;
  busy_ = true;
  // Clears the flag on each of the returns below; left set, it would shut out all further keys.
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{busy_};
  const std::string& mode = w_.mode();
  const int c = k.code;
  if (k.keypad && c >= '0' && c <= '9') return;  // keypad digits have codes of their own
  // In mask mode Y, L and R belong to the margins and must be taken out before the rest goes to
  // the mark keys.
  if (mode == "CREATE MASK" && (c == 'Y' || c == 'L' || c == 'R')) margin_key(c);
  else if (mode == "PROFILE" || mode == "CREATE MASK") mark_key(c);
  else if (mode == "TILT MAP") tilt_key(c);
}

// Y chooses the margin by where the cursor is. With 1000 rows, row 120 sets the top margin to 120,
// row 900 sets the bottom one to 100, and row 500 changes neither. L and R name the margin and
// refuse just the 100 rows at the opposite end.
void CanvasInput::margin_key(int code) {
  if (!has_image()) return;
  WorkbenchData& data = w_.data();
  const int n2 = image()->naxis2;
  const int Y = data.input.y;
  const char* key = nullptr;
  int value = 0;
  if (code == 'Y') {
    if (Y < n2 / 4) {
      key = "marginY1";
      value = Y;
    } else if (Y > 0.75 * n2) {
      key = "marginY2";
      value = n2 - Y;
    }
  } else if (code == 'L' && Y < n2 - 100) {
    key = "marginY1";
    value = Y;
  } else if (code == 'R' && Y > 100) {
    key = "marginY2";
    value = n2 - Y;
  }
  if (key != nullptr) {
    // Character 7 of the key is the digit after "marginY": 1 for the top margin, 2 for the bottom
    // one.
    const bool top = key[7] == '1';
    ImageView* view = w_.display().image_view();
    // The old band is taken off and the window repainted before the new margin is set and its band
    // placed.
    OverlayShapes shapes = view->shapes();
    (top ? shapes.top_band : shapes.bottom_band).reset();
    view->set_shapes(shapes);
    refresh();
    if (w_.process_events) w_.process_events();
    (top ? data.margin_top : data.margin_bottom) = static_cast<std::int16_t>(value);
    // The profile is loaded afresh, so the other entries are saved as they stand on disk. If
    // saving fails the user is told, and the new margin still applies in memory.
    platform::Profile ini = platform::Profile::load(w_.settings().ini_path);
    ini.set("MaskCreate", key, plain(value));
    if (Result r = ini.save(); !r) w_.dialogs().message("The margin was not saved: " + r.message());
    w_.sync_overlays();
  }
  w_.place_margin_bands(true);
}

void CanvasInput::mark_key(int code) {
  if (!has_image()) return;
  WorkbenchData& data = w_.data();
  CanvasInputState& in = data.input;
  const ImageViewState& s = w_.display().image_view()->state();
  switch (code) {
    // W is M with a condition: it does nothing unless the column cut gave a positive centroid.
    case 'W':
      if (!(in.gravity > 0)) return;
      [[fallthrough]];
    case 'M':
      // The mark takes the cursor's column but the centroid's row, so it sits on the peak of the
      // cut and not under the mouse.
      add_current_mark(in.x, in.gravity);
      draw_cross(in.mouse_x, in.gravity / s.step_y - 1.0, 12);
      break;
    case 'I':
      add_current_mark(in.x, in.y);
      draw_cross(in.mouse_x, in.mouse_y, 14);
      break;
    case 'D': {
      orders::MaskMarks& mk = data.marks;
      if (mk.mark_count < 1) return;
      // Finds the nearest mark by distance in image pixels, however far away it is.
      int best = 0;
      double best_d = 0.0;
      for (int i = 0; i < mk.mark_count; ++i) {
        const double dx = in.x - mk.mark_x[static_cast<std::size_t>(i)];
        const double dy = in.y - mk.mark_y[static_cast<std::size_t>(i)];
        const double dist = std::sqrt(dx * dx + dy * dy);
        if (i == 0 || dist < best_d) {
          best = i;
          best_d = dist;
        }
      }
      const auto b = static_cast<std::size_t>(best);
      // Draws over the mark's cross in colour 0; its picture position comes from the stored pixel,
      // since the mouse need not be on it.
      draw_cross(mk.mark_x[b] / s.step_x - 1.0, mk.mark_y[b] / s.step_y - 1.0, 0);
      const auto last = static_cast<std::size_t>(mk.mark_count - 1);
      // The last mark fills the gap, so the order of the marks is not kept: of five marks,
      // removing index 1 moves index 4 there and leaves four.
      mk.mark_x[b] = mk.mark_x[last];
      mk.mark_y[b] = mk.mark_y[last];
      --mk.mark_count;
      w_.sync_overlays();
      break;
    }
    case 'A': {
      orders::TracingSettings ts;
      ts.half_width = std::abs(static_cast<int>(w_.settings().Ycut_pm));
      ts.margins.top = data.margin_top;
      ts.margins.bottom = data.margin_bottom;
      WorkbenchTracingView view = w_.tracing_view();
      // Starts from the cursor's column and the centroid's row, with the half-width of the
      // vertical cut. A failure is shown as a message, and the overlays are synchronised either
      // way.
      const Result r = orders::AddOrderMark(image()->pixels, data.marks, in.x, round16(in.gravity), ts, false, view);
      if (!r) w_.dialogs().message(r.message());
      w_.sync_overlays();
      refresh();
      return;
    }
    default:
      return;
  }
  marks_label();
  refresh();
}

// Hides the tilt window, brings the picture up to date and shows the window again. Knots that were
// just added are drawn on top of the picture; with `replot` the whole picture is made anew, which
// a removed knot needs, since drawing the overlay again would not erase it.
void CanvasInput::knots_changed(bool replot) {
  const WorkbenchTools& t = w_.tools();
  if (t.tilt_tool) {
    t.tilt_tool->set_visible(false);
    t.tilt_tool->enable_save_map();
  }
  // Lets the hiding take effect before the picture is drawn.
  if (w_.process_events) w_.process_events();
  if (t.tilt_tool) t.tilt_tool->set_knots_label("Tilt Map: " + plain(w_.data().knots.count()) + " knots");
  w_.sync_overlays();
  if (replot) {
    w_.display().run("menuReplot");
  } else if (ImageView* view = w_.display().image_view(); view != nullptr && has_image()) {
    if (OverlayInputs* o = w_.display().overlay_inputs()) DrawTiltMapOverlay(view->picture(), view->view_scale(*image()), *o);
  }
  if (t.tilt_tool) t.tilt_tool->set_visible(true);
  // Showing the tool window can take the keyboard focus; the canvas needs it back for the next
  // key.
  if (w_.focus_canvas) w_.focus_canvas();
  refresh();
}

void CanvasInput::tilt_key(int code) {
  WorkbenchData& data = w_.data();
  CanvasInputState& in = data.input;
  const WorkbenchTools& t = w_.tools();
  // C comes before the tests for image and order, so the last cut can be copied without an
  // aperture table. Each line holds position, tab and value.
  if (code == 'C') {
    if (data.cut.empty()) return;  // no cut plotted yet
    std::string text;
    for (int i = data.cut.lower(); i <= data.cut.upper(); ++i)
      text += plain(i) + "\t" + text::general_text(data.cut(i), text::FloatWidth::Single) + "\r\n";
    clipboard_.set_text(text);
    return;
  }
  const orders::ApertureTable& table = data.apertures;
  const int k = in.order;
  // The table is indexed with the order that active_order() stored, so it must still exist in the
  // current table.
  if (!has_image() || table.empty() || k < 1 || k > table.order_count()) return;
  LoadedImage& img = *image();
  const int n1 = img.naxis1;
  const int W = std::abs(static_cast<int>(w_.settings().Xcut_pm));
  const int X = in.x;
  // With 100 columns and W = 5, column 50 gives 45..55, column 98 gives 89..100 and column 3 gives
  // 1..12; the last step holds x2 inside an image narrower than that.
  int x1 = X - W, x2 = X + W;
  if (x2 > n1) {
    x2 = n1;
    x1 = n1 - 2 * W - 1;
  }
  if (x1 < 1) {
    x1 = 1;
    x2 = 2 * W + 2;
  }
  x2 = std::min(x2, n1);
  switch (code) {
    case 'A': {
      if (!t.tilt.measure_line_tilt || !t.tilt_tool) return;
      // The measuring callback works on a copy in its own knot type and appends to it. Entries
      // from `before` on are new and are copied back; if there are none, its message goes to the
      // label.
      std::vector<TiltKnot> knots;
      for (const auto& kn : data.knots.knots()) knots.push_back(TiltKnot{kn.order, kn.column, kn.tilt});
      const std::size_t before = knots.size();
      const std::string message =
          t.tilt.measure_line_tilt(x1, x2, k, img.pixels, table, w_.settings().vshiftUp, w_.settings().vshiftDn,
                                   w_.settings().TiltMapminLimit, w_.settings().TiltMapmaxLimit,
                                   t.tilt_tool->gravity_centre(), t.tilt_tool->measure_picture(), knots);
      if (knots.size() > before) {
        for (std::size_t i = before; i < knots.size(); ++i)
          data.knots.append(orders::TiltMapKnot{knots[i].order, knots[i].column, knots[i].tilt});
        knots_changed(false);
      } else {
        t.tilt_tool->set_knots_label(message);
        if (w_.focus_canvas) w_.focus_canvas();
      }
      return;
    }
    case 'G':
    case 'M':
    case '3': {
      // G takes the centroid of the row cut, 3 its refined maximum and M the cursor's own column.
      const int column = code == 'G' ? round16(in.gravity) : code == '3' ? round16(in.maximum) : X;
      ++in.pair_count;
      // The first key stores one end of the line and the anchor of the rubber line; the second
      // completes the pair. The two may be different keys.
      if (in.pair_count == 1) {
        in.pair_order = static_cast<std::int16_t>(k);
        in.pair_column = static_cast<std::int16_t>(column);
        in.pair_row = in.y;
        in.rubber_anchor_x = in.rubber_prev_x = in.mouse_x;
        in.rubber_anchor_y = in.rubber_prev_y = in.mouse_y;
        return;
      }
      if (in.pair_count != 2) {
        in.pair_count = 0;
        return;
      }
      in.pair_count = 0;
      if (code != 'M') in.x = static_cast<std::int16_t>(column);
      // The order of the first end counts, even if the cursor is nearer to another one at the
      // second.
      const int order = in.pair_order;
      if (order < 1 || order > table.order_count()) return;
      // The function passed in gives the centre of the order at column j, or 0 outside the table.
      // A pair that yields no knot is dropped, and the next key starts a new one.
      const orders::PairKnot knot =
          orders::KnotFromPair(in.pair_column, in.pair_row, column, in.y, n1, [&](int j) {
            return j >= 1 && j <= table.width() ? static_cast<double>(table.at(j, order, 4)) : 0.0;
          });
      if (!knot.recorded) return;
      data.knots.append(orders::TiltMapKnot{static_cast<std::int16_t>(order), knot.column, knot.tilt});
      knots_changed(true);
      return;
    }
    case 'D': {
      // Knots are numbered from 1; 0 means that the order has none.
      const int i = data.knots.nearest_in_order(k, X);
      if (i == 0) return;
      data.knots.remove(i);
      knots_changed(true);
      return;
    }
    case 'Z': {
      if (!t.tilt_tool) return;
      const int i = data.knots.nearest_in_order(k, X);
      if (i == 0) {
        t.tilt_tool->set_knots_label("There are no knots in the Order");
        return;
      }
      if (!t.tilt.sum_vertical_slit || !t.tilt.sum_tilted_slit || !t.tilt.plot_two_vectors) return;
      const orders::TiltMapKnot& kn = data.knots.knot(i);
      // The same kind of window as above, but around the knot's column: with 100 columns and W =
      // 5, a knot at 50 gives 45..55, one at 3 gives 1..11 and one at 98 gives 89..100.
      int z1 = round16(kn.column - W), z2 = round16(W + kn.column);
      if (z1 < 1) {
        z1 = 1;
        z2 = 2 * W + 1;
      }
      if (z2 > n1) {
        z2 = n1;
        z1 = n1 - 2 * W - 1;
      }
      z1 = std::max(z1, 1);
      // The same columns are summed with a vertical slit and with the knot's tilt, and both curves
      // are plotted together, so the effect of the tilt can be compared.
      const std::vector<float> a =
          t.tilt.sum_vertical_slit(z1, z2, k, img.pixels, table, w_.settings().vshiftUp, w_.settings().vshiftDn);
      const std::vector<float> b = t.tilt.sum_tilted_slit(z1, z2, k, img.pixels, table, w_.settings().vshiftUp,
                                                          w_.settings().vshiftDn, kn.tilt);
      if (platform::Canvas* pic = t.tilt_tool->measure_picture()) t.tilt.plot_two_vectors(z1, z2, a, b, *pic);
      return;
    }
    default:
      return;
  }
}

// The cross cursor follows the keyboard focus, not the mouse, and so shows when the canvas will
// take keys.
void CanvasInput::focus(bool gained) {
  if (set_cross_cursor) set_cross_cursor(gained);
}

// Without a view or an image the value is dropped. The menus are updated after the view has taken
// the new position.
void CanvasInput::horizontal_scroll(int value) {
  ImageView* view = w_.display().image_view();
  LoadedImage* img = image();
  if (view == nullptr || img == nullptr) return;
  view->set_horizontal_scroll(*img, value);
  w_.menus_changed();
}

void CanvasInput::vertical_scroll(int value) {
  ImageView* view = w_.display().image_view();
  LoadedImage* img = image();
  if (view == nullptr || img == nullptr) return;
  view->set_vertical_scroll(*img, value);
  w_.menus_changed();
}

}  // namespace telk::imagebench
