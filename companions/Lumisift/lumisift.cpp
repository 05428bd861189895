/*
 * Finds spectrum files below a folder, writes them to a quoted two-column text list, and searches
 * either the folder tree or such a list for object names. WalkFolder feeds both the list building
 * and the disc search, while ReadSpectraList feeds the search in a list and its correction. Hits
 * land in list1_, from which open_entry starts the viewer and MakeCompactProject writes a project.
 * A .200 entry that turns out missing or empty is noted in a log; start offers a correction from
 * that log, which turns the noted rows into .fits paths. The searches share busy_, stop_,
 * progress_ and the labels, and do not start while busy_ is set.
 */
#include "companions/Lumisift/lumisift.hpp"

#include <algorithm>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/checked_integer.hpp"
#include "common/file_names.hpp"
#include "common/list_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_header.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::lumisift {
namespace {

// The ini section under which SearchPath and DatabasePath are kept from one run to the next.
constexpr const char* kMisc = "Misc";

// Calls `card` with each 80-byte card of the file, upper-cased, until it returns false or the file ends.
template <typename Card>
void for_each_card(const std::string& file, Card card) {
  // A file that cannot be opened yields no cards, so callers keep the default they set beforehand.
  // A last block shorter than 80 bytes fails the read and is not passed on.
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::string c(80, ' ');
  while (in.read(c.data(), 80)) {
    if (!card(text::upper_ascii(c))) return;
  }
}

bool ends_with_slash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// An empty string becomes "/", the root of the file system, so callers for whom an empty folder
// means "not set" test for that first.
std::string with_slash(const std::string& s) { return ends_with_slash(s) ? s : s + "/"; }

// The order of platform::find_files: letter case ignored, ties by the bytes.
bool name_before(const std::string& a, const std::string& b) {
  const std::string ua = text::upper_ascii(a), ub = text::upper_ascii(b);
  return ua != ub ? ua < ub : a < b;
}

// The fields of a list line from `at`: one field by the list's rules; `at` moves past its comma.
std::string next_field(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // Quoted text is taken as it stands, blanks and commas included; unquoted text is cut at the
  // comma and trimmed. For "/s/a,b.fits","HD1 " the first call gives /s/a,b.fits and the second
  // gives HD1 with its trailing blank. A missing closing quote takes the rest of the line, and a
  // call at the end of the line gives an empty field.
  std::string field;
  if (at < line.size() && line[at] == '"') {
    const std::size_t close = line.find('"', at + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    field = std::string(line.substr(at + 1, end - at - 1));
    at = end == line.size() ? end : end + 1;
    // Whatever stands between the closing quote and the next comma is skipped, so the next call
    // starts at the following field.
    const std::size_t comma = line.find(',', at);
    at = comma == std::string_view::npos ? line.size() : comma + 1;
    return field;
  }
  const std::size_t comma = line.find(',', at);
  const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
  field = std::string(text::trim_blanks_tabs(line.substr(at, end - at)));
  at = comma == std::string_view::npos ? line.size() : comma + 1;
  return field;
}

}  // namespace

// A name ending in .200, in either letter case, is accepted without opening the file; for the
// others the file's own description decides. The counting pass and the listing pass of make_list
// must both use this test, or the count in the list's first line would not match its rows.
bool IsSpectrumFile(const std::string& file) {
  const std::string upper = text::upper_ascii(file);
  if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".200") == 0) return true;
  return fits::FileDescribesSpectra(file);
}

// Gives the text between the first and the last quote of the first OBJECT card, trimmed and in
// upper case because for_each_card raises the whole card. "Noname" stays for an empty path, a
// missing file, a header without the card before END, or a blank value.
std::string OBJECT_fromFHD(const std::string& file) {
  std::string name = "Noname";
  if (file.empty() || !platform::file_exists(file)) return name;
  for_each_card(file, [&](const std::string& card) {
    if (card.compare(0, 3, "END") == 0) return false;
    if (card.compare(0, 6, "OBJECT") != 0) return true;
    const std::size_t a = card.find('\''), b = card.rfind('\'');
    // With a single quote mark a equals b, so the difference is 0; with '' it is 1. Neither holds
    // a value, and the default name stays.
    if (a != std::string::npos && b - a >= 2) {
      const std::string_view value = text::trim_blanks(std::string_view(card).substr(a + 1, b - a - 1));
      if (!value.empty()) name = std::string(value);
    }
    return false;
  });
  return name;
}

