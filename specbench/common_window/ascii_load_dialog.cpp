/*
 * Keeps the working list of files behind the ASCII load dialog and, on OK, turns it into the
 * datasets of one Common window. The list starts as a copy of the window's datasets; clicks and
 * box edits work on that copy, on the box texts and on the shared defaults in the settings, while
 * the record's ListCount follows the length of the list. accept() rebuilds the datasets from the
 * copy, gives INF entries to ReadInfFile and then has ReadAsciiDataset read the result in one
 * pass; cancel() puts ListCount back. PrepareAsciiLoad has to succeed first, because unsaved data
 * would not survive the rebuilding.
 */
#include "specbench/common_window/ascii_load_dialog.hpp"

#include <algorithm>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "specbench/shell/ascii_preview.hpp"

namespace telk::specbench {

namespace {

int16_t whole_box_number(const std::string& box) { return text::round_to_int16(text::leading_number(box)); }

}  // namespace

// batch_load is cleared before the saving starts and stays cleared when the user cancels there.
bool PrepareAsciiLoad(CommonWindowRecord& w, DatasetFileContext& ctx) {
  ctx.batch_load = false;
  return SaveUnsavedDatasets(w, ctx);
}

// `patterns` is kept by reference and written back by accept() and cancel(), so the caller's
// string has to outlive the dialog.
AsciiLoadDialogLogic::AsciiLoadDialogLogic(CommonWindowRecords& windows, int16_t n, DatasetFileContext& ctx,
                                           std::string& patterns, std::filesystem::path start_folder)
    : windows_(windows), n_(n), ctx_(ctx), kept_patterns_(patterns), folder_(std::move(start_folder)) {
  const CommonWindowRecord& w = windows_.record(n_);
  // Remembered for cancel(), since adding and removing entries write through to the record at
  // once.
  list_count_saved_ = w.ListCount;
  patterns_ = kept_patterns_.empty() ? "*.txt" : kept_patterns_;
  const SpectrumSettings& s = ctx_.settings;
  boxes_[kHeaderRows] = text::general_text(s.HeaderRows);
  boxes_[kXColumn] = text::general_text(s.Column_X_No);
  boxes_[kYColumn] = text::general_text(s.Column_Y_No);
  boxes_[kMultiplier] = text::general_text(s.MulKoe);
  auto_comma_ = s.AutoCommaToDot;
  // Bounded by the count and by the vector, so a record whose DatasetCount exceeds its stored
  // datasets is not read past its end.
  for (int i = 1; i <= w.DatasetCount && i <= static_cast<int>(w.Datasets.size()); ++i) {
    const CommonDataset& d = w.dataset(i);
    entries_.push_back({d.FileName, d.HeaderRows, d.XColumn, d.YColumn, d.MultCoeff});
  }
}

std::vector<std::string> AsciiLoadDialogLogic::files() const { return platform::list_files(folder_, patterns_); }

void AsciiLoadDialogLogic::toggle_folder() {
  // DefaultDir is reached from the working folder alone; from anywhere else the first toggle leads
  // back to the working folder. A blank working folder stands for the process's current directory.
  const std::filesystem::path here = ctx_.working_folder.empty() ? std::filesystem::current_path() : ctx_.working_folder;
  folder_ = folder_ == here && !ctx_.settings.DefaultDir.empty() ? std::filesystem::path(ctx_.settings.DefaultDir) : here;
}

void AsciiLoadDialogLogic::click_file(const std::string& name) {
  // With no entry selected, edit_box changes the box text and leaves entries and defaults alone.
  if (!entries_.empty()) selected_ = -1;
  selected_path_ = folder_ / name;
  preview_.clear();
}

// The path is set first because the preview and the adding both work from selected_path_.
void AsciiLoadDialogLogic::double_click_file(const std::string& name) {
  selected_path_ = folder_ / name;
  check_file();
  add_selected_path();
}

void AsciiLoadDialogLogic::add_entry(const std::string& path) {
  entries_.push_back({path, whole_box_number(boxes_[kHeaderRows]), whole_box_number(boxes_[kXColumn]),
                      whole_box_number(boxes_[kYColumn]), text::leading_number(boxes_[kMultiplier])});
  windows_.record(n_).ListCount = static_cast<int16_t>(entries_.size());
}

void AsciiLoadDialogLogic::add_files(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = (folder_ / name).string();
    // Compared by exact path text. A file already listed is skipped before its name can change the
    // "H" box.
    if (std::any_of(entries_.begin(), entries_.end(), [&](const AsciiLoadEntry& e) { return e.FileName == path; }))
      continue;
    // The box itself changes, so its value carries over to later names of the same call: after
    // "a.ADP", "b.txt" also joins with 6 header rows.
    if (NameEndsWith(path, "ADP")) boxes_[kHeaderRows] = "6";
    else if (NameEndsWith(path, "TAB")) boxes_[kHeaderRows] = "1";
    add_entry(path);
  }
}

