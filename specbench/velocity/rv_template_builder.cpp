/*
 * Turns an editable table of spectral lines into a sampled curve and appends it to a Common window
 * as a dataset. load() comes first, as it takes the wavelength limits from the shown range and
 * resets the table; load_lines() then fills rows from the chosen list, and the click and key
 * handlers edit them. The cells stay text throughout and are parsed whenever a number is needed.
 * The table keeps at least one row, so lines_to_do_ and not the row count tells whether it holds
 * lines. create() checks the boxes and widths before it samples, because GaussianTemplate checks
 * nothing itself.
 */
#include "specbench/velocity/rv_template_builder.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "specbench/lines/report_text.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

namespace {

double cell_number(const std::string& t) { return text::leading_number(t); }

// The sort rule of the table's title clicks: numbers by value, texts by their bytes, numbers before texts.
bool cell_less(const std::string& a, const std::string& b) {
  // A cell counts as a number only when its whole trimmed text is one, so "5 A" sorts among the
  // texts.
  const std::string_view ta = text::trim_blanks(a), tb = text::trim_blanks(b);
  const bool na = !ta.empty() && text::leading_number_length(ta) == ta.size();
  const bool nb = !tb.empty() && text::leading_number_length(tb) == tb.size();
  if (na && nb) return text::leading_number(ta) < text::leading_number(tb);
  if (na != nb) return na;
  return a < b;
}

// A template so that the sort can read const rows while click_cell gets a reference it can write
// through.
template <typename Row>
auto& cell(Row& r, int column) {
  switch (column) {
    case 0: return r.number;
    case 1: return r.wave;
    case 2: return r.depth;
    case 3: return r.fwhm;
    case 4: return r.type;
    default: return r.info;
  }
}

}  // namespace

TemplateCurve GaussianTemplate(const std::vector<TemplateTableRow>& rows, double start, double step, int64_t count) {
  struct Line {
    double amplitude, centre, half_width;
  };
  std::vector<Line> lines;
  // The sign cell scales the depth: depth ".5" with type "-1" gives amplitude -0.5, so the curve
  // falls to 0.5 at the centre of a lone line.
  for (const TemplateTableRow& r : rows)
    lines.push_back({cell_number(r.depth) * static_cast<double>(text::truncate_toward_zero(cell_number(r.type))),
                     cell_number(r.wave), cell_number(r.fwhm) / 2});
  TemplateCurve c;
  c.x.resize(static_cast<std::size_t>(count));
  c.y.resize(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    // Each x is computed from its index instead of by repeated adding, so rounding errors do not
    // build up over a long grid.
    const double x = start + step * static_cast<double>(i);
    double y = 1;
    for (const Line& l : lines) {
      const double u = (x - l.centre) / l.half_width;
      y += l.amplitude * std::exp(-u * u);
    }
    c.x[static_cast<std::size_t>(i)] = x;
    c.y[static_cast<std::size_t>(i)] = y;
  }
  return c;
}

RvTemplateBuilder::RvTemplateBuilder(CommonWindowRecord& window, SpectrumSettings& settings,
                                     std::filesystem::path settings_file, platform::Dialogs& dialogs,
                                     std::filesystem::path program_folder, ProgramStarter start)
    : window_(window), settings_(settings), settings_file_(std::move(settings_file)), dialogs_(dialogs),
      program_folder_(std::move(program_folder)), start_(std::move(start)) {}

void RvTemplateBuilder::load() {
  // The limits widen to whole numbers: a view of 5000.3 to 5010.7 gives 5000 and 5011. A view
  // ending exactly at 5010 also gives 5011.
  start = TrimmedGeneralText(std::floor(window_.ViewXMin));
  end = TrimmedGeneralText(std::floor(window_.ViewXMax) + 1);
  rows_.assign(1, TemplateTableRow{"1", "", "", "", "", ""});
  lines_to_do_ = 0;
}

std::string RvTemplateBuilder::lines_label() const { return "Lines: " + text::integer_text(lines_to_do_); }

