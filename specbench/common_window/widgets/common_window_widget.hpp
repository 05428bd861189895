// The Common windows of telk-fits as MDI children: `CommonWindowHost` owns the slot table and makes, finds and
// closes the windows; `CommonWindowWidget` is one window (menus, the picture, mouse and keys forwarded to
// CommonInteraction). The widget keeps no data of its own: the record and the picture are the logic's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "common/result.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/widgets/key_press_memory.hpp"
#include "specbench/common_window/common_interaction.hpp"
#include "specbench/common_window/common_windows_port.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/common_window/widgets/dataset_file_commands.hpp"
#include "specbench/shell/text_window.hpp"
#include "specbench/files/edition.hpp"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QAction;

namespace telk::specbench {

struct SpectrumSettings;
class CommonWindowHost;
class TextWindowWidget;

// One entry of the window's menu tree: its object name, caption, the name of its parent menu ("" for the bar),
// shortcut, and whether it is enabled and checkable.
struct CommonMenuEntry {
  const char* name;
  const char* caption;
  const char* parent;
  const char* shortcut;
  bool enabled;
  bool checkable;
};
extern const std::vector<CommonMenuEntry> kCommonWindowMenu;

// The Window menus' tiling of the area's sub-windows that are not minimised, in the area's order: `rows` stacks them
// one above the other, each the area's width ("Tile Horizontal"); otherwise they stand side by side, each the
// area's height ("Tile Vertical").
void TileSubWindows(QMdiArea& area, bool rows);

class CommonWindowWidget : public QWidget {
 public:
  CommonWindowWidget(CommonWindowHost& host, int16_t slot, QWidget* parent = nullptr);
  int16_t slot() const { return slot_; }
  CommonInteraction& logic() { return *logic_; }
  platform::Canvas& picture() { return canvas_; }
  QAction* action(const std::string& name) const;
  // Draws the window again from its record (after an exporter or a command changed it).
  void replot();
  // Enables the two polarimetry project items while a spectrum window is open (done as the File menu opens).
  void enable_polarimetry_items();
  // After datasets were loaded from files: the shift menus show and the window is drawn again.
  void datasets_loaded();
  // Outer height of the MDI child (title, menu bar and client), which the drawing's margins are counted in.
  int outer_height() const;
  int outer_width() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  // The menus from the table, the program's items, then the items' commands menu by menu.
  void build_menus();
  std::map<std::string, QMenu*> build_menu_bar();
  void add_program_file_items(std::map<std::string, QMenu*>& menus);
  void connect_file_items();
  void connect_processing_items();
  void connect_mode_items();
  void connect_options_items();
  void connect_window_items();
  // Item `name` runs `f`, then the menus and the picture follow the window's state.
  void on(const char* name, std::function<void()> f);
  void sync_menus();
  void apply(const CommonEffects& fx);
  void delete_active_dataset();
  void save_project_as();
  void export_active_dataset();
  MouseInput mouse_input(QMouseEvent* e, int button) const;
  int plot_top() const;
  void fit_canvas();

  CommonWindowHost& host_;
  int16_t slot_;
  platform::Canvas canvas_;
  std::unique_ptr<CommonInteraction> logic_;
  DatasetFileMemory dataset_files_;
  QMenuBar* menu_bar_ = nullptr;
  platform::KeyPressMemory presses_;  // keys act on a release only after their press came here
  std::map<std::string, QAction*> actions_;
  std::string project_name_;  // the project file chosen last in this window
  std::string synth_file_, synth_idn_file_;  // the synthetic spectrum chosen last and its description
};

class CommonWindowHost : public CommonWindowsPort {
 public:
  CommonWindowHost(QMdiArea* mdi, platform::Dialogs& dialogs, SpectrumSettings& settings);
  ~CommonWindowHost();
  CommonWindowRecords& records() override { return records_; }
  platform::Dialogs& dialogs() override { return dialogs_; }
  SpectrumSettings& settings() override { return settings_; }
  TextWindowLogic& report() { return report_; }
  // The S/N report in the text window (made at its first use, placed from the settings).
  void show_report();
  TextWindowWidget* report_window() const { return report_window_.get(); }
  QMdiArea* mdi() const { return mdi_; }

