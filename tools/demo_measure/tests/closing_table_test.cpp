// The demo's closing table: the texts of its rows (measured, truth, difference, target, met), the aligned table
// with its verdict line, and the exit code that fails a run whose targets are not all met.
#include "tools/demo_measure/closing_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace telk::demo {
namespace {

// Pins the closing table's output at three stages: numbers and a target become a row of finished
// strings with a met flag, rows become one aligned text ending in a verdict, and the same rows
// become an exit code. The expected strings are exact, so a change of rounding, padding or wording
// fails here. The demo night tests cut the printed table at the positions of its column titles, so
// the layout matters beyond its looks.
struct RowCase {
  const char* name;
  double measured, truth;
  int decimals;
  Target target;
  const char* measured_text;
  TableRow expected;
};

TEST(ClosingTable, RowTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second argument of absolute sets the decimals of the limit's text (0.02 with 3 gives
  // 0.020); relative takes a fraction and shows it in per cent.
  const Target wave = Target::absolute(0.02, 3), ew = Target::relative(0.05), rv = Target::absolute(0.5, 1);
  // An absolute difference keeps the row's decimals and a relative one is a percentage of the
  // truth: (331.00 - 314.89) / 314.89 gives +5.1 %, beyond 5 %. With a NaN measurement or a truth
  // of 0 there is no difference to show, and the row counts as not met.
  const RowCase cases[] = {
      {"absolute, met", 5084.7531, 5084.7457, 4, wave, "",
       {"q", "5084.7531", "5084.7457", "+0.0074", "|d| <= 0.020", true, {}}},
      {"absolute, just beyond", 5084.7658, 5084.7457, 4, wave, "",
       {"q", "5084.7658", "5084.7457", "+0.0201", "|d| <= 0.020", false, {}}},
      {"absolute, negative, with its own measured text", 45.804, 45.9, 3, rv, "45.804 +- 0.114",
       {"q", "45.804 +- 0.114", "45.900", "-0.096", "|d| <= 0.5", true, {}}},
      {"absolute, beyond on the negative side", 45.3, 45.9, 3, rv, "",
       {"q", "45.300", "45.900", "-0.600", "|d| <= 0.5", false, {}}},
      {"relative, met", 314.29, 314.89, 2, ew, "", {"q", "314.29", "314.89", "-0.2 %", "|d| <= 5 %", true, {}}},
      {"relative, above", 331.0, 314.89, 2, ew, "", {"q", "331.00", "314.89", "+5.1 %", "|d| <= 5 %", false, {}}},
      {"relative, a tenth of a per cent limit", 101.0, 100.0, 1, Target::relative(0.125), "",
       {"q", "101.0", "100.0", "+1.0 %", "|d| <= 12.5 %", true, {}}},
      {"not measured", nan, 45.9, 3, rv, "", {"q", "none", "45.900", "-", "|d| <= 0.5", false, {}}},
      {"relative against a truth of 0", 1.0, 0.0, 1, ew, "", {"q", "1.0", "0.0", "-", "|d| <= 5 %", false, {}}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A measured text of its own replaces only what the measured column shows; the difference
    // still comes from the number, 45.804 - 45.9 = -0.096.
    const TableRow r = CompareRow("q", c.measured, c.truth, c.decimals, c.target, c.measured_text);
    EXPECT_EQ(r.quantity, c.expected.quantity);
    EXPECT_EQ(r.measured, c.expected.measured);
    EXPECT_EQ(r.truth, c.expected.truth);
    EXPECT_EQ(r.difference, c.expected.difference);
    EXPECT_EQ(r.target, c.expected.target);
    EXPECT_EQ(r.met, c.expected.met);
  }
}

TEST(ClosingTable, AlignedTextAndVerdict) {
  const std::vector<TableRow> met = {
      CompareRow("RV A - B [km/s]", 45.804, 45.9, 3, Target::absolute(0.5, 1)),
      CompareRow("EW A order 5 [mA]", 314.29, 314.89, 2, Target::relative(0.05)),
  };
  EXPECT_EQ(ClosingTableText(met),
            "quantity           measured   truth  difference  target      met\n"
            "RV A - B [km/s]      45.804  45.900      -0.096  |d| <= 0.5  yes\n"
            "EW A order 5 [mA]    314.29  314.89      -0.2 %  |d| <= 5 %  yes\n"
            "all 2 targets met\n");
  EXPECT_EQ(ClosingTableExitCode(met), 0);

  std::vector<TableRow> missed = met;
  // (150 - 200) / 200 is -25 %, beyond the 10 % limit.
  missed.push_back(CompareRow("S/N A", 150.0, 200.0, 1, Target::relative(0.1)));
  // A missing row carries its explanation in the measured column, has no truth or difference, and
  // counts as a missed target.
  missed.push_back(MissingRow("EW B [mA]", "no isolated line", Target::relative(0.05)));
  // Columns widen to their longest entry, here "no isolated line" and "|d| <= 10 %", and the
  // verdict names the missed quantities in row order.
  EXPECT_EQ(ClosingTableText(missed),
            "quantity                   measured   truth  difference  target       met\n"
            "RV A - B [km/s]              45.804  45.900      -0.096  |d| <= 0.5   yes\n"
            "EW A order 5 [mA]            314.29  314.89      -0.2 %  |d| <= 5 %   yes\n"
            "S/N A                         150.0   200.0     -25.0 %  |d| <= 10 %  NO\n"
            "EW B [mA]          no isolated line       -           -  |d| <= 5 %   NO\n"
            "2 of 4 targets NOT met: S/N A; EW B [mA]\n");
  // Two targets are missed, yet the code is 1: it is a flag, not a count.
  EXPECT_EQ(ClosingTableExitCode(missed), 1);

  // A target of its own shows its reason after the met column, met or not; the other rows stay as they were.
  const Target own = Target::absolute(1.0, 1, "a line cut by the order's end");
  // Order 2 is off by -0.638, which the common 0.6 would refuse and its own 1.0 accepts.
  const std::vector<TableRow> reasons = {
      CompareRow("RV A - B order 1 [km/s]", 45.804, 45.9, 3, Target::absolute(0.6, 1)),
      CompareRow("RV A - B order 2 [km/s]", 45.262, 45.9, 3, own),
      MissingRow("RV A - B order 3 [km/s]", "no valid fit", own),
  };
  EXPECT_EQ(reasons[1].reason, "a line cut by the order's end");
  // "NO" is padded to the width of "yes" so that the reasons line up, and a row without a reason
  // ends at its met word.
  EXPECT_EQ(ClosingTableText(reasons),
            "quantity                     measured   truth  difference  target      met\n"
            "RV A - B order 1 [km/s]        45.804  45.900      -0.096  |d| <= 0.6  yes\n"
            "RV A - B order 2 [km/s]        45.262  45.900      -0.638  |d| <= 1.0  yes  a line cut by the order's end\n"
            "RV A - B order 3 [km/s]  no valid fit       -           -  |d| <= 1.0  NO   a line cut by the order's end\n"
            "1 of 3 targets NOT met: RV A - B order 3 [km/s]\n");

  // Nothing measured is no success.
  EXPECT_EQ(ClosingTableText({}),
            "quantity  measured  truth  difference  target  met\nno targets: nothing was measured\n");
  // With no rows no target is missed, so the empty table needs its own case to fail.
  EXPECT_EQ(ClosingTableExitCode({}), 1);
}

}  // namespace
}  // namespace telk::demo
