// Orbalin's first window, "Select VALD files to make LIN-type  one": the user picks VALD extract files; each is
// tested for the signature line that stands before the data ("Elm Ion" by default), and the accepted files form
// the list the conversion reads. This is the window's logic; the widget (orbalin_widgets.hpp) only shows it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telk::platform {
class Dialogs;
}

namespace telk::orbalin {

// The caption of the selection window while no chosen file is clicked (two blanks before "one").
inline constexpr const char* kSelectionCaption = "Select VALD files to make LIN-type  one";

// True when one of the first 1000 lines of `path` begins with `signature` (same characters, same case). Lines end
// at CR LF, LF or CR. A file that cannot be read is no VALD file.
bool HasValdSignature(const std::filesystem::path& path, const std::string& signature);

class ValdFileSelection {
 public:
  explicit ValdFileSelection(platform::Dialogs& dialogs);

  // --- what the window shows
  const std::vector<std::string>& chosen() const { return chosen_; }  // ValdFileList, also List1
  const std::string& report() const { return report_; }              // Text2
  const std::string& caption() const { return caption_; }
  const std::string& current_file() const { return current_; }
  int selected() const { return selected_; }  // selected entry of List1 (0-based), -1 for none
  std::string signature = "Elm Ion";          // Text3

  // --- the window's actions
  // A click in the file list (File1): the clicked file becomes current, the report is cleared and List1 loses
  // its selection.
  void click_file(const std::string& path);
  // "<- Check File ->": tests the current file (CheckFileContense); true for a VALD file.
  bool check_current();
  // A double-click in the file list: the file becomes current, is tested and added when it is a VALD file.
  void double_click_file(const std::string& path);
  // "=>": tests the selected files of the file list in order and adds each VALD file not yet chosen.
  void add_selected(const std::vector<std::string>& paths);
  // A click on entry `index` (0-based) of List1: it becomes current, the caption shows its number and path, and
  // it is tested.
  void click_chosen(int index);
  // "<-" and a double-click on List1: removes the selected entry.
  void remove_selected();
  // "<=": removes every entry.
  void remove_all();
  // "OK": false (after "Select at Least One File") while nothing is chosen.
  bool accept();

 private:
  void add_current();

  platform::Dialogs& dialogs_;
  std::vector<std::string> chosen_;
  std::string report_;
  std::string caption_ = kSelectionCaption;
  std::string current_;
  int selected_ = -1;
};

}  // namespace telk::orbalin
