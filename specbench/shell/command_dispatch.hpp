// Command lines of telk-fits: its own at start and every one a later start hands over. The working folder of the
// start that produced it comes with the arguments, which are taken as given (at most 250 tokens with the folder).
// Help words and "/FORCE" as the first argument, and extensions, compare without regard to letter case.
//
// Each further argument is a file or a wildcard pattern, opened by its extension: FITS and ".200" spectra (in
// telk95 when they hold more than 200 rows), ".p20" projects, INF and TAB files and ASCII tables for the common
// windows. The windows a file would open come from factories the program supplies; a command whose window is not
// in this build says so and frees what it took.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/ccf_engine.hpp"
#include "specbench/backend/peak_fit_model.hpp"
#include "specbench/backend/refspec_record.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/helio_state.hpp"
#include "specbench/shell/order_clipboard.hpp"
#include "specbench/shell/project_files.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}

namespace telk::specbench {

inline constexpr int kMaxCommandTokens = 250;

// Program-wide state of telk-fits that the dispatcher reads and sets. Flags hold true/false here; the values other
// modules keep as -1/0 are their own business.
struct ProgramState {
  bool ModalBusyFlag = false;     // a modal window or a long load is in progress: command lines are dropped
  uint8_t OpenWindowCount = 0;    // spectrum and common windows together
  bool LoadingFromCommandLine = false;
  std::string OpenRequest;        // mode word of the spectrum open dialog
  std::string TabFolder;          // last folder of TAB files (not stored)
  std::filesystem::path working_folder;  // the folder relative names resolve against
  // Files beside the program, fixed at start.
  std::filesystem::path SettingsPath;     // "telk-fits.ini"
  std::filesystem::path LogPath;          // "telk-fits.log"
  std::filesystem::path EwDatabasePath;   // "telk-fits.ewd", the default equivalent-width database
  std::filesystem::path DatasetTablePath; // "telk-fits.cxy", scratch table of the common window
  // Spectrum windows.
  bool IdentificationDrawing = false;  // true while line identifications are drawn over a spectrum
  int32_t ToolArgument = 123456789;   // the slot a tool window works on; 123456789 = not set
  int16_t ToolCaller = 0;             // the slot of the spectrum window that opened the tool (0: none)
  std::string DefaultLinFile;         // the known default identification list (empty until known)
  std::array<uint8_t, 11> EwClipboardColumns{};  // columns of the equivalent-width clipboard line, 1 = wanted
  int16_t EwClipboardMilliAngstrom = 0;          // -1: widths in milli-Angstrom
  int16_t VirtualPix = 0;             // virtual pixels of the deblending tool
  int32_t FourierSnRange = 0;         // the smoothing range [px] of the last Fourier S/N estimate; 0 = not asked yet
  // The reference spectrum (one for the program: set from a spectrum window or a dataset, kept to the end) and the
  // array of "Copy Array" that every spectrum window shares.
  RefspecRecord Refspec;
  OrderArrayClipboard ArrayClipboard;
  // Velocities: the last cross-correlation (shown and fitted by the CCF fit window), the velocity of its last
  // valid fit, and the heliocentric correction window's flags.
  CcfResult Ccf;
  double LastCcfVelocity = 0;
  HelioSharedState Helio;
  // The deblending window's hand-over, data and copied peaks, kept from one opening to the next.
  PeakFitShared PeakFit;
};

// What the dispatcher asks of the rest of the program.
struct DispatchServices {
  // Starts telk95 with the file; empty error code when it runs.
  std::function<std::error_code(const std::string& program, const std::vector<std::string>& args)> start_program;
  // Shows a spectrum window over a filled record; false when this build has no spectrum window.
  std::function<bool(int16_t slot)> open_spectrum_window;
  // Yields to the event loop once.
  std::function<void()> yield;
  // Shows the spectrum open dialog with the request "200file" + path (the .200 file is converted there).
  std::function<void(const std::filesystem::path&)> open_200_in_dialog;
  // Opens a Common window of a project (its INF file, identification list and placement); absent in builds
  // without the Common window.
  std::function<void(const ProjectCommonWindow&)> open_common_window;
  // A project's window (shown by open_spectrum_window) placed as the project stored it.
  std::function<void(int16_t slot, const WindowPlacement& placement, bool has_size)> place_project_window;
  // The progress window: telk20t shows "Shift WaveScale..." in it while a .200 spectrum's stored shift is applied.
  platform::Progress* progress = nullptr;
};

// What telk20t tells a user who hands it a FITS spectrum: where such a file opens or is converted.
std::string ClassicFitsAdvice();
// True for a name ending in ".fits", ".fit" or ".fts" (any case).
bool HasFitsName(const std::filesystem::path& path);

class CommandDispatcher {
 public:
  CommandDispatcher(ProgramState& state, SpectrumSettings& settings, SpectrumSlots& records, platform::Dialogs& dialogs,
                    DispatchServices services);