void AsciiLoadDialogLogic::add_selected_path() {
  const std::string path = selected_path_.string();
  if (path.empty() ||
      std::any_of(entries_.begin(), entries_.end(), [&](const AsciiLoadEntry& e) { return e.FileName == path; }))
    return;
  add_entry(path);
}

// Writes the boxes directly; going through edit_box would also make the entry's values the new
// defaults.
void AsciiLoadDialogLogic::set_boxes_from(const AsciiLoadEntry& e) {
  boxes_[kHeaderRows] = text::general_text(e.HeaderRows);
  boxes_[kXColumn] = text::general_text(e.XColumn);
  boxes_[kYColumn] = text::general_text(e.YColumn);
  boxes_[kMultiplier] = text::general_text(e.MultCoeff);
}

void AsciiLoadDialogLogic::click_entry(int k) {
  if (k < 0 || k >= static_cast<int>(entries_.size())) return;
  selected_ = k;
  const AsciiLoadEntry& e = entries_[static_cast<std::size_t>(k)];
  selected_path_ = e.FileName;
  caption_ = " " + std::to_string(k + 1) + ":" + e.FileName;
  set_boxes_from(e);
  check_file();
}

// The boxes keep the removed entry's values, so the next file added is read the same way.
void AsciiLoadDialogLogic::double_click_entry(int k) {
  click_entry(k);
  remove_selected();
}

void AsciiLoadDialogLogic::remove_selected() {
  if (entries_.empty() || selected_ < 0) return;
  preview_.clear();
  entries_.erase(entries_.begin() + selected_);
  caption_ = std::to_string(entries_.size());
  windows_.record(n_).ListCount = static_cast<int16_t>(entries_.size());
  // After the erase the old index would point at the following entry, and edit_box would change
  // that one.
  selected_ = -1;
  selected_path_.clear();
}

void AsciiLoadDialogLogic::remove_all() {
  if (entries_.empty()) return;
  preview_.clear();
  entries_.clear();
  caption_ = "0";
  windows_.record(n_).ListCount = 0;
  selected_ = -1;
  selected_path_.clear();
}

void AsciiLoadDialogLogic::check_file() {
  preview_ = PreviewAsciiFile(selected_path_, ctx_.dialogs).value_or(std::string());
}

// With an entry selected, the text is replaced by the value really stored: in "#X", "0" becomes 1
// and "2.7" becomes 3. The multiplier has no lower limit here; ReadAsciiDataset turns 0 into 1.
void AsciiLoadDialogLogic::edit_box(Box b, const std::string& box_text) {
  boxes_[b] = box_text;
  if (selected_ < 0) return;
  AsciiLoadEntry& e = entries_[static_cast<std::size_t>(selected_)];
  SpectrumSettings& s = ctx_.settings;
  if (b == kMultiplier) {
    e.MultCoeff = text::leading_number(box_text);
    s.MulKoe = e.MultCoeff;
    boxes_[b] = text::general_text(e.MultCoeff);
    return;
  }
  const int16_t v = std::max<int16_t>(whole_box_number(box_text), 1);
  boxes_[b] = text::general_text(v);
  if (b == kHeaderRows) e.HeaderRows = s.HeaderRows = v;
  if (b == kXColumn) e.XColumn = s.Column_X_No = v;
  if (b == kYColumn) e.YColumn = s.Column_Y_No = v;
}

