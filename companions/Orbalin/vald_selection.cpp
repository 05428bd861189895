/*
 * Tests files for a signature at the start of a line and keeps the list of accepted ones, with a
 * report text that grows as files are tested. Adding a file sets current_ first, then calls
 * check_current(), which reads current_ and signature, and on true add_current(). The actions
 * share this state, so removing entries also resets the selected index, the current file, the
 * report and the caption. Missing input is told through a message dialog, a refused file through
 * the report.
 */
#include "companions/Orbalin/vald_selection.hpp"

#include <algorithm>
#include <fstream>

#include "platform/gui/dialogs.hpp"

namespace telk::orbalin {

bool HasValdSignature(const std::filesystem::path& path, const std::string& signature) {
  // Binary mode keeps the CR characters on every platform, so the loop sees the line ends as they
  // are in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Lines are read one at a time, so a large file that is no VALD extract costs only its first 1000 lines.
  std::string line;
  int lines = 0;
  char c = 0;
  auto finish_line = [&]() {
    ++lines;
    const bool hit = line.compare(0, signature.size(), signature) == 0 && line.size() >= signature.size();
    line.clear();
    return hit;
  };
  bool pending = false;  // characters (or an empty line) read since the last line end
  while (lines < 1000 && in.get(c)) {
    if (c == '\r' || c == '\n') {
      // The LF of a CR LF pair is taken along with the CR; left in the stream it would count as
      // another, empty line.
      if (c == '\r' && in.peek() == '\n') in.get(c);
      if (finish_line()) return true;
      pending = false;
    } else {
      line.push_back(c);
      pending = true;
    }
  }
  // A last line without a line end is judged here, as in "x\r\nElm Ion", where one line was
  // counted and the second is pending. An empty file has nothing pending and gives false.
  return lines < 1000 && pending && finish_line();
}

// Only the reference is kept, so the dialogs must outlive this object.
ValdFileSelection::ValdFileSelection(platform::Dialogs& dialogs) : dialogs_(dialogs) {}

void ValdFileSelection::click_file(const std::string& path) {
  current_ = path;
  report_.clear();
  if (!chosen_.empty()) selected_ = -1;
}

bool ValdFileSelection::check_current() {
  if (signature.empty()) {
    dialogs_.message("Enter VALD Signature at first");
    return false;
  }
  if (current_.empty()) {
    dialogs_.message("ERROR: No File selected");
    return false;
  }
  if (HasValdSignature(current_, signature)) {
    // One line a file: checking the same file again does not repeat it.
    const std::string line = current_ + "\r\n";
    // The length is compared first: with a report shorter than the line, the unsigned subtraction
    // would wrap around.
    if (report_.size() < line.size() || report_.compare(report_.size() - line.size(), line.size(), line) != 0)
      report_ += line;
    return true;
  }
  report_ += "File " + current_ + "\r\n" + " is not VALD file\r\n";
  return false;
}

void ValdFileSelection::add_current() {
  if (std::find(chosen_.begin(), chosen_.end(), current_) != chosen_.end()) return;
  chosen_.push_back(current_);
}

void ValdFileSelection::double_click_file(const std::string& path) {
  if (path.empty()) return;
  current_ = path;
  if (check_current()) add_current();
}

void ValdFileSelection::add_selected(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // Skipped before the test, so a file already chosen adds nothing to the report and does not
    // become current.
    if (std::find(chosen_.begin(), chosen_.end(), path) != chosen_.end()) continue;
    current_ = path;
    if (check_current()) add_current();
  }
}

void ValdFileSelection::click_chosen(int index) {
  if (index < 0 || index >= static_cast<int>(chosen_.size())) return;
  selected_ = index;
  current_ = chosen_[static_cast<std::size_t>(index)];
  caption_ = std::to_string(index + 1) + ":" + current_;
  // The result is not used: a file that fails now is reported but stays in the list.
  check_current();
}

void ValdFileSelection::remove_selected() {
  if (chosen_.empty() || selected_ < 0 || selected_ >= static_cast<int>(chosen_.size())) return;
  report_.clear();
  chosen_.erase(chosen_.begin() + selected_);
  // The entries behind the erased one have moved up, so the old index would point at a different
  // file.
  selected_ = -1;
  caption_ = kSelectionCaption;
  current_.clear();
}

void ValdFileSelection::remove_all() {
  if (chosen_.empty()) return;
  report_.clear();
  chosen_.clear();
  selected_ = -1;
  caption_ = kSelectionCaption;
  current_.clear();
}

bool ValdFileSelection::accept() {
  if (chosen_.empty()) {
    dialogs_.message("Select at Least One File");
    return false;
  }
  return true;
}

}  // namespace telk::orbalin
