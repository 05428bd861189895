// The file-group picker of telk-fits ("Select Files to Process"): files of a folder are moved into a list of
// chosen files (each read as FITS on the way), any file's header can be looked at, and OK leaves the chosen files
// with their header values in the GroupFileTable that the batch job reads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/group_files.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kPickForMultiOrders = "Select Single-order FITS file(s) for conversion to Multi-orders File(s)";
inline constexpr const char* kPickForDivide = "Select FITS file(s) to Divide by FITS file";
inline constexpr const char* kPickForTransform = "Select FITS file(s) to Transform";
inline constexpr const char* kPickForChunks = "Select FITS files For cross correlating (with chunks)";

// What lives on between showings while the program runs.
struct GroupPickerMemory {
  std::string pattern;                  // "*.*" when empty
  std::filesystem::path last_group_folder;  // LastGroupFolder
};

class GroupPickerLogic {
 public:
  GroupPickerLogic(std::string title, GroupFileTable& table, GroupPickerMemory& memory, platform::Dialogs& dialogs,
                   std::filesystem::path iniPath, std::filesystem::path currentFolder, std::filesystem::path defaultDir);

  // telk20t's picker keeps no cross-correlation folder.
  bool chunk_job() const { return title_ == kPickForChunks && edition != Edition::Classic; }
  // telk20t's picker reads the headers by the classic rules (no EXPTIME, so DATAMIN and DATAMAX are reached); its
  // window has a fixed size and no progress bar.
  Edition edition = Edition::Telk30;
  void load();

  const std::string& window_title() const { return window_title_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& pattern() const { return memory_.pattern; }
  const std::vector<std::string>& folder_files() const { return files_; }
  std::vector<std::string> chosen() const;
  const std::string& header_text() const { return header_; }
  const std::string& h() const { return h_; }
  const std::string& x() const { return x_; }
  const std::string& y() const { return y_; }
  const std::string& current_file() const { return current_; }

  void set_folder(const std::filesystem::path& folder);
  void set_pattern(const std::string& pattern);
  // "=>": the selected folder entries in list order; `step(k, n)` after each (the progress bar).
  void add(const std::vector<std::string>& names, const std::function<void(int, int)>& step = {});
  void remove_one(int row);  // "<-" on the focused chosen row (from 1)
  void remove_all();         // "<="
  void click_chosen(int row);
  void click_folder_entry(const std::string& name);
  void check_file();         // "<- Check File ->"
  // OK: true when the dialog closes (at least one file chosen); the folder is remembered.
  bool ok();
  // Cancel: the table is emptied; the dialog closes.
  void cancel();

 private:
  std::string title_, window_title_;
  GroupFileTable& table_;
  GroupPickerMemory& memory_;
  platform::Dialogs& dialogs_;
  std::filesystem::path ini_, current_folder_, default_dir_;
  std::filesystem::path folder_;
  std::vector<std::string> files_;
  std::string header_, h_ = "0", x_ = "0", y_ = "0", current_;
};

// The text of a header for the picker's header box: every card (header length / 80 of them) followed by a line
// break when the header is below 30000 bytes, else the first 375 cards, trimmed at both ends.
std::string HeaderBoxText(const std::filesystem::path& path, int32_t headerLength);

}  // namespace telk::specbench
