// The key and mouse commands of a spectrum window, without widgets: the widget hands over key codes (virtual-key
// numbers with the modifier mask) and mouse events in the plot's user scale (x pixel, y flux); this class runs the
// commands on the window's record, its mode machine and its canvas.
//
// Commands whose work belongs to other modules (reference spectrum, synthetic spectra, deblending, Gaussian
// fits, the velocity cut, dispersion marks, processing tools, the Gaussian estimate) are started through the
// named actions of `SpectrumActions`; an action left empty is not part of this build and its key or click does
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/window/mode_machine.hpp"
#include "specbench/window/spectrum_keys.hpp"
#include "specbench/window/spectrum_mouse.hpp"
#include "specbench/window/spectrum_navigation.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

class SpectrumWindow;

// What the deblending window (B) is handed.
struct DeblendingRequest {
  std::string calling_mode;
  double lab_wavelength = 0.0;   // "CALCRVEXACT" only
  int16_t slot = 0;
  double signal_to_noise = 100.0;
  int32_t first_pixel = 0, last_pixel = 0;
  double velocity_correction = 0.0;  // km/s, "CALCRVEXACT" only
};

// The commands of other modules that keys and clicks start.
struct SpectrumActions {
  // Overlays: F6 (menuCurveShowREFSPEC_Click), F7 (the synthetic spectrum drawn again over the shown range and
  // y range, when one is shown).
  std::function<void()> show_refspec, replot_synthetic;
  // Processing: F10 (menuApproach_Click), L in "MAKEDISHAND" (FormLoadLinMarks, modal).
  std::function<void()> approach, load_line_marks;
  // Dispersion marks of "MAKEDISHAND": I (asked wavelength) and F (weighted, the centre found between first and
  // last pixel) place a mark at the cursor; D in "MAKEDISHANDEXACT" while the fine tune waits drops the tuned
  // mark.
  std::function<void(double x, double y)> place_dispersion_mark;
  std::function<void(double x, double y, int32_t first, int32_t last)> place_weighted_dispersion_mark;
  std::function<void()> delete_tuned_mark;
  // Lines: FitGaussProfile on the marked range; the deblending window (modal); the corrections dialog before
  // it in "CALCRVEXACT" (the correction in km/s after "Apply", nothing after "No").
  std::function<void(int32_t first, int32_t last)> fit_gauss_profile;
  std::function<void(const DeblendingRequest&)> deblending;
  std::function<std::optional<double>()> ask_velocity_correction;
  // Velocities: CalcRv between two pixels (fills the cut state and draws the first cut).
  std::function<void(double first, double second)> calc_rv;
  // Measurements of the two-click commands (whole pixels, first <= second).
  std::function<void(double x1, double x2)> measure_ew_direct, bisector, pick_list_lines;
  std::function<void(double xa, double ya, double xb, double yb)> measure_ew_drawn_continuum;
  std::function<void(int32_t first, int32_t last)> measure_ew_by_hand;  // V in "CALCEWHAND"
  // Approach's "apply" in "CALCEWHAND": the spline profile (pixel p at p - 1) measured and bisected.
  std::function<void(const std::vector<float>& profile, int32_t first, int32_t last)> apply_hand_profile;
  // The simple-mask record of I in "MAKESIMPLEMASK" (the list line near lambda, through the write frame).
  std::function<void(double lambda)> simple_mask_record;
  // The CCF chunk list changed: the text window shows `text` (marked unsaved).
  std::function<void(const std::string& text)> show_chunks_text;
  // The Gaussian estimate of "CALCEWGAUSS": the band drawn while the left button is held, and the release.
  std::function<void(double x, double y, int buttons)> gaussian_band;
  std::function<void(int button, double x, double y)> gaussian_release;
  // A plane of a three-dimensional spectrum or the other windows to this range (menuSameRange_Click).
  std::function<void()> same_range;
};

// The window's working state of the input commands (all reset when the window loads).
struct InputState {
  double cursor_x = 0.0, cursor_y = 0.0;        // last cursor position (user scale)
  double cursor_lambda = 0.0;                   // A
  int32_t range_key_start = 0;                  // the first F2's pixel
  std::vector<double> pre_spike_copy{0.0};      // the order before the last E
  std::vector<float> hand_profile{0.0f};        // one element outside the hand measurement
  bool hand_profile_present = false;
  int32_t marked_first = 0, marked_last = 0;    // marked range of the velocity and mask modes
  double rv_line_depth = 0.0;                   // for the velocity list
  double first_click_x = 0.0, first_click_y = 0.0;
  RubberBand band;
  CrossDrawing cross;
  int16_t tuned_curve = 2;                      // 2 borrowed curve 1, 3 borrowed curve 2
  bool tune_multiply = true;                    // "mult", else "rot"
  CutState cut;
  int16_t tuned_mark = 0;                       // the dispersion mark of "MAKEDISHANDEXACT"
  // "FREE": the mode and menu states to come back to.
  std::string free_saved_mode;
  ModeMenus free_saved_menus;
  std::string saved_title;
};

