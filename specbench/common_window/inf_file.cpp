/*
 * Saves and restores the list of datasets in a Common window as an INF file, which holds file
 * names, shifts and column settings but not the data points. MakeInfFile first writes the unsaved
 * datasets to files of their own, then asks for a name and calls WriteInfFile. ReadInfFile
 * recognises an INI form and an older comma-separated form; read_ini_form or read_older_form turns
 * the whole file into InfContents before the window is touched. Only then are the records appended
 * or put in place of the old ones, and at most one dataset's data is read.
 */
#include "specbench/common_window/inf_file.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kInfHead =
    "\"This file is ONLY for using with TELK20T ver. 1.0.19+\"\r\n\"DO NOT MODIFY THIS FILE !!!\"\r\n";
constexpr const char* kInfFilter = "All Files (*.*)|*.*|INF Files(*.inf)|*.inf";

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// An empty folder stays empty; adding a slash would turn a bare file name into one in the root
// folder.
std::string folder_with_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string name_part(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

// A false return has already been explained to the user by a message, so the caller need not
// report it again. The clock is read once, which keeps Date and Time from falling on either side
// of midnight.
bool WriteInfFile(const std::filesystem::path& path, const CommonWindowRecord& w, DatasetFileContext& ctx) {
  if (w.DatasetCount < 1) {
    ctx.dialogs.message("The common window is too empty :)");
    return false;
  }
  const std::tm t = ctx.now();
  platform::Profile p = platform::Profile::parse(kInfHead, path);
  // ReadInfFile chooses the INI form by this key alone; without it the file would be parsed as the
  // older list.
  p.set("INFO", "VERSION", "TRUE");
  p.set("INFO", "Caption", std::string(text::trim_blanks(w.Caption)));
  // The reader takes exactly this many sections, Item1 onwards, so the count and the section
  // numbers must agree.
  p.set("INFO", "FILES", text::integer_text(w.DatasetCount));
  p.set("INFO", "ShiftY", text::general_text(w.ShiftY));
  // The order is month, day, year. tm_mon counts from 0 and tm_year from 1900, so tm_mon 2 and
  // tm_mday 5 give "03-05-" before the year.
  p.set("INFO", "Date", two_digits(t.tm_mon + 1) + "-" + two_digits(t.tm_mday) + "-" + std::to_string(t.tm_year + 1900));
  p.set("INFO", "Time", two_digits(t.tm_hour) + ":" + two_digits(t.tm_min));
  for (int i = 1; i <= w.DatasetCount; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::string section = "Item" + std::to_string(i);
    const std::size_t slash = d.FileName.rfind('/');
    // The folder keeps its slash: "/data/a.tab" is split into "/data/" and "a.tab". A name without
    // a slash leaves DIR empty, and read_ini_form then looks for the folder itself.
    p.set(section, "DIR", slash == std::string::npos ? std::string() : d.FileName.substr(0, slash + 1));
    p.set(section, "File", name_part(d.FileName));
    p.set(section, "ShiftX", text::general_text(d.ShiftX));
    p.set(section, "HeaderTitle", d.Header);
    p.set(section, "HeaderRows", text::integer_text(d.HeaderRows));
    p.set(section, "HeaderXcol", text::integer_text(d.XColumn));
    p.set(section, "HeaderYcol", text::integer_text(d.YColumn));
    p.set(section, "MultCoeff", text::general_text(d.MultCoeff));
  }
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (Result r = write_output(PairRewrite(path), path, p.text(), ReplacedFds::kept_aside); !r) {
    ctx.dialogs.message(r.message());
    return false;
  }
  return true;
}

namespace {

// The items of a file written item by item: separated by commas or line ends (blank lines hold none), a quoted
// text running to its closing quote, blanks around an unquoted item dropped.
std::vector<std::string> sequential_items(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  for (const std::string& line : lines) {
    // A blank line would otherwise add an empty item and shift the fixed positions that
    // read_older_form relies on.
    if (text::trim_blanks_tabs(line).empty()) continue;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
      while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
      std::string item;
      // Commas inside the quotes belong to the item, and anything between the closing quote and
      // the next comma is dropped: "a,b" x, 3 gives a,b and 3. Without a closing quote the item
      // runs to the end of the line.
      if (i < n && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        item = line.substr(i + 1, (close == std::string::npos ? n : close) - i - 1);
        i = close == std::string::npos ? n : close + 1;
        i = std::min(line.find(',', i), n);
      } else {
        const std::size_t end = std::min(line.find(',', i), n);
        item = std::string(text::trim_blanks_tabs(std::string_view(line).substr(i, end - i)));
        i = end;
      }
      items.push_back(std::move(item));
      // The test comes before the comma is stepped over, so a comma at the end of a line still
      // yields one more, empty item.
      if (i >= n) break;
      ++i;  // the comma
    }
  }
  return items;
}

// One dataset record of an INF file, read and checked before the window changes.
struct InfItem {
  std::string FileName, Header;
  double ShiftX = 0.0, MultCoeff = 0.0;
  int16_t HeaderRows = 0, XColumn = 0, YColumn = 0;
  bool has_columns = false;  // the INI form; the older form takes the ASCII defaults
};

// What both readers hand to ReadInfFile. The older form has no caption, so Caption stays empty
// there.
struct InfContents {
  double ShiftY = 0.0;
  std::string Caption;
  std::vector<InfItem> items;
};

// Gives nothing for a missing key, a text without a leading number or a value outside 16 bits. The
// range is tested before rounding, so 40000 is refused rather than squeezed into an int16_t.
std::optional<int16_t> whole_number(const std::optional<std::string>& v) {
  if (!v || !text::has_leading_number(*v)) return std::nullopt;
  const double x = text::leading_number(*v);
  if (x < -32768.0 || x > 32767.0) return std::nullopt;
  return text::round_to_int16(x);
}

// Item 0 is the dataset count, item 1 is ShiftY, and four items follow for each dataset, the first
// of which is not used. Two datasets need at least 10 items, and the second takes its name, shift
// and header from items 7, 8 and 9. Items beyond that are ignored.
std::optional<InfContents> read_older_form(const std::vector<std::string>& lines) {
  const std::vector<std::string> items = sequential_items(lines);
  if (items.size() < 2 || !text::has_leading_number(items[0])) return std::nullopt;
  const double k = text::leading_number(items[0]);
  // The count is checked against the range and the number of items before it is converted and used
  // for indexing. A fraction is cut off here just as the conversion below cuts it.
  if (k < 0 || k > 32767 || static_cast<double>(items.size()) < 2 + 4 * std::trunc(k)) return std::nullopt;
  InfContents c;
  c.ShiftY = text::leading_number(items[1]);
  const auto count = static_cast<std::size_t>(k);
  for (std::size_t r = 0; r < count; ++r) {
    InfItem it;
    it.FileName = items[2 + 4 * r + 1];
    it.ShiftX = text::leading_number(items[2 + 4 * r + 2]);
    it.Header = items[2 + 4 * r + 3];
    c.items.push_back(std::move(it));
  }
  return c;
}

// One item with a missing or unusable HeaderRows, HeaderXcol or HeaderYcol rejects the whole file,
// so a partly read list never reaches the window.
std::optional<InfContents> read_ini_form(const platform::Profile& p, const std::filesystem::path& path,
                                         const DatasetFileContext& ctx) {
  const std::optional<int16_t> files = whole_number(p.find("INFO", "FILES"));
  if (!files || *files < 0) return std::nullopt;
  InfContents c;
  c.ShiftY = text::leading_number(p.get("INFO", "ShiftY"));
  c.Caption = p.get("INFO", "Caption");
  for (int i = 1; i <= *files; ++i) {
    const std::string s = "Item" + std::to_string(i);
    InfItem it;
    std::string dir(text::trim_blanks(p.get(s, "DIR")));
    const std::string file = p.get(s, "File");
    if (dir.empty()) {
      // Older writers left the folder blank for files in their current folder: the INF file's own folder when
      // the file lies there, else the working folder.
      const std::filesystem::path beside = path.parent_path() / file;
      dir = platform::file_exists(beside) || ctx.working_folder.empty() ? path.parent_path().string()
                                                                        : ctx.working_folder.string();
    }
    it.FileName = folder_with_slash(dir) + file;
    it.ShiftX = text::leading_number(p.get(s, "ShiftX"));
    it.Header = p.get(s, "HeaderTitle");
    const std::optional<int16_t> rows = whole_number(p.find(s, "HeaderRows"));
    const std::optional<int16_t> xcol = whole_number(p.find(s, "HeaderXcol"));
    const std::optional<int16_t> ycol = whole_number(p.find(s, "HeaderYcol"));
    if (!rows || !xcol || !ycol) return std::nullopt;
    it.HeaderRows = *rows;
    // Column 0 stands for "not set" and takes the column from the settings; the same holds for y.
    it.XColumn = *xcol == 0 ? ctx.settings.Column_X_No : *xcol;
    it.YColumn = *ycol == 0 ? ctx.settings.Column_Y_No : *ycol;
    const std::string mult = p.get(s, "MultCoeff");
    it.MultCoeff = mult.empty() ? ctx.settings.MulKoe : text::leading_number(mult);
    // A zero factor counts as not set as well, whether or not the key was there.
    if (it.MultCoeff == 0.0) it.MultCoeff = ctx.settings.MulKoe;
    it.has_columns = true;
    c.items.push_back(std::move(it));
  }
  return c;
}

}  // namespace

