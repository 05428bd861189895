// GraphWindow: the logic of the plot window "Vector" of the image workbench.
//
// It shows the curve table (GraphCurves) through the plotting routines of graph_plot.hpp, in the single-plot kind,
// or in nine frames while the workbench mode is "PROFILE9". It owns the window's canvas and handles the window's
// mouse, keys and menus: the FREE selection, the zoom around the pointer (Space), the signal-to-noise measurement
// and the choice of the active frame (Shift-click), the y limits (Shift+B, Shift+T), mirroring the last curve, the
// saves (*.fits, *.txt, the clipboard), the frame borders file "Profile9.win" and the zoom width.
//
// It is also the GraphHost of the plotting routines: a tool that plots while the window is closed opens it.
//
// Every command that reads curves reads only inside the stored block (its x bounds), also for tables whose
// first x is not 1 (the mask editor's spatial profiles).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::orders {

// The window's place in twips.
struct GraphWindowPlace {
  double top = 0, left = 0, width = 0, height = 0;
};

// What the logic asks of its widget. Every method has a do-nothing default (for headless use).
class GraphWindowView {
 public:
  virtual ~GraphWindowView() = default;
  // Shows the window modeless, owned by the main window (the first time centred on it).
  virtual void show_window() {}
  // Restores a minimised window to its normal state.
  virtual void restore_window() {}
  // Applies the stored place (each part only when the settings file holds it).
  virtual void place_window(std::optional<double> /*top*/, std::optional<double> /*height*/,
                            std::optional<double> /*width*/, std::optional<double> /*left*/) {}
  // Closes the window (the widget then calls query_unload and unload).
  virtual void close_window() {}
  virtual void set_caption(const std::string& /*caption*/) {}
  // The canvas was drawn anew.
  virtual void refresh() {}
  // Menu state changed (FREE/FULL enabled, Over_Last_Vector visible, pop-up items visible).
  virtual void menus_changed() {}
  // The window's outer height in pixels.
  virtual int outer_height_px() const { return 0; }
  // Lets pending window events run.
  virtual void yield() {}
};

// What the window reads of the rest of the workbench.
struct GraphWindowContext {
  std::function<std::string()> workbench_mode;       // "PROFILE9" selects the nine-frame kind
  std::filesystem::path settings_file;               // telk.ini ([Windowing] keys)
  std::filesystem::path program_folder;              // where "Profile9.win" lies
  std::function<std::string()> default_path;         // [Misc] DefaultPath, the file dialogs' starting folder
  std::function<std::string()> object_name;          // the loaded image's object, default of the FITS save
  std::function<std::string()> mask_type;            // the aperture table's mask type
  std::function<std::int16_t()> aperture;            // [Extraction] Aperture
  imagebench::FitsModule* fits = nullptr;            // the writer of extracted orders
  std::function<bool()> mask_tool_visible;           // the mask tool window, hidden around the saves
  std::function<void(bool)> set_mask_tool_visible;
  std::function<void(double)> zoom_width_changed;    // "Zoom Width (pixels)" set a new width ([Misc] Zoom-grw)
  platform::Clipboard* clipboard = nullptr;          // "to Clipboard (the last curve only)"
};

// Mouse buttons as bits.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

class GraphWindow : public GraphHost {
 public:
  GraphWindow(GraphCurves& curves, GraphViewState& view, GraphWindowContext context, platform::Dialogs& dialogs,
              platform::Progress& progress, GraphWindowView& window);

  // --- GraphHost ---------------------------------------------------------------------------------------------
  void show_graph_window() override;  // load() and show
  void restore_graph_window() override { window_.restore_window(); }
  platform::Canvas& graph_canvas() override { return canvas_; }

  // --- Window events ------------------------------------------------------------------------------------------
  // Load: the window is shown; reads the stored place.
  void load();
  // New client size in pixels (not while minimised); draws again.
  void resize(int width_px, int height_px);
  // Paint: the single plot, or the nine frames in "PROFILE9".
  void redraw();
  // Pointer positions are in canvas pixels; the logic reads them in the scale the last drawing set.
  void mouse_move(double px, double py);
  void mouse_down(int buttons, double px, double py);
  void mouse_up(int buttons, bool shift_alone, double px, double py);
  void key_up(int key_code, bool shift_alone);
  // QueryUnload: `normal_place` is the window's place when it is neither minimised nor maximised.
  void query_unload(const std::optional<GraphWindowPlace>& normal_place);
  // Unload: the window is gone and the curve table empty.
  void unload();

  // --- Menus ---------------------------------------------------------------------------------------------------
  void menu_full();
  void menu_free();
  void menu_over_last_vector();
  void menu_save_fits();
  void menu_save_txt();
  void menu_to_clipboard();
  void menu_empty();
  void menu_close() { window_.close_window(); }
  void menu_set_active(int frame);
  void menu_save_borders();
  void menu_load_borders();
  void menu_zoom_width();

  // CalculateSN - the signal-to-noise ratio of the only curve over x1..x2 (both may be changed: kept within the
  // curve, exchanged when x2 < x1). Draws the limits, the mean and mean +- sigma dotted in light red and prints
  // "S/N=" with the ratio to one decimal below the plot. Returns the ratio, or nothing when nothing was measured
  // (no or several curves, x1 = x2) or the stretch is constant (then "S/N=n/a" is printed).
  std::optional<double> CalculateSN(std::int16_t& x1, std::int16_t& x2);

  // --- State the widget shows ----------------------------------------------------------------------------------
  bool free_selecting() const { return free_selecting_; }
  bool free_and_full_enabled() const { return free_full_enabled_; }
  bool over_last_vector_visible() const { return over_visible_; }
  bool nine_frame_items_visible() const { return nine_items_visible_; }
  bool nine_frame_kind() const;
  const std::string& caption() const { return caption_; }
  const std::string& last_sn_text() const { return last_sn_text_; }
  std::filesystem::path borders_file() const { return context_.program_folder / "Profile9.win"; }
  double saved_from() const { return saved_from_; }
  double saved_to() const { return saved_to_; }

  // The text of "*.txt" and of the clipboard copy, for the saves and their tests.
  std::string table_text() const;
  std::string clipboard_text() const;

 private:
  bool has_curves() const { return curves_.count > 0; }
  int table_first() const { return curves_.matrix_first_x; }
  int table_last() const { return curves_.matrix_last_x; }
  std::filesystem::path start_folder() const;
  void draw_after_range_change();
  void hide_mask_tool(bool& was_visible);
  void show_mask_tool_again(bool was_visible);

  GraphCurves& curves_;
  GraphViewState& view_;
  GraphWindowContext context_;
  platform::Dialogs& dialogs_;
  platform::Progress& progress_;
  GraphWindowView& window_;
  platform::Canvas canvas_{600, 400};

  bool free_selecting_ = false;
  bool free_full_enabled_ = true;
  bool over_visible_ = true;
  bool nine_items_visible_ = false;
  std::uint8_t click_count_ = 0;
  std::int32_t first_click_x_ = 0;
  double saved_from_ = 0, saved_to_ = 0;
  float last_mouse_x_ = 0, last_mouse_y_ = 0;
  std::string caption_ = "Vector";
  std::string last_sn_text_;
};

}  // namespace telk::orders
