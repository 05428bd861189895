/*
 * Moves datasets between text tables and a Common window, and writes the current order of a
 * spectrum with its profile. Readers collect the table in local datasets first and replace the
 * window's only when the whole file has been accepted, so a refused file leaves the window as it
 * was. Writers build the complete text in memory and hand it to one shared routine that stores it
 * and reports the outcome. The two commands add the file dialogs, the remembered names and the log
 * entry, which is made only after success.
 */
#include "specbench/common_window/tab_files.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

namespace {

// The same limit is used for splitting captions and data rows, so their column counts are
// comparable.
constexpr int kMaxTableFields = 1000;

// The first line of a table: a leading "#" dropped when the line is longer than it, then trimmed.
std::string first_line_text(const std::string& line) {
  std::string_view s = line;
  if (s.size() > 1 && s.front() == '#') s.remove_prefix(1);
  return std::string(text::trim_blanks(s));
}

// Datasets of a table before they replace the window's.
struct TableDataset {
  std::string header;
  std::vector<double> x, y;
};

// Every dataset of a table carries the path of the whole table as its file name, and is described
// as a two-column file with one header row.
CommonDataset table_dataset(TableDataset&& t, const std::filesystem::path& path, const DatasetFileContext& ctx) {
  CommonDataset d;
  d.FileName = path.string();
  d.Header = std::move(t.header);
  d.HeaderRows = 1;
  d.XColumn = 1;
  d.YColumn = 2;
  d.MultCoeff = ctx.settings.MulKoe;
  // The count must be taken before the next line moves the x values away.
  d.PointCount = static_cast<int32_t>(t.x.size());
  d.XData = std::move(t.x);
  d.YData = std::move(t.y);
  d.Saved = false;
  return d;
}

// Both readers pass at least one dataset and at most 32767, so the 16-bit count holds and dataset
// 1 exists to be made active. Marking and limits come last because they work on the new list.
void replace_datasets(CommonWindowRecord& w, std::vector<TableDataset>&& sets, const std::filesystem::path& path,
                      const DatasetFileContext& ctx) {
  w.Datasets.clear();
  for (TableDataset& t : sets) w.Datasets.push_back(table_dataset(std::move(t), path, ctx));
  w.DatasetCount = static_cast<int16_t>(w.Datasets.size());
  w.ListCount = w.DatasetCount;
  w.ShiftY = 0.0;
  w.ActiveDataset = 1;
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
}

// The data rows of a table: the non-blank lines after the first, as many as COUNTFILEROWS counts less `skip`.
// Nothing when the file ends first.
std::optional<std::vector<const std::string*>> data_lines(const std::vector<std::string>& lines, int32_t rows) {
  // The result points into `lines`, which must outlive it. Zero rows asked for gives an empty
  // list, not a failure.
  std::vector<const std::string*> out;
  std::size_t pos = 1;
  for (int32_t r = 0; r < rows; ++r) {
    while (pos < lines.size() && IsBlankRow(lines[pos])) ++pos;
    if (pos >= lines.size()) return std::nullopt;
    out.push_back(&lines[pos++]);
  }
  return out;
}

// Reads the WII rows: X then one Y per dataset; "--" is no point. False for a row with more columns than the
// first line announces.
bool read_wii_rows(std::vector<TableDataset>& sets, const std::vector<const std::string*>& rows,
                   std::string_view comments) {
  for (const std::string* line : rows) {
    if (!line->empty() && comments.find(line->front()) != std::string_view::npos) continue;
    // With three datasets, the row "5000 1.2 -- 0.9" adds (5000, 1.2) to the first and (5000, 0.9)
    // to the third. The datasets can therefore end up with different lengths. A row that is too
    // short just adds no point to the last ones.
    const std::vector<std::string> f = SplitBlankFields(text::trim_blanks(*line), kMaxTableFields);
    if (f.size() > sets.size() + 1) return false;
    if (f.empty()) continue;
    const double x = text::leading_number(f[0]);
    for (std::size_t k = 1; k < f.size(); ++k) {
      if (f[k] == "--") continue;
      sets[k - 1].x.push_back(x);
      sets[k - 1].y.push_back(text::leading_number(f[k]));
    }
  }
  // A column without a single value refuses the table, and so does a table without data rows.
  return std::all_of(sets.begin(), sets.end(), [](const TableDataset& t) { return !t.x.empty(); });
}

// Two layouts are told apart by the first line: "WIW..." has an x and a y column per dataset,
// anything else has one x column shared by all datasets.
std::optional<std::vector<TableDataset>> parse_tab(const std::filesystem::path& path) {
  const std::optional<int32_t> counted = CountFileRows(path);
  const std::optional<std::vector<std::string>> lines = ReadTextLines(path);
  if (!counted || !lines || lines->empty() || *counted < 1) return std::nullopt;
  // The first line holds the captions and is taken off the count.
  const std::optional<std::vector<const std::string*>> rows = data_lines(*lines, *counted - 1);
  if (!rows) return std::nullopt;
  const std::string head = first_line_text(lines->front());
  const std::vector<std::string> captions = SplitBlankFields(head, kMaxTableFields);
  const std::size_t a = captions.size();
  // Two captions mean one x and one y column in either layout, and the header is the second
  // caption both ways, so that case is left to the shared-x branch.
  const bool wiw = text::upper_ascii(head.substr(0, 3)) == "WIW" && a != 2;
  std::vector<TableDataset> sets;
  if (wiw) {
    if (a % 2 != 0 || a < 2) return std::nullopt;
    sets.resize(a / 2);
    // The captions come in pairs and the second of each pair names the dataset: "WIWI a WIWI b"
    // gives two datasets, a and b.
    for (std::size_t k = 0; k < sets.size(); ++k) sets[k].header = captions[2 * k + 1];
    for (const std::string* line : *rows) {
      if (!line->empty() && line->front() == '#') continue;
      const std::vector<std::string> f = SplitBlankFields(text::trim_blanks(*line), kMaxTableFields);
      // Rounding up makes a lone x at the end of a row count as a pair: 5 fields need 3 datasets.
      if ((f.size() + 1) / 2 > sets.size()) return std::nullopt;
      for (std::size_t l = 0; l < f.size(); l += 2) {
        // The placeholder in the x column drops the whole pair, yet it still occupies its fields,
        // which keeps the later pairs in their own columns.
        if (f[l] == "--") continue;
        TableDataset& t = sets[l / 2];
        t.x.push_back(text::leading_number(f[l]));
        // A row ending after an x gets 0 as its y.
        t.y.push_back(l + 1 < f.size() ? text::leading_number(f[l + 1]) : 0.0);
      }
    }
    for (const TableDataset& t : sets)
      if (t.x.empty()) return std::nullopt;
    return sets;
  }
  if (a < 2) return std::nullopt;
  sets.resize(a - 1);
  // The first caption belongs to the x column, so the dataset headers start at the second.
  for (std::size_t k = 0; k < sets.size(); ++k) sets[k].header = captions[k + 1];
  if (!read_wii_rows(sets, *rows, "#")) return std::nullopt;
  return sets;
}

}  // namespace

