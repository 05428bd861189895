// The list maker: turns a Hdrpeek table (title line, then one row per spectrum with the chosen keyword values and
// the file name) into the group list "a_files_to_average.txt" that the averaging windows run over.
//
// Rows are cut into groups of consecutive rows whose word count and active words (1 to 5) agree; after each group
// the list gets a name line (the prefix and the group's active words joined by "_") and, except after the last,
// an empty line. In merge mode the title line gets "ODD+EVEN " in front and the markers "_even2" and "_odd1" are
// dropped from word 1 for the comparison, so the odd-order and even-order files of one exposure fall into one
// group. Lines end in CR LF.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace telk::platform {
class Profile;
class Dialogs;
}  // namespace telk::platform

namespace telk::imagebench::averaging {

struct ListMakerOptions {
  std::string prefix = "x00_";
  std::array<bool, 5> active = {true, true, false, false, false};
  bool merge_odd_even = false;
  std::string result_name = "a_files_to_average.txt";
};

enum class ListMakerOutcome { Done, NoEntries, Incorrect, WriteFailed };

// The message box text of an outcome ("Done", "No entries. Check Hdrpeek parameters.", "ERROR: File is incorrect.").
std::string ListMakerMessage(ListMakerOutcome outcome);

// The list's text for a table's text.
std::string MakeAveragingListText(const std::string& table, const ListMakerOptions& options, ListMakerOutcome& outcome);

// Word 1 in merge mode: every "_even2" and every "_odd1" removed, blanks trimmed.
std::string DropOddEvenMarkers(const std::string& word);

// Reads the table and writes the list into the table's folder; `list_path` receives the list's path.
ListMakerOutcome MakeAveragingList(const std::filesystem::path& table, const ListMakerOptions& options,
                                   std::filesystem::path& list_path, std::string& error);

// The window "Make  a List for Average&Clean Vectors procedure": its state and commands, without widgets.
class ListMakerWindow {
 public:
  static constexpr const char* kCaption = "Make  a List for Average&Clean Vectors procedure";
  static constexpr const char* kPrompt = "Click here to select a Hdrpeek' result file to be analised";
  static constexpr const char* kCancelled = "Select a Hdrpeek' result file to be analised";
  static constexpr const char* kFilter = "All Files (*.*)|*.*|TXT Files(*.txt)|*.txt";

  ListMakerWindow(platform::Dialogs& dialogs, platform::Profile& ini);

  ListMakerOptions options;
  const std::string& label() const { return label_; }
  const std::string& panel_text() const { return panel_; }
  bool closed() const { return closed_; }

  // A click on the label: the open-file dialog; the chosen path becomes the label and goes into the panel.
  void choose_table();
  // "Make List": writes the list, shows the outcome and closes the window (nothing without a chosen table).
  void make_list();
  // Closing (also by the close box) stores "ResultingFileName" trimmed.
  void close();

 private:
  platform::Dialogs& dialogs_;
  platform::Profile& ini_;
  std::string label_ = kPrompt;
  std::string panel_;
  bool closed_ = false;
};

}  // namespace telk::imagebench::averaging