// The names must be in upper case, as object_names gives them, because the cards are raised before
// the comparison. A name matches anywhere in the first OBJECT card, so HD12 also finds HD123;
// later cards are not read.
bool ItIsDesiredObject(const std::string& file, const std::vector<std::string>& names) {
  bool found = false;
  for_each_card(file, [&](const std::string& card) {
    if (card.compare(0, 3, "END") == 0) return false;
    if (card.compare(0, 6, "OBJECT") != 0) return true;
    found = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return card.find(n) != std::string::npos; });
    return false;
  });
  return found;
}

// Brings catalogue names to one spelling so that a search finds them however the header wrote
// them: "hd 12_345" becomes HD12345 and "bd +20 1234" becomes BD+20 1234. Names with other
// beginnings are only trimmed and keep their letter case.
std::string ListName(std::string_view object) {
  std::string name(text::trim_blanks(object));
  auto starts = [&](const char* two) { return text::upper_ascii(name.substr(0, 2)) == two; };
  if (starts("HD")) {
    name = text::upper_ascii(name);
    std::erase(name, '_');
    std::erase(name, ' ');
  }
  if (starts("BD")) {
    name = text::upper_ascii(name);
    for (const char* from : {"BD ", "BD_"}) {
      // The search resumes behind the BD just written, so each replacement moves forward and the
      // loop ends. One separator is removed per BD in each pass; other blanks and underscores in
      // the name stay.
      for (std::size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + 2))
        name.replace(at, 3, "BD");
    }
  }
  return name;
}

// Must stay readable by ParseListRow, which ends a quoted field at the next quote: nothing is
// escaped here.
std::string FormatListRow(const ListRow& row) { return "\"" + row.path + "\",\"" + row.name + "\""; }

ListRow ParseListRow(std::string_view line) {
  std::size_t at = 0;
  ListRow row;
  row.path = next_field(line, at);
  row.name = next_field(line, at);
  return row;
}

// Keeps the announced count apart from the rows really read, since the file may hold fewer or
// more. A first line of 2 followed by three filled rows gives two rows and unannounced 1, which
// correct_list takes as a reason not to rewrite the list. A file without lines gives an empty list
// and no failure.
ResultOf<SpectraList> ReadSpectraList(const std::filesystem::path& file) {
  // The settings may name any path: a device or a pipe would be read without end.
  ResultOf<std::vector<std::string>> lines = read_list_lines(file);
  if (!lines) return lines.status();
  SpectraList list;
  if (lines->empty()) return list;
  // The first line is the count of the rows; a list without one (1e30, -3, a word) is not this program's list.
  const std::string& first = (*lines)[0];
  const auto announced = text::has_leading_number(first) ? text::checked_integer<long>(text::leading_number(first))
                                                          : std::nullopt;
  if (!announced || *announced < 0)
    return Result::failure(file.string() + ": the first line \"" + first.substr(0, 40) +
                           "\" is not the number of spectra in the list");
  list.announced = *announced;
  for (std::size_t k = 1; k < lines->size(); ++k) {
    // Up to the announced count even a blank line becomes a row, so rows keep their positions;
    // beyond it only lines with text are counted.
    if (static_cast<long>(list.rows.size()) < list.announced)
      list.rows.push_back(ParseListRow((*lines)[k]));
    else if (!text::trim_blanks((*lines)[k]).empty())
      ++list.unannounced;
  }
  return list;
}

std::string LogPathOf(const std::string& list_path) {
  // An empty result means that no log is known; open_entry tests for it before it appends.
  if (list_path.empty()) return {};
  // The stem is cut at the last "." of the file name: a list path without one gets ".log" appended, so its log
  // never becomes a file "log" of the working folder.
  return stem(list_path) + ".log";
}

