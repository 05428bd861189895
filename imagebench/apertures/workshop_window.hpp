// WorkshopWindow: the logic of the Apertures WorkShop window (caption "Apertures WorkShop"), without Qt widgets.
//
// The window shows one prepared image at a time as its cross-cut with the seven limits of every order (the plot,
// drawn on a platform::Canvas), lists the images in a grid, and runs the aperture operations on the active image
// or on the images marked in the grid. Every handler takes one event, changes the state and returns the effects
// the widget must show (a new picture, a new grid, changed controls, the window's end).
//
// The grid is held here as text cells (row 0 the header, one row per image; column 0 "N" the image's number,
// 1 "File", 2 "Exists", 3 "Max", 4 "Sel", 5 "Object"); the widget mirrors it. Rows may be sorted: every command
// takes the image of a row from its column 0.
//
// The margin fit waits for the user as a state of the window, not in a loop of its own: after Shift (Ctrl, Alt) with a digit the picture shows the fit,
// and the next key press or click applies it and does nothing else; its release is not dispatched; mouse moves
// meanwhile leave MouseX/MouseY alone; a new fit is refused while one waits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagebench/apertures/aperture_operations.hpp"
#include "imagebench/apertures/margin_fits.hpp"
#include "imagebench/apertures/quick_extraction.hpp"
#include "imagebench/apertures/workshop_records.hpp"
#include "imagebench/orders/tilt_files.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"
#include "imagebench/shell/workshop_shared_values.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::platform {
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::apertures {

// Key codes of the key handlers (the usual virtual-key codes).
namespace workshop_keys {
inline constexpr int kSpace = 32;
inline constexpr int kLeft = 37;
inline constexpr int kUp = 38;
inline constexpr int kRight = 39;
inline constexpr int kDown = 40;
inline constexpr int kDigit1 = 49;  // main keyboard '1'; '8' is 56
inline constexpr int kF4 = 115;
}  // namespace workshop_keys

// Modifier bits of a key or mouse event.
inline constexpr int kShiftMask = 1;
inline constexpr int kCtrlMask = 2;
inline constexpr int kAltMask = 4;

// Grid columns.
inline constexpr int kGridColumns = 6;
enum GridColumn { kColN = 0, kColFile = 1, kColExists = 2, kColMax = 3, kColSel = 4, kColObject = 5 };

// The window's own state (booleans true/false; 1-based image and order numbers).
struct WorkshopWindowState {
  int ActiveImage = 1;
  int ActiveOrder = 1;
  int PreviousOrder = 1;
  int ProfileLength = 0;
  double PlotXMin = 1.0, PlotXMax = 1.0;
  double SavedPlotXMin = 1.0, SavedPlotXMax = 1.0;
  double PlotYMin = 0.0, PlotYMax = 0.0;
  std::string PlotMode, PreviousPlotMode;  // "" or "FREE"
  int FreeClickCount = 0;
  float FreeFirstClick = 0.0f;
  float MouseX = 0.0f, MouseY = 0.0f;
  float CursorLineX = 0.0f, CursorLineY = 0.0f;
  float MinimaWidth = 0.0f;
  float ResizeYFrac = 0.01f;
  int ReferenceImage = 0;
  std::vector<int> OrderMarks;  // [order - 1], 0 or 1
  bool InputArrived = false;
  bool GridKeyDown = false, GridMouseDown = false;
  int SortColumn = -1;  // -1: no sort yet
  int SortOrder = 0;    // 1 ascending, 2 descending
  double ApertureSumChange = 0.0;
  int FitDegree = 2;
  int ChebyshevDegree = 1;
  std::string TiltSolutionPath;
  orders::TiltTable TiltSolution;  // TiltSolutionOrders, TiltSolutionColumns, TiltSolutionTable

  // Controls.
  std::string Caption = "Apertures WorkShop";
  std::array<std::string, 5> Panels{"x : y", "SINGLE", "Active Aperture", "Space Bar Zoom(%)", ""};  // 1..5
  std::string Label1 = "Ref:";
  std::string Label3 = "Tilt Solution:";
  bool Command10Enabled = false;
  bool Command10Visible = true;
  std::string Text1 = "0.01";  // "EW adjustment step"
  bool Readjust = false;        // Check1 "Re-adjust (parabolic)"
  bool RemoveBackground = true;  // CheckRemoveBackground "--background"
  std::string Text2;            // the write report
  bool ReportShown = false;     // Text2 and Command6 shown, grid and "Resize Parameters" hidden
  bool GridShown = true;
  bool MinMaxChecked = true;    // "Min Max"; "0 -  Max" is the other
  bool AllOrdersChecked = false;
  bool FullFreeEnabled = true;
  bool ExtractionWithTiltEnabled = false;
  bool ProgressShown = false;
  int ProgressMax = 0, ProgressValue = 0;

  std::vector<std::array<std::string, kGridColumns>> Grid;  // row 0: header
  int GridRow = 1;                                         // current row

  bool Zero0Max() const { return !MinMaxChecked; }
};

// The window's settings in telk.ini ([Windowing] in twips).
struct WorkshopPlace {
  std::optional<double> top, left, width, height;
};

// What a handler asks the widget to show.
struct WorkshopEffects {
  bool picture = false;   // the canvas changed
  bool grid = false;      // grid cells, current row or visibility changed
  bool controls = false;  // labels, panels, menus, report, progress changed
  bool close = false;     // the window closes
  WorkshopEffects& operator|=(const WorkshopEffects& o) {
    picture |= o.picture;
    grid |= o.grid;
    controls |= o.controls;
    close |= o.close;
    return *this;
  }
};

// What the window reaches of the workbench.
struct WorkshopContext {
  WorkshopGroup* group = nullptr;
  const imagebench::ChosenFiles* chosen = nullptr;
  imagebench::WorkshopSharedValues* shared = nullptr;
  platform::Dialogs* dialogs = nullptr;
  std::string ini_path;                         // telk.ini
  std::function<std::string()> tilt_folder;     // DefaultTiltMaskPath, else DefaultPath
  std::function<void(const std::string&)> set_tilt_folder;
  // Quick extraction: the spectrum as columns 1..n into the graph window, which plots all curves.
  std::function<void(const std::vector<float>&)> plot_spectrum;
  // Key E: the graph window's curves emptied (and its picture cleared when shown).
  std::function<void()> empty_graph;
  std::function<void()> yield;                  // lets pending window events run
  std::function<void(bool)> show_wait;          // the wait window around ReadWholeImage
};

// The event of a key: code, modifier mask, auto-repeat.
struct WorkshopKey {
  int code = 0;
  int shift = 0;
  bool repeat = false;
};

class WorkshopWindow {
 public:
  explicit WorkshopWindow(WorkshopContext context);

  WorkshopWindowState& state() { return s_; }
  const WorkshopWindowState& state() const { return s_; }
  platform::Canvas& picture() { return picture_; }
  WorkshopPixels& pixels() { return pixels_; }
  WorkshopImageRecord& active() { return group().image(s_.ActiveImage); }
  WorkshopGroup& group() { return *c_.group; }
  imagebench::WorkshopSharedValues& shared() { return *c_.shared; }
  bool fit_waiting() const { return pending_fit_.has_value(); }

  // --- Life cycle ----------------------------------------------------------------------------------------------
  // The loading steps; returns the stored window place (each part only when the INI holds it).
  WorkshopPlace load();
  // The picture's size in pixels (outer height = the picture box's height with its border).
  WorkshopEffects resize_picture(int width_px, int height_px, int outer_height_px);
  // The paint handler: CrossHairShown cleared, plotFREE.
  WorkshopEffects paint();
  // The close box or "Close". Returns false when the user keeps the window (edited images not written and the
  // question answered No). `place` is the window's place when it is in its normal state (nothing stored otherwise).
  bool query_unload(const std::optional<WorkshopPlace>& normal_place);

  // --- Menus and controls (names as the menu items) ------------------------------------------------------------
  WorkshopEffects menu(const std::string& name);
  // A shortcut's key was pressed with Ctrl: its release must not reach the key handler.
  void note_shortcut_press(int code) { shortcut_key_ = code; }
  WorkshopEffects label1_click();
  WorkshopEffects label3_click();
  WorkshopEffects command10_click();  // copy the reference's apertures
  WorkshopEffects command6_click();   // end of the report
  WorkshopEffects panel_click(int panel);  // 1..5

  // --- Picture -----------------------------------------------------------------------------------------------
  WorkshopEffects key_down(const WorkshopKey& key);
  WorkshopEffects key_up(const WorkshopKey& key);
  // Positions in the picture's user coordinates (the widget converts pixels with the canvas's scale).
  WorkshopEffects mouse_move(double x, double y);
  WorkshopEffects mouse_up(int button, double x, double y);  // button 1 = left

  // --- Grid --------------------------------------------------------------------------------------------------
  WorkshopEffects grid_mouse_down();
  WorkshopEffects grid_click(int row, int column);
  WorkshopEffects grid_mouse_up(int row, int column);
  WorkshopEffects grid_key_down(int shift);
  WorkshopEffects grid_key_up(int shift);
  // The grid's current row changed (by the user).
  WorkshopEffects grid_selection_changed(int row);
  // Sorts by column c (the header click).
  WorkshopEffects sort_grid(int column);
  // The image number in column 0 of grid row r (0 when it holds none).
  int row_image(int row) const;
  bool row_marked(int row) const;

  // --- Drawing (workshop_plot.cpp) ----------------------------------------------------------------------------
  void plotFREE();
  double GRAV_CENT3(int image, int order) const;
  void PlotFree_margins(int WhatToFit, double x1, double x2, const std::vector<double>& cheb_X,
                        const std::vector<double>& cheb_Y, const std::vector<double>& Curve22);

  // The texts the plot prints (public for tests).
  static std::string width_text(double w);          // "#.0"
  static std::string relative_width_text(double t);  // "#00%"
  static std::string sum_change_text(double u);      // "#0.0 %"
  static std::string ratio_text(float max, float workshop_max);  // "m/M= 85 %"
  // The size of an order's number: from 0.8 fs0 for the narrowest aperture to 1.5 fs0 for the widest; fs0 when
  // all are equally wide.
  static double number_font_size(double w, double w_min, double w_max, double fs0);

 private:
  WorkshopEffects repaint();
  WorkshopEffects activate_image(int n);
  WorkshopEffects end_fit_wait();
  WorkshopEffects write_report();
  WorkshopEffects copy_reference();
  WorkshopEffects on_marked(const std::function<void(int)>& op, bool need_orders);
  WorkshopEffects resize_menu(bool selected);
  WorkshopEffects zones_menu(int kind, bool selected);
  WorkshopEffects quick_extraction(bool tilted);
  WorkshopEffects key_resize_active();
  WorkshopEffects space_zoom();
  bool ask_minima_width();
  void read_whole_image();
  void fill_grid();
  void set_progress(bool shown, int max, int value);
  void yield() const {
    if (c_.yield) c_.yield();
  }
  LimitScope scope() const { return s_.Panels[1] == "ALL" ? LimitScope::AllOrders : LimitScope::ActiveOrder; }
  int column() const { return c_.group->cross_cut_column; }

  WorkshopContext c_;
  WorkshopWindowState s_;
  WorkshopPixels pixels_;
  platform::Canvas picture_{400, 300, {0, 0, 0}};
  int outer_height_px_ = 300;
  std::optional<MarginFit> pending_fit_;
  int pending_fit_image_ = 0;
  int swallow_release_ = 0;  // key code whose release is not dispatched
  int shortcut_key_ = 0;
  bool loaded_ = false;
};

}  // namespace telk::apertures
