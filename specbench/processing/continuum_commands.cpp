/*
 * Divides orders of a spectrum by a continuum taken from its marks file, and keeps the flags that
 * say which orders are done. UseContinuum serves one window and UseContinuumAllWindows the current
 * order of each open one; both make sure the marks file is there, skip divided orders, compute the
 * curve and pass it to DivideOrderByContinuum. That function checks the whole curve before it
 * changes any flux. Other helpers draw a spline through marks, keep marks as wavelengths, and set
 * the flags without dividing.
 */
#include "specbench/processing/continuum_commands.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "numlib/include/natural_splines.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Orders and pixels are numbered from 1, so the last valid number equals the array size; both
// counts are held against Flux, as the record's numbers could exceed it.
bool order_in(const SpectrumRecord& r, int16_t order) {
  return order >= 1 && order <= r.OrderCount && as_index(order) <= r.Flux.size2() && r.PixelCount >= 1 &&
         as_index(r.PixelCount) <= r.Flux.size1();
}

// Only -1 means divided; an order beyond the end of the flags counts as not divided.
bool is_divided(const SpectrumRecord& r, int16_t order) {
  return as_index(order) < r.DividedFlags.size() && r.DividedFlags[as_index(order)] == -1;
}

// The record's marks file, made from its file path when empty; false when it is missing and no old marks file
// builds it.
bool ccm_file_ready(SpectrumRecord& r) {
  if (r.CcmPath.empty()) r.CcmPath = ContinuumMarksPath(r.FilePath);
  std::error_code ec;
  if (std::filesystem::exists(r.CcmPath, ec)) return true;
  std::string path = r.CcmPath;
  return ConvertOldMarksFile(path, r.OrderCount) == 1;
}

}  // namespace

// Only the first PixelCount values matter, so a longer curve is accepted. A single zero, infinity
// or NaN among them rejects the whole curve, since each value becomes a divisor.
bool ContinuumUsable(const SpectrumRecord& record, std::span<const float> curve) {
  if (record.PixelCount < 1 || curve.size() < as_index(record.PixelCount)) return false;
  return std::all_of(curve.begin(), curve.begin() + record.PixelCount,
                     [](float c) { return std::isfinite(c) && c != 0.0f; });
}

Result DivideOrderByContinuum(SpectrumRecord& record, int16_t order, std::span<const float> curve,
                              const std::string& failure_message) {
  // Everything is checked before the loop, so a failure leaves flux and flags untouched and never
  // a half-divided order.
  if (!order_in(record, order) || !ContinuumUsable(record, curve)) return Result::failure(failure_message);
  for (int32_t i = 1; i <= record.PixelCount; ++i) {
    float& f = record.Flux(as_index(i), as_index(order));
    // Computed in double and clamped before narrowing, as a tiny curve value can make the quotient
    // huge. At level 1, flux 50 over curve 200 gives 0.25. Flux counts pixels from 1, the curve
    // from 0.
    const double q = record.ContinuumLevel * static_cast<double>(f) / static_cast<double>(curve[as_index(i - 1)]);
    f = static_cast<float>(std::clamp(q, -kDividedFluxLimit, kDividedFluxLimit));
  }
  set_order_flag(record.DividedFlags, order, -1);
  set_order_flag(record.SavedFlags, order, 0);
  return Result::success();
}

std::vector<float> ContinuumThroughMarks(const SpectrumRecord& record, const MarksList& marks) {
  // Too few marks give an empty curve, which ContinuumUsable rejects by its length.
  if (marks.count < 2 || record.PixelCount < 1) return {};
  int32_t n = marks.count, first = 1, last = record.PixelCount;
  // Marks are stored from index 1, while the spline arrays start at 0, hence the shift by one.
  std::vector<float> x(marks.x.begin() + 1, marks.x.begin() + 1 + n), y(marks.y.begin() + 1, marks.y.begin() + 1 + n);
  std::vector<float> a(as_index(n), 0.0f), b(as_index(n), 0.0f), c(as_index(n), 0.0f), d(as_index(n), 0.0f),
      out(as_index(last), 0.0f);
  SPLINES(&n, x.data(), y.data(), out.data(), &first, &last, a.data(), b.data(), c.data(), d.data());
  return out;
}