// Visits the files of a folder before those of its subfolders, both in name order, and passes full
// paths to step; false from step ends the walk. Only counts.folders is raised here, by the
// subfolders and not the starting folder, which is why callers show folders + 1. Counting files is
// left to step.
void WalkFolder(const std::string& folder, std::string_view pattern, WalkCounts& counts,
                const std::function<bool(const std::string&)>& step) {
  // `stopped` ends every level once a step has asked to stop.
  bool stopped = false;
  std::function<void(const std::string&)> walk = [&](const std::string& path_in) {
    const std::string path = with_slash(path_in);
    std::vector<std::string> subs;
    std::error_code ec;
    // The error code keeps an unreadable folder from throwing: its listing ends there and the walk
    // goes on with the others.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code type_ec;
      // is_directory follows links, so the second test is what keeps linked folders out; a link to
      // a parent folder would otherwise make the walk go round in circles.
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) subs.push_back(name);
    }
    counts.folders += static_cast<long>(subs.size());
    std::sort(subs.begin(), subs.end(), name_before);
    for (const std::string& name : platform::find_files(path, pattern)) {
      if (!step(path + name)) {
        stopped = true;
        return;
      }
    }
    // Subfolders are gathered first and entered only now, after the folder's own files. The check
    // is needed because the return in the loop above leaves one level only.
    for (const std::string& sub : subs) {
      if (stopped) return;
      walk(path + sub + "/");
    }
  };
  walk(folder);
}

Lumisift::Lumisift(platform::Dialogs& dialogs, std::filesystem::path ini_path, Starter starter)
    : dialogs_(dialogs), ini_(std::move(ini_path)), starter_(std::move(starter)) {}

void Lumisift::refresh() const {
  if (refresh_) refresh_();
}

void Lumisift::message(const std::string& text) { dialogs_.message(text, "Lumisift"); }

// Ending the busy state also hides the progress bar, so each way out of a search must pass through
// set_busy(false).
void Lumisift::set_busy(bool busy) {
  busy_ = busy;
  if (!busy) progress_.shown = false;
  refresh();
}

// Empty lines are dropped because an empty name is found in every string and would make every file
// or row a hit.
std::vector<std::string> Lumisift::object_names() const {
  std::vector<std::string> names;
  for (const std::string& line : split_lines(names_box))
    if (!line.empty()) names.push_back(text::upper_ascii(line));
  return names;
}

// Restores the two remembered paths. The list path goes into label2_, where find_in_list takes it
// without asking. The correction is offered only when the log beside that list exists and is not
// empty, and on any answer but Yes the log is kept for the next start.
void Lumisift::start() {
  const platform::Profile ini = platform::Profile::load(ini_);
  // A missing folder leaves the box empty: a lone "/" would make Make list walk the whole file system.
  const std::string search = ini.get(kMisc, "SearchPath");
  path_box = search.empty() ? std::string() : with_slash(search);
  const std::string database = ini.get(kMisc, "DatabasePath");
  label2_ = database;
  title_ = kTitle;
  if (database.empty()) return;
  log_path_ = LogPathOf(database);
  std::error_code ec;
  const auto size = std::filesystem::file_size(log_path_, ec);
  if (ec || size < 1 || !platform::file_exists(log_path_)) return;
  if (dialogs_.message("There are errors in the list. Perform correction?", "Lumisift",
                       platform::MessageButtons::YesNo) == platform::Answer::Yes)
    correct_list();
}

// Changes the extension of each row whose path contains a logged path, letter case ignored: with
// /s/a.200 in the log, the row /s/a.200 becomes /s/a.fits. The early returns leave both the list
// and the log untouched, so the correction can be offered again.
void Lumisift::correct_list() {
  ResultOf<std::vector<std::string>> log = read_text_lines(log_path_);
  if (!log) return message(log.message());
  std::vector<std::string> unusable;
  for (const std::string& line : *log) {
    std::size_t at = 0;
    const std::string field = text::upper_ascii(next_field(line, at));
    if (!field.empty()) unusable.push_back(field);  // an empty path would match every row
  }
  if (path_box.empty()) return message("Where are your spectra? Set the Directory");
  const std::string list_file = with_slash(path_box) + kListName;
  ResultOf<SpectraList> list = ReadSpectraList(list_file);
  if (!list) return message(list.message());
  // A correction writes the rows it has read; rows beyond the count would be lost, so such a list stays as it is.
  if (list->unannounced > 0)
    return message(list_file + " holds " + std::to_string(list->unannounced) +
                   " row(s) more than its first line counts; it was not corrected");
  splash_ = {true, list->announced, 0};
  refresh();
  std::string copy = std::to_string(list->announced) + "\r\n";
  long row_number = 0;
  // Each row is a copy: the change goes into the new text, while the list in memory stays as read.
  for (ListRow row : list->rows) {
    const std::string upper = text::upper_ascii(row.path);
    for (const std::string& u : unusable) {
      if (upper.find(u) != std::string::npos) {
        row.path = replace_extension(row.path, "fits");
        break;
      }
    }
    copy += FormatListRow(row) + "\r\n";
    splash_.value = ++row_number;
    refresh();
  }
  // The copy is complete before it replaces the list, and the log goes only after that.
  const std::string copy_file = list_file + ".new";
  // The new file lies in the same folder as the list, so the rename stays within one file system.
  // If writing or renaming fails, the log is still there for another attempt.
  Result written = write_file_atomically(copy_file, copy);
  std::error_code ec;
  if (written) std::filesystem::rename(copy_file, list_file, ec);
  if (!written || ec) {
    splash_.shown = false;
    return message(!written ? written.message() : "cannot replace " + list_file + ": " + ec.message());
  }
  std::filesystem::remove(log_path_, ec);
  splash_.shown = false;
  refresh();
}

