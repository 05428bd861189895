// The observing journal (SQLite through bound parameters, sort orders chosen from the columns), its right-click
// rules, and the Julian-date calculator (ERFA's calendar, checked against the workbench's own formula inside
// 1901-2099 and against astropy outside it).
#include "specbench/shell/journal.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cmath>
#include <sstream>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/julian_date.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// The workbench's old formula: every fourth year a leap year.
double OldFormulaJd(int y, int m, int d, int h, int mi, int s) {
  // Days beyond 28 in January to November. December is not needed because only months before m are
  // summed, and February's entry is not read because the loop applies the leap rule there. For
  // March 2024, before = 31 + 29 = 60.
  static const int extra[] = {3, 0, 3, 2, 3, 2, 3, 3, 2, 3, 2};
  int before = 0;
  for (int k = 1; k < m; ++k) before += 28 + (k == 2 ? (y % 4 == 0 ? 1 : 0) : extra[k - 1]);
  // The floor term counts the leap days of earlier years, and -0.5 is there because a Julian day
  // starts at noon. For 2024-03-15 6:00: 1721045 + 505 + 738760 + 60 + 15 - 0.5 + 0.25 =
  // 2460384.75, the value the calculator's log shows below.
  return 1721045.0 + std::floor((y - 1) / 4.0) + 365.0 * y + before + d - 0.5 + h / 24.0 + mi / 1440.0 + s / 86400.0;
}

TEST(JulianDate, EqualsTheOldFormulaOnEveryDayOf1901To2099) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int checked = 0;
  for (int y = 1901; y <= 2099; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= days[m - 1] + (m == 2 && CalendarIsLeapYear(static_cast<int16_t>(y))); ++d) {
        double jd = 0;
        // A time with hour, minute and second all nonzero lets an error in any of the three
        // fractions show.
        ASSERT_TRUE(CalcJulianDate(static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d), 6, 30,
                                   15, jd));
        // The tolerance is about a millisecond. Doubles of this size are spaced some 5e-10 days
        // apart, so exact equality would fail on rounding alone.
        ASSERT_NEAR(jd, OldFormulaJd(y, m, d, 6, 30, 15), 1e-8) << y << "-" << m << "-" << d;
        ++checked;
      }
  // 199 years, of which 1904, 1908 and so on to 2096 are the 49 leap years, 2000 among them. The
  // count proves that the loops left out no day.
  EXPECT_EQ(checked, 199 * 365 + 49);
}

