// The spectrum open dialog of telk-fits ("Select a spectrum to load"): a folder's spectrum files, the object and
// size of the clicked one, the ten most recent files, the FDS file of the same stem, renaming OBJECT, and the
// opening of one or many files. A .200 file is converted to FITS first; the choice of its FDS file is the
// dialog's second stage, a state of this logic: the opening stops there and goes on when the user confirms or
// cancels the choice.
//
// Requests: "" opens spectra; "LOADDIVISOR" hands the first chosen path back as the divisor; "200file<path>"
// opens that .200 file at once (the command line).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}

namespace telk::specbench {

// What the dialog needs of the program.
struct OpenDialogServices {
  platform::Dialogs* dialogs = nullptr;
  SpectrumSettings* settings = nullptr;
  std::filesystem::path ini_path;            // telk-fits.ini: the settings and [LastFITS]
  SpectrumSlots* records = nullptr;
  std::filesystem::path log_path;            // telk-fits.log
  std::filesystem::path current_folder;      // the process's current folder
  bool started_with_command_line = false;
  std::filesystem::path home;                // stands for "c:\" when a folder cannot be used
  // Shows the spectrum window of a loaded slot; false when the program has no spectrum window to show it in.
  std::function<bool(int16_t slot)> show_spectrum_window;
  std::function<void(bool busy)> set_busy;   // ModalBusyFlag
  fits::LocalTimeSource now;                 // HISTORY time of converted files (tests fix it)
  // telk20t (Edition::Classic): " Load *.100(200)", one .200 file at a time opened as it is with the FDS file
  // chosen in the always visible FDS list (checked by CheckFDS), no conversion.
  Edition edition = Edition::Telk30;
  // The progress window: telk20t shows "Shift WaveScale..." in it while a .200 spectrum's stored shift is applied.
  platform::Progress* progress = nullptr;
};

class OpenDialogLogic {
 public:
  enum class Stage { Picking, SecondStage, Closed };

  OpenDialogLogic(std::string openRequest, int16_t pendingIndex, OpenDialogServices services);

  // --- what the window shows ---
  const std::string& title() const { return title_; }
  const std::string& patterns() const { return patterns_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<std::string>& spectrum_files() const { return files_; }
  const std::vector<std::string>& fds_files() const { return fds_; }
  const std::vector<std::string>& recent() const { return recent_; }
  const std::string& info() const { return info_; }         // Label3: object, line break, NAXIS1 x NAXIS2
  const std::string& chosen_file() const { return chosen_; }
  const std::string& chosen_fds() const { return chosen_fds_; }
  const std::string& stage_label() const { return stage_label_; }  // Label1 in the second stage
  Stage stage() const { return stage_; }
  bool divisor_request() const { return request_ == "LOADDIVISOR"; }
  bool auto_rv_shift = false;                               // "Auto RV-Shift"
  // Closes the dialog's window: a spectrum whose stored velocity shift is applied while loading is shifted with
  // the dialog already gone.
  std::function<void()> close_dialog;
  const std::string& current_file_path() const { return current_path_; }  // the shared current-file path

  // --- results ---
  const std::string& chosen_divisor_path() const { return divisor_; }  // ChosenDivisorPath
  // Paths read but not shown because the program has no spectrum window (the message named them).
  const std::vector<std::string>& not_shown() const { return not_shown_; }
  const std::vector<int16_t>& shown_slots() const { return shown_; }

  // --- events ---
  void load();                                  // the dialog's loading
  void set_folder(const std::filesystem::path& folder);
  void set_patterns(const std::string& patterns);
  void click_spectrum(const std::string& name);
  void click_fds(const std::string& name);
  void click_recent(int index);                 // from 0
  void double_click_recent(int index);
  void toggle_folder();                         // click on Label3
  void change_star_name();                      // key N or right button
  // telk20t: a key pressed in the list of spectra stores its modifier state (1 Shift, 2 Ctrl, 4 Alt, summed); a
  // file then clicked or selected while the state is exactly 1 (Shift alone) clears it and starts the renaming of
  // the file's object (change_star_name). telk-fits keeps no state.
  void list_key_down(int modifiers);
  void list_clicked();
  // OK, the double click of a spectrum entry: opens the selected names (in list order); none selected: the file
  // the title names.
  void ok(const std::vector<std::string>& selected);
  void activate();                              // the first activation ("200file")
  void second_stage_ok();                       // Command1
  void cancel();                                // Command4

 private:
  int list_modifiers_ = 0;
  void check100(const std::string& name);
  void select_same_stem_fds(const std::string& name);
  void continue_opening();
  void open_fits(const std::string& path);
  // A spectrum loaded into a new slot: FITS, or (with `fds200`) a .200 file with that FDS file (empty: none).
  void load_spectrum(const std::string& path, const std::optional<std::filesystem::path>& fds200);
  // telk20t: the FDS questions, then the .200 file opened; false when the user returns to the dialog.
  bool open_classic_200(const std::string& path, int32_t naxis1, int32_t naxis2);
  // Whether the chosen FDS file fits a .200 file of naxis1 x naxis2 (CheckFDS, under the pair of `path`).
  bool fds_matches(const std::string& path, int32_t naxis1, int32_t naxis2) const;
  bool classic() const { return s_.edition == Edition::Classic; }
  void finish_opening();
  void add_recent(const std::string& path);
  std::string joined(const std::string& name) const;
  void message(const std::string& text);

  std::string request_;
  int16_t asking_window_ = 0;
  OpenDialogServices s_;
  std::string title_, patterns_ = "*.200;*.fits", info_, chosen_, chosen_fds_, stage_label_, current_path_, divisor_;
  std::filesystem::path folder_;
  std::vector<std::string> files_, fds_, recent_;
  Stage stage_ = Stage::Picking;
  bool activated_ = false;
  // The opening in progress.
  std::vector<std::string> queue_;
  size_t next_ = 0;
  std::string last_path_;
  std::string pending200_;
  int32_t pending_pixels_ = 0, pending_orders_ = 0;
  std::vector<int16_t> loaded_;
  std::vector<int16_t> shown_;
  std::vector<std::string> not_shown_;
};

}  // namespace telk::specbench
