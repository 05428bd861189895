// The program telk-fits: start-up, the single-instance hand-over, the MDI main window with its toolbar and status
// bar, and the dispatch of command lines. The decisions live in the headless logic of specbench/shell; this file
// wires them to Qt.
//
// Test hooks (environment): TELK_FITS_DIALOG_LOG=<file> answers every dialog with its default and appends its
// title and text to the file (one record per line, line breaks shown as "|"), so a started instance never waits for
// a user; TELK_FITS_TEST_MODAL_MS=<ms> keeps the program "in a modal window" for that long after start.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "platform/gui/dialogs.hpp"
#include "platform/process.hpp"
#include "platform/single_instance/single_instance.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/shell/group_picker.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/shell/journal.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/window_services.hpp"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QLabel;

namespace telk::specbench {

class CommonWindowHost;
class SpectrumWindowWidget;

// Dialogs that hold ModalBusyFlag while they are shown, so that a command line handed over meanwhile is dropped
// rather than dispatched inside the dialog's event loop.
class ModalGuardDialogs : public platform::Dialogs {
 public:
  ModalGuardDialogs(platform::Dialogs& inner, ProgramState& state) : inner_(inner), state_(state) {}
  platform::Answer message(const platform::MessageRequest& r) override;
  platform::ChoiceAnswer choose(const platform::ChoiceRequest& r) override;
  platform::InputAnswer input(const platform::InputRequest& r) override;
  platform::FileAnswer open_file(const platform::FileRequest& r) override;
  platform::FileAnswer save_file(const platform::FileRequest& r) override;
  std::filesystem::path choose_folder(const platform::FolderRequest& r) override;
  using Dialogs::input;
  using Dialogs::message;

 private:
  template <typename F>
  auto guarded(F f);
  platform::Dialogs& inner_;
  ProgramState& state_;
};

// The File items of a Common window that only telk20t has.
inline constexpr const char* kClassicAsciiItem = "menuTransformASCII";
inline constexpr const char* kClassicMergeItem = "menuMerge200";
inline constexpr const char* kClassicTransformItem = "menuTransformFITS";

class TelkFitsMainWindow : public QMainWindow {
 public:
  TelkFitsMainWindow(platform::Dialogs& dialogs, SpectrumSettings& settings, std::filesystem::path ini,
                     Edition edition = Edition::Telk30);
  Edition edition() const { return edition_; }
  // The program ends through EndProgram (or Exit of a common window), never through the close box.
  void closeEvent(QCloseEvent* event) override;
  QMdiArea* mdi() const { return mdi_; }
  void end_program();
  // Ends the program without asking: every window closes, the settings are written.
  void finish_program();
  // The program state and the spectrum records the toolbar's dialogs work on.
  void attach(ProgramState& state, SpectrumSlots& records);
  // LoadFits (request "") and a .200 file of the command line (request "200file" + path): the open dialog.
  // Returns the divisor chosen under the request "LOADDIVISOR" (empty otherwise or when cancelled).
  std::string open_spectra(const std::string& request);
  // CCFchunks: the file-group picker for the chunk cross-correlation.
  void pick_chunk_group();
  // The File items of a Common window that open this window's dialogs: "Load *.fits" (menuFileLoad100), the two
  // FITS group jobs (menuFile200Normalize, menuFileSingleOrdersToMulti) and the observing journal
  // (menuFileDatabase).
  void common_file_command(const std::string& name);
  // The picker's table (read by the batch jobs).
  const GroupFileTable& group() const { return group_; }
  // The Common windows; slot 1 is made when the program has started.
  CommonWindowHost& common_windows() { return *commons_; }
  void open_first_common_window();
  // The program's progress window (exports; telk20t's loading of a .200 spectrum with a stored shift).
  platform::Progress* progress() const { return export_progress_.get(); }
  ~TelkFitsMainWindow() override;