InfReadOutcome ReadInfFile(CommonWindowRecords& windows, int16_t n, const std::filesystem::path& path,
                           bool append_without_asking, DatasetFileContext& ctx) {
  CommonWindowRecord& w = windows.record(n);
  const platform::Profile p = platform::Profile::load(path);
  std::optional<InfContents> contents;
  const bool ini_form = text::upper_ascii(text::trim_blanks(p.get("INFO", "VERSION"))) == "TRUE";
  if (!ini_form) {
    // A missing file is told apart from a bad one only on this branch, because a file that gave
    // VERSION=TRUE was evidently there.
    if (!platform::file_exists(path)) {
      ctx.dialogs.message("File " + path.string() + " not found");
      return InfReadOutcome::NotFound;
    }
    if (const std::optional<std::vector<std::string>> lines = ReadTextLines(path)) contents = read_older_form(*lines);
  } else {
    contents = read_ini_form(p, path, ctx);
  }
  // DatasetCount is an int16_t; this limit is what makes the narrowing of the new total below
  // lossless.
  if (!contents || w.DatasetCount + static_cast<int>(contents->items.size()) > 32767) {
    // A bad file changes nothing: the window keeps what it holds.
    ctx.dialogs.message("Not Valid *.INF file");
    return InfReadOutcome::NotValid;
  }

  // a is the number of old datasets kept and so the index of the first new one. With 3 datasets in
  // the window and 2 in the file, Yes gives a = 3, a total of 5 and new entries at indexes 3 and
  // 4; No gives a = 0 and a total of 2.
  int16_t a = 0;
  if (w.DatasetCount > 0) {
    if (append_without_asking) {
      a = w.DatasetCount;
    } else {
      const platform::Answer answer =
          ctx.dialogs.message("Append the selected dataset to the existing data?", "Load ASCII dataset",
                              platform::MessageButtons::YesNoCancel, platform::MessageIcon::None, 2);
      if (answer == platform::Answer::Cancel) return InfReadOutcome::Cancelled;
      a = answer == platform::Answer::Yes ? w.DatasetCount : 0;
    }
  }
  w.DatasetCount = static_cast<int16_t>(a + static_cast<int>(contents->items.size()));
  w.ListCount = w.DatasetCount;
  w.ShiftY = contents->ShiftY;
  if (ini_form && !contents->Caption.empty()) {
    // Underscores are added until no window has the caption, so with "A" and "A_" taken the result
    // is "A__".
    std::string caption = contents->Caption;
    while (windows.find_by_caption(caption) != 0) caption += "_";
    RenameCommonWindow(windows, n, caption, ctx.dialogs);
  }
  // The resize keeps the first a entries and must come before the loop, which writes to the
  // entries from a on by index.
  w.Datasets.resize(static_cast<std::size_t>(w.DatasetCount));
  for (std::size_t k = 0; k < contents->items.size(); ++k) {
    const InfItem& it = contents->items[k];
    CommonDataset& d = w.Datasets[static_cast<std::size_t>(a) + k];
    d.FileName = it.FileName;
    d.ShiftX = it.ShiftX;
    d.Header = it.Header;
    if (it.has_columns) {
      d.HeaderRows = it.HeaderRows;
      d.XColumn = it.XColumn;
      d.YColumn = it.YColumn;
      d.MultCoeff = it.MultCoeff;
    } else {
      d.HeaderRows = ctx.settings.HeaderRows;
      d.XColumn = ctx.settings.Column_X_No;
      d.YColumn = ctx.settings.Column_Y_No;
    }
  }
  // With append_without_asking the records are only added: the active dataset stays as it was, and
  // neither data nor limits are brought up to date here. Otherwise the first new dataset becomes
  // active and is read before the limits are recomputed.
  if (!append_without_asking) {
    w.ActiveDataset = static_cast<int16_t>(a + 1);
    MarkActiveDataset(w);
    ReadAsciiDataset(w, a + 1, ctx);
    MarkActiveDataset(w);
    if (w.DatasetCount > 0) RecomputeCommonLimits(w);
  }
  return InfReadOutcome::Read;
}