class SpectrumInput {
 public:
  explicit SpectrumInput(SpectrumWindow& window) : w_(window) {}
  void reset();

  SpectrumActions actions;
  InputState& state() { return s_; }
  const InputState& state() const { return s_; }
  ViewState& view() { return view_; }
  const ViewState& view() const { return view_; }
  // The zoom width shown in panel 6: |ZoomPercent|, negative while this window is zoomed in.
  double zoom_shown() const;

  // Key events (Form_KeyDown, Form_KeyUp). Key-up commands run under the window's error trap.
  void key_down(int key, int modifiers);
  void key_up(int key, int modifiers);
  // Mouse events in user coordinates; buttons 1 left, 2 right, 4 middle; modifiers as for keys.
  PopupChoice mouse_down(int buttons, int modifiers, double x, double y);
  void mouse_move(int buttons, int modifiers, double x, double y);
  void mouse_up(int button, int modifiers, double x, double y);

  // View commands of the menus.
  void next_order() { step_order(1); }
  void previous_order() { step_order(-1); }
  void zoom_item(int k);
  void full();
  void free();
  void go_to_line_mark(double& lambda);
  void large_cross_toggled(bool on);
  // "Line Connect (Histogram if not)": the window's check and the program's default, then a repaint.
  void line_connect_toggled();

  // B in "MAKEDISHAND", and each mark of the fine tune (the cursor on the mark): the mark nearest the cursor is
  // tuned in "MAKEDISHANDEXACT", the mirror view opened around the cursor.
  void exact_dispersion_mode();
  // CalcRv's first cut of "CALCRVEXACT" and "MAKEDISHANDEXACT": the profile and its comparison (element k - 1
  // holding point k, 3 sub-steps a pixel) between the whole pixels first and last; `key_step` is one arrow step
  // in pixels, `reference_offset` the manual REFSPEC method's. The cut is drawn and its centre computed; without
  // a profile no cut is in place.
  void begin_cut(float first, float last, std::vector<float> profile, std::vector<float> comparison,
                 double key_step, double lab_wavelength, float reference_offset);

  // The last message text shown (for tests).
  const std::string& last_message() const { return last_message_; }

 private:
  void run_key_up(const KeyAction& a, int modifiers);
  // A key command under the window's error trap ("Form.KeyUp Error = ").
  void run_trapped(const KeyAction& a, int modifiers);
  Edition edition() const;
  // The key commands of more than a few lines, named.
  void toggle_zoom();
  void remove_spikes();
  void centre_of_gravity();
  void step_line_mark(int direction);
  void smooth_at_cursor(bool three);
  void show_pre_spike_copy();
  void divide_by_constant();
  void go_to();
  void cut_edge(bool left, int modifiers);
  void delete_knot(bool move);
  void new_knots(int count);
  void mirror_knots();
  void mirror_profile();
  void weighted_dispersion_mark();
  void load_line_marks();
  void hand_ew_mode();
  void simple_mask_fit();
  void chunk_key(bool remove);
  void step_order(int direction);
  void after_view_change(bool same_range);
  void message(const std::string& text, const std::string& caption = {});
  void redraw();
  void refresh();
  void vertical_line(double x, int colour, bool dotted = false, bool invert = false);
  void two_click(int button, int modifiers, double x, double y);
  void end_free(double first, double second);
  void rv_range(double first, double second);
  // The Fourier S/N estimate's smoothing range asked in an input box (the remembered one, 20 at first, offered).
  int32_t ask_fourier_range();
  void ccf_chunk(double first, double second);
  void curve_tuning(double x, double y);
  void move_cut(int direction);
  void draw_cut();
  void show_cut_readout();
  void auto_move_cut();
  void range_key();
  void place_knot(double x, double y, bool sort);
  void deblending();
  platform::Canvas* canvas();

  SpectrumWindow& w_;
  InputState s_;
  ViewState view_;
  std::string last_message_;
};

}  // namespace telk::specbench