bool ReadTabFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx) {
  std::optional<std::vector<TableDataset>> sets = parse_tab(path);
  // The upper limit is the largest count the window's 16-bit DatasetCount can hold.
  if (!sets || sets->size() > 32767) {
    ctx.dialogs.message("Not Valid *.TAB file");
    return false;
  }
  replace_datasets(w, std::move(*sets), path, ctx);
  return true;
}

// Here the number of columns comes from the first line that is neither blank nor a comment, while
// the captions come from the very first line of the file, even if that is a comment.
bool ReadVapFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx) {
  auto refuse = [&] {
    ctx.dialogs.message("Not Valid *.VAP file");
    return false;
  };
  const std::optional<int32_t> counted = CountFileRows(path);
  const std::optional<std::vector<std::string>> lines = ReadTextLines(path);
  if (!counted || !lines || lines->empty()) return refuse();
  auto comment = [](const std::string& l) { return !l.empty() && (l.front() == '!' || l.front() == '#'); };
  const auto columns_line =
      std::find_if(lines->begin(), lines->end(), [&](const std::string& l) { return !comment(l) && !IsBlankRow(l); });
  if (columns_line == lines->end()) return refuse();
  const std::size_t a = SplitBlankFields(*columns_line, kMaxTableFields).size();
  if (a < 2 || a - 1 > 32767) return refuse();
  std::vector<TableDataset> sets(a - 1);
  const std::vector<std::string> captions = SplitBlankFields(first_line_text(lines->front()), kMaxTableFields);
  // Surplus captions are ignored and missing ones leave the header empty, in which case TabCaption
  // falls back on the file name.
  for (std::size_t i = 1; i < captions.size() && i < a; ++i) sets[i - 1].header = captions[i];
  // A count of 0 is raised to no rows at all, and read_wii_rows then refuses the file because its
  // datasets stay empty.
  const std::optional<std::vector<const std::string*>> rows = data_lines(*lines, std::max(*counted - 1, 0));
  if (!rows || !read_wii_rows(sets, *rows, "!#")) return refuse();
  replace_datasets(w, std::move(sets), path, ctx);
  return true;
}

