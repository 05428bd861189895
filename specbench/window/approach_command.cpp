/*
 * Turns the marks of the window's current mode into a curve and applies it, with one branch for
 * each of three mode words. A branch checks or sorts its marks, passes a lambda to `ask` and
 * returns; the remaining work runs in those lambdas when the answers arrive. They hold the host by
 * reference, so it must outlive a pending question, and they look up the record and work state
 * afresh. The order number is taken at the start, so saving, fitting and dividing keep to that
 * order even if CurrentOrder changes meanwhile.
 */
#include "specbench/window/approach_command.hpp"

#include <memory>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/order_utilities.hpp"
#include "specbench/processing/continuum_commands.hpp"

namespace telk::specbench {

namespace {

// The vectors are copied, so work on the result leaves the window's own marks alone until a caller
// writes them back.
MarksList marks_of(const ModeWorkState& w) {
  MarksList m;
  m.count = w.cont_count;
  m.x = w.cont_x;
  m.y = w.cont_y;
  return m;
}

void continuum_branch(ApproachHost& h) {
  SpectrumRecord& r = h.records->record(h.slot);
  ModeWorkState& w = *h.work;
  if (w.cont_count < 2) {
    h.dialogs->message("Too few marks", "Approach Continuum");
    return;
  }
  // MarksToMemory gets a copy, and its x and y are written back so that the saving and the spline
  // below use the same marks. Without a shared memory, a scratch one stands in and is dropped on
  // return.
  MarksList marks = marks_of(w);
  MarksMemory scratch;
  MarksToMemory(r, marks, h.memory ? *h.memory : scratch);
  w.cont_x = marks.x;
  w.cont_y = marks.y;
  // Shared ownership, because both answers come after this function has returned and a failed save
  // must still be known after the division.
  auto failed = std::make_shared<bool>(false);
  const int16_t order = r.CurrentOrder;
  h.ask("save marks", "don't save", [&h, failed, order](const std::string& answer) {
    SpectrumRecord& r = h.records->record(h.slot);
    ModeWorkState& w = *h.work;
    if (answer == "YES") {
      if (r.CcmPath.empty()) r.CcmPath = ContinuumMarksPath(r.FilePath);
      // Marks are counted from index 1, while the writer takes the first at index 0; subspan(1)
      // drops the unused element.
      const Result saved = WriteOrderMarksFile(r.CcmPath, *h.records, h.slot, order, w.cont_count,
                                               std::span<const float>(w.cont_x).subspan(1),
                                               std::span<const float>(w.cont_y).subspan(1));
      if (!saved) {
        *failed = true;
        h.dialogs->message(saved.message());
      }
    }
    *h.continuum_curve = ContinuumThroughMarks(r, marks_of(w));
    if (h.show_curve) h.show_curve();
    h.ask("divide", "escape", [&h, failed, order](const std::string& answer) {
      if (answer != "YES") {
        if (h.replot) h.replot();
        return;
      }
      if (h.automatic_y_scale) h.automatic_y_scale();
      SpectrumRecord& r = h.records->record(h.slot);
      if (!DivideOrderByContinuum(r, order, *h.continuum_curve)) *failed = true;
      // The mode ends even when the saving or the division failed; the closing message covers
      // both.
      if (h.close_mode) h.close_mode();
      if (*failed) h.dialogs->message(kApproachError);
    });
  });
}

void dispersion_branch(ApproachHost& h) {
  SpectrumRecord& r = h.records->record(h.slot);
  const int16_t order = r.CurrentOrder;
  if (r.MarkCount >= 2) QuickSortPairsSingle(r.MarkCount, r.MarkX, r.MarkY);
  h.ask("save marks", "don't save", [&h, order](const std::string& answer) {
    SpectrumRecord& r = h.records->record(h.slot);
    if (answer == "YES") {
      // Any count is saved, a single mark or none too.
      const auto n = as_index(std::max<int16_t>(r.MarkCount, 0));
      std::vector<float> x(n, 0.0f), y(n, 0.0f);
      // Mark k goes to place k - 1. Places beyond the stored marks stay 0: with a count of 3 and
      // vectors of 3 elements, marks 1 and 2 are copied and the third pair is 0, 0.
      for (std::size_t k = 1; k <= n && k < r.MarkX.size() && k < r.MarkY.size(); ++k) {
        x[k - 1] = r.MarkX[k];
        y[k - 1] = r.MarkY[k];
      }
      const Result saved = WriteOrderMarksFile(h.dcm_file, *h.records, h.slot, order, r.MarkCount, x, y);
      if (!saved) h.dialogs->message(saved.message());
    }
    // One mark can be saved but not fitted, so the second question is not asked.
    if (r.MarkCount <= 1) return;
    h.ask("apprch", "escape", [&h, order](const std::string& answer) {
      SpectrumRecord& r = h.records->record(h.slot);
      if (answer == "YES") {
        // A plain variable, because fit_dispersion takes the degree by reference and may change
        // it.
        int16_t degree = AskDispersionDegree(*h.dialogs);
        if (h.fit_dispersion) {
          h.fit_dispersion(order, r.MarkCount, std::span<const float>(r.MarkX).subspan(1),
                           std::span<const float>(r.MarkY).subspan(1), degree);
        }
        r.ListSearchStart = -1;
      }
      if (h.replot) h.replot();
    });
  });
}

void hand_branch(ApproachHost& h) {
  SpectrumRecord& r = h.records->record(h.slot);
  ModeWorkState& w = *h.work;
  if (w.cont_count <= 2) {
    h.dialogs->message("Too few marks", "Approach Continuum");
    return;
  }
  QuickSortPairsSingle(w.cont_count, w.cont_x, w.cont_y);
  std::vector<float> curve = ContinuumThroughMarks(r, marks_of(w));
  // Outside the hand limits the profile is flattened to the continuum level. With limits 100 and
  // 120, pixel 99 (index 98) is flattened and pixel 100 (index 99) keeps its spline value.
  for (int32_t p = 1; p <= r.PixelCount; ++p) {
    if (p < w.hand_first || p > w.hand_last) curve[as_index(p - 1)] = static_cast<float>(r.ContinuumLevel);
  }
  *h.continuum_curve = std::move(curve);
  if (h.show_curve) h.show_curve();
  h.ask("apply", "escape", [&h](const std::string& answer) {
    if (answer != "YES") return;
    ModeWorkState& w = *h.work;
    // Cleared before the redraw so that the knots are no longer drawn; the hand limits stay, as
    // the measurement needs them.
    w.cont_count = 0;
    if (h.replot) h.replot();
    if (h.measure_by_hand) h.measure_by_hand(w.hand_first, w.hand_last);
  });
}

}  // namespace

int16_t ParseDispersionDegree(const std::string& text) {
  const double d = text::leading_number(text);
  // Written as a negation so that NaN is refused too. The range is tested before rounding: 0.9 is
  // refused although it would round to 1, and 2.5 gives 2.
  if (!(d >= 1.0 && d < 10.0)) return 0;
  return static_cast<int16_t>(text::round_half_even(d));
}

int16_t AskDispersionDegree(platform::Dialogs& dialogs) {
  for (;;) {
    const platform::InputAnswer a = dialogs.input("Enter Polynomial Degree [1-9] ", "Creating DIS by hand", "");
    const int16_t d = a.cancelled ? int16_t{0} : ParseDispersionDegree(a.text);
    if (d > 0) return d;
  }
}

void RunApproach(ApproachHost& h) {
  const std::string mode = h.records->record(h.slot).Mode;
  if (mode == "MAKECONTINUUM") {
    continuum_branch(h);
  } else if (mode == "MAKEDISHAND") {
    dispersion_branch(h);
  } else if (mode == "CALCEWHAND") {
    hand_branch(h);
  } else if (h.close_mode) {
    h.close_mode();
  }
}

}  // namespace telk::specbench