std::string RvTemplateBuilder::list_label() const {
  return window_.LabelFile.empty() ? std::string("Click here to indicate LIN file") : window_.LabelFile;
}

void RvTemplateBuilder::choose_list() {
  platform::FileRequest request;
  request.folder = settings_.DefaultLINDir;
  request.filter = "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin";
  request.filter_index = 2;
  request.must_exist = true;
  request.default_name = window_.LabelFile;
  const platform::FileAnswer a = dialogs_.open_file(request);
  if (a.cancelled()) {
    // Cancelling drops the previous list too, so load_lines will ask for one again.
    window_.LabelFile.clear();
    return;
  }
  settings_.DefaultLINDir = a.path.parent_path().string() + "/";
  // A failed save of the folder is only reported; the chosen list is still taken.
  if (Result r = WriteSettings(settings_, settings_file_); !r) dialogs_.message(r.message());
  window_.RefreshLabels = -1;
  window_.LabelFile = a.path.string();
}

void RvTemplateBuilder::load_lines() {
  if (window_.LabelFile.empty()) {
    dialogs_.message("LIN file should be indicated at first");
    return;
  }
  const std::vector<TemplateLineRow> found = FillTemplateLineTable(window_, lines_to_do_, depth, fwhm, absorption);
  for (const TemplateLineRow& l : found) {
    TemplateTableRow row{text::integer_text(l.number), l.wavelength, l.intensity, l.fwhm, l.sign, l.name};
    // The first line fills the blank row 1 of an empty table.
    if (lines_to_do_ == 0)
      rows_[0] = row;
    else
      rows_.push_back(row);
    // Counted inside the loop, so only the first line overwrites the blank row and the next one is
    // appended.
    ++lines_to_do_;
  }
}

void RvTemplateBuilder::set_all() {
  // With no lines the single row is a placeholder and must stay blank.
  if (lines_to_do_ == 0) return;
  for (TemplateTableRow& r : rows_) {
    r.type = absorption ? "-1" : "1";
    r.fwhm = fwhm;
    r.depth = depth;
  }
}

void RvTemplateBuilder::click_title(int column) {
  if (lines_to_do_ == 0 || column < 0 || column > 5) return;
  // Whole rows move, so the numbers in column 0 travel with their lines. Equal cells keep their
  // earlier order, so sorting by depth and then by type leaves each type ordered by depth.
  std::stable_sort(rows_.begin(), rows_.end(), [&](const TemplateTableRow& a, const TemplateTableRow& b) {
    return cell_less(cell(a, column), cell(b, column));
  });
}

void RvTemplateBuilder::click_cell(int row, int column) {
  if (row < 1 || row > static_cast<int>(rows_.size())) return;
  TemplateTableRow& r = rows_[static_cast<std::size_t>(row - 1)];
  if (column == 2 || column == 3) {
    std::string& c = cell(r, column);
    const platform::InputAnswer a = dialogs_.input("Enter new value", "RV Template", c);
    // An empty answer or one that reads as 0 leaves the cell as it was.
    if (a.text.empty() || cell_number(a.text) == 0) return;
    c = TrimmedGeneralText(cell_number(a.text));
  } else if (column == 4) {
    r.type = text::integer_text(-text::truncate_toward_zero(cell_number(r.type)));
  }
}

void RvTemplateBuilder::key_up(int key, bool shift, bool other_modifier, int selected_row) {
  (void)shift;  // Shift alone is allowed
  if (lines_to_do_ == 0 || (key != 46 && key != 68) || other_modifier) return;
  if (selected_row < 1 || selected_row > static_cast<int>(rows_.size())) return;
  // The last line is blanked, not erased, because load_lines writes into rows_[0] when the count
  // is 0.
  if (lines_to_do_ == 1) {
    TemplateTableRow& r = rows_[0];
    r.wave.clear();
    r.depth.clear();
    r.fwhm.clear();
    r.type.clear();
    r.info.clear();
    lines_to_do_ = 0;
    return;
  }
  rows_.erase(rows_.begin() + (selected_row - 1));
  --lines_to_do_;
}

