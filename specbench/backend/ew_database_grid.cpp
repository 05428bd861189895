#include "specbench/backend/ew_database_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/picture_file.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {

namespace {

const std::string kEmpty;
constexpr platform::Rgb kWhite{255, 255, 255};
constexpr platform::Rgb kPink{255, 200, 200};
constexpr platform::Rgb kBlackRgb{0, 0, 0};
constexpr platform::Rgb kBlue{0, 0, 255};

std::string trimmed_upper(std::string_view s) { return text::upper_ascii(text::trim_blanks(s)); }

// "mm-dd-yyyy" "T" "hh:mm:ss" with ":" made "-" (the stamp of the profile names; no blank, "/", "\" or "|" in it).
std::string profile_stamp(const std::tm& t) {
  char s[40];
  std::snprintf(s, sizeof s, "%02d-%02d-%04dT%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
  return s;
}

// [A] the wavelengths of the measured pixels x1 <= x2 of the current order, interpolated between pixels; {0, 0}
// when the order has none there.
std::pair<double, double> measured_wavelengths(const SpectrumRecord& r, double x1, double x2) {
  const auto o = static_cast<std::size_t>(std::max<int>(r.CurrentOrder, 0));
  const int64_t n = std::min<int64_t>(r.PixelCount, static_cast<int64_t>(r.Wavelength.size1()));
  if (o < 1 || o > r.Wavelength.size2() || n < 2 || !(x1 >= 1) || !(x2 <= static_cast<double>(n))) return {0, 0};
  auto at = [&](double x) {
    const auto i = std::min<int64_t>(static_cast<int64_t>(std::floor(x)), n - 1);
    const double a = r.Wavelength(static_cast<std::size_t>(i), o), b = r.Wavelength(static_cast<std::size_t>(i + 1), o);
    return (a + (b - a) * (x - static_cast<double>(i))) / 10000.0;
  };
  const double w1 = at(x1), w2 = at(x2);
  return {std::min(w1, w2), std::max(w1, w2)};
}

}  // namespace

EwDatabaseGrid::EwDatabaseGrid() {
  cells_.assign(1, std::vector<Cell>(7));
  const char* titles[7] = {"N", "OBJECT", "File", "Date", "Time", "MJD", "Path"};
  for (int c = 0; c < 7; ++c) cells_[0][static_cast<std::size_t>(c)].text = titles[c];
}

EwDatabaseGrid::Cell* EwDatabaseGrid::cell(int row, int col) {
  if (row < 0 || row >= rows() || col < 0 || col >= cols_) return nullptr;
  return &cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}
const EwDatabaseGrid::Cell* EwDatabaseGrid::cell(int row, int col) const {
  return const_cast<EwDatabaseGrid*>(this)->cell(row, col);
}

const std::string& EwDatabaseGrid::text(int row, int col) const {
  const Cell* c = cell(row, col);
  return c ? c->text : kEmpty;
}
void EwDatabaseGrid::set_text(int row, int col, std::string text) {
  if (Cell* c = cell(row, col)) c->text = std::move(text);
}
platform::Rgb EwDatabaseGrid::back_colour(int row, int col) const {
  const Cell* c = cell(row, col);
  return c ? c->back : kWhite;
}
void EwDatabaseGrid::set_back_colour(int row, int col, platform::Rgb colour) {
  if (Cell* c = cell(row, col)) c->back = colour;
}
platform::Rgb EwDatabaseGrid::fore_colour(int row, int col) const {
  const Cell* c = cell(row, col);
  return c ? c->fore : kBlackRgb;
}
void EwDatabaseGrid::set_fore_colour(int row, int col, platform::Rgb colour) {
  if (Cell* c = cell(row, col)) c->fore = colour;
}

void EwDatabaseGrid::add_row() { cells_.emplace_back(static_cast<std::size_t>(cols_)); }

void EwDatabaseGrid::add_columns(int count) {
  if (count <= 0) return;
  cols_ += count;
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols_));
}

