// MaskEditor: the logic of the mask editor window "Edit Mask" (no Qt widgets).
//
// The editor shows one cut through the loaded image, normally the image column `CrossCutColumn` plotted along the
// rows, with the seven limits of every order of the aperture table drawn over it; the user edits the limits with
// keys at the mouse position, moves and zooms the cut, extracts the active order into the graph window and looks
// at its spatial profile. The window's controls are mirrored in `MaskEditorUi`, which the widget shows after every
// call; the picture is drawn into `canvas()`. Nothing is written to the mask: the aperture table is edited in place,
// and only the fit-and-save dialog saves it.
//
// Keys arrive as virtual-key codes (digits 48..57, letters 65..90, Space 32, Delete 46, arrows 37..40) with a
// modifier mask (1 Shift, 2 Ctrl, 4 Alt): the arrows act when the key goes down, everything else when it is
// released. A release whose key went down as a menu shortcut (Ctrl+A, Ctrl+M, ...) is not dispatched.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/shell/workshop_shared_values.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "imagebench/shell/workbench_tools.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::maskedit {

// Key codes and modifier bits of the editor's key events.
namespace key {
inline constexpr int kSpace = 32, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46;
inline constexpr int kShift = 1, kCtrl = 2, kAlt = 4;
}  // namespace key

// The tool modes of the window.
inline constexpr const char* kModeEdit = "";
inline constexpr const char* kModeFree = "FREE";
inline constexpr const char* kModeFit = "FIT";
inline constexpr const char* kModeFitAll = "FITALL";
inline constexpr const char* kModeFitBackground = "FITBACKG";
inline constexpr const char* kModeFitOverCrossCuts = "FITBACKGOVERCROSSCUTS";

// MaskEditorState: the window's own state, created at load and gone at unload.
struct MaskEditorState {
  double PlotFrom = 1, PlotTo = 1;            // first and last pixel shown along the cut
  double SavedPlotFrom = 0, SavedPlotTo = 0;  // the range a Space zoom saved
  std::int16_t FreeClickCount = 0;
  std::string ToolMode;
  std::string PreviousToolMode;
  float MouseX = 0, MouseY = 0;               // last mouse position [pixel along the cut, value]
  double PlotYTop = 0, PlotYBottom = 0;       // the value scale of the last redraw
  std::int16_t ActiveOrder = 1;
  std::int16_t OrderCount = 0;
  float CrossHairX = 0, CrossHairY = 0;
  bool ShiftHeld = false, CtrlHeld = false;
  std::int16_t ActiveMark = 1;
  std::int32_t BackgroundFitDegree = 0;
  std::int16_t NumberOfPeaks = 1;
  std::int32_t YCutKnotCount = 0;             // knots of a Y-cut background fit (filled by that fit)
  std::vector<float> YCutKnotX, YCutKnotY;
  std::vector<bool> YCutKnotKept = std::vector<bool>(2, false);  // bounds 0..1 at load
  std::int16_t YCutCount = 0;
  Matrix<float> YCutValues;                   // (row, Y-cut)
  std::vector<float> XCutBackground;          // columns 1..NAXIS1 once an X-direction fit ran
  std::vector<float> XCutProfile;             // the image row XCutRow
  float ZoneWidth = 0, ResizeLevel = 0;
  bool Modified = false;
  std::vector<std::int16_t> OrderMarked;      // element k - 1: order k is marked (0/1)
  bool InputArrived = false;
  double ArrowStep = 0;
  std::int16_t LastArrowKey = 0;
  double TargetColumn = 0;
  float FreeFirstClick = 0;
  bool EditAll = false;                       // the edit scope; status panel 2 shows "ALL" or "SINGLE"
  // The order-geometry fit and the fits of marks and margins (mask_editor_fits.cpp).
  std::int32_t FitDegree = 0;                 // degree M of the last fit
  std::vector<float> TraceCentreMid;          // [order - 1]: limit 4 at the middle column when fitted
  Matrix<double> TraceCoefficients;           // (term j + 1, order): c0..cM, then 1 and NAXIS1
  Matrix<double> TraceSamples;                // (column, order): the fit's samples
  std::vector<bool> TraceFitted;              // [order - 1]: the order's trace fit succeeded
  bool OrderButtonsShown = false;
  std::int32_t MarginFitTerms = 0;
  bool ShowResiduals = false;
  bool MarginFitWaiting = false;              // a margin fit is shown and waits for a key or a click
  std::int16_t MarginSelector = 0;            // the limit selector of the waiting margin fit
  std::int32_t YCutChunks = 3;                // chunks (knots) of the "Approach" Y-cut fit, at least 2
  std::int32_t YCutCleanIterations = 3;       // passes of its 3-sigma clipping, at least 1
};

