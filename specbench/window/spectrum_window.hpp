// The spectrum window of telk-fits without widgets: its life cycle (load, side-file names and status texts,
// resize, close), its paint dispatch and its menus' state. The window holds only the slot of its record in
// `SpectrumSlots`; the data live in the record.
//
// Placement is in twips (platform::kTwipsPerPixel to a screen pixel), as the settings file and the project files
// keep it. The widget shows what the logic draws on its canvas and what it writes into the caption and the main
// window's status panels, through the view callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "specbench/common_window/common_interaction.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/project_files.hpp"
#include "specbench/window/classic_curve_tuning.hpp"
#include "specbench/window/mode_machine.hpp"
#include "specbench/window/spectrum_input.hpp"
#include "specbench/window/spectrum_plot.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct ProgramState;
struct SpectrumSettings;

// The window's side files, beside the spectrum: its path with the extension replaced.
struct SideFileNames {
  std::string dcm, con, dis, pol, tkm, obs, sel, ccfm;  // ".ccm" goes into the record's CcmPath
};
SideFileNames SideFilesOf(const std::string& spectrum_path);

// The quality words of the record writer's box, in this order.
inline constexpr std::array<const char*, 4> kQualityWords = {"BEST!", "GOOD ", "ACCE*", "**OR?"};

// The nine export menus that list the common windows.
inline constexpr std::array<const char*, 9> kExportMenus = {
    "Whole Order", "seen Part", "seen Part (in pixels)", "Selected orders...", "All windows",
    "All windows (pixels)", "seen Part in Radial Velocity scale", "Gaussian curve", "hand profile"};
// The export menus whose items this window handles itself (the first six of kExportMenus).
enum class ExportMenu { WholeOrder, SeenPart, SeenPartPixels, SelectedOrders, AllWindows, AllWindowsPixels };
inline constexpr std::size_t kWindowExportMenus = 6;

// What the window shows through its widget and the main window.
struct SpectrumWindowView {
  std::function<void(const std::string&)> set_caption;
  std::function<void(int panel, const std::string&)> set_panel;  // status-bar panels 1..7 of the main window
  std::function<void()> repaint;                                 // Form_Paint on the window's canvas
  std::function<void()> take_focus;
  // The input commands' drawings: the canvas the last paint drew on (null before one), showing what was drawn
  // on it since, the result label changed, the mouse pointer moved by screen pixels.
  std::function<platform::Canvas*()> canvas;
  std::function<void()> refresh;
  std::function<void()> label_changed;
  std::function<void(int dx, int dy)> move_pointer;
  // Closes the window as its close box does (Form_QueryUnload first), once the running command has returned.
  std::function<void()> close_window;
};

// What the window needs of the program.
struct SpectrumWindowContext {
  ProgramState* state = nullptr;
  SpectrumSettings* settings = nullptr;
  SpectrumSlots* spectra = nullptr;
  platform::Dialogs* dialogs = nullptr;
  std::filesystem::path ini;  // telk-fits.ini
  const WindowServices* services = nullptr;
  // Captions of the common windows in use, in slot order.
  std::function<std::vector<std::string>()> common_window_captions;
  // The Common windows the export menus add to and the exports' answers kept between exports.
  CommonWindowRecords* common_windows = nullptr;
  OrderExportState* export_state = nullptr;
  // The mode menus of a Common window (null when it has no window to show them).
  std::function<CommonMenus*(int16_t slot)> common_menus;
  // A Common window's record was changed by an export: draw it again.
  std::function<void(int16_t slot)> common_changed;
  // FormAddToAllorders on the logic (modal); runs its ok() or cancel().
  std::function<void(AddToAllordersLogic&)> ask_export_orders;
  platform::Progress* progress = nullptr;
};

// The placement the .p20 creator gives a window: the stored left and top, the stored size when the project has
// one and else half the screen; the stored state only when it is 1 (minimised) or 2 (maximised).
WindowPlacement ProjectWindowPlacement(const WindowPlacement& stored, bool has_size, const WindowPlacement& current,
                                       int32_t screen_width_twips, int32_t screen_height_twips);

// The plot's decorations of a mode's work state: the continuum marks (or hand knots), the hand measurement's
// range, and the residual limit `lsq_sigmas` of the dispersion marks.
SpectrumPlotDecorations PlotDecorationsOf(const ModeWorkState& work, float lsq_sigmas);

class SpectrumWindow {
 public:
  SpectrumWindow(SpectrumWindowContext context, SpectrumWindowView view);
  SpectrumWindow(const SpectrumWindow&) = delete;  // the callbacks it hands out refer to it
  SpectrumWindow& operator=(const SpectrumWindow&) = delete;

