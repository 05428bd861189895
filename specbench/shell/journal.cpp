/*
 * Turns the texts of journal rows into date, time and coordinate boxes, keeps cached rows in step
 * with a database table, and computes Julian dates with phase. JournalLogic changes the database
 * first and then re-reads or patches rows_, so a row position holds only until the next refresh.
 * Until load or select_database has opened a file, the editing calls find db_ null and do nothing.
 * The date and time rules return optional texts, which JdCalculatorLogic::take copies into the
 * boxes that calculate reads.
 */
#include "specbench/shell/journal.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/screen_measure.hpp"
#include "specbench/backend/julian_date.hpp"

namespace telk::specbench {

namespace {

// Counts characters from 1: sub("20240105", 5, 2) is "01". A start past the end gives empty text
// where substr would throw; a start of 0 wraps to the largest size_t and gives empty text too.
std::string sub(const std::string& s, size_t from1, size_t count) {
  return from1 - 1 < s.size() ? s.substr(from1 - 1, count) : std::string();
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t whole_number(const std::string& t) { return text::round_half_even(text::leading_number(t)); }

std::string plus_one(const std::string& t) { return std::to_string(whole_number(t) + 1); }

// Clamps instead of wrapping: "40000" becomes 32767, so a huge entry cannot turn into a plausible
// month or day before CalcJulianDate sees it.
int16_t box16(const std::string& t) {
  return static_cast<int16_t>(std::clamp<int64_t>(whole_number(std::string(text::trim_blanks(t))), -32768, 32767));
}

}  // namespace

DateBoxes JournalDateRule(const std::string& date) {
  DateBoxes d;
  const size_t n = date.size();
  if (n <= 5) return d;
  if (n == 6) {
    const std::string yy = sub(date, 1, 2);
    // Two-digit years: 00-49 are 20yy, 50-99 19yy (as the header dates are read).
    d.year = (all_digits(yy) && std::stoi(yy) <= 49 ? "20" : "19") + yy;
    d.month = sub(date, 3, 2);
  } else if (n == 7) {
    // "1yymmdd" counts years from 1900 in hundreds: 1yy is 20yy.
    d.year = (date[0] == '1' ? "20" : "19") + sub(date, 2, 2);
    d.month = sub(date, 4, 2);
  } else if (n == 8) {
    d.year = sub(date, 1, 4);
    d.month = sub(date, 5, 2);
  }
  // Runs for every length above 5, so a text of 9 or more characters sets the day alone:
  // "2024-01-05" gives day "05" and leaves year and month unset.
  d.day = date.substr(n - 2);
  return d;
}

TimeBoxes JournalTimeRule(const std::string& time) {
  TimeBoxes t;
  if (time.size() != 5) return t;
  t.hour = sub(time, 1, 2);
  // The third character is skipped unchecked, so "12-30" reads the same as "12:30".
  t.minutes = sub(time, 4, 2);
  t.seconds = "0";
  return t;
}

// Works from the digit count because the caller's text comes from a number and has lost its
// leading zeros: 01 23 45 arrives as "12345" and splits into 1, 23 and 45. Empty text or more than
// six characters give three zeros.
SexagesimalBoxes SplitSexagesimal(const std::string& s) {
  SexagesimalBoxes b;
  switch (s.size()) {
    case 1:
    case 2: b = {"0", "0", s}; break;
    case 3: b = {"0", sub(s, 1, 1), sub(s, 2, 2)}; break;
    case 4: b = {"0", sub(s, 1, 2), sub(s, 3, 2)}; break;
    case 5: b = {sub(s, 1, 1), sub(s, 2, 2), sub(s, 4, 2)}; break;
    case 6: b = {sub(s, 1, 2), sub(s, 3, 2), sub(s, 5, 2)}; break;
    default: b = {"0", "0", "0"}; break;
  }
  // Seconds carry before minutes, so that a carry can run through both: "15960" splits into 1, 59,
  // 60, then becomes 1, 60, 0 and finally 2, 0, 0. Only the exact text "60" carries.
  if (b.seconds == "60") {
    b.seconds = "0";
    b.minutes = plus_one(b.minutes);
  }
  if (b.minutes == "60") {
    b.minutes = "0";
    b.high = plus_one(b.high);
  }
  return b;
}

std::optional<VelocityHandOver> VelocityHandOverOf(const std::vector<std::string>& row) {
  if (row.size() < 20) return std::nullopt;
  VelocityHandOver h;
  // A blank coordinate counts as 0, which keeps the row usable but leaves that coordinate's boxes
  // unset.
  auto coordinate = [](std::string t) {
    if (text::trim_blanks(t).empty()) t = "000000";
    return whole_number(t);
  };
  const int64_t ra = coordinate(row[12]);
  const int64_t dec = coordinate(row[13]);
  // A coordinate is at most six digits (hhmmss, ddmmss): a row holding anything larger has none to hand over.
  constexpr int64_t kLargest = 999999;
  if (ra < -kLargest || ra > kLargest || dec < -kLargest || dec > kLargest) return std::nullopt;
  const std::string ra_text = std::to_string(std::llabs(ra));
  if (ra > 0) h.ra = SplitSexagesimal(ra_text);
  h.negative = dec < 0;
  // The sign goes into negative and only the digits are split: -53012 gives "53012", so 5, 30 and
  // 12. A minus left in the text would count as a digit and shift the split.
  const std::string dec_text = std::to_string(std::llabs(dec));
  if (std::llabs(dec) > 0) h.dec = SplitSexagesimal(dec_text);
  h.date = JournalDateRule(row[1]);
  h.time = JournalTimeRule(row[7]);
  h.message = "Data sent to HelioCorrection's panel:\r\nDATE: " + row[1] + "\r\nTIME: " + row[7] + "\r\nRA: " +
              ra_text + "\r\nDEC: " + dec_text;
  return h;
}

JournalLogic::JournalLogic(platform::Profile& settings, platform::Dialogs& dialogs, std::filesystem::path programFolder)
    : settings_(settings), dialogs_(dialogs), program_folder_(std::move(programFolder)) {}

// True means that the window may stay, not that a database is open: when the stored path cannot be
// opened, refresh finds db_ null and returns false, yet load still returns true. has_database
// tells the two apart.
bool JournalLogic::load() {
  caption_ = "Observed Stars Database";
  const std::string file(text::trim_blanks(settings_.get("Database", "File")));
  if (!file.empty()) {
    open_path(file);
  } else if (!select_database()) {
    return false;
  }
  refresh();
  return true;
}

bool JournalLogic::select_database() {
  platform::FileRequest q;
  q.folder = program_folder_;
  q.filter = kJournalFilter;
  q.filter_index = 2;
  q.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(q);
  if (a.cancelled()) {
    dialogs_.message("Database file must be selected!");
    return false;
  }
  open_path(a.path);
  return true;
}

// Tries paths until one opens, the user gives up, or the failure is something other than a missing
// file. The members change only on success, so a database that was already open stays in use after
// a failed attempt.
bool JournalLogic::open_path(std::filesystem::path path) {
  for (;;) {
    platform::JournalDatabase::OpenFailure failure;
    auto db = platform::JournalDatabase::open(path, failure);
    if (db) {
      db_ = std::move(db);
      path_ = path;
      columns_ = db_->columns(kJournalTable);
      return true;
    }
    if (!failure.missing) {
      dialogs_.message("File access error. Err= " + std::to_string(failure.error.code));
      return false;
    }
    const platform::InputAnswer a =
        edition == Edition::Classic
            ? dialogs_.input("Bad path " + path.string() + "\r\n" + "Enter another path", "Telk20T", path.string())
            : dialogs_.input("Wrong path " + path.string() + "\r\n" + "Enter another path", "Telk30", path.string());
    const std::string answer(text::trim_blanks(a.text));
    if (a.cancelled || answer.empty()) return false;
    path = answer;
  }
}

bool JournalLogic::refresh() {
  if (!db_) return false;
  platform::JournalError e;
  columns_ = db_->columns(kJournalTable, &e);
  // An empty column list stops the test before rows is called, so e still holds what columns
  // reported. On either failure the cached rows are dropped, and no stale row can be edited.
  if (columns_.empty() || !db_->rows(kJournalTable, order_, rows_, e)) {
    rows_.clear();
    dialogs_.message("Data error event hit err:" + e.description);
    return false;
  }
  return true;
}

void JournalLogic::sort(const std::string& answer) {
  if (text::trim_blanks(answer).empty() || !db_) return;
  const auto order = platform::parse_journal_order(answer, columns_);
  if (!order) {
    dialogs_.message("Error:1 no such column: " + answer);
    return;
  }
  // The failed refresh has already cleared rows_, so restoring the old order is not enough: the
  // rows must be read again under it.
  const platform::JournalOrder before = order_;
  order_ = *order;
  if (!refresh()) {
    order_ = before;
    refresh();
  }
}

bool JournalLogic::set_value(int row, int column, const std::optional<std::string>& value) {
  if (!db_ || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
      column >= static_cast<int>(columns_.size()))
    return false;
  platform::JournalError e;
  if (!db_->update(kJournalTable, rows_[static_cast<size_t>(row)].rowid, columns_[static_cast<size_t>(column)], value, e)) {
    dialogs_.message("Data error event hit err:" + e.description);
    return false;
  }
  // Only the cached cell is patched, without a refresh. The row therefore keeps its position even
  // when the edited column is the one sorted by, until the next refresh moves it.
  rows_[static_cast<size_t>(row)].values[static_cast<size_t>(column)] = value;
  return true;
}

std::optional<int> JournalLogic::add() {
  if (!db_) return std::nullopt;
  platform::JournalError e;
  const int64_t id = db_->insert_empty(kJournalTable, e);
  if (id == 0) {
    dialogs_.message("Data error event hit err:" + e.description);
    return std::nullopt;
  }
  refresh();
  // The new row's position depends on the current order, so it is looked up by rowid. If the
  // refresh failed, rows_ is empty and nothing is returned although the row was inserted.
  for (size_t k = 0; k < rows_.size(); ++k)
    if (rows_[k].rowid == id) return static_cast<int>(k);
  return std::nullopt;
}

std::optional<int> JournalLogic::remove(int row) {
  if (!db_ || row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  platform::JournalError e;
  if (!db_->remove(kJournalTable, rows_[static_cast<size_t>(row)].rowid, e)) {
    dialogs_.message("Data error event hit err:" + e.description);
    return row;
  }
  refresh();
  if (rows_.empty()) return std::nullopt;
  // The following row slides into the deleted position. Of 5 rows, deleting position 2 returns 2,
  // while deleting position 4 returns 3, the new last row.
  return std::min(row, static_cast<int>(rows_.size()) - 1);
}

// A row outside rows_ throws std::out_of_range; a negative one does too, since it converts to a
// huge size_t.
std::vector<std::string> JournalLogic::row_texts(int row) const {
  std::vector<std::string> out;
  for (const auto& v : rows_.at(static_cast<size_t>(row)).values) out.push_back(v.value_or(""));
  return out;
}

std::vector<std::optional<int>> JournalLogic::stored_column_widths() const {
  std::vector<std::optional<int>> out;
  for (size_t i = 0; i < columns_.size(); ++i) {
    out.push_back(platform::stored_screen_measure(settings_, "DataBase", "Col(" + std::to_string(i) + ").Width"));
  }
  return out;
}

void JournalLogic::close(const std::vector<int>& widths, int top, int height, int left, int width) {
  // The database is released before the settings are written, so a failing save, which is only
  // reported, does not keep it open.
  db_.reset();
  for (size_t i = 0; i < widths.size(); ++i)
    settings_.set("DataBase", "Col(" + std::to_string(i) + ").Width", std::to_string(widths[i]));
  settings_.set("DataBase", "File", path_.string());
  const auto f = [](int v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); };
  settings_.set("Windowing", "Database.Top", f(top));
  settings_.set("Windowing", "Database.Height", f(height));
  settings_.set("Windowing", "Database.Left", f(left));
  settings_.set("Windowing", "Database.Width", f(width));
  if (Result r = settings_.save(); !r) dialogs_.message(r.message());
}

bool JdCalculatorLogic::calculate(const std::vector<std::string>& row, platform::Dialogs& dialogs) {
  const auto col = [&](size_t i) { return i < row.size() ? row[i] : std::string(); };
  double jd = 0;
  if (!CalcJulianDate(box16(year), box16(month), box16(day), box16(hour), box16(minutes), box16(sec), jd)) {
    dialogs.message("Invalid date or time: " + year + "/" + month + "/" + day + " " + hour + ":" + minutes + ":" + sec);
    return false;
  }
  std::string line = col(2) + "," + text::right_align(col(3), 3) + "," + col(4) + "," + year + "/" + month + "/" +
                     day + "|" + hour + ":" + minutes + ":" + sec;
  line += " JD=" + text::right_align(text::format_pattern(jd, "######0.00000"), 13);
  // Phase and cycle are added only when both boxes are filled and their product is not 0, so the
  // default "0" texts give a line with the Julian date alone.
  const double j0 = text::leading_number(jd0), p = text::leading_number(period);
  if (!text::trim_blanks(jd0).empty() && !text::trim_blanks(period).empty() && j0 * p != 0) {
    // Truncation goes toward zero: 25 days after jd0 with a period of 10 gives e = 2.5, cycle 2
    // and phase 0.5, while 25 days before it gives cycle -2 and phase -0.5.
    const double e = (jd - j0) / p;
    const double cycles = std::trunc(e);
    // A cycle count must be a whole number the log can show (a period of 1e-300 gives none).
    if (!(std::fabs(cycles) < 9.0e18)) {
      dialogs.message("Invalid JD0 or period: " + jd0 + " " + period);
      return false;
    }
    line += " Phase = " + std::string(text::trim_blanks(text::format_pattern(e - cycles, "##0.0000"))) +
            " Cycle(s)= " + text::integer_text(static_cast<int64_t>(cycles));
  }
  // The line is built locally and appended last, so a refused date or period leaves the log
  // untouched.
  log += line + "\r\n";
  return true;
}

// An unset text leaves its box alone, so a date without a usable year keeps the year typed
// earlier.
void JdCalculatorLogic::take(const DateBoxes& d, const TimeBoxes& t) {
  if (d.year) year = *d.year;
  if (d.month) month = *d.month;
  if (d.day) day = *d.day;
  if (t.hour) hour = *t.hour;
  if (t.minutes) minutes = *t.minutes;
  if (t.seconds) sec = *t.seconds;
}

}  // namespace telk::specbench