// A button of FrameCmd [twips], its caption as shown ("&&" is one "&").
struct FitButton {
  int index = 0;  // Cmd1 index
  std::string caption;
  int left = 0, top = 0, width = 0, height = 0;
};
// A picture box of the fit display [twips].
struct PanelBox {
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = false;
};

// The window's controls as the logic sets them; the widget shows them.
struct MaskEditorUi {
  std::string caption = "Edit Mask";
  std::string label1;                 // "CROSS CUT: X=512"
  bool label1_visible = true;
  double label1_x = 0;                // plot X of Label1's left edge (the redraw puts it at PlotFrom)
  std::array<std::string, 6> panels{"x : y", "Toggle Mode", "Active Aperture", "Zoom(in %)", "Number of Peaks", ""};
  std::string panel3_tip;
  bool status_visible = true;
  bool full_enabled = true, free_enabled = true, menu_enabled = true;
  bool mode_minmax = false, mode_from0 = false;
  bool block4key_checked = false, all_orders_checked = false, analyzator_checked = false;
  bool recenter_enabled = true;
  bool cross_cursor = true;             // false: the normal arrow (fit-and-save dialog)
  bool frame_background = false;        // the window takes the frame's background colour (fit-and-save dialog)
  // Frame1, the fit-and-save dialog.
  bool frame1_visible = false, frame_cmd_visible = false;
  std::string text1 = "5", text2 = "2", label14;
  int frame1_left_twips = 0, frame1_top_twips = 0;
  // Frame2, the Y-cut background fit.
  bool frame2_visible = false;
  int y_method_option = 1;              // 1 Approach, 2 Interp., 3 InterpMSK, 9 Plnm3or2, 10 PolyLine
  std::string text3 = "3", text4 = "3"; // chunks, clean iterations
  bool text3_visible = true;            // Text3, Text4, Label4 and Label5
  bool search_min_is_min = false;       // Option8 "Min" chosen (else Option5 "Median")
  bool check2 = false;                  // "7" smoothing before min/median
  std::string text10, text11, text5, text6;  // dx, dy, X1, X2
  // Frame4, the X-direction background fit.
  bool frame4_visible = false;
  int x_method_option = 0;              // 4 spline interp., 6 hyperbola, 7 spline approx., 0 none
  bool label17_visible = false;         // Label17 and TextSplineDegMaxIter
  std::string text_spline_deg, text_spline_deg_max_iter, text7, text8, text9;
  bool check3 = false, check4 = false;
  std::string label11 = "Y=9999";
  // Placement [twips] and the window's state.
  int left_twips = 0, top_twips = 0, width_twips = 0, height_twips = 0;
  bool closed = false;
  // FrameCmd and the nine panels of the order-geometry fit.
  std::vector<FitButton> fit_buttons;   // Cmd1(1..n + 3)
  std::array<PanelBox, 9> fit_panels{}; // Picture1(1..9) [twips]
  int frame_cmd_left_twips = 0, frame_cmd_width_twips = 0, frame_cmd_height_twips = 0;
  int fit_panel_shown = 0;              // the order plot_Fit_data drew last
};

