// The traces Accept writes on a frame IRAF made, judged against the truth: apall's traces of frames where each
// order lies alone (or whole, or before an overexposure). Each true order is paired with our trace on the middle
// line; a paired trace is judged by its worst distance from the true centre over the lines apall fitted; an order
// not written must have been a candidate and be named in Accept's closing message by its row; a trace on no true
// order is astray. Shared by the finder tests on fibre, side and saturated frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/order_finder.hpp"

namespace telk::orders::testing {

// The worst distance of our order o's trace from the truth's order i over the lines apall fitted, where the true
// centre lies 3 px or more inside the frame's `columns` (beyond, apall's curve is an extrapolation, no truth).
inline double worst_off(const ApertureTable& ours, int o, const ApertureTable& truth, int i, std::pair<int, int> lines,
                        int columns) {
  double worst = 0.0;
  for (int x = lines.first; x <= lines.second; ++x) {
    const double centre = truth.at(x, i, 4);
    if (centre < 4.0 || centre > columns - 3.0) continue;
    worst = std::max(worst, std::fabs(static_cast<double>(ours.at(x, o, 4)) - centre));
  }
  return worst;
}

// Our order at the truth's order i on line `middle` (0 when none lies within 1.5 rows).
inline int partner(const ApertureTable& ours, const ApertureTable& truth, int i, int middle) {
  int o = 0;
  for (int k = 1; k <= ours.order_count(); ++k)
    if (std::fabs(ours.at(middle, k, 4) - truth.at(middle, i, 4)) < 1.5) o = k;
  return o;
}

// One set of true orders: apall's traces of one frame and the lines it fitted them on.
struct TrueOrders {
  std::string kind;         // how the printed lines name its orders ("object", "sky", "order")
  ApertureTable table;
  std::pair<int, int> lines;
  std::vector<int> judged;  // the orders judged, all of the table's when empty
};

// Whether line x of the true order `order` of `truth` is judged.
using JudgedLine = std::function<bool(const TrueOrders& truth, int order, int x)>;

// What became of one true order.
struct OrderVerdict {
  const TrueOrders* truth = nullptr;
  int order = 0;
  double row = 0.0;          // its centre on the middle line
  int ours = 0;              // our trace on it, 0 when none was written
  double worst = 0.0;        // our trace's worst distance from it over the judged lines
  int lines_aside = 0;       // fitted lines not judged
  double worst_aside = 0.0;  // our trace's worst distance from it there
  bool candidate = false;    // not written: a candidate lay within 2 rows of it
  bool named = false;        // not written: such a candidate is named "(row N): its trace ..." in the message
};

struct TraceVerdicts {
  std::vector<OrderVerdict> orders;
  std::vector<double> astray;  // the middle-line rows of our traces on no judged true order

  int written() const { return count([](const OrderVerdict& v) { return v.ours != 0; }); }
  int over(double bound) const { return count([bound](const OrderVerdict& v) { return v.ours != 0 && v.worst > bound; }); }
  int refused() const { return count([](const OrderVerdict& v) { return v.ours == 0 && v.named; }); }
  int missed() const { return count([](const OrderVerdict& v) { return v.ours == 0 && !v.candidate; }); }
  // The worst distance of the written traces of the true orders of `kind` (of every kind when empty).
  double worst(const std::string& kind = {}) const {
    double w = 0.0;
    for (const OrderVerdict& v : orders)
      if (v.ours != 0 && (kind.empty() || v.truth->kind == kind)) w = std::max(w, v.worst);
    return w;
  }

 private:
  template <typename Pred>
  int count(Pred pred) const {
    return static_cast<int>(std::count_if(orders.begin(), orders.end(), pred));
  }
};

// Our traces `ours` (read from the database Accept wrote) against every judged order of `truths`, paired on line
// `middle`; `candidates` are the finder's and `said` is Accept's closing message. The lines judged are the fitted
// ones where the true centre lies 3 px or more inside the frame's `columns`, unless `keep` says otherwise.
inline TraceVerdicts judge_traces(const ApertureTable& ours, const std::vector<TrueOrders>& truths,
                                  const std::vector<OrderFinder::Candidate>& candidates, const std::string& said,
                                  int middle, int columns, const JudgedLine& keep = {}) {
  TraceVerdicts verdicts;
  std::vector<char> matched(static_cast<std::size_t>(ours.order_count()) + 1, 0);
  for (const TrueOrders& t : truths) {
    std::vector<int> judged = t.judged;
    if (judged.empty())
      for (int i = 1; i <= t.table.order_count(); ++i) judged.push_back(i);
    for (int i : judged) {
      OrderVerdict v;
      v.truth = &t;
      v.order = i;
      v.row = t.table.at(middle, i, 4);
      v.ours = partner(ours, t.table, i, middle);
      if (v.ours == 0) {
        for (const auto& c : candidates) {
          if (std::fabs(c.gc - v.row) >= 2.0) continue;
          v.candidate = true;
          v.named |= said.find("(row " + std::to_string(std::lround(c.gc)) + "): its trace") != std::string::npos;
        }
      } else {
        matched[static_cast<std::size_t>(v.ours)] = 1;
        for (int x = t.lines.first; x <= t.lines.second; ++x) {
          const double centre = t.table.at(x, i, 4);
          const double off = std::fabs(static_cast<double>(ours.at(x, v.ours, 4)) - centre);
          if (keep ? keep(t, i, x) : centre >= 4.0 && centre <= columns - 3.0) {
            v.worst = std::max(v.worst, off);
          } else {
            ++v.lines_aside;
            v.worst_aside = std::max(v.worst_aside, off);
          }
        }
      }
      verdicts.orders.push_back(v);
    }
  }
  for (int o = 1; o <= ours.order_count(); ++o)
    if (!matched[static_cast<std::size_t>(o)]) verdicts.astray.push_back(ours.at(middle, o, 4));
  return verdicts;
}

// The checks every such frame passes: each written trace lies within `bound` px of its true order; each order not
// written was a candidate and is named in the closing message `said`; no written trace lies on no true order.
// `listing` is the finder's.
inline void expect_traces_keep_to_truth(const TraceVerdicts& verdicts, double bound, const std::string& said,
                                        const std::string& listing) {
  for (const OrderVerdict& v : verdicts.orders) {
    SCOPED_TRACE(v.truth->kind + " order " + std::to_string(v.order) + " (row " + std::to_string(v.row) + ")");
    if (v.ours != 0) {
      EXPECT_LE(v.worst, bound) << said;
      continue;
    }
    EXPECT_TRUE(v.candidate) << "no candidate at row " << v.row << "\n" << listing;
    EXPECT_TRUE(!v.candidate || v.named) << "the order at row " << v.row << " neither written nor named\n" << said;
  }
  for (double row : verdicts.astray) ADD_FAILURE() << "a trace at row " << row << " on no true order\n" << said;
}

}  // namespace telk::orders::testing