// Gives the folder to work on, asking for one when the box is empty; an empty result means the
// user cancelled, and callers stop. The absolute form is also put back into path_box, so the box
// shows what is stored.
std::string Lumisift::search_folder() {
  if (path_box.empty() && !choose_search_folder()) return {};
  // The list and the findings hold full paths: a folder typed relative to wherever Lumisift was started would give
  // rows, a list path and a SearchPath that name nothing once it (or telk-fits, reading a project) runs elsewhere.
  if (!std::filesystem::path(path_box).is_absolute()) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path_box, ec);
    if (!ec) {
      path_box = absolute.lexically_normal().string();
      refresh();
    }
  }
  return path_box;
}

bool Lumisift::choose_search_folder() {
  platform::FolderRequest request;
  request.title = "Where are your spectra? Set the Directory";
  request.folder = path_box;
  const std::filesystem::path chosen = dialogs_.choose_folder(request);
  if (chosen.empty()) return false;
  path_box = with_slash(chosen.string());
  refresh();
  return true;
}

// Lists the spectra of one pattern and gives their number. The *.fits stage must run first,
// because it starts list_text with the count of both stages; the other stage only appends. With 3
// FITS and 2 .200 spectra the first line is 5 and the bar's maximum is 6 in both stages.
long Lumisift::make_list_stage(const std::string& folder, const char* pattern, long own_count, long total,
                               std::string& list_text) {
  set_busy(true);
  label1_.clear();
  list1_.clear();
  refresh();
  progress_ = {true, total + 1, 0};
  if (std::string_view(pattern).find("fits") != std::string_view::npos) list_text = std::to_string(total) + "\r\n";
  WalkCounts counts;
  // A pattern for which the counting pass found nothing needs no second walk; the count line above
  // has been written all the same.
  if (own_count >= 1) {
    WalkFolder(folder, pattern, counts, [&](const std::string& file) {
      if (!IsSpectrumFile(file)) return going();
      const std::string name = OBJECT_fromFHD(file);
      ++counts.files;
      // The blank behind the name lies inside the quotes, so ParseListRow hands it back with the
      // name.
      list_text += FormatListRow({file, ListName(name) + " "}) + "\r\n";
      progress_.value = counts.files;
      refresh();
      return going();
    });
  }
  label1_ = std::to_string(counts.files) + " Files found in " + std::to_string(counts.folders + 1) + " Directories";
  set_busy(false);
  return counts.files;
}