TEST(JulianDate, AgreesWithAstropyAndRefusesDatesThatDoNotExist) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  struct Sample {
    int y, m, d, h, mi, s;
  } samples[] = {{1900, 3, 1, 0, 0, 0}, {2100, 3, 1, 12, 0, 0}, {1901, 1, 1, 0, 0, 0}, {2099, 12, 31, 23, 59, 59},
                 {2000, 2, 29, 18, 0, 0}, {1858, 11, 17, 0, 0, 0}, {2400, 2, 29, 6, 0, 30}};
  std::string code = "from astropy.time import Time\n";
  for (const auto& s : samples) {
    char t[64];
    std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d", s.y, s.m, s.d, s.h, s.mi, s.s);
    // A TAI day has 86400 seconds without leap seconds, so the day fraction is the plain one that
    // CalcJulianDate is compared with.
    code += std::string("print(repr(Time('") + t + "', scale='tai', format='isot').jd))\n";
  }
  const auto r = telk::testing::run_python(code);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  for (const auto& s : samples) {
    // Reset for each sample: if Python printed too few lines, expected stays 0 and the comparison
    // fails instead of reusing the previous value.
    double expected = 0;
    lines >> expected;
    double jd = 0;
    ASSERT_TRUE(CalcJulianDate(static_cast<int16_t>(s.y), static_cast<int16_t>(s.m), static_cast<int16_t>(s.d),
                               static_cast<int16_t>(s.h), static_cast<int16_t>(s.mi), static_cast<int16_t>(s.s), jd));
    EXPECT_NEAR(jd, expected, 1e-8) << s.y << "-" << s.m << "-" << s.d;
  }
  // The old formula was a day off outside 1900-2099.
  double jd = 0;
  CalcJulianDate(2100, 3, 1, 0, 0, 0, jd);
  // The old formula counts a 29 February 2100, so from 1 March 2100 it runs one day ahead.
  EXPECT_NEAR(OldFormulaJd(2100, 3, 1, 0, 0, 0) - jd, 1.0, 1e-9);
  CalcJulianDate(1899, 12, 31, 0, 0, 0, jd);
  // It also counts a 29 February 1900. Being right after that day, it is one day behind before it.
  EXPECT_NEAR(OldFormulaJd(1899, 12, 31, 0, 0, 0) - jd, -1.0, 1e-9);
  EXPECT_FALSE(CalcJulianDate(1900, 2, 29, 0, 0, 0, jd));  // which the old formula counted

  // A marker value: the refused calls below must leave the output argument untouched.
  jd = 123;
  // Each entry breaks a single field: day 29 in a common February, month 13, day 31 in April, day
  // 0, hour 24, minute 60, second 61. The first entry names the array type and the others are
  // converted to it.
  for (auto bad : {std::array<int16_t, 6>{2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 4, 31, 0, 0, 0},
                   {2024, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 61}})
    EXPECT_FALSE(CalcJulianDate(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5], jd)) << bad[0] << " " << bad[1];
  EXPECT_EQ(jd, 123);
  for (auto [y, leap] : {std::pair{2000, true}, {2024, true}, {1900, false}, {2023, false}})
    EXPECT_EQ(CalendarIsLeapYear(static_cast<int16_t>(y)), leap) << y;
}

TEST(JdCalculator, LogLinesWithAndWithoutPhase) {
  platform::ScriptedDialogs dialogs;
  JdCalculatorLogic c;
  c.year = "2024";
  c.month = "3";
  c.day = "15";
  c.hour = "6";
  c.minutes = "0";
  std::vector<std::string> row = {"1", "240315", "HD 1234", "7", "V", "x"};
  // The log line takes fields 2, 3 and 4 of the row, with field 3 right-aligned to three
  // characters. An empty row, as used below, leaves those places blank. The seconds were not set
  // and are logged as 0.
  ASSERT_TRUE(c.calculate(row, dialogs));
  EXPECT_EQ(c.log, "HD 1234,  7,V,2024/3/15|6:0:0 JD=2460384.75000\r\n");
  double jd = 0;
  CalcJulianDate(2024, 3, 15, 6, 0, 0, jd);
  c.period = "0.5";
  // JD0 lies 2.25 periods before the date, so the quotient 2.25 splits into cycle 2 and phase
  // 0.25.
  c.jd0 = text::format_pattern(jd - 2.25 * 0.5, "0.00000");
  ASSERT_TRUE(c.calculate({}, dialogs));
  // Now JD0 lies a quarter period after the date. The quotient -0.25 is cut toward zero, giving
  // cycle 0 and phase -0.25, not cycle -1 and phase 0.75.
  c.jd0 = text::format_pattern(jd + 0.25 * 0.5, "0.00000");
  ASSERT_TRUE(c.calculate({}, dialogs));
  EXPECT_EQ(c.log,
            "HD 1234,  7,V,2024/3/15|6:0:0 JD=2460384.75000\r\n"
            ",   ,,2024/3/15|6:0:0 JD=2460384.75000 Phase = 0.2500 Cycle(s)= 2\r\n"
            ",   ,,2024/3/15|6:0:0 JD=2460384.75000 Phase = -0.2500 Cycle(s)= 0\r\n");
  c.day = "31";
  c.month = "4";
  EXPECT_FALSE(c.calculate({}, dialogs));
  EXPECT_EQ(dialogs.texts().back(), "Invalid date or time: 2024/4/31 6:0:0");
  EXPECT_EQ(std::count(c.log.begin(), c.log.end(), '\n'), 3);
  // A period that makes the cycle count too large to show is refused; the log keeps its lines.
  c.month = "3";
  c.day = "15";
  // The date is still 0.125 days before JD0, so 1e-20 gives -1.25e19 cycles, a valid double but
  // beyond the 64-bit integer range of about 9.2e18; 1e-300 goes far beyond it.
  for (const char* period : {"1e-300", "1e-20"}) {
    c.period = period;
    EXPECT_FALSE(c.calculate({}, dialogs));
    EXPECT_EQ(dialogs.texts().back(), "Invalid JD0 or period: " + c.jd0 + " " + period);
  }
  EXPECT_EQ(std::count(c.log.begin(), c.log.end(), '\n'), 3);
}