bool RvTemplateBuilder::create() {
  if (lines_to_do_ == 0) return false;
  const double first = std::floor(cell_number(start));
  const double typed_end = cell_number(end);
  // A fractional end is rounded up, 5010.2 to 5011, while a whole one stays. The boxes are
  // rewritten even if a later check fails.
  const double last = typed_end == std::floor(typed_end) ? typed_end : std::floor(typed_end) + 1;
  start = TrimmedGeneralText(first);
  end = TrimmedGeneralText(last);
  const double dx = cell_number(step);
  if (first >= last) {
    dialogs_.message("ERROR: Wrong Wavelength range");
    return false;
  }
  // The grid step divides the range: 0 or less has no grid.
  if (!(dx > 0)) {
    dialogs_.message("ERROR: The step must be a number above 0 (box \"step\").");
    return false;
  }
  // Both grid ends count: 5000 to 5011 at step 0.1 gives 111 points. The limit is tested on the
  // double, before the conversion to an integer.
  const double points = (last - first) / dx + 1;
  if (!(points <= static_cast<double>(kTemplateMaxPoints))) {
    dialogs_.message("ERROR: The step is too small: the template would have more than " +
                     text::integer_text(kTemplateMaxPoints) + " points (box \"step\").");
    return false;
  }
  // GaussianTemplate divides by half of this width, so one bad row stops the whole template.
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (!(cell_number(rows_[k].fwhm) > 0)) {
      dialogs_.message("ERROR: The width of line " + text::integer_text(static_cast<int64_t>(k + 1)) + " (" +
                       rows_[k].wave + ") must be above 0: \"" + rows_[k].fwhm + "\"");
      return false;
    }
  }
  // When the step does not divide the range, the last point misses the end by up to about half a
  // step: a range of 1 at step 0.3 gives 4 points, the last at 0.9.
  const int64_t count = text::round_half_even(points);
  // This reorders the visible table itself, and the order stays even if the header question is
  // then cancelled.
  std::stable_sort(rows_.begin(), rows_.end(), [](const TemplateTableRow& a, const TemplateTableRow& b) {
    return cell_number(a.wave) < cell_number(b.wave);
  });
  TemplateCurve curve = GaussianTemplate(rows_, first, dx, count);

  const platform::InputAnswer a =
      dialogs_.input("Enter Header:", "Add Dataset To Common Graph",
                     "Template_" + text::integer_text(static_cast<int64_t>(first)) + "-" +
                         text::integer_text(static_cast<int64_t>(last)));
  if (a.text.empty()) return false;
  CommonDataset d;
  d.XData = std::move(curve.x);
  d.YData = std::move(curve.y);
  // The narrowing cannot overflow, as count is at most kTemplateMaxPoints.
  d.PointCount = static_cast<int32_t>(count);
  d.Header = a.text;
  d.ShiftX = 0;
  d.FileName = a.text + ".txt";
  d.HeaderRows = settings_.HeaderRows;
  d.XColumn = settings_.Column_X_No;
  d.YColumn = settings_.Column_Y_No;
  d.MultCoeff = 1;
  d.Saved = false;
  AppendCommonDataset(window_, std::move(d));
  return true;
}

void RvTemplateBuilder::help() { OpenHelp(HelpFilePath(program_folder_), kTemplateHelpContext, dialogs_, start_); }

std::string RvTemplateBuilder::close() {
  // Cleared before the caption is built, so the brackets come out empty: "Common: []" and then the
  // header.
  window_.Mode.clear();
  // ActiveDataset counts from 1; 0 or a number past the list gives an empty header.
  const std::string header =
      window_.ActiveDataset > 0 && window_.ActiveDataset <= static_cast<int>(window_.Datasets.size())
          ? window_.dataset(window_.ActiveDataset).Header
          : std::string();
  return "Common: [" + window_.Mode + "]" + header;
}

}  // namespace telk::specbench