// Gives a caption that survives as a single field when the table is split at blanks again. The
// header "Star: order 5" becomes "order_5", and an empty header with the file "/data/a b.tab"
// becomes "a_b.tab".
std::string TabCaption(const CommonDataset& d) {
  std::string_view h = text::trim_blanks(d.Header);
  // Declared outside the branch because h is only a view and goes on pointing into this string.
  std::string source;
  if (h.empty()) {
    const std::size_t slash = d.FileName.rfind('/');
    source = slash == std::string::npos ? d.FileName : d.FileName.substr(slash + 1);
    h = text::trim_blanks(source);
  }
  if (const std::size_t colon = h.find(':'); colon != std::string_view::npos)
    h = text::trim_blanks(h.substr(colon + 1));
  std::string caption(h);
  std::replace(caption.begin(), caption.end(), ' ', '_');
  return caption;
}

namespace {

// Shows either the failure or "All Done" itself, so callers only pass the result on.
bool write_table(const std::filesystem::path& path, const std::string& bytes, DatasetFileContext& ctx) {
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (Result r = write_output(PairRewrite(path), path, bytes, ReplacedFds::kept_aside); !r) {
    ctx.dialogs.message(r.message());
    return false;
  }
  ctx.dialogs.message("All Done");
  return true;
}

// Four decimals, padded on the left to 11 characters: 5000.25 becomes "5000.2500" with two blanks
// before it.
std::string grid_x_text(double x) { return text::right_align(text::trim_blanks(text::format_pattern(x, "#####0.0000")), 11); }

}  // namespace

