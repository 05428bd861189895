// The file-group picker `frmFilesGroup`: the logic of the modal dialog in which a group command collects its
// files. The caller puts the job text (and maybe a pattern) into ChosenFiles, runs the dialog and reads the
// group from ChosenFiles afterwards.
//
// The dialog lists the files of a folder by the patterns of its pattern box; "=>" takes the selected files that
// the job accepts, reading the main values of each file's header once; "<-" and "<=" remove; "<- Check File ->"
// shows the header of the current file; OK closes with a group of at least one file, Cancel with none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "imagebench/fitsheader/chosen_files.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// What the picker learns of a file from the header reader.
struct PickedHeader {
  bool accepted = false;       // the reader took the file (an image header or a binary-table extension)
  std::int32_t header_length = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
  std::string object = "NoName";
  std::int16_t bitpix = 0;
  double bscale = 1.0;         // 1 without a card (or with 0)
  double bzero = 0.0;          // 0 without a card
  bool binary_table = false;   // the binary-table flag reads True
  bool text_table = false;     // the text-table flag reads True
};

class PickerHeaderReader {
 public:
  virtual ~PickerHeaderReader() = default;
  // Reads the header of `path` as ReadFitsHeaderInfo does while the picker's job is `job`.
  virtual PickedHeader read(const std::filesystem::path& path, const std::string& job) = 0;
};

// The facts of a ".100" spectrum file: its 10-character name and two little-endian 16-bit counts.
struct Spectrum100Facts {
  std::string name;          // blanks kept
  std::int16_t orders = 0;   // NAXIS2
  std::int16_t pixels = 0;   // NAXIS1
};
// Reads them; nothing for a file shorter than 14 bytes, with a count below 1, or shorter than
// 14 + 2 x orders x pixels bytes (the data the counts announce).
std::optional<Spectrum100Facts> read_spectrum100(const std::filesystem::path& path);

// Whether the job "Select File(s) to Extract" passes over a file name: names without "." and names whose part
// before the last "." ends in "_v", "_i", "_clv" or "_cli".
bool extract_job_skips(const std::string& name);

// A window place in twips.
struct PickerPlace {
  std::optional<std::int32_t> top, left, width;
};

class FilePickerLogic {
 public:
  static constexpr int kHeightTwips = 4155;  // the dialog's fixed height (277 pixels)

  FilePickerLogic(ChosenFiles& chosen, PickerHeaderReader& headers, platform::Dialogs& dialogs,
                  const WorkbenchSettings& settings);

  std::function<void()> process_events;                  // after each file of "=>"
  std::function<void(int maximum, int value)> progress;  // the progress bar while files are added (-1: hidden)

  // Loading: the count becomes 0, the pattern box and caption are set, the folder is the data folder (else the
  // current folder) and listed. Returns the dialog's stored place ([Windowing] FilesGroupTop/Left/Width).
  PickerPlace load();

  const std::string& caption() const { return caption_; }
  bool keck() const { return keck_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& pattern_box() const { return pattern_; }
  const std::vector<std::string>& listed() const { return listed_; }
  std::vector<std::string> chosen_paths() const;
  const std::string& header_text() const { return header_text_; }
  const std::array<std::string, 3>& number_boxes() const { return boxes_; }  // "H", "#X", "#Y"
  const std::string& current_file() const { return current_; }
  int current_entry() const { return current_entry_; }  // 1-based; 0 none
  bool chosen_selection_cleared() const { return chosen_selection_cleared_; }

  void set_folder(const std::filesystem::path& folder);
  void set_pattern(const std::string& pattern);
  // A click on the file list (0-based row).
  void click_file(int row);
  // A click on entry n (1-based) of the chosen list.
  void click_chosen(int n);
  // "<- Check File ->".
  void check_file();
  // "=>" on the rows selected in the file list (0-based).
  void add_selected(const std::set<int>& rows);
  // "<-" (or a double click in the chosen list): the current entry.
  void remove_current();
  // "<=".
  void remove_all();
  // "OK": true (the dialog closes) with a group; false and nothing changes without one.
  bool ok();
  // "Cancel": the group is emptied.
  void cancel();
  // However it closes: the place is written when the dialog is neither minimised nor maximised.
  void closing(bool normal, std::int32_t top_twips, std::int32_t left_twips, std::int32_t width_twips);

 private:
  void relist();

  ChosenFiles& chosen_;
  PickerHeaderReader& headers_;
  platform::Dialogs& dialogs_;
  const WorkbenchSettings& settings_;
  std::string caption_;
  bool keck_ = false;
  std::filesystem::path folder_;
  std::string pattern_;
  std::vector<std::string> listed_;
  std::string header_text_;
  std::array<std::string, 3> boxes_{"0", "0", "0"};
  std::string current_;
  int current_entry_ = 0;
  bool chosen_selection_cleared_ = false;
};

}  // namespace telk::imagebench
