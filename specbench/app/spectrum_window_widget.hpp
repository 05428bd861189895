// The spectrum window's widget: the client of a QMdiSubWindow of the main window. It builds the menus and frames,
// forwards events to the SpectrumWindow logic and shows the logic's canvas. Painting only shows the canvas; the
// logic's repaint (Form_Paint) redraws it, with the outer height of the sub-window's frame.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "platform/gui/canvas.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"
#include "platform/gui/widgets/qt_clipboard.hpp"
#include "specbench/lines/gauss_ew_recording.hpp"
#include "specbench/window/classic_curve_tuning.hpp"
#include "specbench/shell/order_clipboard.hpp"
#include "specbench/window/order_saving.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "specbench/window/spectrum_window.hpp"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QKeyEvent;
class QMdiSubWindow;
class QMouseEvent;
class QPushButton;

namespace telk::specbench {

class SpectrumVelocityMenu;
class SpectrumLinesMenu;

// What the main window gives each spectrum window besides the logic's context.
struct SpectrumWindowHost {
  std::function<void(int panel, const std::string&)> set_panel;
  std::function<void()> show_windows_table;  // "Windows...": absent while the datasets table is not built
  std::function<void()> cascade, tile_horizontal, tile_vertical, arrange_icons;
  std::function<void()> edit_header;      // "Edit FITS header" on this window (ToolArgument set)
  std::function<void()> default_settings; // the options dialog; returns through settings_closed
  std::function<void()> help, about;
  std::function<bool()> program_ending;   // the program's end closes windows without a question
  // Opens a spectrum file in a new window (a FITS copy saved by "Save As ...").
  std::function<void(const std::filesystem::path&)> open_spectrum;
  // "All windows to the same range" from the window of this slot: every other window follows and is redrawn.
  std::function<void(int16_t slot)> same_range;
};

// The virtual-key code and modifier mask (1 Shift, 2 Ctrl, 4 Alt) of a Qt key event; 0 for keys without one. The
// shifted main-row digits of a US keyboard ("!" for Shift+1) give their digit.
std::pair<int, int> VirtualKeyOf(const QKeyEvent& event);

class SpectrumPlotView;

class SpectrumWindowWidget : public QWidget {
 public:
  SpectrumWindowWidget(SpectrumWindowContext context, SpectrumWindowHost host, QWidget* parent = nullptr);
  ~SpectrumWindowWidget() override;