  // The one way a spectrum window comes into being (command line, projects, open dialog): the record of `slot` is
  // filled; the window loads in a new MDI child and is shown. True when shown.
  bool open_spectrum_window(int16_t slot);
  // Opens a spectrum file as the command line opens one (wired to the dispatcher once it exists).
  std::function<bool(const std::filesystem::path&)> open_spectrum_file;  // true when a window opened
  // A project's window placed as stored (see ProjectWindowPlacement).
  void place_project_window(int16_t slot, const WindowPlacement& stored, bool has_size);
  // The spectrum window of a slot, or of the active MDI child; null when none.
  SpectrumWindowWidget* spectrum_window(int16_t slot) const;
  SpectrumWindowWidget* active_spectrum_window() const;
  // The spectrum windows among the MDI children, in the area's order.
  std::vector<SpectrumWindowWidget*> spectrum_windows() const;
  // Text of status-bar panel 1..7.
  void set_panel_text(int panel, const std::string& text);
  std::string panel_text(int panel) const;
  // The procedures the spectrum windows and the toolbar reach (absent ones leave their items disabled).
  WindowServices& services() { return services_; }
  // Toolbar buttons that act on the active spectrum window, enabled as it and the procedures allow.
  void update_toolbar();
  QMenu* window_menu() const { return window_menu_; }
  // Opens the program's help page at a topic (0: the contents) through the desktop's opener.
  void open_help(int context);
  // How the help page is handed to the desktop's opener (tests record the call instead).
  ProgramStarter help_starter = platform::start_program;

 private:
  void toolbar_smooth(int points);
  void toolbar_restore();
  void zoom_panel_clicked();
  void fill_window_menu();
  void about();
  void edit_header(SpectrumWindowWidget* w);
  // telk20t's .200 jobs of a Common window's File menu, and the opening of what its ASCII converter wrote.
  void classic_file_command(const std::string& name);
  void open_written_spectrum(const BinaryOutput& out);
  void default_settings(SpectrumWindowWidget* w);
  // The options dialog, modal, with `x_title` as the Common window X title it edits; true after OK.
  bool run_options(std::string& x_title);
  platform::Dialogs& dialogs_;
  SpectrumSettings& settings_;
  std::filesystem::path ini_;
  Edition edition_ = Edition::Telk30;
  QMdiArea* mdi_ = nullptr;
  bool ending_ = false;
  ProgramState* state_ = nullptr;
  SpectrumSlots* records_ = nullptr;
  GroupFileTable group_;
  GroupPickerMemory picker_memory_;
  std::unique_ptr<CommonWindowHost> commons_;
  WindowServices services_;
  // The order exports' answers kept between exports, and their progress window.
  OrderExportState export_state_;
  std::unique_ptr<platform::Progress> export_progress_;
  QMenu* window_menu_ = nullptr;
  std::vector<QLabel*> panels_;
  std::map<std::string, QAction*> toolbar_;
  // The observing journal opened from a Common window, with the settings it reads and writes.
  std::unique_ptr<platform::Profile> journal_ini_;
  std::unique_ptr<JournalLogic> journal_;
  std::unique_ptr<QWidget> journal_window_;
};

// The program's state and every service of the tool rooms joined to its main window, as the program starts:
// the one place that says what the program is made of (the offscreen tests build it the same way).
void AttachProgramServices(TelkFitsMainWindow& window, ProgramState& state, SpectrumSlots& records,
                           SpectrumSettings& settings, platform::Dialogs& dialogs, const std::filesystem::path& ini);

// The program as it stands when its event loop starts: its state, the settings read from the settings file in
// `beside` (the folder beside the program), the main window shown with every service attached and its first
// Common window, and the dispatcher that has the command line (`arguments`, relative to `folder`) queued for the
// event loop. `base` shows the dialogs. run_telk_fits runs it; the offscreen tests start the program through it.
struct TelkFitsProgram {
  TelkFitsProgram(platform::Dialogs& base, Edition edition, const std::filesystem::path& beside);
  ProgramState state;
  ModalGuardDialogs dialogs;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::filesystem::path ini;
  std::unique_ptr<TelkFitsMainWindow> window;  // made after the state and settings it works on, gone before
  std::unique_ptr<CommandDispatcher> dispatcher;
};
std::unique_ptr<TelkFitsProgram> start_telk_fits(platform::Dialogs& base, Edition edition,
                                                 const std::filesystem::path& beside,
                                                 const std::filesystem::path& folder,
                                                 const std::vector<std::string>& arguments);

// Runs telk-fits (Edition::Classic: telk20t); returns the process exit code.
int run_telk_fits(int argc, char** argv, Edition edition = Edition::Telk30);

}  // namespace telk::specbench