  // Form_Load: the window takes PendingSpectrumIndex as its slot and sets itself up. `given` is the placement the
  // main window gave the new child (twips).
  void Form_Load(const WindowPlacement& given, int32_t screen_width_twips, int32_t screen_height_twips);
  // setNames: side files, caption, status panels 3 and 7.
  void setNames();
  // Form_QueryUnload: true when the window may close. unload_mode 0 (its close box) and 1 (the program's unload)
  // ask unless SilentMode; 2 and above (the program ends) never ask.
  bool Form_QueryUnload(int unload_mode);
  // Form_Resize with the window's new state and placement (twips).
  void Form_Resize(const WindowPlacement& now);
  // The window was moved (no resize): its placement as closing writes it.
  void note_placement(const WindowPlacement& now) { placement_ = now; }
  // Form_Paint: by the mode word the normal plot, the clean-mode plot, or nothing ("CALCRVEXACT"; the division
  // view of "RMTELLUR" and "SMOOTHING" is drawn by its procedure). `outer_height_px` and `outer_width_px` are the
  // size of the window's frame: title bar, menu bar and client (width 0: the canvas's).
  SpectrumPlotResult Form_Paint(platform::Canvas& canvas, int outer_height_px, int outer_width_px = 0);
  // plotFREE100: the normal plot with its caption steps and the mode's decorations.
  SpectrumPlotResult plotFREE100(platform::Canvas& canvas, int outer_height_px, int outer_width_px = 0);
  SpectrumPlotResult plotFREE100_Clean(platform::Canvas& canvas, int outer_height_px);

  // The main window's toolbar on this window: the current order smoothed from pixel 1 to the pixel count by three
  // or seven points, then "Smoothing done (3 points)" in status panel 7. False when the procedure is absent.
  bool toolbar_smooth(int points);
  // Status panel 4: whether the current order is saved (after every command that may change the flux).
  void show_saved_state();
  // "Default Settings" closed: with OK the continuum level becomes 1.
  void settings_closed(bool ok);
  // "Edit FITS header": ToolArgument points at this window.
  void begin_header_edit();

  // The export menus' items follow the list of Common windows: a new window's caption is appended, a renamed
  // one keeps its place, a closed one leaves.
  void common_caption_changed(const CaptionEvent& e);
  // An item of an export menu: item `item` (0-based in export_items) names the target, the first Common window in
  // slot order with that caption. Returns true when the target took at least one dataset.
  bool export_to(ExportMenu menu, std::size_t item);

  int16_t my100() const { return my100_; }
  SpectrumRecord& record();
  const SpectrumRecord& record() const;
  const std::string& caption() const { return caption_; }
  const std::string& file_name() const { return file_name_; }
  const SideFileNames& side_files() const { return side_; }
  const WindowPlacement& placement() const { return placement_; }
  // The key and mouse commands.
  SpectrumInput& input() { return input_; }
  const SpectrumInput& input() const { return input_; }
  ModeMachine& modes() { return modes_; }
  const SpectrumWindowContext& context() const { return c_; }
  const ModeMachine& modes() const { return modes_; }
  std::string caption_for_mode() const;  // caption of setNames with the current mode word

  // Menu check marks and states of the window.
  bool large_cross = false;          // "Large Cross"
  bool line_connect = false;         // "Line Connect (Histogram if not)"
  bool autoreplot_identification = false;
  bool grid = false;                 // "Grid"
  bool from_zero = false;            // "From 0"
  bool fixed_y_range = false;
  bool same_range_auto = false;      // "Auto - All windows to the same range"
  bool units_angstroms = false;      // "Angstroms" checked rather than "Pixels" (shown in "RMTELLUR")
  bool export_in_pixels = false;     // the batch export's "In Pixels"
  bool show_band_enabled = false;    // popup "Show \"Band\""
  std::string filter_caption = "Filter Identification list () ";
  std::vector<std::string> quality_box;     // Combo1
  std::vector<std::string> export_items;    // items 1.. of each export menu (item 0 stays hidden)
  // Curves of the window (minimal until filled).
  std::vector<float> continuum_curve{0.0f}, borrowed_curve1{0.0f}, borrowed_curve2{0.0f};
  // The factors of the two borrowed curves and telk20t's tuning step (borrowed_curves.hpp).
  ClassicCurveTuning curve_tuning;
  std::vector<double> work_array{0.0};

 private:
  friend class SpectrumInput;
  void set_caption(const std::string& text);
  void set_panel(int n, const std::string& text);
  std::string panel7() const;
  // The switches of a redraw; with a canvas width, also what the redraw shows (captions, panel 7) and the
  // mode's decorations (`decorations_`, filled from the mode machine's work state).
  SpectrumPlotOptions plot_options() const;
  SpectrumPlotOptions redraw_options(int outer_width_px);
  SpectrumPlotResult redrawn(const SpectrumPlotResult& result);
  SpectrumPlotDecorations decorations_;

  SpectrumWindowContext c_;
  SpectrumWindowView view_;
  int16_t my100_ = 0;
  std::string caption_;
  std::string file_name_;
  SideFileNames side_;
  WindowPlacement placement_;
  ModeMachine modes_;
  SpectrumInput input_{*this};
};

}  // namespace telk::specbench
