/*
 * Turns measured values and their true values into text rows with a pass flag, then renders the
 * rows as an aligned table and an exit code. CompareRow and MissingRow fill every cell and decide
 * the flag once. ClosingTableText and ClosingTableExitCode only read that flag, so the printed
 * verdict and the exit code agree when given the same rows.
 */
#include "tools/demo_measure/closing_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace telk::demo {

std::string fixed(double value, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, value);
  return b;
}

std::string Target::text() const {
  if (kind == Kind::Relative) {
    // The tolerance absorbs binary rounding in the product, so 0.05 prints as "5 %" while 0.125
    // keeps its decimal as "12.5 %".
    const double percent = 100 * limit;
    return "|d| <= " + fixed(percent, std::fabs(percent - std::round(percent)) < 1e-9 ? 0 : 1) + " %";
  }
  return "|d| <= " + fixed(limit, decimals);
}

TableRow CompareRow(const std::string& quantity, double measured, double truth, int decimals, const Target& target,
                    const std::string& measured_text) {
  TableRow row;
  row.quantity = quantity;
  row.truth = fixed(truth, decimals);
  row.target = target.text();
  row.reason = target.reason;
  // NaN and infinities leave here with met still at its default of false.
  if (!std::isfinite(measured)) {
    row.measured = "none";
    row.difference = "-";
    return row;
  }
  row.measured = measured_text.empty() ? fixed(measured, decimals) : measured_text;
  if (target.kind == Target::Kind::Absolute) {
    const double d = measured - truth;
    row.difference = (d >= 0 ? "+" : "") + fixed(d, decimals);
    // The test uses the unrounded difference: with a limit of 0.05 and two decimals, 0.0504 shows
    // as "+0.05" yet misses.
    row.met = std::fabs(d) <= target.limit;
  } else if (truth != 0) {
    const double d = measured / truth - 1;
    row.difference = (d >= 0 ? "+" : "") + fixed(100 * d, 1) + " %";
    row.met = std::fabs(d) <= target.limit;
  } else {
    row.difference = "-";
  }
  return row;
}

TableRow MissingRow(const std::string& quantity, const std::string& why, const Target& target) {
  // Filled by position, so the order must follow the fields of TableRow; swapped strings would
  // still compile.
  return TableRow{quantity, why, "-", "-", target.text(), false, target.reason};
}

std::string ClosingTableText(const std::vector<TableRow>& rows) {
  const TableRow title{"quantity", "measured", "truth", "difference", "target", false, {}};
  auto columns = [](const TableRow& r) {
    return std::array<const std::string*, 5>{&r.quantity, &r.measured, &r.truth, &r.difference, &r.target};
  };
  std::array<std::size_t, 5> width{};
  auto widen = [&](const TableRow& r) {
    const auto c = columns(r);
    for (std::size_t i = 0; i < c.size(); ++i) width[i] = std::max(width[i], c[i]->size());
  };
  // Every row must be widened before line() runs, since its unsigned width subtractions would wrap
  // on a longer text.
  widen(title);
  for (const TableRow& r : rows) widen(r);
  // The quantity and the target left-aligned, the numbers right-aligned.
  auto line = [&](const TableRow& r, const std::string& met) {
    const auto c = columns(r);
    std::string s = *c[0] + std::string(width[0] - c[0]->size(), ' ');
    for (std::size_t i = 1; i <= 3; ++i) s += "  " + std::string(width[i] - c[i]->size(), ' ') + *c[i];
    s += "  " + *c[4] + std::string(width[4] - c[4]->size(), ' ') + "  " + met;
    // Pads "NO" to the three characters of "yes" so that the reasons line up.
    if (!r.reason.empty()) s += std::string(3 - met.size(), ' ') + "  " + r.reason;
    return s + "\n";
  };
  std::string text = line(title, "met");
  std::vector<std::string> missed;
  for (const TableRow& r : rows) {
    text += line(r, r.met ? "yes" : "NO");
    if (!r.met) missed.push_back(r.quantity);
  }
  if (rows.empty()) return text + "no targets: nothing was measured\n";
  if (missed.empty()) return text + "all " + std::to_string(rows.size()) + " targets met\n";
  text += std::to_string(missed.size()) + " of " + std::to_string(rows.size()) + " targets NOT met: ";
  for (std::size_t i = 0; i < missed.size(); ++i) text += (i ? "; " : "") + missed[i];
  return text + "\n";
}

int ClosingTableExitCode(const std::vector<TableRow>& rows) {
  // all_of is true for an empty range, so without this an empty run would pass.
  if (rows.empty()) return 1;
  return std::all_of(rows.begin(), rows.end(), [](const TableRow& r) { return r.met; }) ? 0 : 1;
}

}  // namespace telk::demo