  // DispatchCommandLine - opens what a command line names. Returns false when it was dropped because a modal
  // window or another dispatch is in progress ("busy"), true when it was taken.
  bool DispatchCommandLine(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
  bool dispatching() const { return dispatching_; }

  // ShowCommandLineHelp - the box "Command line options".
  void ShowCommandLineHelp();
  // ExpandFilePatterns - names of the files in `folder` matching the patterns (comma or semicolon separated, at
  // most 10, letter case ignored), in the order of the patterns; a pattern's folder part, as typed, stands in front
  // of each of its names ("raw/*.fits" gives "raw/a.fits", "/data/*.fits" "/data/a.fits").
  static std::vector<std::string> ExpandFilePatterns(const std::filesystem::path& folder, const std::string& patterns);
  // OpenCommandLineFile - opens one file by its extension.
  void OpenCommandLineFile(const std::string& name);
  // OpenSpectrumFile - a FITS or .200 spectrum; returns the slot it filled, 0 when none.
  int16_t OpenSpectrumFile(const std::filesystem::path& path);

  // The help text (lines joined by CR LF) of telk-fits, or of telk20t (its own name, a .200 example and the files
  // beside it); ShowCommandLineHelp shows telk20t's once set_classic was called.
  static std::string command_line_help(Edition edition = Edition::Telk30);

  // Opens a dataset file named on the command line in a Common window: an INF file ('I') or a TAB file ('T') in a
  // new one, an ASCII table ('A') appended to the first open one. Without it (builds without the Common window)
  // such files are refused.
  using DatasetFileOpener = std::function<void(const std::filesystem::path&, char kind)>;
  void set_dataset_file_opener(DatasetFileOpener opener) { open_dataset_file_ = std::move(opener); }

  // telk20t: every argument names a file and "/FORCE" is the whole command; a .200 file opens at once with the
  // first existing FDS argument (else the folder's single FDS file or its own); a command naming nothing but one
  // FDS file shows "No spectrum exists." and ends the program through `end_program`.
  void set_classic(std::function<void()> end_program) {
    classic_ = true;
    end_program_ = std::move(end_program);
  }

 private:
  // What could not be opened (a window the program did not give the dispatcher, or one that refused to open).
  void not_opened(const std::string& what);
  void open_project(const std::filesystem::path& path);
  // `project`: telk20t's project item, whose velocity shift replaces the file's and whose heliocentric
  // correction is taken.
  int16_t load_into_new_slot(const std::filesystem::path& path, int16_t current_order,
                             const std::optional<std::filesystem::path>& fds200 = std::nullopt,
                             const ProjectSpectrum* project = nullptr);

  ProgramState& state_;
  SpectrumSettings& settings_;
  SpectrumSlots& slots_;
  platform::Dialogs& dialogs_;
  DispatchServices services_;
  bool dispatching_ = false;
  DatasetFileOpener open_dataset_file_;
  bool classic_ = false;
  std::function<void()> end_program_;
  std::string classic_fds_;  // the first existing FDS argument of the command in progress
};

}  // namespace telk::specbench
