// The global fit of the slit-tilt surface (window `Form1lsq`, caption "Global  Fit"): the knots of the image's
// .tilt-map file are fitted by one polynomial surface in order number and pixel column, knots beyond clip x the
// mean absolute residual are rejected in a few passes, the residuals are plotted three ways, and the surface is
// stored in the .tilt-glb file; "Write && Exit" evaluates that file into the .tilt-fds and .tilt-rez files.
//
// The least squares and the surface values come from the numerical library (OVERLSQ, GETW, SYCLEW). A fit that
// cannot be defined (all knots on one order or one column, a single knot, fewer distinct knots than the degrees
// need) is refused with "OverLSQ1: ERROR" ("OverLSQ2: ERROR" in a rejection pass), writes nothing, and brings the
// settings back so the user can change the degrees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imagebench/orders/tilt_files.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::orders {

// What the fit window keeps for the whole program run, shared with the tilt files: the degrees (0 until a fit
// was made or a .tilt-glb file was read), the iteration limit, the plotted order and the paths the image
// workbench sets when an image is loaded ("solve Tilt surface" sets TiltGlbPath).
struct TiltSolutionState {
  std::int16_t degree_by_order = 0;
  std::int16_t degree_by_x = 0;
  std::int32_t max_iterations = 0;
  std::int16_t plotted_order = 0;
  std::string TiltMapPath;
  std::string TiltRezPath;
  std::string TiltGlbPath;
};

// The three residual plots, top to bottom.
enum class TiltPlot { ByPixel, ByOrder, ByTilt };

// The user scale of a plot: left, top (smallest residual), right, bottom (largest residual).
struct TiltPlotScale {
  double left = 0, top = 0, right = 1, bottom = 1;
};

class TiltFitLogic {
 public:
  TiltFitLogic(platform::Dialogs& dialogs, TiltSolutionState& state);

  // Called whenever something shown changed (caption, report, visibility, plots).
  std::function<void()> on_changed;

  // Loading the window: the .tilt-glb file's clip and degrees, the degree boxes, the knots of the .tilt-map
  // file. A map without knots closes the window at once (closed() is then true).
  void load();

  // The text boxes; the widget writes them before a command and shows them after one.
  std::string degree_x_text = "7";
  std::string degree_order_text = "13";
  std::string clip_text = "3";
  std::string max_iterations_text = "2";

  const std::string& caption() const { return caption_; }
  const std::string& knots_label() const { return knots_label_; }
  const std::string& report() const { return report_; }
  bool settings_shown() const { return settings_shown_; }
  bool plots_shown() const { return plots_shown_; }
  bool order_buttons_exist() const { return order_buttons_; }
  // The order buttons "1".."N" (N the largest knot order, rounded), then "ok".
  int order_button_count() const { return order_buttons_ ? order_button_count_ : 0; }
  bool closed() const { return closed_; }

  // "Global Fit ".
  void global_fit();
  // "Write && Exit".
  void write_and_exit();
  // An order button: that order's knots are highlighted.
  void select_order(int order);
  // "ok": back to the settings, the knots of the file counted again.
  void ok();
  // "exit": closes without writing.
  void exit() { close(); }

  // Draws a plot on the canvas (its whole area), from the current knots and coefficients.
  void render(TiltPlot plot, platform::Canvas& canvas) const;
  TiltPlotScale plot_scale(TiltPlot plot) const;
  // The mouse over a plot at the fraction (fx, fy) of its width and height (0..1 from the top left): the
  // caption shows the coordinate and the residual there. Nothing happens while the plots are hidden.
  void mouse_over(TiltPlot plot, double fx, double fy);

  // The last successful fit, and the knots that took part in it.
  const TiltSurface& surface() const { return surface_; }
  const std::vector<TiltFitKnot>& knots() const { return knots_; }
  int file_knot_count() const { return file_knot_count_; }

 private:
  // One least-squares fit of the current knots; false (with the message shown) when it cannot be made.
  bool fit(const char* failure_text);
  double residual(std::size_t k) const;  // surface - tilt at knot k (0-based)
  void fail_back_to_settings(const std::string& message);
  void count_knots();
  void close();
  void changed() {
    if (on_changed) on_changed();
  }

  platform::Dialogs& dialogs_;
  TiltSolutionState& state_;
  std::string caption_ = "Global  Fit";
  std::string knots_label_;
  std::string report_;
  bool settings_shown_ = true;
  bool plots_shown_ = false;
  bool order_buttons_ = false;
  bool closed_ = false;
  int order_button_count_ = 0;
  int file_knot_count_ = 0;
  int map_orders_ = 0;  // n and m from the first line of the .tilt-map file
  int map_pixels_ = 0;

  std::vector<TiltFitKnot> knots_;
  std::vector<double> y_, x_;  // normalised order and column of each knot
  TiltSurface surface_;
  bool have_fit_ = false;
  double min_tilt_ = 0, max_tilt_ = 0, min_residual_ = 0, max_residual_ = 0;
};

}  // namespace telk::orders
