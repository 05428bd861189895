/*
 * Combines datasets of a Common window with a constant or with each other, and derives
 * polarization ratios from series of 4 or 8 beams. A constant changes the active dataset in place,
 * while two datasets are first brought onto one grid and yield three new datasets. The dialog
 * functions turn the selections into these operations, one by one or over all datasets.
 * Polarization works in two stages: the ratios are computed from the source window into a separate
 * result, which then fills another window. X values are compared with each dataset's own shift
 * added, and datasets are numbered from 1.
 */
#include "specbench/common_window/dataset_arithmetic.hpp"

#include <algorithm>
#include <cmath>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "common/wavelength_grid.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/spline_resampling.hpp"
#include "specbench/common_window/dataset_splines.hpp"

namespace telk::specbench {

namespace {



// The grid is copied because three results share it, while each Y array is moved in. The file name
// is built from d.Header because `header` has already been moved from.
CommonDataset result_dataset(const AsciiColumns& c, std::string header, const std::vector<double>& x,
                             std::vector<double> y) {
  CommonDataset d;
  d.Header = std::move(header);
  d.FileName = d.Header + ".txt";
  d.HeaderRows = c.header_rows;
  d.XColumn = c.x_column;
  d.YColumn = c.y_column;
  d.PointCount = static_cast<int32_t>(x.size());
  d.XData = x;
  d.YData = std::move(y);
  return d;
}

// Anything other than +, - or * is taken as division, so the operation must be checked beforehand,
// as ArithDoIt does.
double apply(const std::string& op, double a, double v) {
  if (op == "+") return a + v;
  if (op == "-") return a - v;
  if (op == "*") return a * v;
  return v == 0.0 ? 0.0 : a / v;
}

bool valid_operation(const std::string& op) { return op == "+" || op == "-" || op == "/" || op == "*"; }

}  // namespace

// These words end up in file names through result_dataset, and "/" and "*" cannot stand in a file
// name on Windows.
std::string OperationWord(const std::string& op) {
  if (op == "/") return "div";
  if (op == "*") return "mul";
  return op;
}

bool DatasetArithmetic(CommonWindowRecord& w, int16_t a, int16_t b, const std::string& op,
                       const AsciiColumns& columns, platform::Dialogs& dialogs) {
  const CommonDataset& da = w.dataset(a);
  const CommonDataset& db = w.dataset(b);
  const std::size_t na = DatasetPoints(da), nb = DatasetPoints(db);
  if (na < 5 || nb < 5) {
    dialogs.message("ERROR: dataset " + std::to_string(na < 5 ? a : b) + " has fewer than 5 points!");
    return false;
  }
  // The mean step is the span over the number of intervals: 5 points from 4000 to 4008 give 2. The
  // shift cancels out here but not in the ends below.
  const double sa = (da.XData[na - 1] - da.XData[0]) / static_cast<double>(na - 1);
  const double sb = (db.XData[nb - 1] - db.XData[0]) / static_cast<double>(nb - 1);
  const double ea = da.XData[na - 1] + da.ShiftX, eb = db.XData[nb - 1] + db.ShiftX;
  auto effective = [](const CommonDataset& d, std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = d.XData[j] + d.ShiftX;
    return x;
  };
  std::vector<double> grid, va, vb;
  // Point by point only where every point of B lies on A's grid: equal ends, counts and mean steps leave a
  // log-linear grid pixels away from a linear one in the middle. Any other pair is resampled.
  if (CompareGrids(effective(da, na), effective(db, nb))) {
    // Point by point; the result lies where A is drawn.
    grid = effective(da, na);
    va.assign(da.YData.begin(), da.YData.begin() + static_cast<std::ptrdiff_t>(na));
    vb.assign(db.YData.begin(), db.YData.begin() + static_cast<std::ptrdiff_t>(nb));
  } else {
    const double h = sa < sb ? sa : sb;
    // Descending or constant X gives a step that is not positive, and the grid below could not
    // advance towards its end. The negated test also refuses NaN.
    if (!(h > 0.0)) {
      dialogs.message("ERROR: Arrays do not overlap!");
      return false;
    }
    // p is the operand that ends first, so the overlap ends where p ends, and a grid started at
    // p's first point only has to be cut at its front.
    const bool a_first = ea <= eb;
    const CommonDataset& p = a_first ? da : db;
    const CommonDataset& q = a_first ? db : da;
    const std::size_t np_ = a_first ? na : nb, nq_ = a_first ? nb : na;
    const double e = std::min(ea, eb);
    const std::vector<double> px = effective(p, np_), qx = effective(q, nq_);
    std::vector<double> g;
    for (std::size_t k = 0;; ++k) {
      // Each point is computed from the start, not from the previous one, so rounding errors do
      // not add up. The size limit stops a tiny step from filling memory.
      const double x = px.front() + static_cast<double>(k) * h;
      if (x > px.back() || g.size() > 50000000u) break;
      g.push_back(x);
    }
    std::size_t i = g.size();
    // Finds the first grid point inside q. With p from 4000 to 4010, q starting at 4003 and step
    // 2, that is 4004 at index 2, and the overlap grid becomes 4004, 4006, 4008, 4010.
    for (std::size_t k = 0; k < g.size(); ++k)
      if (g[k] >= qx.front()) {
        i = k;
        break;
      }
    if (i == g.size()) {
      dialogs.message("ERROR: Arrays do not overlap!");
      return false;
    }
    for (std::size_t bb = 0;; ++bb) {
      const double x = g[i] + static_cast<double>(bb) * h;
      // The sum can differ from g[i + bb] in the last digits, so the index is tested as well; the
      // slice taken for pg then stays inside g.
      if (x > e || i + bb >= g.size()) break;
      grid.push_back(x);
    }
    const std::vector<double> pg(g.begin() + static_cast<std::ptrdiff_t>(i), g.begin() + static_cast<std::ptrdiff_t>(i + grid.size()));
    const std::vector<double> pv = FivePointResample(std::span<const double>(px),
                                                     std::span<const double>(p.YData.data(), np_), pg);
    const std::vector<double> qv = FivePointResample(std::span<const double>(qx),
                                                     std::span<const double>(q.YData.data(), nq_), grid);
    // Back from p and q to a and b, since the order matters for - and /.
    va = a_first ? pv : qv;
    vb = a_first ? qv : pv;
  }
  std::vector<double> r(grid.size());
  for (std::size_t j = 0; j < grid.size(); ++j) r[j] = apply(op, va[j], vb[j]);
  // The headers are copied because appending may move the window's datasets in memory and leave da
  // and db dangling.
  const std::string ha = da.Header, hb = db.Header;
  AppendDataset(w, result_dataset(columns, ha + "_" + OperationWord(op) + "_" + hb, grid, std::move(r)), true);
  AppendDataset(w, result_dataset(columns, ha + "sm", grid, std::move(va)), true);
  AppendDataset(w, result_dataset(columns, hb + "sm", grid, std::move(vb)), true);
  MarkActiveDataset(w);
  RecomputeCommonLimits(w);
  return true;
}

// A list position is not a dataset number: with three datasets and the second active, the items
// are "constant", "Dataset_1" and "Dataset_3". do_arith therefore reads the number from the item's
// text.
ArithDialogState LoadArithDialog(const CommonWindowRecord& w) {
  ArithDialogState s;
  s.operands.push_back("constant");
  for (int k = 1; k <= w.DatasetCount; ++k)
    if (k != w.ActiveDataset) s.operands.push_back("Dataset_" + std::to_string(k));
  s.order_enabled = w.DatasetCount >= 3;
  return s;
}

namespace {

// The constant or dataset operation of the present selections.
void do_arith(CommonWindowRecord& w, ArithDialogState& s, const AsciiColumns& columns, platform::Dialogs& dialogs) {
  const std::string op = s.operations[static_cast<std::size_t>(s.operation)];
  // No selection gives an empty text, which falls through to the constant branch, in line with the
  // test in ArithDoIt.
  const std::string sel = s.operand >= 0 ? s.operands[static_cast<std::size_t>(s.operand)] : "";
  // The number starts after the 8 characters of "Dataset_". One that does not fit 16 bits becomes
  // 0 and is refused by the range check.
  if (sel.rfind("Dataset_", 0) == 0) {
    const auto k = text::checked_integer<int16_t>(text::leading_number(sel.substr(8)), text::ToInteger::TowardZero)
                       .value_or(0);
    if (k < 1 || k > w.DatasetCount || w.ActiveDataset < 1) return;
    if (s.active_first)
      DatasetArithmetic(w, w.ActiveDataset, k, op, columns, dialogs);
    else
      DatasetArithmetic(w, k, w.ActiveDataset, op, columns, dialogs);
    return;
  }
  const double c = text::leading_number(s.constant);
  // The box is rewritten with the number as it was understood. Zero is then refused for all four
  // operations, not just division.
  s.constant = text::general_text(c);
  if (c == 0.0) {
    dialogs.message("The number can't be 0");
    return;
  }
  if (w.ActiveDataset < 1 || w.ActiveDataset > static_cast<int>(w.Datasets.size())) return;
  CommonDataset& d = w.dataset(w.ActiveDataset);
  // Multiplying or dividing by 1 would leave the values as they are, so the header and the Saved
  // mark stay untouched too.
  if ((op == "*" || op == "/") && c == 1.0) {
    if (s.on_x) dialogs.message("Nothing to do");
    return;
  }
  std::vector<double>& v = s.on_x ? d.XData : d.YData;
  for (double& x : v) {
    if (op == "*") x *= c;
    else if (op == "/") x /= c;
    else if (op == "-") x -= c;
    else x += c;
  }
  // The header records the step: "star" divided by 2 becomes "star_div_2". The data no longer
  // match a saved file, hence the cleared mark.
  d.Header += "_" + OperationWord(op) + "_" + text::general_text_leading_zero(c);
  d.Saved = false;
}

}  // namespace

bool ArithDoIt(CommonWindowRecord& w, ArithDialogState& s, const AsciiColumns& columns, platform::Dialogs& dialogs) {
  if (s.operation < 0 || s.operation >= static_cast<int>(s.operations.size()) ||
      !valid_operation(s.operations[static_cast<std::size_t>(s.operation)])) {
    dialogs.message("+,-,/,* operations are valid only");
    return false;
  }
  const bool constant = s.operand < 0 || s.operands[static_cast<std::size_t>(s.operand)] == "constant";
  if (!s.process_all) {
    do_arith(w, s, columns, dialogs);
  } else if (!constant) {
    const int16_t a = w.ActiveDataset;
    for (std::size_t item = 1; item < s.operands.size(); ++item) {
      // Each dataset operation leaves one of its own results active, so the original active
      // dataset is put back before the next item. Item 0 is the constant and is skipped.
      w.ActiveDataset = a;
      s.operand = static_cast<int>(item);
      do_arith(w, s, columns, dialogs);
    }
  } else {
    const int16_t count = w.DatasetCount;
    for (int16_t i = 1; i <= count; ++i) {
      w.ActiveDataset = i;
      do_arith(w, s, columns, dialogs);
    }
  }
  RecomputeCommonLimits(w);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Polarization
// ---------------------------------------------------------------------------------------------------------------

bool ComputePolarization(CommonWindowRecord& w, int k, const AsciiColumns& columns, platform::Dialogs& dialogs,
                         PolarizationResult& out) {
  // The common range and the resampling both at effective X.
  double xlo = -1e300, xhi = 1e300;
  // The common range runs from the largest start to the smallest end, which takes X as ascending:
  // 4000 to 4100 and 4002 to 4098 give 4002 to 4098.
  for (int i = 1; i <= k; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::size_t n = DatasetPoints(d);
    if (n < 2) {
      dialogs.message("Error: Spectra do not overlap!");
      return false;
    }
    xlo = std::max(xlo, d.XData.front() + d.ShiftX);
    xhi = std::min(xhi, d.XData[n - 1] + d.ShiftX);
  }
  if (xhi <= xlo) {
    dialogs.message("Error: Spectra do not overlap!");
    return false;
  }
  double s0 = w.XStep, x0 = 0.0;
  int32_t m = 0;
  for (;;) {
    // Taken anew for each question. A step refused as too small is undone, while one refused as
    // too large stays and is offered as the next default.
    s0 = w.XStep;
    const platform::InputAnswer a =
        dialogs.input("Enter Wavelength Step (in Angstroms or in km/s if a dataset in RV scale)", "Telk30",
                      text::general_text(w.XStep));
    const double v = text::leading_number(a.text);
    // An empty, zero or negative answer keeps the present step.
    if (!a.text.empty() && v > 0.0) w.XStep = v;
    // The multiples of the step in the common range, its ends included.
    const StepGrid grid = GridInRange(xlo, xhi, w.XStep);
    x0 = grid.first;
    const double f = grid.count;
    // Tested while still a double, before the conversion to an integer. For 4002 to 4098, step 2
    // gives 49 points, whereas step 100 has no multiple in the range and is refused below as too
    // large.
    if (f > 32767.0) {
      w.XStep = s0;
      dialogs.message("Too small Wavelength (Velocity) step");
      continue;
    }
    m = static_cast<int32_t>(text::round_half_even(f));
    if (m <= 1) {
      dialogs.message("Too large Wavelength (Velocity) step");
      continue;
    }
    break;
  }
  const double step = w.XStep;
  std::vector<std::vector<float>> rows;
  const float flo = static_cast<float>(xlo);
  for (int i = 1; i <= k; ++i) {
    const CommonDataset& d = w.dataset(i);
    const std::size_t n = DatasetPoints(d);
    std::size_t first = n - 1;
    for (std::size_t j = 0; j < n; ++j)
      if (static_cast<float>(d.XData[j] + d.ShiftX) >= flo) {
        first = j;
        break;
      }
    std::size_t last = n - 1;
    // The first point beyond the common range is kept too, so the spline has data up to the
    // range's end.
    for (std::size_t j = first + 1; j < n; ++j)
      if (d.XData[j] + d.ShiftX > xhi) {
        last = j;
        break;
      }
    if (last <= first && first > 0) --first;  // a spline needs two points
    std::vector<double> xs, ys;
    for (std::size_t j = first; j <= last; ++j) {
      xs.push_back(d.XData[j] + d.ShiftX);
      ys.push_back(d.YData[j]);
    }
    rows.push_back(RunSpline2(xs, ys, x0, step, m));
    // A row of another length would be read out of bounds in the ratios below, so the run ends
    // here with the step put back.
    if (rows.back().size() != static_cast<std::size_t>(m)) {
      w.XStep = s0;
      dialogs.message("Error: Spectra do not overlap!");
      return false;
    }
  }
  // The normalised difference of two beams: 3 and 1 give 0.5. A zero sum is replaced by 1, so two
  // zero beams give 0.
  auto ratio = [](float p, float q) {
    const float den = p + q;
    return (p - q) / (den == 0.0f ? 1.0f : den);
  };
  std::vector<double> grid(static_cast<std::size_t>(m));
  for (int32_t j = 0; j < m; ++j) grid[static_cast<std::size_t>(j)] = static_cast<float>(x0 + step * j);
  auto make = [&](const std::string& header, const std::string& suffix, std::vector<double> y) {
    CommonDataset d;
    d.Header = header;
    d.FileName = w.dataset(1).FileName + suffix;
    d.HeaderRows = columns.header_rows;
    d.XColumn = columns.x_column;
    d.YColumn = columns.y_column;
    d.MultCoeff = 1.0;
    d.PointCount = m;
    d.XData = grid;
    d.YData = std::move(y);
    return d;
  };
  out = PolarizationResult{};
  out.step = step;
  const auto mm = static_cast<std::size_t>(m);
  // Any k other than 4 reads eight rows, so callers must pass 4 or 8.
  if (k == 4) {
    std::vector<double> v(mm);
    for (std::size_t j = 0; j < mm; ++j) {
      // Beams 1 and 3 form one pair, 2 and 4 the other. Half the difference of their ratios is
      // given in percent: 0.02 and -0.02 give 2.
      const float r1 = ratio(rows[0][j], rows[2][j]), r2 = ratio(rows[1][j], rows[3][j]);
      v[j] = 100.0f * 0.5f * (r1 - r2);
    }
    out.datasets.push_back(make("V/I", "_cirpol_v2i.txt", std::move(v)));
    out.active = 1;
  } else {
    std::vector<double> u(mm), q(mm), p(mm), t(mm);
    for (std::size_t j = 0; j < mm; ++j) {
      // Here beam i is paired with beam i + 4.
      const float q1 = ratio(rows[0][j], rows[4][j]), q2 = ratio(rows[1][j], rows[5][j]);
      const float u1 = ratio(rows[2][j], rows[6][j]), u2 = ratio(rows[3][j], rows[7][j]);
      const float s1 = 0.5f * (q1 - q2), s2 = 0.5f * (u1 - u2);
      const float ui = 100.0f * s1, qi = 100.0f * s2;
      // Combines both components in percent: 0.03 and 0.04 give 5.
      p[j] = 100.0f * std::sqrt(s1 * s1 + s2 * s2);
      u[j] = ui;
      q[j] = qi;
      // A zero divisor would give infinity or NaN, so such a point takes the numerator itself.
      t[j] = ui == 0.0f ? qi : qi / ui;
    }
    out.datasets.push_back(make("U/I", "_linpol_u2i.txt", std::move(u)));
    out.datasets.push_back(make("Q/I", "_linpol_q2i.txt", std::move(q)));
    out.datasets.push_back(make("Linear Polarization", "_linpol_Pol.txt", std::move(p)));
    out.datasets.push_back(make("tan_Theta", "_linpol_tan_Theta.txt", std::move(t)));
    out.active = 3;
  }
  w.XStep = s0;
  return true;
}

void FillPolarizationWindow(CommonWindowRecord& target, PolarizationResult result) {
  // The datasets go in first because the counts are taken from them. The active number must be set
  // before it is marked, and the limits are recomputed before the full range is shown.
  target.Datasets = std::move(result.datasets);
  target.ListCount = target.DatasetCount = static_cast<int16_t>(target.Datasets.size());
  target.XStep = result.step;
  target.XTitle = "Wavelength (A)";
  target.ActiveDataset = result.active;
  MarkActiveDataset(target);
  RecomputeCommonLimits(target);
  ShowCommonFullRange(target);
}

}  // namespace telk::specbench
