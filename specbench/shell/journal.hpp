// The observing journal of telk-fits ("Observed Stars Database"): the table JURNAL_ALL of a database file shown
// in a grid ordered by N, with Add, Delete, Sort, Update and Close, and a right click that hands the date, time
// and coordinates of a row to the Julian-date calculator or to the velocity-correction window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/journal_database.hpp"
#include "platform/profile.hpp"
#include "specbench/files/edition.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kJournalTable = "JURNAL_ALL";
inline constexpr const char* kJournalFilter = "All Files (*.*)|*.*|SQLite databases (*.sqlite *.db)|*.sqlite;*.db";

// Year, month and day texts of a journal date (boxes keep their text where a rule gives none).
struct DateBoxes {
  std::optional<std::string> year, month, day;
};
// The date rule: 6 characters yymmdd (00-49 -> 20yy, 50-99 -> 19yy); 7 characters "1yymmdd" -> 20yy, other
// 7-character dates "19" + characters 2-3; 8 characters yyyymmdd; above 5 characters the day is the last two.
DateBoxes JournalDateRule(const std::string& date);
// The time rule: exactly 5 characters "hh:mm" -> hour, minutes, seconds "0"; anything else sets nothing.
struct TimeBoxes {
  std::optional<std::string> hour, minutes, seconds;
};
TimeBoxes JournalTimeRule(const std::string& time);
// Sexagesimal boxes of a whole number hhmmss (or ddmmss) by its digit count, with "60" carried upwards.
struct SexagesimalBoxes {
  std::string high, minutes, seconds;
};
SexagesimalBoxes SplitSexagesimal(const std::string& digits);

// What a right click hands to the velocity-correction window.
struct VelocityHandOver {
  DateBoxes date;
  TimeBoxes time;
  std::optional<SexagesimalBoxes> ra, dec;  // nothing when the value is 0 or less (the boxes keep their text)
  bool negative = false;                    // the "negative" box (declination below 0)
  std::string message;                      // "Data sent to HelioCorrection's panel:" ...
};
// The hand-over of row values (columns 1 date, 7 time, 12 RA, 13 Dec); nothing for rows of fewer than 20 columns
// or whose RA or Dec is more than six digits.
std::optional<VelocityHandOver> VelocityHandOverOf(const std::vector<std::string>& row);

class JournalLogic {
 public:
  JournalLogic(platform::Profile& settings, platform::Dialogs& dialogs, std::filesystem::path programFolder);
  // telk20t asks for another path with "Bad path " under the title "Telk20T".
  Edition edition = Edition::Telk30;

  // Loading: the path from [Database] File, else the user's choice; false when the window is to close at once
  // ("Database file must be selected!").
  bool load();
  // "SelectDatabase": false when the window is to close.
  bool select_database();

  const std::string& caption() const { return caption_; }
  bool has_database() const { return db_ != nullptr; }
  const std::filesystem::path& database_path() const { return path_; }
  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<platform::JournalRow>& rows() const { return rows_; }
  const platform::JournalOrder& order() const { return order_; }

  // Re-reads the rows in the current order; false with "Data error event hit err:" on failure.
  bool refresh();
  // "&Sort": the typed answer. Empty: nothing; a column name (see parse_journal_order): the new order; anything
  // else: "Error:" with the number and description, and nothing changes.
  void sort(const std::string& answer);
  // Editing one cell of a row (by position in rows()).
  bool set_value(int row, int column, const std::optional<std::string>& value);
  // "&Add": a new row; its position in rows().
  std::optional<int> add();
  // "&Delete": deletes a row; the position that becomes current (the next, or the last).
  std::optional<int> remove(int row);
  // The texts of a row (NULL as empty text).
  std::vector<std::string> row_texts(int row) const;
  // Closing: column widths, the path and the placement go to the settings.
  void close(const std::vector<int>& columnWidths, int top, int height, int left, int width);
  // Column widths stored at the last closing ("Col(i).Width" of [DataBase]); nothing where none is stored.
  std::vector<std::optional<int>> stored_column_widths() const;

 private:
  bool open_path(std::filesystem::path path);

  platform::Profile& settings_;
  platform::Dialogs& dialogs_;
  std::filesystem::path program_folder_;
  std::string caption_;
  std::filesystem::path path_;
  std::unique_ptr<platform::JournalDatabase> db_;
  std::vector<std::string> columns_;
  std::vector<platform::JournalRow> rows_;
  platform::JournalOrder order_{"N", false};
};

// The Julian-date calculator ("Calculate JD (and phase)"): its boxes and its log.
struct JdCalculatorLogic {
  std::string day, month, year, hour, minutes, sec = "0";
  std::string jd0 = "0", period = "0";
  std::string log;
  // "Calculate": appends one line; `row` holds the journal's current row (columns 2, 3 and 4 are written; an
  // empty row writes empty columns). False, with a message and no line, for a date or time that does not exist.
  bool calculate(const std::vector<std::string>& row, platform::Dialogs& dialogs);
  // Fills the date and time boxes by the journal's rules.
  void take(const DateBoxes& d, const TimeBoxes& t);
};

}  // namespace telk::specbench
