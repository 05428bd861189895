// The PeakFit (deblending) window without widgets: its grid of peaks (16 columns, row 0 the titles), the mouse drag
// that creates peaks, the grid clicks and keys, the model menu, the commands of its menus, popup and buttons, the
// reports it writes to the clipboard and to files, and its plot on a canvas. The widget forwards events here and
// shows `grid()`, the status panels, the caption and the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "specbench/backend/peak_fit_model.hpp"

namespace telk::platform {
class Canvas;
class Clipboard;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;
struct SpectrumSettings;

// What the window reaches outside itself.
struct PeakFitServices {
  platform::Dialogs* dialogs = nullptr;
  platform::Clipboard* clipboard = nullptr;
  SpectrumSlots* records = nullptr;
  SpectrumSettings* settings = nullptr;  // DefaultBlendDir, DefaultLINDir
  std::filesystem::path ini;             // telk-fits.ini (folders, Misc "VirtualPix")
  std::filesystem::path log;             // the activity log; empty: no log
  int16_t* program_virtual_pix = nullptr;  // the program's copy of Misc "VirtualPix"
};

using PeakGridRow = std::array<std::string, 16>;

class PeakFitWindow {
 public:
  PeakFitWindow(PeakFitShared& shared, PeakFitServices services);

  // Loading: model GAUSS, no peaks, the data prepared anew from the hand-over's spectrum.
  void load();

  // --- What the widget shows ---
  const std::vector<PeakGridRow>& grid() const { return grid_; }  // row 0 the titles
  std::string caption() const { return "PeakFit " + model_.model_word; }
  const std::string& status1() const { return status1_; }
  const std::string& status2() const { return status2_; }
  const std::string& resolution_text() const { return text1_; }
  const std::string& virtual_pixels_text() const { return text2_; }
  bool resolution_enabled() const { return text1_enabled_; }        // Text1, Label1, "Show unconvolved curve"
  bool oscillator_strength_enabled() const { return set_f_enabled_; }
  bool set_l0_enabled() const { return !shared_.handover.velocity_scale(); }
  bool residual_to_spectrum_enabled() const { return model_.model_curve.size() >= shared_.data.size(); }
  bool show_residual = true, show_unconvolved = false, show_identification = true;

  PeakFitModel& model() { return model_; }
  const PeakFitModel& model() const { return model_; }
  const PeakFitData& data() const { return shared_.data; }
  PeakFitHandover& handover() { return shared_.handover; }

  // --- Grid ---
  void click_cell(int row, int col);
  // A key released over the grid (Del 0x2E or 'D' 0x44 ask to delete the row's peak).
  void key_up_cell(int row, int col, int key);
  // Rewrites every data row from the peak table (row k = peak k).
  void refill_grid();

  // --- Menus ---
  void choose_model(const std::string& word);  // "GAUSS", "GAUSS_PARABOLA", "LORENTZ", "VOIGT", "COLDENS"
  PeakFitOutcome fit(bool from_popup);
  void clear_all();

  // --- Mouse (plot coordinates) ---
  void mouse_move(int buttons, double x, double y);
  void mouse_up(double x, double y);
  // The profile being dragged (empty when none is shown) and its guides' ends.
  const std::vector<double>& drag_curve() const { return drag_curve_; }

  // --- Commands ---
  void edit_resolution();
  void apply_virtual_pixels(const std::string& text2);
  void set_l0();
  void set_oscillator_strength();
  void delete_peak_near_cursor();
  void residual_to_spectrum();
  void load_line_list();
  void ew_to_clipboard(bool with_doppler_width);  // Command2 / Command3
  void peaks_info_to_clipboard();
  void copy_peaks();
  void paste_peaks();
  void save_curves_table();
  std::string peaks_info_report();

  // Draws the plot on `canvas` (its size is the plot area); `window_height_px` decides whether anything is drawn.
  void draw(platform::Canvas& canvas, int window_height_px);
  // The title under the plot: the scale (with L0, and RESVEL for COLDENS, on the velocity scale) and the S/N.
  std::string plot_x_title() const;

 private:
  void set_titles();
  void fill_row(int row, int k);
  int peak_of_row(int row) const;
  SpectrumRecord& record();

  PeakFitShared& shared_;
  PeakFitServices s_;
  PeakFitModel model_;
  std::vector<PeakGridRow> grid_;
  std::string status1_, status2_, text1_, text2_ = "0";
  bool text1_enabled_ = false, set_f_enabled_ = false;
  bool drag_down_ = false, drag_drawn_ = false;
  double drag_start_x_ = 0.0, drag_start_y_ = 0.0, drag_end_x_ = 0.0, drag_end_y_ = 0.0;
  double cursor_x_ = 0.0, cursor_y_ = 0.0;
  std::vector<double> drag_curve_;
};

}  // namespace telk::specbench
