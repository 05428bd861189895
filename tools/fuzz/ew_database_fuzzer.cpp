// The EW database (".ewd") and the line lists of the Common window on any bytes. A database that loads saves
// again (the reader takes no value the writer refuses), and what it saves loads to the same cells (an empty
// measurement comes back as -1), which save to the same bytes. A line list is read or refused; a walk over a range
// visits only lines inside it, and a second walk from the record the first one found visits the same lines.
// Input: a kind byte (even: database, odd: line list), two limit bytes, then the file.
#include <cmath>
#include <cstdint>
#include <string>

#include "specbench/backend/ew_database_grid.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "specbench/lines/ew_database_file.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

namespace {

// The cells after a save and a reload: the same, except that an empty measurement cell (column 7 on) is saved as -1
// and so comes back as "-1", as the database file stores a missing measurement.
bool same_cells(const EwDatabaseGrid& a, const EwDatabaseGrid& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (int r = 0; r < a.rows(); ++r)
    for (int c = 0; c < a.cols(); ++c) {
      if (a.text(r, c) == b.text(r, c)) continue;
      if (r >= 1 && c >= 7 && a.text(r, c).empty() && b.text(r, c) == "-1") continue;
      return false;
    }
  return a.RestoreRow == b.RestoreRow && a.RestoreColumn == b.RestoreColumn && a.RestoreEw == b.RestoreEw &&
         a.RestoreEwError == b.RestoreEwError && a.RestoreSnr == b.RestoreSnr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte();
  const double low = 1000.0 * in.byte() / 8.0, high = low + 50.0 * in.byte();
  if (kind % 2 == 0) {
    const auto grid = EwDatabaseFile::Decode(in.rest(), "fuzz.ewd");
    // An empty file is a new database; the window writes none without data rows.
    if (!grid || grid->rows() < 2) return 0;
    const auto bytes = EwDatabaseFile::Encode(*grid);
    TELK_FUZZ_CHECK(bytes.ok());
    const auto again = EwDatabaseFile::Decode(*bytes, "again.ewd");
    TELK_FUZZ_CHECK(again.ok());
    TELK_FUZZ_CHECK(same_cells(*grid, *again));
    const auto twice = EwDatabaseFile::Encode(*again);
    TELK_FUZZ_CHECK(twice.ok() && *twice == *bytes);
    return 0;
  }
  const auto path = fuzz::scratch_file("list.lin", in.rest());
  const LineListReader list(path.string());
  if (!list.ok()) return 0;
  int32_t start = -1;
  int visited = 0;
  list.visit(start, low, high, [&](const ListLine& line) {
    TELK_FUZZ_CHECK(line.wavelength > low && line.wavelength < high);
    ++visited;
  });
  // The same range again from the start the first walk found: the same lines.
  int again = 0;
  list.visit(start, low, high, [&](const ListLine&) { ++again; });
  TELK_FUZZ_CHECK(again == visited);
  return 0;
}