TEST(JournalRules, DatesTimesAndCoordinates) {
  // Seven digits start with the years since 1900: 101 is 2001 and 099 is 1999. Six digits carry a
  // two-digit year, where 05 is 2005 and 99 is 1999, and eight carry the full year. A nullptr
  // marks a box that must get no value.
  struct D {
    const char* date;
    const char* year;
    const char* month;
    const char* day;
  } dates[] = {{"000312", "2000", "03", "12"}, {"990312", "1999", "03", "12"}, {"050312", "2005", "03", "12"},
               {"1000312", "2000", "03", "12"}, {"1010312", "2001", "03", "12"}, {"0990312", "1999", "03", "12"},
               {"20240229", "2024", "02", "29"}, {"2024-02-29", nullptr, nullptr, "29"}, {"12345", nullptr, nullptr, nullptr}};
  for (const auto& d : dates) {
    SCOPED_TRACE(d.date);
    const DateBoxes b = JournalDateRule(d.date);
    EXPECT_EQ(b.year.value_or("-"), d.year ? d.year : "-");
    EXPECT_EQ(b.month.value_or("-"), d.month ? d.month : "-");
    EXPECT_EQ(b.day.value_or("-"), d.day ? d.day : "-");
  }
  EXPECT_EQ(JournalTimeRule("04:35").hour.value_or("-"), "04");
  EXPECT_EQ(JournalTimeRule("04:35").minutes.value_or("-"), "35");
  EXPECT_EQ(JournalTimeRule("04:35").seconds.value_or("-"), "0");
  EXPECT_FALSE(JournalTimeRule("4:35").hour.has_value());

  std::vector<std::string> row(20);
  row[1] = "240315";
  row[7] = "22:10";
  row[12] = "123456";
  // Five digits read as if a zero stood in front: 2, 30, 05. The sign travels apart in negative
  // and is absent from the message text.
  row[13] = "-23005";
  auto h = VelocityHandOverOf(row);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->ra->high + "h" + h->ra->minutes + "m" + h->ra->seconds, "12h34m56");
  EXPECT_TRUE(h->negative);
  EXPECT_EQ(h->dec->high + "d" + h->dec->minutes + "m" + h->dec->seconds, "2d30m05");
  EXPECT_EQ(h->message, "Data sent to HelioCorrection's panel:\r\nDATE: 240315\r\nTIME: 22:10\r\nRA: 123456\r\nDEC: 23005");
  // 5h59m60 carries twice: 60 seconds make minute 60, which makes hour 6.
  row[12] = "55960";
  EXPECT_EQ(VelocityHandOverOf(row)->ra->high + "h" + VelocityHandOverOf(row)->ra->minutes + "m" +
                VelocityHandOverOf(row)->ra->seconds,
            "6h0m0");
  row[12] = "  ";
  h = VelocityHandOverOf(row);
  EXPECT_FALSE(h->ra.has_value());
  EXPECT_NE(h->message.find("\r\nRA: 0\r\n"), std::string::npos);
  // Values that are no coordinates (more than six digits, -1e30 beyond the 64-bit range): nothing handed over.
  for (auto [ra, dec] : std::vector<std::pair<const char*, const char*>>{
           {"-1e30", "0"}, {"0", "-1e30"}, {"1e30", "10000"}, {"1000000", "0"}, {"0", "-1000000"}}) {
    row[12] = ra;
    row[13] = dec;
    EXPECT_FALSE(VelocityHandOverOf(row).has_value()) << ra << " " << dec;
  }
  // The largest six-digit values still pass, and the sign of RA is dropped from the message.
  row[12] = "-999999";
  row[13] = "999999";
  ASSERT_TRUE(VelocityHandOverOf(row).has_value());
  EXPECT_NE(VelocityHandOverOf(row)->message.find("\r\nRA: 999999\r\nDEC: 999999"), std::string::npos);
  // The last column read here is 13, yet a row one short of 20 columns is refused as a whole.
  row.resize(19);
  EXPECT_FALSE(VelocityHandOverOf(row).has_value());
}