// Walks the tree twice for each pattern that has spectra: once to count, since the count opens the
// list and sets the progress range, and once to collect. The list is written only after both
// stages have run to their end, so a stopped run leaves the previous list, its log and the stored
// SearchPath as they were.
void Lumisift::make_list() {
  if (busy_) return;
  std::string path = search_folder();
  if (path.empty()) return;
  WalkCounts fits, two_hundred;
  // Only spectra are counted and listed: the frames of the detector beside them are *.fits files too.
  const auto count = [](WalkCounts& counts) {
    return [&counts](const std::string& file) {
      if (IsSpectrumFile(file)) ++counts.files;
      return true;
    };
  };
  WalkFolder(path, "*.fits", fits, count(fits));
  WalkFolder(path, "*.200", two_hundred, count(two_hundred));
  if (fits.files + two_hundred.files < 1) return message("No FITS and 200 files found in " + path);
  path = with_slash(path);
  stop_ = false;
  std::string list_text;
  label2_ = "Stage 1 of 2: Finding *.fits files";
  long listed = make_list_stage(path, "*.fits", fits.files, fits.files + two_hundred.files, list_text);
  if (!going()) return;
  label2_ = "Stage 2 of 2: Finding *.200 files";
  listed += make_list_stage(path, "*.200", two_hundred.files, fits.files + two_hundred.files, list_text);
  if (!going()) return;
  // An empty label2_ makes the next find_in_list ask for a list instead of reusing the stage text
  // as a path.
  label2_.clear();
  // What the list holds: the spectra of both stages, in the folders of the whole tree.
  label1_ = std::to_string(listed) + " Files found in " + std::to_string(fits.folders + 1) + " Directories";
  if (const Result r = write_file_atomically(path + kListName, list_text); !r) return message(r.message());
  platform::write_profile_string(ini_, kMisc, "SearchPath", path);
  log_path_ = path + "all-spectra.log";
  std::error_code ec;
  // The noted paths belong to the list just replaced; kept, they would prompt a correction of the
  // new one.
  std::filesystem::remove(log_path_, ec);
  refresh();
}

// Reads the headers on the disc and needs no list. The first walk counts every *.fits file,
// spectrum or not, to give the progress bar its range; the second examines them. The final label
// therefore gives the files examined, not the hits, which are in list1_.
void Lumisift::disc_search() {
  if (busy_) return;
  const std::string path = search_folder();
  if (path.empty()) return;
  platform::write_profile_string(ini_, kMisc, "SearchPath", path);
  if (names_box.empty()) return message("No ObjectName specified");
  stop_ = false;
  set_busy(true);
  label1_.clear();
  list1_.clear();
  refresh();
  const std::vector<std::string> names = object_names();
  // A box holding only line breaks passes the test above but gives no names; the busy state is
  // already set and must be taken back here.
  if (names.empty()) return set_busy(false);
  WalkCounts counted;
  WalkFolder(path, "*.fits", counted, [&](const std::string&) { ++counted.files; return going(); });
  long examined = 0;
  if (counted.files > 0 && going()) {
    progress_ = {true, counted.files, 0};
    WalkCounts walked;
    WalkFolder(path, "*.fits", walked, [&](const std::string& file) {
      progress_.value = ++examined;
      refresh();
      // The object is compared first, so the question whether a file holds spectra is asked only
      // for those that match.
      if (ItIsDesiredObject(file, names) && IsSpectrumFile(file)) {
        list1_.push_back(file);
        refresh();
      }
      return going();
    });
  }
  label1_ = std::to_string(examined) + " Files found in " + std::to_string(counted.folders + 1) + " Directories";
  set_busy(false);
}

// Searches the rows of a list without opening the spectra. A name may match the path or the
// object, anywhere and in any letter case. The list comes from label2_, or from a dialog when that
// is empty, and is remembered as DatabasePath before names and list are checked.
void Lumisift::find_in_list() {
  if (busy_) return;
  std::string list_file = label2_;
  if (list_file.empty()) {
    platform::FileRequest request;
    request.title = "Select files list";
    request.filter = "All Files (*.*)|*.*|txt Files(*.txt)|*.txt";
    request.filter_index = 2;
    request.must_exist = true;
    // The folder of the list read last, else the search folder, whose list Make list writes.
    const std::string last = platform::Profile::load(ini_).get(kMisc, "DatabasePath");
    std::error_code ec;
    request.folder = !last.empty() && std::filesystem::is_directory(std::filesystem::path(last).parent_path(), ec)
                         ? std::filesystem::path(last).parent_path()
                         : std::filesystem::path(path_box);
    const platform::FileAnswer answer = dialogs_.open_file(request);
    if (answer.cancelled()) return;
    list_file = answer.path.string();
  }
  platform::write_profile_string(ini_, kMisc, "DatabasePath", list_file);
  label2_ = list_file;
  const std::vector<std::string> names = object_names();
  if (names.empty()) return message("No OBJECTS to find specified");
  ResultOf<SpectraList> list = ReadSpectraList(list_file);
  if (!list) return message(list.message());
  stop_ = false;
  set_busy(true);
  label1_.clear();
  list1_.clear();
  list2_.clear();
  progress_ = {true, list->announced, 0};
  refresh();
  long i = 0;
  for (const ListRow& row : list->rows) {
    const std::string path = text::upper_ascii(row.path), name = text::upper_ascii(row.name);
    for (const std::string& n : names) {
      if (path.find(n) != std::string::npos || name.find(n) != std::string::npos) {
        // list1_ and list2_ are filled together, so the same index gives the path and the object
        // name of a hit.
        list1_.push_back(row.path);
        list2_.push_back(row.name);
        refresh();
      }
    }
    progress_.value = ++i;
    refresh();
    if (!going()) break;
  }
  label1_ = std::to_string(list->announced) + " rows tested";
  set_busy(false);
}