// Where the editor's numbers and settings come from and where its results go.
struct MaskEditorContext {
  Matrix<float>* image = nullptr;      // the loaded image (column, row); key Z rewrites a row in memory
  std::filesystem::path image_path;    // names the chunk table
  orders::ApertureTable* table = nullptr;
  imagebench::MaskEditCrossCut* cut = nullptr;  // CrossCutColumn, CrossCutProfile, CrossCutBackground, XCutRow
  imagebench::WorkshopSharedValues* shared = nullptr;
  extraction::ExtractionSettings* extraction = nullptr;
  std::filesystem::path ini_path;      // telk.ini
  // The saved placement [twips], read at program start; the finish writes it back (normal state only).
  int* place_top = nullptr;
  int* place_left = nullptr;
  int* place_height = nullptr;
  int* place_width = nullptr;
  std::int32_t* poly_power = nullptr;  // PolyPower, the terms of the geometry fit (0 until first read)
  bool rotated = false;                // the image was rotated at load (the database's axis)
  std::int32_t header_length = 0;      // bytes of the image file's header (0: loaded without one)
  std::string object;                  // OBJECT of the loaded image
  // Window metrics for the fit display: SM_CYCAPTION and SM_CXBORDER [px] (the widget reads them from its style).
  int caption_px = 23, border_px = 1;
  // The graph window's table, view and host (the single-order commands plot there).
  orders::GraphCurves* curves = nullptr;
  orders::GraphViewState* graph_view = nullptr;
  orders::GraphHost* graph_host = nullptr;
  std::function<std::string()> workbench_mode;
  platform::Progress* progress = nullptr;
  std::function<void()> process_events;
  // The window was unloaded by Finish or a close: the main window takes its mode back.
  std::function<void()> finished;
};

class MaskEditor {
 public:
  MaskEditor(MaskEditorContext context, platform::Dialogs& dialogs);

  // The Load handler (settings, state, status bar, frames). `client_w`, `client_h`: the picture's size [px];
  // `outer_h`: the window's outer height [px].
  void load(int client_w, int client_h, int outer_h);
  void resize(int client_w, int client_h, int outer_h, bool minimized = false);
  // Window state as the finish needs it (placement is written only in the normal state).
  void set_window_state(bool minimized, bool maximized, int left_twips, int top_twips, int width_twips,
                        int height_twips);

  // --- drawing -----------------------------------------------------------------------------------------------
  void paint();        // the Paint handler: the view of ToolMode
  void plotFREE();     // the cross-cut view
  void plotFREE_Xcut();  // the X-direction view

