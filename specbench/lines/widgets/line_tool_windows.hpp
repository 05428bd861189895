// The line tools' windows on screen: thin dialogs over their logic (spectroscopic parallax, column density, line
// generator, flux calibration, mean profile, EW clipboard options), each shown modally while the program's busy
// flag is set, and the EW database window (not modal, one for the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>

#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/files/edition.hpp"

class QWidget;

namespace telk::specbench {

class CommonWindowsPort;
class EwDatabaseWindow;
class EwDatabaseWindowWidget;
struct ProgramState;
struct WindowServices;
class SpectrumSlots;

// ShowLineGenerator - "Generate Profile" of Common window `slot`: nothing in the mode "FREE"; otherwise the
// window "Generate Line" (its settings in `ini`), modal while `*modal_busy` is set (null: no flag), its spectra
// added to that Common window.
void ShowLineGenerator(CommonWindowsPort& windows, int16_t slot, const std::filesystem::path& ini, bool* modal_busy,
                       QWidget* parent);

// The tools the spectrum windows reach through the main window's services; owned by the main window.
class LineTools : public QObject {
 public:
  // `owner` (the main window) parents the tools' windows and owns the tools.
  LineTools(QWidget& owner, CommonWindowsPort& commons, Edition edition, ProgramState& state, SpectrumSlots& records,
            platform::Dialogs& dialogs, std::filesystem::path ini);
  ~LineTools() override;

  void show_ew_database();
  void ew_clipboard_options();
  void spectroscopic_parallax();
  void column_density();
  void flux_calibration(int16_t slot);
  void mean_profile(int16_t slot);

  EwDatabaseGrid& grid() { return grid_; }
  // The database in use for a measurement about to be confirmed, loaded when first needed (every recorded width
  // enters it, its window shown or not); the open database window is refilled from it once the measuring command
  // has returned to the event loop.
  EwDatabaseGrid* measurement_grid();
  EwDatabaseWindowWidget* database_window() const { return database_widget_.get(); }
  // Whether the database in use has changes its file does not hold (recorded widths, edits).
  bool ew_database_changed() const { return database_ && grid_.IsSaved == 0; }
  // The program is about to end: such changes saved or given up as the user answers (EwDatabaseWindow::
  // SettleBeforeProgramEnd), and the open database window closed as its close does. False keeps the program.
  bool ew_database_at_end();

 private:
  // The database window's logic over the database in use (its Load) when it has none yet.
  void load_ew_database();
  // Runs a modal dialog with the busy flag set.
  void modal(QWidget& dialog);

  QWidget& main_;
  CommonWindowsPort& commons_;
  Edition edition_;
  ProgramState& state_;
  SpectrumSlots& records_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  EwDatabaseGrid grid_;
  std::unique_ptr<EwDatabaseWindow> database_;
  std::unique_ptr<EwDatabaseWindowWidget> database_widget_;
};

// AttachLineToolServices - the line tools joined to the main window's services (the spectrum windows' items);
// the main window owns them.
LineTools& AttachLineToolServices(QWidget& owner, WindowServices& services, CommonWindowsPort& commons, Edition edition,
                                  ProgramState& state, SpectrumSlots& records, platform::Dialogs& dialogs,
                                  const std::filesystem::path& ini);

}  // namespace telk::specbench