  // CreateCommonWindow with its window: Tag "C<N>", caption, placement; shown when `show`.
  int16_t create(bool show) override;
  // A Common window of a project (its INF file is read by the dataset commands; the list and placement are set).
  int16_t open_project_window(const std::string& inf_file, const std::string& label_file, int16_t state,
                              int32_t left, int32_t top, int32_t width, int32_t height, bool has_size);
  CommonWindowWidget* widget(int16_t slot) const;
  bool has_window(int16_t slot) const override { return widget(slot) != nullptr; }
  CommonMenus* menus(int16_t slot) override;
  void replot(int16_t slot) override;
  // The active MDI child when it is a Common window.
  CommonWindowWidget* active() const;
  // The close of a window (its close box when `by_user`): false when it stays open.
  bool close(int16_t slot, bool by_user);
  // Placement bookkeeping after the window was moved, resized, minimised or maximised.
  void note_placement(int16_t slot);

  // Program-wide hooks the main window fills: counts, the status bar, ending the program, the busy flag.
  uint8_t* open_window_count = nullptr;
  bool* modal_busy = nullptr;
  std::function<void(int, const std::string&)> set_panel;
  std::function<void()> end_program;
  // telk20t: ends the program without a further question when its last Common window has closed.
  std::function<void()> end_program_at_once;
  // telk20t: asked before its last Common window closes (after the window's own question), since the program
  // ends with it; false keeps the window and the program. Absent: nothing to ask.
  std::function<bool()> may_end_program;
  // "prepare Project (Circular/Linear Polarization)": the project window of that kind, modal; absent: the items
  // stay disabled.
  std::function<void(bool linear)> prepare_polarimetry_project;
  // Set while the program ends: the windows close without their question and the last one closes too.
  bool program_ending = false;
  // The settings file (empty: the windows neither read nor write placement and settings), the number of open
  // spectrum windows and the project writer used by a close ("noname.p20").
  std::filesystem::path ini;
  std::function<int16_t()> open_spectrum_windows;
  std::function<Result(const std::filesystem::path&)> save_project;
  // The activity log, a new spectrum window of a FITS file (the dataset export) and the progress window.
  std::filesystem::path log_path;
  std::function<bool(const std::filesystem::path&)> open_spectrum_file;
  platform::Progress* progress = nullptr;
  // Dataset files (the log is log_path above): the program's working folder and TAB folder (null: the current
  // folder and a folder of the host's own), the ASCII load dialog's file patterns while the program runs.
  const std::filesystem::path* working_folder = nullptr;
  std::string* tab_folder = nullptr;
  std::string own_tab_folder, ascii_patterns;
  // The File items that open the main window's dialogs ("menuFileLoad100", "menuFile200Normalize",
  // "menuFileSingleOrdersToMulti", "menuFileDatabase") and the opening of a project file.
  std::function<void(const std::string& name)> main_window_command;
  // File items a program adds before "&Exit" (name, caption): telk20t's .200 jobs, handed to main_window_command.
  std::vector<std::pair<std::string, std::string>> extra_file_items;
  // Which program's help page "Help..." opens.
  Edition edition = Edition::Telk30;
  std::function<void(const std::filesystem::path& project)> open_project;
  // "Default Settings": the options dialog with the X title of Common window `slot`; absent: the item is disabled.
  std::function<void(int16_t slot)> default_settings;
  // "Windows..." (the windows table), the program's REFSPEC and the chain node file of the datasets table.
  std::function<void()> show_windows_table;
  RefspecRecord* refspec = nullptr;
  std::filesystem::path dataset_table_path;
  // The cross-correlation of a window's datasets 1 and 2 (mode 1..3) shown in the CCF fit window.
  std::function<void(int16_t slot, int16_t mode)> cross_correlate;
  // telk20t's "Calculate RV (CCF method)" keeps its best shift here [km/s] (null: nowhere).
  double* last_ccf_shift = nullptr;
  // The menus and windows of the other tool rooms a Common window carries, filled by the program's wiring: each
  // menu connector joins its items as a window builds its menus; "Generate Line Profile..." opens the generator.
  std::vector<std::function<void(CommonWindowWidget& window, CommonWindowHost& host)>> tool_menus;
  std::function<void(int16_t slot, QWidget* parent)> show_line_generator;

 private:
  QMdiArea* mdi_;
  platform::Dialogs& dialogs_;
  SpectrumSettings& settings_;
  CommonWindowRecords records_;
  TextWindowLogic report_;
  platform::Profile report_ini_;
  std::unique_ptr<TextWindowWidget> report_window_;
  uint8_t own_count_ = 0;
  std::map<int16_t, QMdiSubWindow*> windows_;
};

}  // namespace telk::specbench