// Each dataset keeps its own x values and gets two columns, in the layout parse_tab reads as
// "WIW". The number of rows is that of the longest dataset.
bool WriteNaturalTabFile(const CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx) {
  const int k = w.DatasetCount;
  int32_t p = 0;
  for (int i = 1; i <= k; ++i) p = std::max(p, w.dataset(i).PointCount);
  std::string bytes;
  for (int i = 1; i <= k; ++i) bytes += (i > 1 ? "\t" : "") + std::string("WIWI\t") + TabCaption(w.dataset(i));
  bytes += "\r\n";
  for (int32_t j = 1; j <= p; ++j) {
    for (int i = 1; i <= k; ++i) {
      const CommonDataset& d = w.dataset(i);
      if (i > 1) bytes += "\t";
      if (j > d.PointCount) {
        // Shorter datasets are filled up with placeholders, which hold the columns in place and
        // are skipped on reading.
        bytes += "--\t--";
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(j - 1);
      // The values are written as shifted in the window: x by the dataset's own shift, y by ShiftY
      // for each dataset before it. With ShiftY = 0.5 the third dataset is raised by 1.0.
      bytes += text::format_pattern(d.XData[at] + d.ShiftX, i == k ? "0.0000" : "0.00000") + "\t" +
               ExpNumberText(d.YData[at] + w.ShiftY * (i - 1));
    }
    bytes += "\r\n";
  }
  return write_table(path, bytes, ctx);
}

// Puts all datasets on one grid of x values inside the current view, by spline, and writes them
// with a single shared x column. The step entered holds for this export only: XStep is set back on
// every way out.
bool WriteRebinnedTabFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx,
                          const RebinnedCurveSink& draw) {
  const double step0 = w.XStep;
  double x0 = 0.0;
  int32_t m = 0;
  while (true) {
    const platform::InputAnswer answer = ctx.dialogs.input(
        "Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)", "Telk30",
        std::string(text::trim_blanks(text::general_text(step0))));
    if (answer.cancelled) {
      w.XStep = step0;
      return false;
    }
    // An empty or non-positive answer leaves the previous step in force, and the export goes on
    // with it.
    if (!answer.text.empty() && text::leading_number(answer.text) > 0.0) w.XStep = text::leading_number(answer.text);
    const double s = w.XStep;
    // The grid consists of multiples of the step. For a view of 5000.2 to 5010.3 and a step of 0.5
    // it runs from 5000.5 to 5010.0, which makes 20 points. A lower end that is itself a multiple
    // is left out.
    x0 = s * (std::trunc(w.ViewXMin / s) + 1.0);
    const double x_end = s * std::trunc(w.ViewXMax / s);
    const double count = (x_end - x0) / s + 1.0;
    if (count > 32767.0) {
      // The old step is put back before asking again, so that an empty next answer does not reuse
      // the refused one.
      w.XStep = step0;
      ctx.dialogs.message("Too small Wavelength (Velocity) step");
      continue;
    }
    // Written as a negation so that a count that is not a number is refused too.
    if (!(count >= 0.5) || text::round_half_even(count) < 1) {
      w.XStep = step0;
      ctx.dialogs.message("Too large Wavelength (Velocity) step");
      continue;
    }
    m = static_cast<int32_t>(text::round_half_even(count));
    break;
  }
  const double step = w.XStep;
  // The limits are narrowed to single precision like the points they are compared with, so a point
  // lying on a limit still compares as equal.
  const auto view_min = static_cast<float>(w.ViewXMin), view_max = static_cast<float>(w.ViewXMax);
  // The rebinned values, dataset by dataset (empty when the dataset's points carry no spline).
  std::vector<std::vector<float>> values;
  for (int i = 1; i <= w.DatasetCount; ++i) {
    const CommonDataset& d = w.dataset(i);
    // Both ends start at the last point. `first` becomes the first point at or above the lower
    // limit, and `last` the first one beyond the upper limit, which is kept so that the spline
    // reaches past that edge.
    int32_t first = d.PointCount, last = d.PointCount;
    for (int32_t j = 1; j <= d.PointCount; ++j)
      if (static_cast<float>(d.XData[static_cast<std::size_t>(j - 1)] + d.ShiftX) >= view_min) {
        first = j;
        break;
      }
    for (int32_t j = first + 1; j <= d.PointCount; ++j)
      if (static_cast<float>(d.XData[static_cast<std::size_t>(j - 1)] + d.ShiftX) > view_max) {
        last = j;
        break;
      }
    std::vector<double> xs, ys;
    // An empty dataset has first = last = 0, and the test for j >= 1 then keeps the loop from
    // running.
    for (int32_t j = first; j <= last && j >= 1; ++j) {
      const std::size_t at = static_cast<std::size_t>(j - 1);
      xs.push_back(static_cast<float>(d.XData[at] + d.ShiftX));
      ys.push_back(static_cast<float>(d.YData[at] + w.ShiftY * (i - 1)));
    }
    values.push_back(RunSpline2(xs, ys, x0, step, m));
    if (draw && !values.back().empty()) {
      std::vector<double> gx(static_cast<std::size_t>(m));
      // The same formula as for the written rows, so the drawn curve and the file share their x
      // values.
      for (int32_t k = 0; k < m; ++k) gx[static_cast<std::size_t>(k)] = x0 + step * k;
      draw(gx, values.back());
    }
  }
  std::string bytes = "WII";
  for (int i = 1; i <= w.DatasetCount; ++i) bytes += "\t" + TabCaption(w.dataset(i));
  bytes += "\r\n";
  for (int32_t k = 0; k < m; ++k) {
    const double x = x0 + step * k;
    bytes += grid_x_text(x) + "\t";
    for (int i = 1; i <= w.DatasetCount; ++i) {
      const CommonDataset& d = w.dataset(i);
      const std::vector<float>& v = values[static_cast<std::size_t>(i - 1)];
      // Grid points outside the dataset's own range are written as "--" and not as extrapolated
      // values. The test takes the first and last points as the range, so x must be ascending.
      const bool inside = d.PointCount > 0 && d.XData.front() + d.ShiftX <= x &&
                          x <= d.XData[static_cast<std::size_t>(d.PointCount - 1)] + d.ShiftX;
      bytes += "\t";
      bytes += inside && !v.empty() ? text::format_pattern(v[static_cast<std::size_t>(k)], "0.########E+000",
                                                           text::FloatWidth::Single)
                                    : std::string("--");
    }
    bytes += "\r\n";
  }
  w.XStep = step0;
  return write_table(path, bytes, ctx);
}