// A journal of 20 columns: N, DATE, OBJECT, ..., TIME (7), ..., RA (12), DEC (13), ...
void make_journal(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails later
  // for want of its table.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // UT, RA and DEC stand at positions 7, 12 and 13, where the hand-over rule reads them. The rows
  // go in as N = 2, 1, 3 so that the order by N cannot come from insertion order, and table x is
  // there for the sort tests to try to drop.
  std::string create = "CREATE TABLE JURNAL_ALL (N INTEGER, DATE TEXT, OBJECT TEXT, C3 TEXT, C4 TEXT, C5 TEXT, C6 TEXT,"
                       " UT TEXT, C8 TEXT, C9 TEXT, C10 TEXT, C11 TEXT, RA TEXT, DEC TEXT, C14 TEXT, C15 TEXT, C16 TEXT,"
                       " C17 TEXT, C18 TEXT, C19 TEXT); CREATE TABLE x (a);"
                       "INSERT INTO JURNAL_ALL (N, DATE, OBJECT, UT, RA, DEC) VALUES (2, '240315', 'Vega', '22:10', "
                       "'183656', '384701'), (1, '1010312', 'Deneb', '01:02', '204125', '451649'), "
                       "(3, '990101', 'Altair', '03:04', '195046', '85206');";
  ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

class Journal : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  platform::Profile settings = platform::Profile::parse("", dir / "telk-fits.ini");
  std::vector<std::string> objects(const JournalLogic& j) {
    std::vector<std::string> out;
    for (int k = 0; k < static_cast<int>(j.rows().size()); ++k) out.push_back(j.row_texts(k)[2]);
    return out;
  }
};

TEST_F(Journal, OrderedByNAndSortedOnlyByColumnNames) {
  make_journal(dir / "j.sqlite");
  settings.set("Database", "File", (dir / "j.sqlite").string());
  JournalLogic j(settings, dialogs, dir.path());
  ASSERT_TRUE(j.load());
  EXPECT_EQ(j.caption(), "Observed Stars Database");
  EXPECT_EQ(j.columns().size(), 20u);
  EXPECT_EQ(objects(j), (std::vector<std::string>{"Deneb", "Vega", "Altair"}));

  j.sort("N; DROP TABLE x");
  EXPECT_EQ(dialogs.texts().back(), "Error:1 no such column: N; DROP TABLE x");
  EXPECT_EQ(objects(j), (std::vector<std::string>{"Deneb", "Vega", "Altair"}));
  j.sort("OBJECT\" ; DROP TABLE x; --");
  j.sort("");
  // One message for each of the two unknown names; the empty sort text is ignored silently.
  EXPECT_EQ(dialogs.texts().size(), 2u);
  {
    sqlite3* db = nullptr;
    sqlite3_open(std::string(dir / "j.sqlite").c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, "SELECT * FROM x", nullptr, nullptr, nullptr), SQLITE_OK);  // the table survives
    sqlite3_close(db);
  }
  // Surrounding blanks, brackets, letter case and a trailing desc are accepted, and the order then
  // holds the table's own spelling of the column.
  j.sort(" [object] desc ");
  EXPECT_EQ(j.order().column, "OBJECT");
  EXPECT_TRUE(j.order().descending);
  EXPECT_EQ(objects(j), (std::vector<std::string>{"Vega", "Deneb", "Altair"}));
  j.sort("Object");
  EXPECT_EQ(objects(j), (std::vector<std::string>{"Altair", "Deneb", "Vega"}));

  // Editing, adding and deleting go through bound values.
  ASSERT_TRUE(j.set_value(0, 2, std::string("Al'tair\"; DROP TABLE x")));
  const auto added = j.add();
  ASSERT_TRUE(added);
  EXPECT_EQ(j.rows().size(), 4u);
  EXPECT_EQ(*added, 0);  // a NULL object sorts first
  EXPECT_EQ(j.remove(*added), std::optional<int>(0));
  EXPECT_EQ(j.rows().size(), 3u);
  j.sort("N");
  EXPECT_EQ(objects(j), (std::vector<std::string>{"Deneb", "Vega", "Al'tair\"; DROP TABLE x"}));

  j.close({100, 200}, 10, 300, 20, 400);
  // Column widths are numbered from 0, so Col(1) gets the second entry of {100, 200}.
  EXPECT_EQ(settings.get("DataBase", "Col(1).Width"), "200");
  EXPECT_EQ(settings.get("Windowing", "Database.Height"), "300");
  EXPECT_EQ(settings.get("Database", "File"), (dir / "j.sqlite").string());
}