void EwDatabaseGrid::move_column(int from, int to) {
  if (from < 0 || from >= cols_ || to < 0 || to >= cols_ || from == to) return;
  for (auto& row : cells_) {
    auto it = row.begin();
    if (from < to)
      std::rotate(it + from, it + from + 1, it + to + 1);
    else
      std::rotate(it + to, it + from, it + from + 1);
  }
}

void EwDatabaseGrid::renumber() {
  for (int r = 1; r < rows(); ++r) set_text(r, 0, std::to_string(r));
}

bool EwDatabaseGrid::row_visible(int row) const {
  return row == 0 || (row >= first_shown_row && row < first_shown_row + shown_rows);
}
bool EwDatabaseGrid::column_visible(int col) const {
  return col == 0 || (col >= first_shown_column && col < first_shown_column + shown_columns);
}

namespace {

// A triple's title as the lookup compares it: trimmed, upper-cased, an empty title counting as "0".
std::string title_key(std::string_view title) {
  std::string t = trimmed_upper(title);
  return t.empty() ? std::string("0") : t;
}

// The mark of the triple written last goes back to white.
void clear_mark(EwDatabaseGrid& g) {
  if (g.LastCellRow != 0 || g.LastCellColumn != 0) {
    g.LastCellRow = std::min(g.LastCellRow, g.rows() - 1);
    g.LastCellColumn = std::min(g.LastCellColumn, g.cols() - 3);
    for (int c = 0; c < 3; ++c) g.set_back_colour(g.LastCellRow, g.LastCellColumn + c, kWhite);
  }
}

// The spectrum's row: same OBJECT and file name (in any letter case, as rows stored upper-cased by earlier
// versions hold them), and the MJD (as the grid shows it, 6 decimals) to 1e-8; else a new row at the end with
// "-1" in every line cell.
int find_or_add_row(EwDatabaseGrid& g, const EwDatabaseGrid::Entered& e) {
  const std::string name = trimmed_upper(e.object), file = text::upper_ascii(e.file);
  for (int i = 1; i < g.rows(); ++i) {
    if (trimmed_upper(g.text(i, 1)) != name || trimmed_upper(g.text(i, 2)) != file) continue;
    if (std::fabs(text::leading_number(text::trim_blanks(g.text(i, 5))) - e.mjd_value) <= 1e-8) return i;
  }
  g.add_row();
  const int row = g.rows() - 1;
  g.RestoreRow = g.RestoreColumn = 0;
  g.set_text(row, 1, e.object);
  g.set_text(row, 2, e.file);
  g.set_text(row, 3, e.date);
  g.set_text(row, 4, e.time);
  g.set_text(row, 5, e.mjd);
  g.set_text(row, 6, e.path);
  g.renumber();
  for (int c = 7; c < g.cols(); ++c) g.set_text(row, c, kNoEwValue);
  return row;
}

// The first triple titled `title`; 0 when none.
int find_triple(const EwDatabaseGrid& g, std::string_view title) {
  const std::string key = title_key(title);
  for (int c = 7; c < g.cols(); c += 3)
    if (title_key(g.text(0, c)) == key) return c;
  return 0;
}

// A new triple in wavelength order (before the first whose title reads as a greater number, else at the end),
// titled `title`, `line_name`, "s/n", with "-1" in every data row.
int insert_triple(EwDatabaseGrid& g, const std::string& title, const std::string& line_name) {
  g.RestoreRow = g.RestoreColumn = 0;
  const double lambda = text::leading_number(text::trim_blanks(title));
  int l = 0;
  const int old_cols = g.cols();
  for (int c = 7; c < old_cols; c += 3) {
    if (text::leading_number(text::trim_blanks(g.text(0, c))) > lambda) {
      l = c;
      break;
    }
  }
  g.add_columns(3);
  if (l == 0) {
    l = g.cols() - 3;
  } else {
    // The new columns at the end move in front of column l: the triples stay in wavelength order.
    for (int k = 0; k < 3; ++k) g.move_column(g.cols() - 1, l);
  }
  g.set_text(0, l, title);
  g.set_text(0, l + 1, line_name);
  g.set_text(0, l + 2, "s/n");
  for (int r = 1; r < g.rows(); ++r)
    for (int k = 0; k < 3; ++k) g.set_text(r, l + k, kNoEwValue);
  return l;
}

// The three cells of (row, triple l), the restore of what they held (an existing triple), the mark, status texts,
// IsSaved and the scrolling; the width joins `entered`.
void put_width(EwDatabaseGrid& g, int row, int l, bool new_triple, EwDatabaseGrid::Entered e) {
  std::string status;
  if (new_triple) {
    status = e.ew + "+/-" + e.error + " SNR=" + e.snr;
  } else {
    g.RestoreRow = row;
    g.RestoreColumn = l;
    g.RestoreEw = g.text(row, l);
    g.RestoreEwError = g.text(row, l + 1);
    g.RestoreSnr = g.text(row, l + 2);
    status = e.ew + " (" + g.RestoreEw + ")" + " +/- " + e.error + " (" + g.RestoreEwError + ")" + " SNR: " + e.snr +
             " (" + g.RestoreSnr + ")";
  }
  g.set_text(row, l, e.ew);
  g.set_fore_colour(row, l, e.ew_colour);
  g.set_text(row, l + 1, e.error);
  g.set_text(row, l + 2, e.snr);

  g.LastCellRow = row;
  g.LastCellColumn = l;
  for (int c = 0; c < 3; ++c) g.set_back_colour(row, l + c, kPink);
  g.status[3] = status;
  g.status[0] = std::to_string(row) + ": " + e.object;
  g.IsSaved = 0;
  while (!g.column_visible(l + 2) && g.first_shown_column < l) ++g.first_shown_column;
  while (!g.row_visible(row) && g.first_shown_row < row) ++g.first_shown_row;
  e.title = g.text(0, l);
  e.line_name = g.text(0, l + 1);
  g.entered.push_back(std::move(e));
}

}  // namespace