// Folder and name are remembered as soon as a file is chosen, even if it is then refused.
bool LoadTabCommand(CommonWindowRecord& w, TabFileMemory& memory, std::string& tab_folder, DatasetFileContext& ctx) {
  platform::FileRequest request;
  request.title = "Open *.TAB file";
  request.filter = kTabFileFilter;
  request.filter_index = 2;
  request.folder = tab_folder;
  request.default_name = memory.last_loaded;
  request.must_exist = true;
  const platform::FileAnswer answer = ctx.dialogs.open_file(request);
  if (answer.cancelled()) return false;
  tab_folder = answer.path.parent_path().string();
  memory.last_loaded = answer.path.string();
  if (!ReadTabFile(w, answer.path, ctx)) return false;
  ctx.log_file(answer.path, "OPEN");
  return true;
}

// The file name is asked for before the wavelength step, and it stays remembered when the step
// question is cancelled.
bool MakeTabCommand(CommonWindowRecord& w, bool rebinned, TabFileMemory& memory, DatasetFileContext& ctx,
                    const RebinnedCurveSink& draw) {
  if (w.ListCount == 0) {
    ctx.dialogs.message(rebinned ? "Nothing produces nothing... :)" : "The window is empty.");
    return false;
  }
  platform::FileRequest request;
  request.title = rebinned ? "Save TAB file " : "Create TAB file";
  request.filter = kTabFileFilter;
  request.filter_index = 2;
  request.folder = ctx.settings.DefaultDir;
  request.default_name = memory.last_made.empty() ? "telk30.tab" : memory.last_made;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = ctx.dialogs.save_file(request);
  if (answer.cancelled()) return false;
  memory.last_made = answer.path.string();
  const bool written =
      rebinned ? WriteRebinnedTabFile(w, answer.path, ctx, draw) : WriteNaturalTabFile(w, answer.path, ctx);
  if (written) ctx.log_file(answer.path, "WRITE");
  return written;
}

// Writes the visible part of the current order as x, flux and profile. The profile is changed in
// the caller's memory: outside the range between `before` and `after` it is overwritten with the
// continuum level.
bool WriteSpectrumProfileFile(const SpectrumRecord& r, const std::string& text1, const std::filesystem::path& path,
                              int32_t before, int32_t after, std::span<float> profile, DatasetFileContext& ctx) {
  const int32_t pixels = r.PixelCount;
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  // The profile needs a value for every pixel of the order, and at least one pixel must exist for
  // the clamping further down to have a valid range.
  if (pixels < 1 || order < 1 || !r.Flux.contains(pixels, r.CurrentOrder) ||
      !r.Wavelength.contains(pixels, r.CurrentOrder) || profile.size() < static_cast<std::size_t>(pixels)) {
    ctx.dialogs.message("No spectrum order to write");
    return false;
  }
  const auto level = static_cast<float>(r.ContinuumLevel);
  // Both bounds belong to the overwritten parts: with 100 pixels, before = 10 and after = 90,
  // pixels 1..10 and 90..100 are set.
  for (int32_t i = 1; i <= std::min(before, pixels); ++i) profile[static_cast<std::size_t>(i - 1)] = level;
  for (int32_t i = std::max(after, 1); i <= pixels; ++i) profile[static_cast<std::size_t>(i - 1)] = level;
  // Once its "#" is dropped, the first line reads as three captions, which name two datasets
  // "Spectrum" and "Profile" over a shared x. The other two lines keep their "#" and are skipped
  // as comments by read_wii_rows.
  std::string bytes = "#WII Spectrum Profile\r\n#" + text1 + "\r\n#" + r.FilePath + "\r\n";
  // View limits beyond the order are pulled back to its pixels.
  const int first = std::clamp(text::round_to_int(r.ViewFirstPixel), 1, pixels);
  const int last = std::clamp(text::round_to_int(r.ViewLastPixel), 1, pixels);
  for (int j = first; j <= last; ++j) {
    const auto pj = static_cast<std::size_t>(j);
    bytes += grid_x_text(r.Wavelength(pj, order) / 10000.0) + "\t" +
             text::format_pattern(r.Flux(pj, order), "0.########E+000", text::FloatWidth::Single) + "\t" +
             text::format_pattern(profile[pj - 1], "0.########E+000", text::FloatWidth::Single) + "\r\n";
  }
  return write_table(path, bytes, ctx);
}

}  // namespace telk::specbench
