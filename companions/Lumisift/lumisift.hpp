// Lumisift: finds spectra of a collection by object name. It walks a folder tree and lists every FITS spectrum
// (*.fits) and .200 spectrum (*.200) with the object name of its header in "all-spectra.txt", searches that list or
// the headers themselves for object names, opens a found spectrum in telk-fits and saves the findings as a compact
// project (".p20") that telk-fits loads. This is the window's logic; the widget (lumisift_widget.hpp) shows it.
//
// Files:
//   "Lumisift.ini" (beside the program), section [Misc]: SearchPath (the folder to walk, ending in "/") and
//   DatabasePath (the list file Find in List reads).
//   The spectra list, CR LF lines: line 1 the number of rows; then one row a spectrum, "<path>","<name> " (the name
//   followed by one blank); the *.fits rows first, then the *.200 rows. Written whole (temporary file and rename).
//   The log of unusable entries (a listed .200 file found empty when opened): one path a line. Its name is the list
//   file's with the extension replaced by "log" ("all-spectra.log"), or the list file's name + ".log" when it has
//   no extension. At start, a log that holds something offers the correction of the list: every row whose path
//   contains a logged path names the .fits file of the same name from then on.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/result.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::lumisift {

inline constexpr const char* kTitle = "Lumisift 1.0.12";
inline constexpr const char* kListName = "all-spectra.txt";

// OBJECT_fromFHD - the object name of a file's header in capitals: the text between the first and the last
// apostrophe of the first card that begins with "OBJECT" (cards upper-cased, read up to a card beginning with
// "END"), blanks around it removed; "Noname" for a missing file, a header without such a card, or an empty value.
std::string OBJECT_fromFHD(const std::string& file);

// ItIsDesiredObject - true when the first card of `file` that begins with "OBJECT" (upper-cased) contains one of
// `names` anywhere (keyword, value and comment alike); false at the end of the header or the file.
bool ItIsDesiredObject(const std::string& file, const std::vector<std::string>& names);

// IsSpectrumFile - whether a file the walks meet is a spectrum: every .200 file, and a FITS file whose header
// describes spectra (fits::DescribesSpectra: one axis, or lines with apertures, a wavelength scale or an FDS file),
// not a frame of the detector (raw or reduced), which shares the extension and would open as a spectrum of as many
// orders as the detector has rows.
bool IsSpectrumFile(const std::string& file);

// The name of a list row: blanks around it removed; an "HD" name upper-cased without "_" and blanks; a "BD" name
// upper-cased with "BD " and "BD_" made "BD" ("HD 12 345" -> "HD12345", "BD_30_3639" -> "BD30_3639").
std::string ListName(std::string_view object);

// One row of a spectra list: the path and the listed name (with its trailing blank).
struct ListRow {
  std::string path;
  std::string name;
};
// The row as a line without its line end: "<path>","<name>".
std::string FormatListRow(const ListRow& row);
// The fields of a row: a field in double quotes is taken verbatim up to the closing quote; an unquoted field ends
// at a comma or the line end, blanks around it removed.
ListRow ParseListRow(std::string_view line);

// A spectra list as read: the announced number and the rows present (at most that many).
struct SpectraList {
  long announced = 0;
  std::vector<ListRow> rows;
  std::size_t unannounced = 0;  // non-blank lines after the announced rows
};
// Fails, naming the file, when the first line is not a whole number from 0 up (1e30, -3, a word).
ResultOf<SpectraList> ReadSpectraList(const std::filesystem::path& file);

// The log that belongs to a list file (see the top of this file); empty for an empty list path.
std::string LogPathOf(const std::string& list_path);

// Counters of a folder walk: files that matched, and sub-folders met.
struct WalkCounts {
  long files = 0;
  long folders = 0;
};

// The folder walk: the folder's own files that match `pattern` (letter case ignored, names sorted as
// platform::find_files sorts them), then each sub-folder's tree in turn, depth first, sub-folders sorted likewise.
// Links to folders are not followed and hidden entries (names beginning with ".") are left out; a folder that
// cannot be read is passed over. `step` gets each file's full path; returning false stops the walk.
void WalkFolder(const std::string& folder, std::string_view pattern, WalkCounts& counts,
                const std::function<bool(const std::string&)>& step);

class Lumisift {
 public:
  // Starts a program with an argument vector, without waiting (platform::start_program in the program).
  using Starter = std::function<std::error_code(const std::string&, const std::vector<std::string>&)>;

  Lumisift(platform::Dialogs& dialogs, std::filesystem::path ini_path, Starter starter);

  // Called where the window should repaint and let pending events run (after each file or row of a walk).
  void set_refresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  // --- boxes the user types into
  std::string path_box;   // Text1
  std::string names_box;  // RichTextBox1

  // --- what the window shows
  const std::string& title() const { return title_; }
  const std::string& label1() const { return label1_; }
  const std::string& label2() const { return label2_; }
  const std::vector<std::string>& list1() const { return list1_; }  // paths
  const std::vector<std::string>& list2() const { return list2_; }  // listed names
  const std::string& log_path() const { return log_path_; }
  bool busy() const { return busy_; }
  struct ProgressState {
    bool shown = false;
    long maximum = 0;
    long value = 0;
  };
  const ProgressState& progress() const { return progress_; }
  const ProgressState& splash() const { return splash_; }  // the progress window of the start-up correction

  // --- commands
  void start();          // Form_Load: settings, title, the offer to correct the list
  void make_list();      // "Make list of All spectra"
  void disc_search();    // "Find *.fits  in Disc (slow)"
  void find_in_list();   // "Find in List", "Find Files"
  void click_label2();   // forget the list file, then Find in List
  // The folder chooser for the search folder (the "..." beside the path box); false when cancelled.
  bool choose_search_folder();
  void open_entry(int index);  // double-click on row `index` (0-based) of List1 or List2
  // "Save findings in *.p20": the save dialog, then MakeCompactProject. The screen size in twips (1/1440 inch).
  void save_findings(double screen_width_twips, double screen_height_twips, const std::tm& now);
  Result MakeCompactProject(const std::filesystem::path& file, double screen_width_twips,
                            double screen_height_twips, const std::tm& now) const;
  // The window is being closed: a walk or a list reading stops at its next file or row, and writes nothing.
  void request_stop() { stop_ = true; }

  // The object names to search: the non-empty lines of the names box, upper-cased (GetObjectNamesToSearch).
  std::vector<std::string> object_names() const;

 private:
  void correct_list();
  long make_list_stage(const std::string& folder, const char* pattern, long own_count, long total,
                       std::string& list_text);  // the number of files listed
  // The search folder of the path box; with an empty box the folder chooser asks for it. Empty when cancelled.
  std::string search_folder();
  void set_busy(bool busy);
  void refresh() const;
  bool going() const { return !stop_; }
  void message(const std::string& text);

  platform::Dialogs& dialogs_;
  std::filesystem::path ini_;
  Starter starter_;
  std::function<void()> refresh_;
  std::string title_ = kTitle;
  std::string label1_, label2_, log_path_;
  std::vector<std::string> list1_, list2_;
  bool busy_ = false;
  bool stop_ = false;
  ProgressState progress_, splash_;
};

}  // namespace telk::lumisift