int EwDatabaseGrid::entered_widths() const {
  std::vector<std::string> cells;
  for (const Entered& e : entered) {
    std::string key = trimmed_upper(e.object) + '\n' + text::upper_ascii(e.file) + '\n' +
                      text::format_pattern(e.mjd_value, "#0.000000") + '\n' + title_key(e.title);
    if (std::find(cells.begin(), cells.end(), key) == cells.end()) cells.push_back(std::move(key));
  }
  return static_cast<int>(cells.size());
}

Result StoreEwInDatabaseGrid(EwDatabaseGrid& g, const SpectrumRecord& r, double x1, double x2, double ew,
                             double error, const EwStoreContext& context) {
  EwDatabaseGrid::Entered e;
  std::string name = trimmed_upper(r.ObjectName);
  std::replace(name.begin(), name.end(), '_', ' ');
  e.object = name;
  // File and path as they are: on Linux the letter case is part of the name.
  e.file = file_name(r.FilePath);
  e.path = r.FilePath;
  const double mjd = r.JdObs - 2400000.5;
  e.mjd = text::format_pattern(mjd, "#0.000000");
  e.mjd_value = text::leading_number(e.mjd);
  // No date (0) is an empty cell, as the file holds it.
  e.date = r.DateObs != 0 ? text::general_text(r.DateObs) : std::string();
  e.time = r.TimeObs;
  e.line_name = r.CurrentListName.empty() ? std::string("err") : r.CurrentListName;
  // With no line list loaded there is no list line: the line is the one measured, at its own wavelength (every
  // line would otherwise share the triple "0" and overwrite one another).
  const bool own_line = r.LineListFile.empty() && context.line_lambda != 0;
  const double lambda3 =
      round_to_step(own_line ? context.line_lambda : static_cast<double>(r.CurrentListWavelength), 0.001);
  const std::string t = trimmed_upper(text::general_text(lambda3));

  clear_mark(g);
  const int row = find_or_add_row(g, e);

  // The line profile and the window's picture.
  std::string failure;
  if (x1 > x2) std::swap(x1, x2);
  if (x2 > x1 && g.write_profile) {
    const std::string folder = join_path(folder_of(r.FilePath), "profiles");
    const std::tm now = context.now ? context.now() : local_time_now();
    const std::string base =
        join_path(folder, name_stem(r.FilePath) + "_" + t + "_" + profile_stamp(now));
    std::error_code ec;
    std::filesystem::create_directories(folder.empty() ? std::string(".") : folder, ec);
    std::string dat = "WII  ID=" + t + "_EW=" + text::format_pattern(ew * 1000.0, "#0.00") + "+/-" +
                      text::format_pattern(error * 1000.0, "#0.00") + "_SNR=" +
                      text::format_pattern(r.SignalToNoise, "#0.0", text::FloatWidth::Single) + "\r\n";
    const auto o = static_cast<std::size_t>(r.CurrentOrder);
    const auto first = std::max<int64_t>(text::round_half_even(x1), 1);
    const auto last = std::min<int64_t>(text::round_half_even(x2), r.PixelCount);
    if (o >= 1 && o <= r.Flux.size2() && o <= r.Wavelength.size2() &&
        static_cast<std::size_t>(std::max<int64_t>(last, 0)) <= std::min(r.Flux.size1(), r.Wavelength.size1())) {
      for (int64_t i = first; i <= last; ++i) {
        const auto p = static_cast<std::size_t>(i);
        dat += text::general_text(r.Wavelength(p, o) / 10000.0) + "\t" +
               text::general_text(r.Flux(p, o), text::FloatWidth::Single) + "\r\n";
      }
    }
    if (Result w = write_file_atomically(base + ".dat", dat); !w) failure = w.message();
    if (context.picture) {
      if (Result p = platform::save_canvas(*context.picture, base + ".jpg", platform::PictureFormat::Jpeg); !p &&
          failure.empty())
        failure = p.message();
    }
    e.ew_colour = kBlue;
  }

  // The line's triple: the first whose title is t, else a new one in wavelength order.
  int l = find_triple(g, t);
  // The measured line's own wavelength moves with the clicks: a triple whose wavelength lies within the measured
  // range is this line measured again.
  if (l == 0 && own_line) {
    const auto [w1, w2] = measured_wavelengths(r, x1, x2);
    for (int c = 7; c < g.cols() && w1 < w2; c += 3) {
      const std::string title(text::trim_blanks(g.text(0, c)));
      const double w = text::leading_number(title);
      if (!title.empty() && w >= w1 && w <= w2) {
        l = c;
        break;
      }
    }
  }
  const bool new_triple = l == 0;
  if (new_triple) l = insert_triple(g, t, e.line_name);
  e.ew = text::format_pattern(ew * 1000.0, "#0.00");
  // Without a signal-to-noise ratio the measurement has no error either: both cells hold "no value".
  const bool known = r.SignalToNoise != 0.0f;
  e.error = known ? text::format_pattern(error * 1000.0, "#0.00") : std::string(kNoEwValue);
  e.snr = known ? text::format_pattern(r.SignalToNoise, "#0.0", text::FloatWidth::Single) : std::string(kNoEwValue);
  put_width(g, row, l, new_triple, std::move(e));
  if (!failure.empty()) return Result::failure(failure);
  return Result::success();
}

void EnterEwAgain(EwDatabaseGrid& g, const EwDatabaseGrid::Entered& width) {
  clear_mark(g);
  const int row = find_or_add_row(g, width);
  int l = find_triple(g, width.title);
  const bool new_triple = l == 0;
  if (new_triple) l = insert_triple(g, width.title, width.line_name);
  put_width(g, row, l, new_triple, width);
}

}  // namespace telk::specbench