void MarksToMemory(const SpectrumRecord& record, MarksList& marks, MarksMemory& memory) {
  // Sorts the caller's own list, x and y together, so the marks are in order there as well as in
  // memory.
  QuickSortPairsSingle(marks.count, marks.x, marks.y);
  memory.count = marks.count;
  memory.x.assign(as_index(marks.count), 0.0);
  memory.y.assign(as_index(marks.count), 0.0);
  for (int32_t k = 1; k <= marks.count; ++k) {
    // Positions are stored as wavelengths computed with this record, and the index moves from
    // 1-based to 0-based.
    memory.x[as_index(k - 1)] = WavelengthAtPosition(record, marks.x[as_index(k)]);
    memory.y[as_index(k - 1)] = marks.y[as_index(k)];
  }
}

Result UseContinuum(SpectrumRecord& record, bool all_orders, const ContinuumUse& use, std::vector<float>& curve) {
  platform::Dialogs& dialogs = *use.dialogs;
  // Each return goes through here and shrinks the curve to a single zero, so the caller cannot
  // read it afterwards; show_curve is the place to use it.
  auto done = [&curve](Result r) {
    curve.assign(1, 0.0f);
    return r;
  };
  if (!ccm_file_ready(record)) {
    const std::string text = "File " + record.CcmPath + " not found";
    dialogs.message(text, "ERROR");
    return done(Result::failure(text));
  }
  const int16_t first = all_orders ? int16_t{1} : record.CurrentOrder;
  const int16_t last = all_orders ? record.OrderCount : record.CurrentOrder;
  if (all_orders && use.progress) use.progress->begin("");
  Result outcome;
  for (int16_t o = first; o <= last; ++o) {
    // Counts the order about to be handled, so four orders report 25, 50, 75 and 100, including
    // those then skipped.
    if (all_orders && use.progress) use.progress->report(100 * (o - first + 1) / std::max(1, last - first + 1));
    // Dividing a second time would spoil flux that is already normalised.
    if (is_divided(record, o)) continue;
    curve.assign(as_index(record.PixelCount), 0.0f);
    const float found = ComputeContinuumFromMarks(record.CcmPath, record, curve, o, all_orders ? "MULTI" : "SINGLE",
                                                  use.silent, dialogs);
    // A result below 2 means no curve to divide by; the order is passed over and the loop goes on.
    if (found < 2.0f) continue;
    // The curve is shown and the question asked only for a single order; a run over all orders
    // divides without asking.
    if (!all_orders) {
      if (use.show_curve) use.show_curve(curve);
      if (!use.silent && dialogs.message("Divide on continuum ?", "Continuum normalization",
                                         platform::MessageButtons::YesNo) != platform::Answer::Yes) {
        continue;
      }
    }
    outcome = DivideOrderByContinuum(record, o, curve);
    if (!outcome) {
      dialogs.message(outcome.message());
      // Leaves the loop rather than the function, so that progress is still ended. Orders divided
      // before the failure stay divided.
      break;
    }
  }
  if (all_orders && use.progress) use.progress->end();
  return done(outcome);
}

Result UseContinuumAllWindows(SpectrumSlots& records, platform::Dialogs& dialogs, bool silent,
                              std::vector<int16_t>& divided) {
  int16_t handled = 0;
  std::vector<float> curve;
  for (int16_t s = 1; s <= records.slot_count() && handled < records.open_count(); ++s) {
    if (!records.in_use(s)) continue;
    ++handled;
    SpectrumRecord& r = records.record(s);
    const int16_t o = r.CurrentOrder;
    // A window without a marks file is skipped without a message here, unlike in UseContinuum, so
    // the others still get their turn.
    if (!ccm_file_ready(r) || is_divided(r, o)) continue;
    curve.assign(as_index(r.PixelCount), 0.0f);
    if (ComputeContinuumFromMarks(r.CcmPath, r, curve, o, "SINGLE", silent, dialogs) < 2.0f) continue;
    const Result d = DivideOrderByContinuum(r, o, curve);
    if (!d) {
      dialogs.message(d.message());
      return d;
    }
    // Added only after a successful division. If a later window fails, the list still names those
    // already changed.
    divided.push_back(s);
  }
  return Result::success();
}

// Changes the flags alone: the flux is not touched, and orders marked here are then skipped by
// both division commands.
void SetDivided(SpectrumRecord& record, bool all_orders, platform::Progress* progress) {
  if (!all_orders) {
    set_order_flag(record.DividedFlags, record.CurrentOrder, -1);
    return;
  }
  if (progress) progress->begin("Set Divided...");
  for (int16_t o = 1; o <= record.OrderCount; ++o) {
    set_order_flag(record.DividedFlags, o, -1);
    if (progress) progress->report(100 * o / std::max<int16_t>(1, record.OrderCount));
  }
  if (progress) progress->end();
}

}  // namespace telk::specbench