TEST_F(Journal, Telk20tAsksForABadPath) {
  make_journal(dir / "real.db");
  settings.set("Database", "File", (dir / "gone.sqlite").string());
  dialogs.answer_text((dir / "real.db").string());
  JournalLogic j(settings, dialogs, dir.path());
  // Set before load(), because load() words its question and caption by the edition.
  j.edition = Edition::Classic;
  ASSERT_TRUE(j.load());
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Bad path " + (dir / "gone.sqlite").string() + "\r\nEnter another path");
  EXPECT_EQ(dialogs.records()[0].caption, "Telk20T");
}

TEST_F(Journal, AMissingFileIsNeverCreated) {
  make_journal(dir / "real.db");
  settings.set("Database", "File", (dir / "gone.sqlite").string());
  dialogs.answer_text((dir / "real.db").string());
  JournalLogic j(settings, dialogs, dir.path());
  ASSERT_TRUE(j.load());
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Wrong path " + (dir / "gone.sqlite").string() + "\r\nEnter another path");
  EXPECT_EQ(dialogs.records()[0].caption, "Telk30");
  // SQLite by default creates a file that it is asked to open and does not find, so a mistyped
  // path could otherwise leave an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.sqlite"));
  EXPECT_EQ(j.rows().size(), 3u);

  // An empty answer leaves the window open without a database; a text file is no database.
  dialogs.clear();
  dialogs.answer_text("");
  // The same settings are used again. That k ends without a database shows that the path answered
  // for j was not stored by load().
  JournalLogic k(settings, dialogs, dir.path());
  EXPECT_TRUE(k.load());
  EXPECT_FALSE(k.has_database());
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.sqlite"));
  // The file must have content: SQLite takes an empty one for a new database. Lacking SQLite's
  // header, this one gives code 26, not a database, and load() still returns true.
  telk::testing::write_file(dir / "t.db", std::string(4096, 'x'));
  settings.set("Database", "File", (dir / "t.db").string());
  JournalLogic t(settings, dialogs, dir.path());
  EXPECT_TRUE(t.load());
  EXPECT_EQ(dialogs.texts().back(), "File access error. Err= 26");

  // No path stored: the choice dialog; Cancel closes with its message.
  platform::Profile empty = platform::Profile::parse("", {});
  dialogs.clear();
  dialogs.answer_cancel();
  JournalLogic c(empty, dialogs, dir.path());
  // Cancel in the choice dialog makes load() return false, unlike the empty path answer above,
  // which keeps the window.
  EXPECT_FALSE(c.load());
  EXPECT_EQ(dialogs.records()[0].filter, kJournalFilter);
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  EXPECT_EQ(dialogs.texts().back(), "Database file must be selected!");
}

}  // namespace
}  // namespace telk::specbench
