// The closing table of the demo: every quantity the demo measured beside the truth the generator wrote, their
// difference and the target the difference must meet. The verdict of the whole table is the tool's exit code, so
// that a run whose numbers drift off their targets fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace telk::demo {

// "%.*f" in the C locale.
std::string fixed(double value, int decimals);

// What a difference between a measured value and its truth may be.
struct Target {
  enum class Kind { Absolute, Relative };
  Kind kind = Kind::Absolute;
  double limit = 0;  // Absolute: in the quantity's unit; Relative: a fraction of the truth (0.05 = 5 %)
  int decimals = 0;  // Absolute: decimals of the limit's text
  std::string reason;  // why this quantity has its own target, shown beside its row; empty for the common ones

  static Target absolute(double limit, int decimals, std::string reason = {}) {
    return {Kind::Absolute, limit, decimals, std::move(reason)};
  }
  static Target relative(double fraction) { return {Kind::Relative, fraction, 0, {}}; }
  // "|d| <= 0.020" or "|d| <= 5 %".
  std::string text() const;
};

struct TableRow {
  std::string quantity, measured, truth, difference, target;
  bool met = false;
  std::string reason;  // the target's reason
};

// A row of `measured` against `truth`, both shown with `decimals` (the measured text may be given, e.g. with its
// error). The difference is measured - truth with `decimals`, or for a relative target (measured / truth - 1) in
// per cent with one decimal and its sign. A measured value that is not finite is shown as "none" and meets no
// target, nor does anything against a truth of 0 for a relative target.
TableRow CompareRow(const std::string& quantity, double measured, double truth, int decimals, const Target& target,
                    const std::string& measured_text = {});

// A row for a quantity the demo could not measure at all: it meets no target.
TableRow MissingRow(const std::string& quantity, const std::string& why, const Target& target);

// The table: a title line of the columns "quantity measured truth difference target met", one line per row (the
// met column "yes" or "NO", then two blanks and the target's reason when it has one), each column as wide as its
// longest text, and a closing line: "all N targets met" or
// "K of N targets NOT met: <quantities>". Lines end in LF.
std::string ClosingTableText(const std::vector<TableRow>& rows);

// 0 when there are rows and every one meets its target, else 1.
int ClosingTableExitCode(const std::vector<TableRow>& rows);

}  // namespace telk::demo
