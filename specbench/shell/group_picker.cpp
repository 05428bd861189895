/*
 * Moves files from a folder listing into the table that the caller's job reads. load() starts a
 * showing: it empties the table, resets the displayed texts and settles the first folder, whose
 * listing set_folder() fills by the remembered pattern. add() reads a header for each new path and
 * keeps the summary in its row, while check_file() reads the current file afresh for display and
 * leaves the table alone. ok() keeps the rows and remembers the folder; cancel() empties the
 * table.
 */
#include "specbench/shell/group_picker.hpp"

#include <fstream>

#include "common/fits_card.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::specbench {

std::string HeaderBoxText(const std::filesystem::path& path, int32_t headerLength) {
  // A 2880-byte header gives 36 cards; from 30000 bytes on the count stays at 375, which is 30000
  // / 80. The loop also ends at the first incomplete read, so a shorter file yields fewer cards
  // and no partial one.
  const int cards = headerLength < 30000 ? headerLength / 80 : 375;
  std::ifstream in(path, std::ios::binary);
  std::string out;
  std::string card(80, ' ');
  for (int k = 0; k < cards && in.read(card.data(), 80); ++k) out += card + "\r\n";
  if (headerLength >= 30000) out = fits::trim_blanks(out);
  return out;
}

GroupPickerLogic::GroupPickerLogic(std::string title, GroupFileTable& table, GroupPickerMemory& memory,
                                   platform::Dialogs& dialogs, std::filesystem::path iniPath,
                                   std::filesystem::path currentFolder, std::filesystem::path defaultDir)
    : title_(std::move(title)), table_(table), memory_(memory), dialogs_(dialogs), ini_(std::move(iniPath)),
      current_folder_(std::move(currentFolder)), default_dir_(std::move(defaultDir)) {}

void GroupPickerLogic::load() {
  table_.clear();
  if (memory_.pattern.empty()) memory_.pattern = "*.*";
  header_.clear();
  h_ = x_ = y_ = "0";
  window_title_ = title_;
  std::filesystem::path start;
  if (chunk_job()) {
    // This goes into the shared memory_, so the pattern outlasts this showing.
    memory_.pattern = "*.fits";
    // The folder of the last confirmed group first; the folder the program was started in when it holds FITS
    // files and no group folder is known.
    const auto stored = platform::Profile::load(ini_).find("Windowing", "CCFchuncksDefaultDir");
    std::error_code stored_ec;
    if (stored) start = std::string(fits::trim_blanks(*stored));
    if ((start.empty() || !std::filesystem::is_directory(start, stored_ec)) &&
        !platform::list_files(current_folder_, "*.fits").empty())
      start = current_folder_;
  } else if (!memory_.last_group_folder.empty()) {
    start = memory_.last_group_folder;
  }
  // With an error_code, is_directory returns false instead of throwing, so a remembered folder
  // that is gone falls through to current_folder_ and then to default_dir_.
  std::error_code ec;
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = current_folder_;
  if (!std::filesystem::is_directory(start, ec)) start = default_dir_;
  set_folder(start);
}

std::vector<std::string> GroupPickerLogic::chosen() const {
  std::vector<std::string> out;
  for (int k = 1; k <= table_.count(); ++k) out.push_back(table_.row(k).path);
  return out;
}

void GroupPickerLogic::set_folder(const std::filesystem::path& folder) {
  folder_ = folder;
  files_ = platform::list_files(folder_, memory_.pattern);
}

void GroupPickerLogic::set_pattern(const std::string& pattern) {
  memory_.pattern = pattern;
  set_folder(folder_);
}

void GroupPickerLogic::add(const std::vector<std::string>& names, const std::function<void(int, int)>& step) {
  int k = 0;
  for (const std::string& name : names) {
    ++k;
    const std::string path = (folder_ / name).string();
    bool known = false;
    // Duplicates are found by exact path text, so picking a name again from the same folder adds
    // no second row.
    for (int r = 1; r <= table_.count(); ++r) known = known || table_.row(r).path == path;
    if (!known) {
      GroupFileRow row{path, {}};
      ReadGroupHeaderSummary(row.summary, path, edition);
      if (row.summary.valid == 0)
        window_title_ = "File is not FITS";
      else
        table_.append(std::move(row));
    }
    // Skipped and non-FITS names count too, so the progress reaches names.size() in every case.
    if (step) step(k, static_cast<int>(names.size()));
  }
}

void GroupPickerLogic::remove_one(int row) {
  if (row < 1 || row > table_.count()) return;
  header_.clear();
  table_.remove(row);
  window_title_ = title_;
  // With no current file, check_file() asks for a selection instead of reading the removed row's
  // file.
  current_.clear();
}

void GroupPickerLogic::remove_all() {
  if (table_.count() == 0) return;
  header_.clear();
  table_.clear();
  window_title_ = title_;
  current_.clear();
}

void GroupPickerLogic::click_chosen(int row) {
  if (row < 1 || row > table_.count()) return;
  const GroupFileRow& r = table_.row(row);
  current_ = r.path;
  window_title_ = std::to_string(row) + ":" + r.path;
  h_ = std::to_string(r.summary.header_length);
  x_ = std::to_string(r.summary.naxis1);
  y_ = std::to_string(r.summary.naxis2);
  // The row's stored numbers are shown first; a successful read replaces them with the file's
  // present ones, and a failed one leaves them standing.
  check_file();
}

void GroupPickerLogic::click_folder_entry(const std::string& name) {
  current_ = (folder_ / name).string();
  header_.clear();
}

void GroupPickerLogic::check_file() {
  if (current_.empty()) {
    dialogs_.message("ERROR: No File selected");
    return;
  }
  GroupHeaderSummary s;
  ReadGroupHeaderSummary(s, current_, edition);
  if (s.valid == 0) {
    dialogs_.message("File is not FITS");
    return;
  }
  header_ = HeaderBoxText(current_, s.header_length);
  h_ = std::to_string(s.header_length);
  x_ = std::to_string(s.naxis1);
  y_ = std::to_string(s.naxis2);
}

bool GroupPickerLogic::ok() {
  if (table_.count() == 0) return false;
  // The chunk job's folder goes to the INI file and so survives a restart; the other jobs keep
  // theirs in memory_. A failed save is reported but still lets the dialog close.
  if (chunk_job()) {
    platform::Profile ini = platform::Profile::load(ini_);
    ini.set("Windowing", "CCFchuncksDefaultDir", std::string(fits::trim_blanks(folder_.string())));
    if (Result r = ini.save(); !r) dialogs_.message(r.message());
  } else {
    memory_.last_group_folder = folder_;
  }
  return true;
}

void GroupPickerLogic::cancel() { table_.clear(); }

}  // namespace telk::specbench