// Clearing the label is what makes find_in_list open its dialog; otherwise it would read the same
// list again.
void Lumisift::click_label2() {
  if (busy_) return;
  label2_.clear();
  find_in_list();
}

void Lumisift::open_entry(int index) {
  if (index < 0 || index >= static_cast<int>(list1_.size())) return;
  std::string entry = list1_[static_cast<std::size_t>(index)];
  std::error_code ec;
  const auto size = std::filesystem::file_size(entry, ec);
  // A size that cannot be read, as for a missing file, counts as empty.
  const bool empty = ec || size == 0;
  if (entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "200") == 0 && empty) {
    // Noted for the correction at the next start; before any list is known, the log of the list named in Label2.
    const std::string log = !log_path_.empty() ? log_path_ : LogPathOf(label2_);
    if (!log.empty()) append_to_file(log, entry + "\r\n");
    entry = replace_extension(entry, "fits");
  }
  if (const std::error_code started = starter_("telk-fits", {entry}))
    message("Cannot start telk-fits: " + started.message());
}

void Lumisift::save_findings(double screen_width_twips, double screen_height_twips, const std::tm& now) {
  platform::FileRequest request;
  request.title = "Save Compact FITS project";
  request.filter = "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20";
  request.filter_index = 2;
  request.default_name = "telk30.p20";
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = dialogs_.save_file(request);
  if (answer.cancelled()) return;
  if (const Result r = MakeCompactProject(answer.path, screen_width_twips, screen_height_twips, now); !r)
    message(r.message());
}

// Writes one summary section and one section for each entry of list1_, numbered from 1. The object
// name is read again from each file, so an entry that no longer exists gets "Noname".
Result Lumisift::MakeCompactProject(const std::filesystem::path& file, double screen_width_twips,
                                    double screen_height_twips, const std::tm& now) const {
  // Built whole in memory and written over the old project only when complete: no section of an older project
  // survives, and a failed write leaves the old one as it was.
  platform::Profile project = platform::Profile::parse("", file);
  char date[32], time[16];
  std::strftime(date, sizeof date, "%x", &now);
  std::strftime(time, sizeof time, "%H:%M", &now);
  const char* summary = "100_files_Project";
  project.set(summary, "Items", std::to_string(list1_.size()));
  project.set(summary, "Date", date);
  project.set(summary, "Time", time);
  // Each window gets a third of the screen's width and a quarter of its height: 19200 x 10800
  // twips give 6400 x 2700.
  const std::string width = text::general_text(static_cast<float>(screen_width_twips) / 3.0f, text::FloatWidth::Single);
  const std::string height =
      text::general_text(static_cast<float>(screen_height_twips) / 4.0f, text::FloatWidth::Single);
  for (std::size_t n = 1; n <= list1_.size(); ++n) {
    const std::string section = "Item" + std::to_string(n);
    const std::string& entry = list1_[n - 1];
    project.set(section, "Object", OBJECT_fromFHD(entry));
    project.set(section, "File", entry);
    project.set(section, "CurrentOrder", "1");
    project.set(section, "WinState", "0");
    project.set(section, "WinLeft", "0");
    project.set(section, "WinTop", "0");
    project.set(section, "WinWidth", width);
    project.set(section, "WinHeight", height);
  }
  return project.save();
}

}  // namespace telk::lumisift