  // --- frame handlers ------------------------------------------------------------------------------------------
  // setnewCP: moves the cross cut; new_x is clamped in place.
  void setnewCP(double& new_x);
  float GetMedianVal_R4(const std::vector<float>& values, int k1, int k2) const;  // 1-based k1..k2
  void click_label1();
  void click_label11();
  void menu_full();
  void menu_free();
  void menu_mode_minmax();
  void menu_mode_from0();
  void menu_block4key();
  void menu_all_orders();
  void menu_mask_type_analyzator();
  void click_panel(int panel);  // 1..6
  void menu_save_iraf();        // opens the fit-and-save dialog
  void fit_dialog_cancel();     // its Cancel
  // --- fits (mask_editor_fits.cpp) ---------------------------------------------------------------------------
  void fit_dialog_fit(const std::string& text1, const std::string& text2);  // "Fit" of Frame1
  void click_cmd1(int index);   // a button of FrameCmd
  void ArrangeButtonsFrame(int orders, int panel_rows, int panel_columns);
  void plot_Fit_data(int order);
  // The nine panels' pictures (element b - 1 is Picture1(b)), drawn by plot_Fit_data.
  const std::array<platform::Canvas, 9>& fit_canvases() const { return fit_canvases_; }
  // The system metrics the fit display is laid out with [px].
  void set_window_metrics(int caption_px, int border_px) {
    c_.caption_px = caption_px;
    c_.border_px = border_px;
  }
  int poly_power() const { return c_.poly_power ? *c_.poly_power : 0; }
  void menu_generate_marks();
  void menu_fit_aperture();     // Ctrl+F: the "FIT" state with frmFitParams
  void fit_params_fit(int terms, bool residual);  // frmFitParams "Fit"
  void fit_params_leave();                        // frmFitParams "Leave Procedure"
  void FitActiveOrderMarks();
  void plotFREE_Fit(double x1, double x2);
  void begin_fit_plot(double& top, double& bottom, double x1, double x2, double w, int H);
  void FitOrderMargins(int selector);
  void PlotFree_margins(int selector, double x1, double x2, const std::vector<double>& xs,
                        const std::vector<double>& ys, const std::vector<double>& curve);
  // The background fit across the orders, Frame2 (mask_editor_background.cpp).
  void menu_fit_background();   // Ctrl+B: opens Frame2
  // "Fit Current" with the texts of Text3 (chunks) and Text4 (clean iterations).
  void background_fit_current(const std::string& text3, const std::string& text4);
  void background_quit();       // "Quit" of Frame2
  // "Gapless Fit Image && Save": the Y-cut fit at every column, written as "<name>" (image minus background) and
  // "<name stem>_bckg.fits" (background).
  void background_gapless_save(const std::string& text3, const std::string& text4);
  // The Y-cut method, the smoothing before the search and the search's MIN or MEDIAN, from the frame's controls
  // into the extraction settings (nothing written).
  void take_ycut_choices();
  // The Y-cut settings from the frame's controls, written to telk.ini; false when they cannot be used.
  void read_ycut_settings(const std::string& text3, const std::string& text4);
  // The Y-cut fit of `column` into the knots and `CrossCutBackground` (band half-width `half_width`).
  bool fit_ycut(int column, int half_width);
  // The background fit along the orders, Frame4 (mask_editor_xcuts.cpp).
  // Ctrl+C, with the margins typed in Text5 and Text6 ("X1", "X2" of Frame2).
  void menu_fit_background_over_crosscuts(const std::string& text5, const std::string& text6);
  void Xcuts_PrepareDataToBeShown();
  void xcuts_do(const std::string& text7, const std::string& text8, const std::string& text9);  // "do"
  // "Fit" with the texts of TextSplineDeg and TextSplineDegMaxIter.
  void xcuts_fit(const std::string& spline_deg, const std::string& max_iter);
  void xcuts_quit();            // "Quit" of Frame4
  void xcuts_fit_image_save();  // "Fit Image && Save"
  // The six zone and aperture commands (mask_editor_zones.cpp).
  void menu_center_minima();      // "Move Backgr Zones to the Middle"
  void menu_move_minima_edges();  // "Move Backgr Zones to Edges"
  void menu_move_minima_telk();   // "Set Backgr Zones in TELK mode"
  void menu_move_minima_minima(); // "Move Backgr Zones to Minima"
  void menu_ap_recenter();        // "Recenter Apertures"
  void menu_ap_resize();          // "Resize Apertures "
  // The key or click that ends a waiting margin fit applies it; true when one was waiting.
  bool finish_margin_fit();
  // When set, the keys call this instead of FitOrderMargins (tests watch the selector).
  std::function<void(int selector)> fit_order_margins;
  // Finish, and the close box / end command: false when the user refused (the window stays).
  bool finish();
  bool query_unload() { return finish(); }
  // Option buttons, check boxes and text boxes of the background frames.
  void click_option(int option);  // 1..10
  void text10_changed(const std::string& text);
  void text11_changed(const std::string& text);
  void click_check4(bool checked);
  void set_check(int check, bool checked);  // Check2, Check3 (no handler of their own)

