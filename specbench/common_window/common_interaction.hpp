// The Common window's modes, mouse and keys, the S/N band and the exact position, as (state, event) -> effects.
//
// `CommonInteraction` works on one window's record and on its persistent picture (the canvas the widget shows).
// Two-click procedures, the marks of "Create Curve", the band of "Calculate S/N " and the exact position are states
// of this object: an event moves them on and returns. Transient drawings (the cursor cross, the band, the mirror,
// the green click lines) are drawn on the picture in invert mode, so that drawing them twice restores it; every
// redraw forgets them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "specbench/common_window/common_plot.hpp"
#include "specbench/common_window/exact_position.hpp"

namespace telk::specbench {

class TextWindowLogic;

// Keys by their usual virtual-key numbers (the widget maps its key codes onto them).
namespace common_keys {
inline constexpr int Space = 32, PageUp = 33, PageDown = 34, Left = 37, Up = 38, Right = 39, Down = 40,
                     Escape = 27, Digit0 = 48, A = 65, B = 66, D = 68, M = 77, W = 87, Z = 90, F2 = 113, F4 = 115,
                     F5 = 116, F8 = 119;
}

struct KeyInput {
  int key = 0;
  bool shift = false, ctrl = false, alt = false;
  bool auto_repeat = false;  // auto-repeat releases are ignored
};

enum MouseButton : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
struct MouseInput {
  int button = 0;                   // the button pressed or released; for a move, the buttons held
  bool shift = false, ctrl = false, alt = false;
  double x = 0.0, y = 0.0;          // window coordinates (the drawing's scale)
};

// The menus a mode shows or hides.
struct CommonMenus {
  bool File = true, Processing = true, Free = false, Full = false, ShiftX = false, ShiftYmain = false,
       Options = true, View = true, Help = true, Window = true, Approach = false, EndProcedure = false,
       GenerateMarks = false;
};

struct CommonEffects {
  bool redrawn = false;      // the window was drawn again (PlotCommonWindow)
  bool popup = false;        // show the right-button popup menu
  bool popup_bad_image = false;  // its "Delete Active Dataset && Mark Image as Bad" item is enabled
  bool show_report = false;  // the S/N report window is shown (and made topmost when it was visible)
  StatusPanels status;
};

struct CommonInteractionOptions {
  CommonDrawOptions draw;
  bool large_cross = true;   // the CommonLargeCross setting at load
};

class CommonInteraction {
 public:
  // `report` is the S/N report window (may be null: no table is written).
  CommonInteraction(CommonWindowRecord& w, platform::Canvas& picture, platform::Dialogs& dialogs,
                    TextWindowLogic* report, CommonInteractionOptions options);

  CommonWindowRecord& record() { return w_; }
  const CommonMenus& menus() const { return menus_; }
  CommonMenus& menus() { return menus_; }
  CommonDrawOptions& draw_options() { return opt_.draw; }
  bool large_cross() const { return large_cross_; }
  const ExactState& exact() const { return exact_; }
  std::string caption() const { return caption_; }
  const CommonDrawing& last_drawing() const { return drawing_; }

  // Draws the window (cross and band forgotten).
  CommonEffects redraw();

  // Mode menus.
  void menu_full();
  void menu_free(bool box_mode);
  void menu_enter(const std::string& mode);  // "SHIFTX", "SHIFTYREAL", "SHIFTYREAL2", "ROTATE"
  void menu_equidistant();                    // "Equidistant": asks "Enter Shift Y"
  void menu_create_curve();
  void menu_end_procedure();
  void menu_calculate_sn();                   // "Calculate S/N "
  // "Make RV Template": mode "MAKERVTEMPLATE" with "&File" and "Processing" hidden; a dataset starting below
  // X = 1000 (a velocity scale) is taken only when the user confirms. False when the mode was not entered.
  bool menu_make_rv_template();
  // The template builder closed (it emptied the mode): the caption, "&File" and "Processing" shown again.
  void end_rv_template();
  void toggle_large_cross();                  // "Large Cross"
  // Adds a mark; false when refused (limit or same X).
  bool add_mark(double x, double y);
  // Fits the view to the active dataset; the caller redraws.
  void show_entire_active_dataset();

