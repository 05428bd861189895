/*
 * Reads columns of text files into the datasets of a common window and writes them back as
 * tab-separated text. ReadAsciiDataset walks the datasets, and read_one checks the file, counts
 * its rows and passes it to one of two readers, chosen by AutoCommaToDot; a dataset that fails is
 * reported and removed. Both writers build the whole text in memory, hand it to write_output, and
 * mark the dataset as a saved two-column file once that succeeds. The Saved flag links the two
 * halves: reading clears it when memory differs from the file, and SaveUnsavedDatasets asks for a
 * name where it is false.
 */
#include "specbench/common_window/ascii_datasets.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "numlib/include/image_arithmetic.h"
#include "numlib/include/telk95.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/tab_files.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/shell/activity_log.hpp"

namespace telk::specbench {

std::tm DatasetFileContext::now() const {
  // A supplied clock replaces the system time; otherwise localtime_r fills a local struct instead
  // of the static one that localtime shares.
  if (clock) return clock();
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void DatasetFileContext::log_file(const std::filesystem::path& path, const std::string& action) const {
  // An empty log path turns logging off.
  if (!log.empty()) AppendToLog(log, path.string(), action, now());
}

// The pattern allows up to eight decimals, so a saved file can hold fewer digits than the value in
// memory.
std::string ExpNumberText(double value) { return text::format_pattern(value, "0.########E+000"); }

// Binary mode leaves line ends untouched, so "\r\n" and "\n" files split alike here. "a\r\nb"
// gives two lines, and "a\n" gives one, because a final line break adds no empty line. An empty
// file yields an empty list, while nullopt means it could not be opened or read.
std::optional<std::vector<std::string>> ReadTextLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Commas count as blank too, so a row of bare separators such as ",,," is skipped like an empty
// one.
bool IsBlankRow(std::string_view line) {
  return line.find_first_not_of(" \t,\r") == std::string_view::npos;
}

std::optional<int32_t> CountFileRows(const std::filesystem::path& path) {
  const std::string name = path.string();
  int32_t count = 0;
  // Cleared before the call so an older failure is not taken for this one, and again after a
  // failure so it does not leak into the next library call.
  telk95_clear_failure();
  COUNTFILEROWS(&count, name.c_str(), static_cast<int32_t>(name.size()));
  if (telk95_failed() != 0) {
    telk95_clear_failure();
    return std::nullopt;
  }
  return count;
}

// Case is ignored and the tail is given without a dot, so "star.tab" matches "TAB". The length
// test comes first because substr would otherwise start from a wrapped position.
bool NameEndsWith(const std::string& name, const std::string& tail) {
  return name.size() >= tail.size() &&
         text::upper_ascii(name.substr(name.size() - tail.size())) == text::upper_ascii(tail);
}

namespace {

// Why one dataset could not be read: the message shown, after which the dataset is dropped.
struct ReadFailure {
  std::string message;
};

std::string read_error(int number, const std::string& detail = {}) {
  std::string m = " Error " + std::to_string(number) + " in ReadFromDisk";
  if (!detail.empty()) m += "\r\n" + detail;
  return m;
}

// The line-by-line path: fields split at blanks and TABs with decimal commas read as points, at most 10.
std::optional<ReadFailure> read_line_by_line(CommonWindowRecord& w, CommonDataset& d, int32_t rows,
                                             const std::vector<std::string>& lines, DatasetFileContext& ctx) {
  std::size_t pos = 0;
  for (int h = 0; h < d.HeaderRows; ++h) {
    if (pos >= lines.size()) return ReadFailure{read_error(62)};
    // Each header row overwrites the one before, so the last remains. Blank lines count as header
    // rows here, unlike among the data.
    d.Header = std::string(text::trim_blanks(lines[pos++]));
  }
  d.XData.assign(static_cast<std::size_t>(rows), 0.0);
  d.YData.assign(static_cast<std::size_t>(rows), 0.0);
  // n counts the points kept while row counts the rows tried, so rows that are skipped leave no
  // gap in the arrays.
  int32_t n = 0;
  bool ask_equal = true;
  for (int32_t row = 1; row <= rows; ++row) {
    while (pos < lines.size() && IsBlankRow(lines[pos])) ++pos;
    if (pos >= lines.size()) break;  // fewer rows than counted: the dataset keeps what it has
    const std::vector<std::string> fields = SplitBlankFieldsCommaToDot(lines[pos++], 10);
    if (fields.empty()) {
      ctx.dialogs.message(" Error in file structure: " + d.FileName + "\r\nRow #: " + std::to_string(row));
      continue;
    }
    // A column the row does not have reads as 0 rather than failing the dataset.
    auto field = [&](int column) {
      return column >= 1 && column <= static_cast<int>(fields.size())
                 ? text::leading_number(fields[static_cast<std::size_t>(column - 1)])
                 : 0.0;
    };
    ++n;
    const std::size_t k = static_cast<std::size_t>(n - 1);
    // Column 0 means the file has no X, and the point number stands in: the third point with
    // MultCoeff 0.5 gets 1.5.
    d.XData[k] = (d.XColumn == 0 ? static_cast<double>(n) : field(d.XColumn)) * d.MultCoeff;
    d.YData[k] = field(d.YColumn);
    w.ViewXMax = std::max(w.ViewXMax, d.XData[k]);
    w.ViewXMin = std::min(w.ViewXMin, d.XData[k]);
    w.ViewYMax = std::max(w.ViewYMax, d.YData[k]);
    w.ViewYMin = std::min(w.ViewYMin, d.YData[k]);
    if (n < 2) continue;
    const double dx = std::fabs(d.XData[k] - d.XData[k - 1]);
    // XStep shrinks to the smallest nonzero gap met so far, across the datasets read line by line.
    if (dx > 0.0 && dx < w.XStep) w.XStep = dx;
    // A point with the same X as the kept one before it is dropped: lowering n lets the next row
    // overwrite its slot. X values 1, 2, 2, 3 end as 1, 2, 3 with the Y of the first 2.
    if (dx == 0.0) {
      --n;
      if (ask_equal) {
        const std::size_t kept = static_cast<std::size_t>(n - 1);
        const platform::Answer a = ctx.dialogs.message(
            d.FileName + "\r\nEqual(in wavelength) points #: " + std::to_string(n) + " X=" +
                text::general_text(d.XData[kept]) + " Y=" + text::general_text(d.YData[kept]) +
                "\r\nShow this warning always (on this dataset)?",
            "Warning!", platform::MessageButtons::YesNo, platform::MessageIcon::None, 2);
        // Answering No stops the question for the rest of this dataset; equal points go on being
        // dropped silently.
        if (a == platform::Answer::No) ask_equal = false;
      }
    }
  }
  d.PointCount = n;
  return std::nullopt;
}

// The READASC2FILE path of the library.
std::optional<ReadFailure> read_by_library(CommonWindowRecord& w, CommonDataset& d, int32_t rows) {
  d.XData.assign(static_cast<std::size_t>(rows), 0.0);
  d.YData.assign(static_cast<std::size_t>(rows), 0.0);
  int32_t kept = 0;
  // The library is told the highest column it has to reach in a row.
  const int16_t columns = std::max(d.XColumn, d.YColumn);
  std::string buffer(32000, ' ');
  telk95_clear_failure();
  READASC2FILE(d.XData.data(), d.YData.data(), &rows, &kept, &d.HeaderRows, &d.XColumn, &d.YColumn, &columns,
               d.FileName.c_str(), static_cast<int32_t>(d.FileName.size()), buffer.data(),
               static_cast<int32_t>(buffer.size()));
  if (telk95_failed() != 0) {
    std::string why = telk95_failure_text();
    telk95_clear_failure();
    return ReadFailure{read_error(62, why)};
  }
  // The reader hands header text back in the blank-filled buffer, so the padding is trimmed off.
  d.Header = std::string(text::trim_blanks(buffer));
  d.PointCount = kept;
  // The library call is not given the multiplier, so X is scaled afterwards.
  if (d.MultCoeff != 1.0)
    for (int32_t k = 0; k < kept; ++k) d.XData[static_cast<std::size_t>(k)] *= d.MultCoeff;
  // This path takes the mean spacing, not the smallest gap: 101 points spanning 50 give 0.5. With
  // fewer than two points there is no spacing, and 0.1 is used.
  w.XStep = kept < 2 ? 0.1
                     : std::fabs(d.XData[static_cast<std::size_t>(kept - 1)] - d.XData[0]) / (kept - 1);
  return std::nullopt;
}

// Reads one dataset; a failure leaves the dataset to be dropped by the caller.
std::optional<ReadFailure> read_one(CommonWindowRecord& w, CommonDataset& d, DatasetFileContext& ctx) {
  // A zero multiplier would collapse every X to 0, so it is taken as 1.
  if (d.MultCoeff == 0.0) d.MultCoeff = 1.0;
  const std::filesystem::path path(d.FileName);
  std::error_code ec;
  if (d.FileName.empty() || !std::filesystem::is_regular_file(path, ec))
    return ReadFailure{"ERROR: File " + d.FileName + " not found"};
  const std::optional<int32_t> counted = CountFileRows(path);
  const std::optional<std::vector<std::string>> lines = ReadTextLines(path);
  if (!counted || !lines) return ReadFailure{read_error(57)};  // device I/O error
  // For these two name endings the header length is fixed and replaces whatever the dataset
  // carried. It has to be settled before the data rows are computed from it.
  if (NameEndsWith(d.FileName, "ADP")) d.HeaderRows = 6;
  else if (NameEndsWith(d.FileName, "TAB")) d.HeaderRows = 1;
  if (d.HeaderRows < 0) d.HeaderRows = 0;
  const int32_t rows = *counted - d.HeaderRows;
  if (rows < 1) return ReadFailure{read_error(9, d.FileName + " holds no data row")};
  std::optional<ReadFailure> failure =
      ctx.settings.AutoCommaToDot ? read_line_by_line(w, d, rows, *lines, ctx) : read_by_library(w, d, rows);
  if (failure) return failure;
  // A reader can succeed without keeping a point, and front() and back() below need at least one.
  if (d.PointCount < 1) return ReadFailure{read_error(9, d.FileName + " holds no data row")};
  // Saved means the file holds the same points as memory, so dropped rows make the dataset count
  // as unsaved.
  d.Saved = d.PointCount == rows;
  if (!d.Saved && !ctx.settings.SilentMode)
    ctx.dialogs.message("There is reduced marks: " + std::to_string(rows) + " > " + std::to_string(d.PointCount),
                        d.FileName);
  d.XData.resize(static_cast<std::size_t>(d.PointCount));
  d.YData.resize(static_cast<std::size_t>(d.PointCount));
  // X running downwards also marks the dataset as unsaved, even when all its rows were kept.
  if (d.XData.front() > d.XData.back()) d.Saved = false;
  return std::nullopt;
}

}  // namespace

void ReadAsciiDataset(CommonWindowRecord& w, int first, DatasetFileContext& ctx) {
  // The limits start inverted so that the first value compared replaces both ends.
  w.ViewXMin = 1e30;
  w.ViewXMax = -1e30;
  w.ViewYMax = -1e30;
  w.ViewYMin = 1e30;
  if (first < 1) first = 1;
  // The list is made to match DatasetCount, with a negative count taken as 0, so that dataset(i)
  // has an entry for the whole loop.
  w.Datasets.resize(static_cast<std::size_t>(std::max<int16_t>(w.DatasetCount, 0)));
  const int total = w.DatasetCount;
  int done = 0;
  if (ctx.progress) ctx.progress(0, total);
  // i advances after a success only, because erasing a failed dataset moves the next one into the
  // same position. total is fixed beforehand, so with 5 datasets and first 3 the progress runs 3,
  // 4, 5 even if one is dropped.
  for (int i = first; i <= w.DatasetCount;) {
    CommonDataset& d = w.dataset(i);
    ++done;
    if (std::optional<ReadFailure> failure = read_one(w, d, ctx)) {
      ctx.dialogs.message(failure->message);
      w.Datasets.erase(w.Datasets.begin() + (i - 1));
      --w.DatasetCount;
    } else {
      ++i;
    }
    if (ctx.progress) ctx.progress(first - 1 + done, total);
  }
  w.XStep = std::pow(10.0, XStepExponent(w.XStep));
  w.ListCount = w.DatasetCount;
  // Removals can leave the active number past the end. It is pulled back to the last dataset, or
  // to 0 when none remains.
  if (w.ActiveDataset > w.DatasetCount) w.ActiveDataset = w.DatasetCount;
  if (w.ActiveDataset < 1 && w.DatasetCount > 0) w.ActiveDataset = 1;
}

namespace {

// A Header as the two-column files keep it: blank -> "Intensity", cut before its first line break.
std::string file_header(const std::string& header) {
  // The header must stay on one line, since a line break inside it would add a row that is later
  // read as data. Cutting comes before the blank test, so a header that starts with a line break
  // becomes "Intensity".
  std::string h = header.substr(0, header.find_first_of("\r\n"));
  if (text::trim_blanks(h).empty()) h = "Intensity";
  return h;
}

std::string point_rows(const CommonDataset& d) {
  std::string out;
  // Bounded by the array as well as by PointCount; YData is expected to be at least as long as
  // XData.
  const auto n = static_cast<std::size_t>(std::min<int32_t>(d.PointCount, static_cast<int32_t>(d.XData.size())));
  for (std::size_t k = 0; k < n; ++k) out += ExpNumberText(d.XData[k]) + "\t" + ExpNumberText(d.YData[k]) + "\r\n";
  return out;
}

// Describes the file just written, so that it can be read again. X was stored already scaled, and
// keeping the old multiplier would scale it a second time.
void mark_two_column_file(CommonDataset& d, const std::filesystem::path& path) {
  d.Saved = true;
  d.FileName = path.string();
  d.XColumn = 1;
  d.YColumn = 2;
  d.MultCoeff = 1.0;
}

}  // namespace

// The dataset is changed after a successful write only, so on failure it keeps its old name,
// header and Saved flag. HeaderRows becomes 1 to match the single WIWI line.
Result WriteWiwiFile(CommonDataset& d, const std::filesystem::path& path) {
  const std::string header = file_header(d.Header);
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  Result r = write_output(PairRewrite(path), path, "WIWI " + header + "\r\n" + point_rows(d), ReplacedFds::kept_aside);
  if (!r) return r;
  d.Header = header;
  mark_two_column_file(d, path);
  d.HeaderRows = 1;
  return r;
}

// Stops at the first cancel or failed write. Datasets saved before that keep their Saved flag, so
// a repeated call asks for the remaining ones. With nothing unsaved it returns true without a
// dialog.
bool SaveUnsavedDatasets(CommonWindowRecord& w, DatasetFileContext& ctx) {
  for (int i = 1; i <= w.DatasetCount; ++i) {
    CommonDataset& d = w.dataset(i);
    if (d.Saved) continue;
    platform::FileRequest request;
    request.title = "Save: " + d.Header;
    request.filter = kTabFileFilter;
    request.filter_index = 1;
    request.folder = ctx.settings.DefaultDir;
    request.default_name = d.FileName;
    request.confirm_overwrite = true;
    const platform::FileAnswer answer = ctx.dialogs.save_file(request);
    if (answer.cancelled()) return false;
    // Remembered at once, so the dialog for the next unsaved dataset opens in the same folder.
    ctx.settings.DefaultDir = answer.path.parent_path().string();
    if (Result r = WriteWiwiFile(d, answer.path); !r) {
      ctx.dialogs.message(r.message());
      return false;
    }
    ctx.log_file(answer.path, "WRITE");
  }
  return true;
}

bool SaveActiveDatasetAsAscii(CommonWindowRecord& w, std::string& last_name, DatasetFileContext& ctx) {
  if (w.DatasetCount < 1 || w.ActiveDataset < 1 || w.ActiveDataset > w.DatasetCount) {
    ctx.dialogs.message("Nothing produces nothing... :)");
    return false;
  }
  platform::FileRequest request;
  request.title = "Save active data set to ASCII file";
  request.filter = "All Files (*.*)|*.*|TXT Files(*.txt)|*.txt";
  request.filter_index = 2;
  request.folder = ctx.settings.DefaultDir;
  request.default_name = last_name.empty() ? "telk30.txt" : last_name;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = ctx.dialogs.save_file(request);
  if (answer.cancelled()) return false;
  // Set before the write, so the chosen name is proposed again even if writing fails.
  last_name = answer.path.string();
  CommonDataset& d = w.dataset(w.ActiveDataset);
  std::string bytes;
  // The header line is repeated HeaderRows times because that count is left unchanged and must
  // still fit the file: 3 gives three equal "#" lines, 0 gives none.
  for (int h = 0; h < d.HeaderRows; ++h) bytes += "#" + d.Header + "\r\n";
  bytes += point_rows(d);
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (Result r = write_output(PairRewrite(answer.path), answer.path, bytes, ReplacedFds::kept_aside); !r) {
    ctx.dialogs.message(r.message());
    return false;
  }
  mark_two_column_file(d, answer.path);
  return true;
}

}  // namespace telk::specbench