// The file patterns are kept even on a cancel, and defaults changed by edit_box stay changed.
void AsciiLoadDialogLogic::cancel() {
  windows_.record(n_).ListCount = list_count_saved_;
  kept_patterns_ = patterns_;
}

namespace {
constexpr PlacementKeys kAsciiDialogKeys{"FilesASCIITop", "", "FilesASCIILeft", "FilesASCIIWidth"};
}  // namespace

StoredPlacement ReadAsciiDialogPlacement(const platform::Profile& ini, double height, double width) {
  StoredPlacement p = ReadStoredPlacement(ini, kAsciiDialogKeys);
  const double w = p.width.value_or(width);
  // With a height of 6000, a stored top of -500 stays, while -6500 and 6200 both become 0.
  if (p.top && (*p.top + height < 0.0 || *p.top > height)) p.top = 0.0;
  if (p.left && (*p.left + w < 0.0 || *p.left > w)) p.left = 0.0;
  return p;
}

void StoreAsciiDialogPlacement(platform::Profile& ini, double top, double left, double width) {
  WriteStoredPlacement(ini, kAsciiDialogKeys, top, 0.0, left, width, PlacementNumbers::General);
}

bool AsciiLoadDialogLogic::accept() {
  // Kept even when the list turns out to be empty and the dialog stays open.
  ctx_.settings.DefaultDir = folder_.string();
  if (entries_.empty()) {
    ctx_.dialogs.message("Select at least 1 file");
    return false;
  }
  ctx_.settings.AutoCommaToDot = auto_comma_;
  kept_patterns_ = patterns_;
  CommonWindowRecord& w = windows_.record(n_);
  w.Datasets.assign(entries_.size(), CommonDataset{});
  w.DatasetCount = static_cast<int16_t>(entries_.size());
  w.ActiveDataset = 1;
  int i = 1;
  for (const AsciiLoadEntry& e : entries_) {
    if (NameEndsWith(e.FileName, "INF")) {
      // Cuts the record back to the datasets placed so far before the INF file is read, then goes
      // on after the count ReadInfFile leaves. For a.txt, b.INF, c.txt with a count of 4 after
      // b.INF, a.txt is dataset 1 and c.txt becomes dataset 5.
      w.DatasetCount = static_cast<int16_t>(i - 1);
      w.ListCount = w.DatasetCount;
      w.Datasets.resize(static_cast<std::size_t>(w.DatasetCount));
      ReadInfFile(windows_, n_, e.FileName, true, ctx_);
      i = w.DatasetCount + 1;
      continue;
    }
    // ReadInfFile may leave more or fewer datasets than the list had entries, so the vector is
    // grown on demand.
    if (static_cast<int>(w.Datasets.size()) < i) w.Datasets.resize(static_cast<std::size_t>(i));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(i);
    ctx_.log_file(e.FileName, "OPEN");
    CommonDataset& d = w.dataset(i);
    d = CommonDataset{};
    d.FileName = e.FileName;
    d.HeaderRows = e.HeaderRows;
    d.XColumn = e.XColumn;
    d.YColumn = e.YColumn;
    d.MultCoeff = e.MultCoeff;
    ++i;
  }
  w.DatasetCount = w.ListCount = static_cast<int16_t>(i - 1);
  w.Datasets.resize(static_cast<std::size_t>(w.DatasetCount));
  entries_.clear();
  ReadAsciiDataset(w, 1, ctx_);
  MarkActiveDataset(w);
  // Datasets whose files failed have been dropped by now, so the count can be 0 although files
  // were chosen; the dialog closes all the same.
  if (w.DatasetCount > 0) {
    RecomputeCommonLimits(w);
    ShowCommonFullRange(w);
  } else {
    w.ListCount = 0;
  }
  return true;
}

}  // namespace telk::specbench