  CommonEffects mouse_down(const MouseInput& m);
  CommonEffects mouse_move(const MouseInput& m);
  CommonEffects mouse_up(const MouseInput& m);
  CommonEffects key_down(const KeyInput& k);
  CommonEffects key_up(const KeyInput& k);

  // The first click of a two-click procedure is waiting for its second click.
  int16_t clicks() const { return w_.ClickCount; }
  // Shift alone was held at the window's last key event (the copy to another window then offers a conversion).
  bool shift_held() const { return shift_flag_; }

 private:
  bool empty() const { return w_.ListCount == 0; }
  CommonDataset& active() { return w_.dataset(w_.ActiveDataset); }
  void set_caption() { caption_ = w_.window_caption(); }
  void forget_transients();
  void draw_cross(double x, double y);
  void band_draw();
  void two_click(const MouseInput& m, CommonEffects& fx);
  void sn_table(const MouseInput& m, CommonEffects& fx);
  void start_exact_position();
  void zoom_toggle();
  void key_w();
  int nearest_point(double cx, bool allow_beyond) const;
  int first_point_beyond(double cx) const;
  void step_dataset(int direction);

  CommonWindowRecord& w_;
  platform::Canvas& c_;
  platform::Dialogs& dialogs_;
  TextWindowLogic* report_;
  CommonInteractionOptions opt_;
  CommonMenus menus_;
  CommonDrawing drawing_;
  std::string caption_;
  ExactState exact_;
  bool large_cross_ = true;
  bool box_mode_ = false;
  bool cross_drawn_ = false;
  double cross_x_ = 0.0, cross_y_ = 0.0;
  double last_x_ = 0.0, last_y_ = 0.0;
  bool shift_flag_ = false;
  double x1_ = 0.0, y1_ = 0.0, x2_ = 0.0, y2_ = 0.0;
  double zoom_min_ = 0.0, zoom_max_ = 0.0;
  int f2_presses_ = 0;
  int f2_first_ = 0;
  // S/N band.
  double band_ax_ = 0.0, band_ay_ = 0.0, band_mx_ = 0.0, band_my_ = 0.0;
  bool band_visible_ = false;
  bool band_drag_ = false;
  double press_x_ = 0.0, press_y_ = 0.0;
  double press_ax_ = 0.0, press_mx_ = 0.0;
};

// The S/N row of one dataset over the band (left, right), or empty when no point of it lies in the band.
// Exposed for the report's tests; `number` is the dataset number.
std::string SignalToNoiseRow(const CommonDataset& d, int number, double left, double right, bool* no_points);

// ThisTXTparentImage - the FITS image beside a dataset file ("x.fits" for "x.txt"), or one folder up; empty when
// neither exists.
std::string ThisTXTparentImage(const std::string& path);

// SetTheSameRangeWhite - every other open window takes window n's shown range; each open window's full X range
// becomes its shown one and `redraw(slot)` draws it. Nothing when fewer than two windows are open.
void SetTheSameRangeWhite(CommonWindowRecords& windows, int16_t n, const std::function<void(int16_t)>& redraw);

// The zoom question of status panel 6 for Common window n: " Enter zoom size (1-50%) " titled "Common Window #" n,
// proposing the present size; an answer above 0 and at most 50 is the new ZoomSize, anything else nothing.
std::optional<double> AskCommonZoom(platform::Dialogs& dialogs, int16_t n, double zoom_size);

// The line ROTATE tilts by, through (x1, y1) and (x2, y2), in doubles: y = a + b x. False when x1 = x2.
bool RotationLine(double x1, double y1, double x2, double y2, double& a, double& b);

}  // namespace telk::specbench
