// The mask editor's mouse and keys: the cross-hair, the order pick and the FREE range pick; the aperture keys
// (limits, whole apertures, shared zones, marks, peak fits) and the keys of the cut and the view.
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "imagebench/maskedit/pixel_rounding.hpp"

namespace telk::maskedit {

namespace {

std::int16_t to_int16(double v) { return text::round_to_int16(v); }

}  // namespace

// --- mouse -----------------------------------------------------------------------------------------------------

void MaskEditor::draw_cross_hair(float x, float y) {
  canvas_.line(s_.PlotFrom, y, s_.PlotTo, y, platform::Rgb{255, 255, 255});
  canvas_.line(x, s_.PlotYTop, x, s_.PlotYBottom, platform::Rgb{255, 255, 255});
}

// The position is stored before the frame test, so the keys that work at MouseX and MouseY use it
// even when the pointer is outside the plot. In the other tool modes, and during the wait of a
// margin fit, this handler leaves the last stored position as it is.
void MaskEditor::mouse_move(int /*buttons*/, int /*shift*/, float x, float y) {
  if (s_.ToolMode != kModeEdit || s_.MarginFitWaiting) return;
  ui_.panels[0] = text::general_text(x, text::FloatWidth::Single) + " : " +
                  text::general_text(y, text::FloatWidth::Single);
  s_.MouseX = x;
  s_.MouseY = y;
  if (s_.PlotFrom < x && x < s_.PlotTo && s_.PlotYBottom < y && y < s_.PlotYTop) {
    // Inverting the same pixels twice brings back the picture, so the old cross-hair is wiped by
    // drawing it again at its stored place before the new one is drawn. The normal pen must come
    // back afterwards, or later drawing would invert too.
    canvas_.set_draw_mode(platform::DrawMode::Invert);
    if (c_.shared->CrossHairShown) draw_cross_hair(s_.CrossHairX, s_.CrossHairY);
    c_.shared->CrossHairShown = true;
    draw_cross_hair(x, y);
    s_.CrossHairX = x;
    s_.CrossHairY = y;
    canvas_.set_draw_mode(platform::DrawMode::CopyPen);
  }
}

void MaskEditor::mouse_up(int buttons, int shift, float x, float y) {
  s_.InputArrived = true;
  if (finish_margin_fit()) return;  // the click only ends the wait of the margin fit
  if ((buttons & 1) == 0) return;
  if (s_.ToolMode == kModeEdit) {
    // The order whose centre (limit 4) at the current column is nearest to the click becomes
    // active. On a tie the lower order wins, and with no orders ActiveOrder stays as it was.
    double best = 1e30;
    int found = 0;
    for (int k = 1; k <= s_.OrderCount; ++k) {
      const double d = std::fabs(x - limit(c_.cut->column, k, 4));
      if (d < best) {
        best = d;
        found = k;
      }
    }
    if (found > 0) s_.ActiveOrder = static_cast<std::int16_t>(found);
    // Y grows upwards here, so this is a click above the plot: it picks the order and also flips
    // its mark, |0 - 1| = 1 and |1 - 1| = 0.
    if (y > s_.PlotYTop && s_.ActiveOrder >= 1 && s_.ActiveOrder <= static_cast<int>(s_.OrderMarked.size())) {
      std::int16_t& m = s_.OrderMarked[static_cast<std::size_t>(s_.ActiveOrder - 1)];
      m = static_cast<std::int16_t>(std::abs(m - 1));
    }
    ui_.panels[2] = text::integer_text(s_.ActiveOrder);
    paint();
  } else if (s_.ToolMode == kModeFree) {
    // ToolMode is FREE by now, so the length of the axis has to come from the mode that FREE was
    // entered from.
    const int top = s_.PreviousToolMode == kModeFitOverCrossCuts ? naxis1() : naxis2();
    const auto clamp_round = [&](float v) { return static_cast<float>(round_even(std::clamp<double>(v, 1, top))); };
    ++s_.FreeClickCount;
    // The first click sets one end of the range and returns; the second resets the count, so the
    // click after it starts a new pair whether or not this range is accepted.
    if (s_.FreeClickCount == 1) {
      s_.FreeFirstClick = clamp_round(x);
      const std::string mode = c_.workbench_mode ? c_.workbench_mode() : std::string("EDIT MASK");
      if (!mode.empty() || shift != 0)
        canvas_.line(s_.FreeFirstClick, s_.PlotYBottom, s_.FreeFirstClick, s_.PlotYTop, platform::Rgb{255, 0, 0});
      return;
    }
    if (s_.FreeClickCount > 1) s_.FreeClickCount = 0;
    const float e = clamp_round(x);
    // The second click must lie at least 3 pixels to the right of the first: 100 and 103 are
    // taken, 100 and 102 are not. A refused pair changes neither the window nor the mode, and the
    // pick goes on in FREE.
    if (e - s_.FreeFirstClick > 2) {
      s_.PlotFrom = s_.FreeFirstClick;
      s_.PlotTo = e;
      s_.ToolMode = s_.PreviousToolMode;
      ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = true;
      paint();
      if (s_.PreviousToolMode == kModeFitBackground) ui_.frame2_visible = true;
    }
  }
}

// --- keys ------------------------------------------------------------------------------------------------------

bool MaskEditor::is_menu_shortcut(int code, int mask) {
  // A, D, F and M are also keys of the order editing, and B, R and Y keys of the view. With Ctrl
  // held they belong to the menu, and key_up drops them.
  if ((mask & key::kCtrl) == 0) return false;
  switch (code) {
    case 'A': case 'P': case 'F': case 'B': case 'C': case 'X': case 'R': case 'M': case 'N': case 'D': case 'Y':
    case 'S': case 'E': return true;
    default: return false;
  }
}

void MaskEditor::menu_shortcut_pressed(int code) { shortcut_down_ = code; }

void MaskEditor::key_down(int code, int mask) {
  s_.ShiftHeld = (mask & key::kShift) != 0;
  s_.InputArrived = true;
  if (finish_margin_fit()) {
    shortcut_down_ = code;  // the key only ends the wait of the margin fit; its release is no key of its own
    return;
  }
  s_.CtrlHeld = (mask & key::kCtrl) != 0;
  // The code is kept without its modifiers. If Ctrl is let go before D, the release of D comes as
  // a plain key, and without this note key_up would delete a mark.
  if (is_menu_shortcut(code, mask)) shortcut_down_ = code;
  if (code == key::kLeft || code == key::kRight || code == key::kUp || code == key::kDown) arrow_down(code, mask);
}

void MaskEditor::arrow_down(int code, int mask) {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  if (code == key::kLeft || code == key::kRight) {
    // A negative Zoom means that the window was zoomed with Space. Making it positive ends that
    // state, so the next Space saves the window set here and zooms anew instead of going back to
    // an older one.
    sh.Zoom = std::fabs(sh.Zoom);
    s_.ActiveMark = 1;
    const double l = s_.ToolMode == kModeFitOverCrossCuts ? naxis1() : naxis2();
    // The step is a fifth of the window. From 101-201 the step is 20: Left gives 81-181,
    // Shift+Left widens to 81-201 and Ctrl+Left narrows to 101-181. Narrowing stops at a width of
    // 5. Shift and Ctrl together match neither test and move the window.
    const double w = s_.PlotTo - s_.PlotFrom, g = w / 5;
    const int dir = code == key::kLeft ? -1 : 1;
    if (mask == key::kShift) {
      if (dir < 0) s_.PlotFrom = std::max(1.0, s_.PlotFrom - g);
      else s_.PlotTo = std::min(l, s_.PlotTo + g);
    } else if (mask == key::kCtrl) {
      if (dir < 0) s_.PlotTo = std::max(s_.PlotFrom + 5, s_.PlotTo - g);
      else s_.PlotFrom = std::min(s_.PlotTo - 5, s_.PlotFrom + g);
    } else {
      // The width is taken before the move and put back at either end of the axis, so running into
      // an edge does not shrink the window.
      s_.PlotFrom = std::max(1.0, s_.PlotFrom + dir * g);
      s_.PlotTo = s_.PlotFrom + w;
      if (s_.PlotTo > l) {
        s_.PlotTo = l;
        s_.PlotFrom = l - w;
      }
    }
    paint();
    return;
  }
  if (s_.ToolMode != kModeEdit) return;
  sh.Zoom = std::fabs(sh.Zoom);
  const orders::ApertureTable& t = *c_.table;
  const int o = s_.ActiveOrder;
  // The count is cut to the rows of the mark table, and an order outside the table counts as
  // having no marks; Ctrl with Up or Down then steps by columns like the plain arrows.
  const int marks = o >= 1 && o <= static_cast<int>(t.order_mark_count.size())
                        ? std::min<int>(t.order_mark_count[static_cast<std::size_t>(o - 1)],
                                        static_cast<int>(t.order_mark_x.size1()))
                        : 0;
  if (marks >= 1 && s_.CtrlHeld) {
    // The walk through the marks is a ring: with 3 marks, Up goes from 3 to 1 and Down from 1 to
    // 3.
    if (code == key::kUp) {
      if (++s_.ActiveMark > marks) s_.ActiveMark = 1;
    } else {
      if (--s_.ActiveMark < 1) s_.ActiveMark = static_cast<std::int16_t>(marks);
    }
    s_.TargetColumn = t.order_mark_x(static_cast<std::size_t>(s_.ActiveMark), static_cast<std::size_t>(o));
  } else {
    // Repeating the same arrow lengthens the step by one column each time: from column 500, Up
    // goes to 501, 503 and 506. The opposite arrow starts again at 1.
    if (s_.LastArrowKey == code) {
      s_.ArrowStep += 1;
    } else {
      s_.ArrowStep = 1;
      s_.LastArrowKey = static_cast<std::int16_t>(code);
    }
    s_.TargetColumn = c_.cut->column + (code == key::kUp ? s_.ArrowStep : -s_.ArrowStep);
  }
  s_.YCutKnotCount = 0;
  setnewCP(s_.TargetColumn);
}

void MaskEditor::key_up(int code, int mask) {
  if (shortcut_down_ != 0 && code == shortcut_down_) {
    // The press of this key ran a menu command; its release is not a key of its own.
    shortcut_down_ = 0;
    return;
  }
  if (is_menu_shortcut(code, mask)) return;
  // These view keys work in every tool mode; the keys that change apertures pass on only in EDIT.
  if (code == key::kSpace || code == 'B' || code == 'T' || code == 'L' || code == 'R' || code == 'Y' || code == 'Z') {
    key_up_view(code, mask);
    return;
  }
  if (s_.ToolMode != kModeEdit) return;
  key_up_edit(code, mask);
}

void MaskEditor::set_all_limits_at_cursor(int k, float d) {
  orders::ApertureTable& t = *c_.table;
  const int n1 = std::min(naxis1(), t.width());
  const int first = s_.EditAll ? 1 : s_.ActiveOrder, last = s_.EditAll ? s_.OrderCount : s_.ActiveOrder;
  // Limit k is put at the fixed distance d from the centre in each column, so it takes the
  // centre's curve and loses its own shape. With d = -6.5, a centre at 200 gives 193.5 and a
  // centre at 210 gives 203.5. EditAll gives the same distance to all orders.
  for (int o = std::max(first, 1); o <= last && o <= t.order_count(); ++o)
    for (int x = 1; x <= n1; ++x) t.at(x, o, k) = t.at(x, o, 4) + d;
  s_.Modified = true;
}

void MaskEditor::set_limit_at_cursor(int k, float d) { set_all_limits_at_cursor(k, d); }

void MaskEditor::key_up_edit(int code, int mask) {
  orders::ApertureTable& t = *c_.table;
  const int cc = c_.cut->column;
  const int o = s_.ActiveOrder;
  const int n1 = std::min(naxis1(), t.width());
  // Signed distance of the pointer from the active order's centre at the current column. Limits 1
  // to 3 belong below the centre (d < 0) and 5 to 7 above it, and the digit keys do nothing to a
  // limit from the wrong side.
  const float d = s_.MouseX - limit(cc, o, 4);
  const float mx = s_.MouseX;
  // A digit with a modifier asks for a fit of that limit instead of placing it at the pointer. The
  // hook, when set, replaces the built-in fit, and neither way paints here.
  if (code >= '1' && code <= '8' && code != '4' && mask != 0) {
    if (fit_order_margins) {
      fit_order_margins(code - '0');
    } else {
      FitOrderMargins(code - '0');
    }
    return;
  }
  switch (code) {
    case '0':
      if (o >= 1 && o <= static_cast<int>(t.order_mark_count.size())) t.order_mark_count[static_cast<std::size_t>(o - 1)] = 0;
      paint();
      return;
    case '1':
      // Keys 1 and 2 swap roles when the pointer has passed the other limit, which keeps 1 below 2
      // at this column. With limits 180 and 185 and the pointer at 187, key 1 moves limit 2 to
      // 187. Keys 6 and 7 do the same above the centre.
      if (d < 0) set_limit_at_cursor(mx > limit(cc, o, 2) ? 2 : 1, d);
      break;
    case '2':
      if (d < 0) set_limit_at_cursor(mx < limit(cc, o, 1) ? 1 : 2, d);
      break;
    case '3':
      if (d < 0) set_limit_at_cursor(3, d);
      break;
    case '5':
      if (d > 0) set_limit_at_cursor(5, d);
      break;
    case '6':
      if (d > 0) set_limit_at_cursor(mx > limit(cc, o, 7) ? 7 : 6, d);
      break;
    case '7':
      if (d > 0) set_limit_at_cursor(mx < limit(cc, o, 6) ? 6 : 7, d);
      break;
    case '4': {
      if (c_.shared->Block4key) return;
      if (d != 0) {
        const int first = s_.EditAll ? 1 : o, last = s_.EditAll ? s_.OrderCount : o;
        // All seven limits move by the same d in every column, so the widths and the curve stay
        // and the active centre lands under the pointer. d was taken before the loop, because the
        // loop changes the centre it was measured from.
        for (int k = std::max(first, 1); k <= last && k <= t.order_count(); ++k)
          for (int j = 1; j <= 7; ++j)
            for (int x = 1; x <= n1; ++x) t.at(x, k, j) += d;
        s_.Modified = true;
      }
      break;
    }
    case '8': {
      if (d < 0) {
        // The first order has no neighbour below to share a zone with.
        if (o == 1) return;
        const int first = s_.EditAll ? 2 : o, last = s_.EditAll ? s_.OrderCount : o;
        for (int k = first; k <= last && k <= t.order_count(); ++k)
          for (int x = 1; x <= n1; ++x) {
            // The zone below order k becomes the zone above order k - 1. Limits 6 and 7 are read
            // and 1 and 2 written, so one order's copy never feeds the next. With d > 0 the copy
            // goes the other way.
            t.at(x, k, 1) = t.at(x, k - 1, 6);
            t.at(x, k, 2) = t.at(x, k - 1, 7);
          }
        s_.Modified = true;
      } else if (d > 0) {
        if (o == s_.OrderCount) return;
        const int first = s_.EditAll ? 1 : o, last = s_.EditAll ? s_.OrderCount - 1 : o;
        for (int k = std::max(first, 1); k <= last && k + 1 <= t.order_count(); ++k)
          for (int x = 1; x <= n1; ++x) {
            t.at(x, k, 6) = t.at(x, k + 1, 1);
            t.at(x, k, 7) = t.at(x, k + 1, 2);
          }
        s_.Modified = true;
      }
      break;
    }
    case 'A': {
      double best = 1e9;
      int k = 0;
      // The centre is left out, since key 4 moves it together with the whole aperture.
      for (int j : {1, 2, 3, 5, 6, 7}) {
        const double dist = std::fabs(mx - limit(cc, o, j));
        if (dist < best) {
          best = dist;
          k = j;
        }
      }
      if (k > 0) set_limit_at_cursor(k, d);
      break;
    }
    case 'M': {
      if (c_.shared->Block4key) {
        dialogs_.message("Move is blocked. Uncheck the necessary item");
        return;
      }
      if (o < 1 || o > static_cast<int>(t.order_mark_count.size())) return;
      int& count = t.order_mark_count[static_cast<std::size_t>(o - 1)];
      // At most one mark for every ten columns, and no more than the table holds: 2048 columns
      // allow 204. When the list is full, a mark at a new column is refused before any limit
      // moves.
      const int capacity = std::min<int>(naxis1() / 10, static_cast<int>(t.order_mark_x.size1()));
      int m = 0;
      for (int i = 1; i <= count && i <= capacity; ++i)
        if (t.order_mark_x(static_cast<std::size_t>(i), static_cast<std::size_t>(o)) == cc) {
          m = i;
          break;
        }
      if (m == 0) {
        if (count >= capacity) return;
        m = ++count;
      }
      t.order_mark_x(static_cast<std::size_t>(m), static_cast<std::size_t>(o)) = static_cast<float>(cc);
      t.order_mark_y(static_cast<std::size_t>(m), static_cast<std::size_t>(o)) = mx;
      // The centre at this column goes to the cross-hair, the pointer's row.
      const float shift = mx - limit(cc, o, 4);
      // Only this column moves, unlike key 4, and all seven limits go together to keep the widths.
      // The shift is computed first because j = 4 changes the centre.
      for (int j = 1; j <= 7; ++j) t.at(cc, o, j) += shift;
      if (shift != 0) s_.Modified = true;
      break;
    }
    case 'D':
    case key::kDelete: {
      if (o < 1 || o > static_cast<int>(t.order_mark_count.size())) return;
      int& count = t.order_mark_count[static_cast<std::size_t>(o - 1)];
      if (count < 1) return;
      double best = 1e30;
      int m = 1;
      for (int i = 1; i <= count; ++i) {
        const double dist = std::fabs(t.order_mark_x(static_cast<std::size_t>(i), static_cast<std::size_t>(o)) - cc);
        if (dist < best) {
          best = dist;
          m = i;
        }
      }
      // The last mark fills the gap, so the list keeps no order: deleting mark 2 of 4 puts mark 4
      // in its place. The limits moved when the mark was set stay where they are.
      t.order_mark_x(static_cast<std::size_t>(m), static_cast<std::size_t>(o)) =
          t.order_mark_x(static_cast<std::size_t>(count), static_cast<std::size_t>(o));
      t.order_mark_y(static_cast<std::size_t>(m), static_cast<std::size_t>(o)) =
          t.order_mark_y(static_cast<std::size_t>(count), static_cast<std::size_t>(o));
      --count;
      break;
    }
    case 'F':
    case 'G': {
      std::vector<double> params(static_cast<std::size_t>(3 * s_.NumberOfPeaks), 0.0);
      float f1 = 0, f2 = 0;
      fitPeaktoAperture(s_.NumberOfPeaks, params, cc, o, f1, f2, true);
      return;
    }
    default: return;
  }
  paint();
}

void MaskEditor::key_up_view(int code, int mask) {
  imagebench::WorkshopSharedValues& sh = *c_.shared;
  const int n2 = naxis2();
  switch (code) {
    case key::kSpace: {
      const double l = s_.ToolMode == kModeFitOverCrossCuts ? naxis1() : n2;
      // Zoom is a percentage of the axis, and its sign tells whether the zoom is on. With Zoom 10
      // and 2048 pixels the width is 205; the pointer at 1000 gives 898-1102 and Zoom becomes -10.
      // The next Space restores the saved window.
      if (sh.Zoom > 0) {
        s_.SavedPlotFrom = s_.PlotFrom;
        s_.SavedPlotTo = s_.PlotTo;
        // A zoom of more than the whole cut (a value stored by hand) shows the whole cut.
        const int w = std::min(round_even(l / 100 * sh.Zoom), static_cast<int>(l) - 1);
        s_.PlotFrom = s_.MouseX - (w / 2);
        s_.PlotTo = s_.MouseX + (w / 2);
        // Near an end the window slides inward instead of being cut: with a width of 205 and the
        // pointer at 50 it shows 1-206.
        if (s_.PlotFrom < 1) {
          s_.PlotFrom = 1;
          s_.PlotTo = w + 1;
        }
        if (s_.PlotTo > l) {
          s_.PlotTo = l;
          s_.PlotFrom = l - w;
        }
        sh.Zoom = -sh.Zoom;
      } else if (sh.Zoom < 0) {
        sh.Zoom = -sh.Zoom;
        s_.PlotFrom = s_.SavedPlotFrom;
        s_.PlotTo = s_.SavedPlotTo;
      }
      break;
    }
    case 'B':
      if (mask != key::kShift) return;
      s_.PlotYBottom = s_.MouseY;
      sh.FixedYScale = true;
      break;
    case 'T':
      if (mask != key::kShift) return;
      s_.PlotYTop = s_.MouseY;
      sh.FixedYScale = true;
      break;
    case 'L': sh.marginY1 = to_int16(s_.MouseX); break;
    // The upper margin is counted from the far end: with 2048 rows and the pointer at 2000 it is
    // 48.
    case 'R': sh.marginY2 = to_int16(n2 - s_.MouseX); break;
    case 'Y':
      // Y chooses the margin by the pointer: the lowest quarter sets marginY1, the highest sets
      // marginY2, and in the middle half nothing changes.
      if (s_.MouseX < n2 / 4) sh.marginY1 = to_int16(s_.MouseX);
      else if (s_.MouseX > static_cast<float>(0.75F * static_cast<float>(n2))) sh.marginY2 = to_int16(n2 - s_.MouseX);
      else return;
      break;
    case 'Z': {
      const int r = round_even(s_.MouseX);
      // The row needs a neighbour on each side, so the first and last rows are refused.
      if (!(1 < r && r < n2) || c_.image == nullptr) return;
      Matrix<float>& img = *c_.image;
      // The image in memory itself is changed, across all columns: row 100 becomes the mean of
      // rows 99 and 101.
      for (int x = 1; x <= naxis1(); ++x)
        img(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) =
            (img(static_cast<std::size_t>(x), static_cast<std::size_t>(r - 1)) +
             img(static_cast<std::size_t>(x), static_cast<std::size_t>(r + 1))) / 2;
      std::vector<float>& p = c_.cut->image_column;
      // The cut is a separate array and needs the same repair to show it. It counts from 0, so row
      // r is at r - 1 and its neighbours are at r - 2 and r.
      if (r + 1 <= static_cast<int>(p.size()))
        p[static_cast<std::size_t>(r - 1)] = (p[static_cast<std::size_t>(r - 2)] + p[static_cast<std::size_t>(r)]) / 2;
      plotFREE();
      return;
    }
    default: return;
  }
  paint();
}

}  // namespace telk::maskedit