  SpectrumWindow& logic() { return *logic_; }
  platform::Canvas& canvas() { return canvas_; }
  // The sub-window that holds the widget (set by the main window once added).
  void set_sub_window(QMdiSubWindow* sub);
  // The menu commands that open the main window's dialogs on this window.
  void set_menu_actions(std::function<void()> edit_header, std::function<void()> default_settings,
                        std::function<void()> help, std::function<void()> about);
  QMdiSubWindow* sub_window() const { return sub_; }
  // Form_Load with the sub-window's current placement; then the placement the logic chose is applied.
  void load(int screen_width_px, int screen_height_px);
  void apply_placement(const WindowPlacement& p);
  // The outer height of the window in pixels: the frame of the sub-window (title bar, menu bar, client).
  int outer_height_px() const;
  // Redraws the canvas (Form_Paint) and shows it.
  void repaint_plot();
  // The last redraw's result (labels, geometry), for tests.
  const SpectrumPlotResult& last_plot() const { return last_plot_; }
  // A Common window was made, renamed or closed: the export menus' items follow.
  void common_caption_changed(const CaptionEvent& e);
  // The submenu of the "AddTo" menu with this caption of kExportMenus.
  QMenu* export_menu(const std::string& caption) const;
  // Menus and frames as the mode machine has them now (after a procedure started or answered a wait).
  void show_mode_state() { sync(); }
  QAction* action(const std::string& name) const;
  QWidget* plot_view() const;
  QFrame* question_frame() const { return question_frame_; }
  QFrame* write_frame() const { return write_frame_; }
  // The popup the last right button chose (what a menu shows of it is built by the modules of its items).
  const PopupChoice& last_popup() const { return last_popup_; }
  // telk20t's "Allow Linearization of "Seen Part" only" of the main popup.
  bool seen_part_only() const { return seen_part_only_; }
  const ClassicCurveTuning& classic_tuning() const { return logic_->curve_tuning; }
  // The items of the menu bar that have a shortcut, menu by menu (spectrum_window_shortcuts.cpp).
  std::vector<QAction*> shortcut_items() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class SpectrumPlotView;
  void build_menus();
  // The menu bar's steps and the helpers they share: an item (disabled without `run`), a menu of the bar, a mode
  // item, an item run by a procedure of the services with the window's slot and the item's key.
  void build_calc_menu();
  QMenu* build_curve_menu(QMenu*& dispersion);
  void build_dispersion_workshop_items(QMenu* dispersion);
  void build_bar_commands();
  QAction* add(QMenu* menu, const std::string& name, const char* text, std::function<void()> run);
  QMenu* menu(const std::string& name, const char* text);
  void mode_item(QMenu* m, const std::string& word, const char* text);
  using SlotItemProcedure = std::function<void(int16_t, const std::string&)> WindowServices::*;
  void service_item(SlotItemProcedure procedure, QMenu* m, const char* key, const char* text, const char* keys = "");
  void build_frames();
  void build_view_menus();
  void mouse_event(QMouseEvent* event);
  void fill_export_menus();
  // The saving, restoring, info and overlay items of "Curve" and "Help", and the clipboard items of "AddTo"
  // (spectrum_window_commands.cpp).
  void build_order_commands(QMenu* curve, QMenu* help);
  void add_clipboard_item(std::size_t export_menu, QMenu* m);
  // telk20t's own items: the knots file's two items, "Cut edges..." replaying a cut-edges file and "&Save as BMP"
  // (spectrum_window_classic.cpp).
  void build_classic_items(QMenu* dispersion, QMenu* window);
  // The reference spectrum, the Gaussian estimate and the items of the main and continuum popups
  // (spectrum_window_popups.cpp).
  void build_popup_actions();
  // The actions that open a dialog of their own or redraw an overlay (spectrum_window_joins.cpp).
  void join_window_actions();
  // The continuum marks tools: "Contnuum Info..." and "Continuum from REFSPEC" in Curve, four items of the
  // continuum popup; each runs the services' curve_item by its name (disabled without it).
  void build_continuum_tools();
  void add_continuum_popup_items(QMenu* popup);
  QAction* continuum_tool_action(QObject* owner, const char* name, const char* text);
  // The main popup's entries of the Curve, Help and Calc items that write, restore and describe the order, set the
  // line mask width and open the EW database and clipboard options; the "&Window" menu's list of the open windows.
  void add_main_popup_items(QMenu* popup);
  void build_window_list();
  void fill_popup(QMenu* popup, const PopupChoice& choice);
  // telk20t's tuning bar buttons; "Get Another Cont. Marks" taking curve 1 (tuned 2) or 2 (tuned 3) and waiting
  // on the tuning frame (spectrum_window_popups.cpp).
  void build_classic_tuning();
  void draw_tuned_curve(platform::Rgb colour);
  void take_borrowed_curve(int16_t tuned);
  // The menu shortcuts (spectrum_window_shortcuts.cpp): set on their items and dispatched by the window itself;
  // run_shortcut runs the item of a pressed shortcut unless the mode's key table owns the key or the item cannot
  // be reached through the menus now (false: the key goes on to the key table).
  void install_shortcuts();
  QAction* shortcut_item(const QKeyEvent& event) const;
  bool reachable(const QAction* item) const;
  bool run_shortcut(const QKeyEvent& event);
  void drop_frame_shortcuts();
  // Closes the sub-window (through its query) once the running command has returned.
  void close_later();
  OrderSavingContext saving_context();
  OverlayContext overlay_context();
  void sync();  // menus and frames from the mode machine
  void place_prompt_frames();  // the yes/no and record frames under the result line
  void enter(const std::string& word, const std::string& mask_ext = {});
  void plot_resized();
  void geometry_changed();
  WindowPlacement current_placement() const;
  // The smallest size at which the window's menu bar is whole and its plot usable.
  QSize usable_size() const;

  SpectrumWindowHost host_;
  std::unique_ptr<SpectrumVelocityMenu> velocity_;  // the velocity commands (before the logic that calls them)
  std::unique_ptr<SpectrumLinesMenu> lines_;        // the EW, bisector and Gaussian-fit commands (likewise)
  std::unique_ptr<SpectrumWindow> logic_;
  platform::Canvas canvas_;
  SpectrumPlotResult last_plot_;
  QMdiSubWindow* sub_ = nullptr;
  QMenuBar* menu_bar_ = nullptr;
  platform::KeyPressMemory presses_;  // keys act on a release only after their press came here
  SpectrumPlotView* view_ = nullptr;
  QLabel* status_label_ = nullptr;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  std::vector<QMenu*> export_menus_;  // in the order of kExportMenus
  QFrame* question_frame_ = nullptr;
  QPushButton *command1_ = nullptr, *command2_ = nullptr;
  QFrame* write_frame_ = nullptr;
  QPushButton *write_button_ = nullptr, *esc_button_ = nullptr;
  QComboBox* quality_ = nullptr;
  QLineEdit* value_box_ = nullptr;
  QWidget* tuning_frame_ = nullptr;  // frmAlienContTune
  bool loaded_ = false;
  SpectrumWindowContext context_;  // what the saving and overlay commands reach besides the logic
  OverlayState overlay_;
  platform::QtClipboard clipboard_;
  PopupChoice last_popup_;
  std::function<void(QMenu*)> dispersion_popup_;  // menuPopupDis of "MAKEDISHAND" (the dispersion joins)
  GaussBand gauss_band_;       // the drag of "CALCEWGAUSS"
  bool array_copied_ = false;  // "Copy Array" was used in this window: "Paste Array" is enabled
  bool seen_part_only_ = false;  // telk20t: linearisation and convolution may work on the shown part only
  QLabel* step_label_ = nullptr;
};

}  // namespace telk::specbench