// Returns an empty path when the window is empty, a dialog is cancelled, a replacement is refused
// or a write fails. Dataset files written before that point stay on disk.
std::filesystem::path MakeInfFile(CommonWindowRecord& w, std::string& last_name, DatasetFileContext& ctx) {
  if (w.ListCount == 0 || w.DatasetCount == 0) {
    ctx.dialogs.message("Nothing produces nothing... :)");
    return {};
  }
  for (int i = 1; i <= w.DatasetCount; ++i) {
    CommonDataset& d = w.dataset(i);
    if (d.Saved) continue;
    std::string path;
    // Only dataset 1 brings up a dialog, and its folder becomes DefaultINFDir, where the later
    // unsaved datasets go under their own names. If dataset 1 is already saved, the folder from
    // the settings is used without asking.
    if (i == 1) {
      platform::FileRequest request;
      request.title = "Save: " + d.Header;
      request.filter = "All Files (*.*)|*.*|Tab Files(*.tab)|*.tab";
      request.filter_index = 2;
      request.folder = ctx.settings.DefaultINFDir;
      request.default_name = name_part(d.FileName);
      request.confirm_overwrite = true;
      const platform::FileAnswer answer = ctx.dialogs.save_file(request);
      if (answer.cancelled()) return {};
      ctx.settings.DefaultINFDir = answer.path.parent_path().string();
      path = answer.path.string();
    } else {
      path = folder_with_slash(ctx.settings.DefaultINFDir) + name_part(d.FileName);
    }
    // Only a lower-case ending is changed: "spec.txt" becomes "spec.tab", while "spec.TXT" stays.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "txt") == 0) path.replace(path.size() - 3, 3, "tab");
    if (i > 1 && platform::file_exists(path)) {
      const platform::Answer answer = ctx.dialogs.message("File " + path + " already exists.\r\nReplace it?",
                                                          "Make *.INF", platform::MessageButtons::YesNo,
                                                          platform::MessageIcon::Exclamation, 2);
      // Refusing one replacement ends the whole run, and no INF file is written.
      if (answer != platform::Answer::Yes) return {};
    }
    if (Result r = WriteWiwiFile(d, path); !r) {
      ctx.dialogs.message(r.message());
      return {};
    }
    ctx.log_file(path, "WRITE");
  }
  platform::FileRequest request;
  request.title = "Save INF file";
  request.filter = kInfFilter;
  request.filter_index = 2;
  request.folder = ctx.settings.DefaultINFDir;
  request.default_name = last_name.empty() ? "@telk30.inf" : last_name;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = ctx.dialogs.save_file(request);
  if (answer.cancelled()) return {};
  ctx.settings.DefaultINFDir = answer.path.parent_path().string();
  // The name is remembered before the write, so it is offered again next time even if writing
  // fails. InfFile and the log entry follow only after success.
  last_name = answer.path.string();
  if (!WriteInfFile(answer.path, w, ctx)) return {};
  w.InfFile = answer.path.string();
  ctx.log_file(answer.path, "WRITE");
  return answer.path;
}

}  // namespace telk::specbench