  // --- mouse and keys ------------------------------------------------------------------------------------------
  // Positions in the view's user coordinates; `buttons` 1 left, 2 right, 4 middle; `shift` the modifier mask.
  void mouse_move(int buttons, int shift, float x, float y);
  void mouse_up(int buttons, int shift, float x, float y);
  void key_down(int code, int mask);
  void key_up(int code, int mask);
  // True for the menu shortcuts (Ctrl with A, P, F, B, C, X, R, M, N, D, Y, S, E): their releases are not keys.
  static bool is_menu_shortcut(int code, int mask);
  // A menu command ran from the shortcut of key `code` (the widget says so): the key's release is swallowed.
  void menu_shortcut_pressed(int code);

  // --- single order ------------------------------------------------------------------------------------------
  void menu_extract_simple();
  void menu_extract_gauss();
  void menu_spatial_profile();
  void menu_save_profile_coeffs();
  // fitPeaktoAperture at `column` for `order`; see single_order.hpp for the fit itself. Draws the model when
  // `show`, and the refusal text of a two-beam mask with 3 peaks.
  void fitPeaktoAperture(int peaks, std::vector<double>& params, int column, int order, float& flux1, float& flux2,
                         bool show);

  // The picture from a client position [px] to the view's user coordinates.
  double view_x(double px) const { return canvas_.from_px_x(px); }
  double view_y(double py) const { return canvas_.from_px_y(py); }

  const MaskEditorState& state() const { return s_; }
  MaskEditorState& state() { return s_; }
  const MaskEditorUi& ui() const { return ui_; }
  const platform::Canvas& canvas() const { return canvas_; }
  platform::Canvas& canvas() { return canvas_; }
  int paint_count() const { return paints_; }  // full redraws of either view that drew (tests)

 private:
  int naxis1() const;
  int naxis2() const;
  // Shows the refusal of a typed number (text::OutOfRange) under the editor's title; false for an empty one.
  bool refused(const std::string& refusal);
  float limit(int column, int order, int k) const;
  float pixel(int column, int row) const;
  void set_panel_zoom_general();
  void set_label1();
  void set_all_limits_at_cursor(int k, float d);
  void set_limit_at_cursor(int k, float d);
  void recentre_zoom_on_active_order();
  void key_up_edit(int code, int mask);
  void key_up_view(int code, int mask);
  void arrow_down(int code, int mask);
  void draw_polyline_px(const std::vector<float>& values, platform::Rgb colour);
  void draw_cross_hair(float x, float y);
  void draw_order_labels(int k, double span);
  void show_graph(bool emphasis);
  void finish_steps();
  // Settings keys written to telk.ini together: the file is read once and written once.
  struct IniKey {
    const char* section;
    const char* key;
    std::string value;
  };
  void write_ini(std::initializer_list<IniKey> keys);
  void write_ini(const char* section, const char* key, const std::string& value);

  void close_fit_display();
  bool check_xcut_margin(const std::string& text, const char* name, std::int16_t& field);
  std::vector<int> xcut_columns() const;
  void ask_zone_width(const char* prompt);
  void apply_margin_fit();

  MaskEditorContext c_;
  platform::Dialogs& dialogs_;
  std::array<platform::Canvas, 9> fit_canvases_;
  std::vector<std::vector<double>> margin_fits_;  // fitted distance at orders a..b, one per limit of the set
  std::vector<int> margin_limits_;
  int margin_a_ = 0, margin_b_ = 0;
  MaskEditorState s_;
  MaskEditorUi ui_;
  platform::Canvas canvas_;
  int outer_h_ = 0;
  bool minimized_ = false, maximized_ = false;
  int paints_ = 0;
  int shortcut_down_ = 0;  // key code whose press was a menu shortcut; its release is swallowed
};

}  // namespace telk::maskedit
