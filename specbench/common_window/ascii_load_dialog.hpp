// The ASCII load dialog of a Common window ("Select File(s) To Plot "): the user builds the list of files of the
// window, each with its header rows, X and Y columns and X multiplier, previews a file, and OK replaces the
// window's datasets by the list (INF files among the entries expanded to their datasets) and reads them all.
// This is the dialog's logic; the widget (widgets/ascii_load_dialog_widget) shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/shell/stored_placement.hpp"

namespace telk::platform {
class Profile;
}

namespace telk::specbench {

// One file of the dialog's list and how it is read.
struct AsciiLoadEntry {
  std::string FileName;
  int16_t HeaderRows = 1, XColumn = 1, YColumn = 2;
  double MultCoeff = 1.0;
};

// The "&Load File(s) (ASCII-1set)" command before the dialog opens: every unsaved dataset is written to a file
// of its own (the dialog rereads every dataset from its file). False when the command ends there.
bool PrepareAsciiLoad(CommonWindowRecord& w, DatasetFileContext& ctx);

// The dialog's placement, kept in [Windowing] FilesASCIITop, FilesASCIILeft and FilesASCIIWidth (twips); a key
// missing or empty leaves that part as the dialog has it. Reading: with the dialog's height and (stored or own) width in twips, a top at which the dialog would lie wholly
// above the screen (top + height < 0) or a top greater than the dialog's height becomes 0; the left likewise with
// the width.
StoredPlacement ReadAsciiDialogPlacement(const platform::Profile& ini, double height, double width);
// Closing in the normal state: the three values as trimmed numbers.
void StoreAsciiDialogPlacement(platform::Profile& ini, double top, double left, double width);

class AsciiLoadDialogLogic {
 public:
  // The boxes "H", "#X", "#Y", "X*".
  enum Box { kHeaderRows = 0, kXColumn = 1, kYColumn = 2, kMultiplier = 3 };

  // The Load event for window n: the entries are the window's datasets, the boxes the ASCII defaults, the
  // patterns those kept from the last opening ("*.txt" the first time), the folder `start_folder`.
  AsciiLoadDialogLogic(CommonWindowRecords& windows, int16_t n, DatasetFileContext& ctx, std::string& patterns,
                       std::filesystem::path start_folder);

  const std::string& caption() const { return caption_; }
  const std::vector<AsciiLoadEntry>& entries() const { return entries_; }
  int selected() const { return selected_; }  // the selected entry, 0-based; -1 none
  const std::string& box(Box b) const { return boxes_[b]; }
  bool entry_frame_shown() const { return selected_ >= 0; }  // Frame1 while an entry is selected, else Picture1
  const std::string& preview() const { return preview_; }
  const std::filesystem::path& selected_path() const { return selected_path_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& patterns() const { return patterns_; }
  bool auto_comma_to_dot() const { return auto_comma_; }
  void set_auto_comma_to_dot(bool on) { auto_comma_ = on; }

  // The files of the folder matching the patterns (the file list).
  std::vector<std::string> files() const;
  void set_folder(const std::filesystem::path& folder) { folder_ = folder; }
  void set_patterns(const std::string& patterns) { patterns_ = patterns; }
  // Picture1: between the working folder and DefaultDir.
  void toggle_folder();

  // The file list: a click chooses the file (and deselects the entry), a double click also previews and adds it.
  void click_file(const std::string& name);
  void double_click_file(const std::string& name);
  // "=>": the chosen files of the file list join the entries (a name ending in ADP sets "H" to 6, TAB to 1).
  void add_files(const std::vector<std::string>& names);
  // AddItemToList: the chosen file joins the entries with the boxes' values.
  void add_selected_path();
  // The selection list: a click selects entry k (0-based), a double click removes it.
  void click_entry(int k);
  void double_click_entry(int k);
  // "<-" (removeItemfromList) and "<=".
  void remove_selected();
  void remove_all();
  // "<- Check File ->".
  void check_file();
  // A box edited while an entry is selected: stored in the entry and as the default (columns and rows at least 1).
  void edit_box(Box b, const std::string& text);

  // "Cancel": the window's ListCount as it was.
  void cancel();
  // "OK": false (and "Select at least 1 file") without entries; otherwise the window's datasets are replaced and
  // read, and true (the dialog closes).
  bool accept();

 private:
  void add_entry(const std::string& path);
  void set_boxes_from(const AsciiLoadEntry& e);

  CommonWindowRecords& windows_;
  int16_t n_;
  DatasetFileContext& ctx_;
  std::string& kept_patterns_;
  std::string caption_ = "Select File(s) To Plot ";
  std::vector<AsciiLoadEntry> entries_;
  int selected_ = -1;
  std::string boxes_[4];
  std::string preview_;
  std::filesystem::path selected_path_;
  std::filesystem::path folder_;
  std::string patterns_;
  bool auto_comma_ = false;
  int16_t list_count_saved_ = 0;
};

}  // namespace telk::specbench
