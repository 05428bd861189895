// The observing journal on any input: a database file of any bytes (its table's names, values and a typed sort
// order), the hand-over of a row to the velocity-correction window, and the Julian-date calculator on any box
// texts. A typed order is one of the table's own column names or nothing; no row is handed over with coordinates
// that are none; the calculator either appends one line or shows one message.
// Input: a mode byte (even: fields; odd: database file), then either fields separated by '|' (date, time, RA,
// Dec, year, month, day, hour, minutes, seconds, JD0, period, a typed order, then column names) or the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/journal_database.hpp"
#include "specbench/shell/journal.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

namespace {

bool digits_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void hand_over(const std::vector<std::string>& row) {
  const auto h = VelocityHandOverOf(row);
  if (!h) return;
  for (const auto* boxes : {&h->ra, &h->dec}) {
    if (!*boxes) continue;
    TELK_FUZZ_CHECK((*boxes)->high.size() <= 7 && (*boxes)->minutes.size() <= 7 && (*boxes)->seconds.size() <= 2);
  }
}

void order_of(const std::string& typed, const std::vector<std::string>& columns) {
  const auto order = platform::parse_journal_order(typed, columns);
  if (order) TELK_FUZZ_CHECK(std::find(columns.begin(), columns.end(), order->column) != columns.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  if ((mode & 1) != 0) {
    const auto path = fuzz::scratch_file("journal.db", in.rest());
    platform::JournalDatabase::OpenFailure failure;
    auto db = platform::JournalDatabase::open(path, failure);
    if (!db) return 0;
    const std::vector<std::string> columns = db->columns(kJournalTable);
    order_of("N DESC", columns);
    if (columns.empty()) return 0;
    std::vector<platform::JournalRow> rows;
    platform::JournalError error;
    if (!db->rows(kJournalTable, {columns[mode % columns.size()], (mode & 2) != 0}, rows, error)) return 0;
    for (const auto& r : rows) {
      std::vector<std::string> row;
      for (const auto& v : r.values) row.push_back(v.value_or(""));
      hand_over(row);
    }
    return 0;
  }
  std::vector<std::string> f;
  while (!in.rest().empty() && f.size() < 40) f.emplace_back(in.until('|'));
  f.resize(std::max<size_t>(f.size(), 14));
  std::vector<std::string> row(20);
  row[1] = f[0];
  row[7] = f[1];
  row[12] = f[2];
  row[13] = f[3];
  hand_over(row);
  const DateBoxes d = JournalDateRule(f[0]);
  const TimeBoxes t = JournalTimeRule(f[1]);
  if (digits_only(f[2])) (void)SplitSexagesimal(f[2]);

  JdCalculatorLogic c;
  c.take(d, t);
  c.year = f[4].empty() ? c.year : f[4];
  c.month = f[5].empty() ? c.month : f[5];
  c.day = f[6].empty() ? c.day : f[6];
  c.hour = f[7].empty() ? c.hour : f[7];
  c.minutes = f[8].empty() ? c.minutes : f[8];
  c.sec = f[9];
  c.jd0 = f[10];
  c.period = f[11];
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});  // every box takes its default
  const bool ok = c.calculate({"1", f[0], "obj", "7", "V"}, dialogs);
  // One line appended (the boxes' own texts may hold line ends), or none.
  TELK_FUZZ_CHECK(ok == (c.log.size() >= 2 && c.log.compare(c.log.size() - 2, 2, "\r\n") == 0));
  TELK_FUZZ_CHECK(ok == dialogs.records().empty());

  std::vector<std::string> columns(f.begin() + 13, f.end());
  order_of(f[12], columns);
  return 0;
}
