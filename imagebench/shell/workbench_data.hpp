// WorkbenchData: what the main window keeps for its modes and the canvas: the marks and margins of mask creation,
// the aperture table of the mask read last, the knots of the tilt map, the mask editor's cross-cut, the last cut
// plotted under the cursor, the state of the canvas's mouse and keys, and the files of the last group command.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "imagebench/orders/tilt_map_knots.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"
#include "imagebench/shell/workbench_tools.hpp"

namespace telk::imagebench {

// ProfileCutBuffer: the last cut, dimensioned afresh for every cut to exactly its index range (columns x1..x2 of
// a horizontal cut, rows y1..y2 of a vertical one), so that its bounds tell which pixels it holds.
class ProfileCutBuffer {
 public:
  bool empty() const { return values_.empty(); }
  int lower() const { return lower_; }
  int upper() const { return lower_ + static_cast<int>(values_.size()) - 1; }
  // Dimensions lower..upper, all 0 (nothing when upper < lower).
  void dimension(int lower, int upper) {
    lower_ = lower;
    values_.assign(upper >= lower ? static_cast<std::size_t>(upper - lower + 1) : 0U, 0.0F);
  }
  float& operator()(int i) { return values_.at(static_cast<std::size_t>(i - lower_)); }
  float operator()(int i) const { return values_.at(static_cast<std::size_t>(i - lower_)); }
  const std::vector<float>& values() const { return values_; }

 private:
  int lower_ = 0;
  std::vector<float> values_;
};

// CanvasInputState: the canvas's mouse and key state; every field starts at 0.
struct CanvasInputState {
  std::int16_t x = 0;        // cursor column X (image pixels), limited to 1..NAXIS1 after each move
  std::int16_t y = 0;        // cursor row Y
  float mouse_x = 0.0F;      // last mouse position on the picture [view pixels]
  float mouse_y = 0.0F;
  float gravity = 0.0F;      // g: gravity centre of the last cut plotted (a row or a column)
  float maximum = 0.0F;      // p: column of the maximum of the last horizontal cut
  std::int16_t order = 0;    // k: the active order (TILT MAP)
  std::int16_t order_offset = 0;  // view rows between the active order's centre line and the cursor
  std::uint8_t pair_count = 0;    // tilt pair: 0, 1 or 2
  std::int16_t pair_column = 0;   // first point of a pending pair
  std::int16_t pair_row = 0;
  std::int16_t pair_order = 0;
  float rubber_anchor_x = 0.0F, rubber_anchor_y = 0.0F;  // [view pixels]
  float rubber_prev_x = 0.0F, rubber_prev_y = 0.0F;
  std::int16_t tilt_cursor_x = 0, tilt_cursor_y = 0;     // where the area cursor was drawn last
  bool tilt_cursor_drawn = false;
  std::int16_t press_x = 0, press_y = 0;                 // press anchor of a box move
  std::array<std::int16_t, 4> press_box{};               // the drawn box (X1, Y1, X2, Y2) at that press
  bool moving = false;                                   // the press fell inside the drawn box
};

struct WorkbenchData {
  orders::MaskMarks marks;
  std::int16_t margin_top = 0;     // marginY1: rows at the top (row 1 side) left out of mask creation
  std::int16_t margin_bottom = 0;  // marginY2: rows at the bottom
  orders::ApertureTable apertures;
  orders::TiltMapKnots knots;
  std::array<std::vector<std::pair<std::int16_t, std::int16_t>>, 3> profile9;  // the 9-line tool's mark groups
  FileVersion profile9_loaded;  // Profile9.pos as the 9-line mode found it before reading it: what its write replaces
  MaskEditCrossCut cross_cut;
  ProfileCutBuffer cut;
  CanvasInputState input;
  ChosenFiles chosen;
};

}  // namespace telk::imagebench
