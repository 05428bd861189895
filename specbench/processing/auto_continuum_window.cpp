/*
 * Runs the polyline continuum normalisation on one spectrum slot or on each slot in use, and keeps
 * its parameters between runs. The constructor fills the controls from the profile. do_it limits
 * the typed numbers, refreshes WorkFlux from Flux, lets normalize work through the orders, and
 * saves the numbers that come back, which the backend may have adjusted. It also notes whether all
 * orders were taken, and restore relies on that later to choose what to reread.
 */
#include "specbench/processing/auto_continuum_window.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Floors instead of truncating, so -2.5 becomes -3. The clamp has to come before the cast, because
// converting a double outside the int32_t range is undefined.
int32_t integer_of(const std::string& t) {
  const double v = std::floor(text::leading_number(text::trim_blanks(t)));
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

void copy_flux_to_work(SpectrumRecord& r) { r.WorkFlux = r.Flux; }

constexpr const char* kAutoContinuumSection = "FormConti";

}  // namespace

PolyLineParameters LimitPolyLineParameters(const std::string& segment, const std::string& line_width,
                                           const std::string& smoothing) {
  PolyLineParameters p;
  // Each limit builds on the one before, so the order of these three lines matters. Texts "10",
  // "50" and "1" give segment 20, then line width min(50, 18) = 18, then smoothing 3.
  p.segment = std::max(integer_of(segment), 20);
  p.line_width = std::min(integer_of(line_width), static_cast<int32_t>(text::round_half_even(0.9 * p.segment)));
  p.smoothing = std::min(std::max(integer_of(smoothing), 3), p.line_width);
  return p;
}

AutoContinuumWindow::AutoContinuumWindow(SpectrumSlots& records, int16_t slot, platform::Dialogs& dialogs,
                                         std::filesystem::path ini)
    : records_(records), slot_(slot), dialogs_(dialogs), ini_(std::move(ini)) {
  copy_flux_to_work(records_.record(slot_));
  const platform::Profile p = platform::Profile::load(ini_);
  // The fallback applies only when the key is absent; a stored text goes through integer_of, so
  // the control shows a plain whole number.
  auto number = [&p](const char* key, int32_t fallback) {
    const auto v = p.find(kAutoContinuumSection, key);
    return v ? std::to_string(integer_of(*v)) : std::to_string(fallback);
  };
  line_width = number("LineWidthPix", 20);
  segment = number("SegmentWidth", 300);
  smoothing = number("smoo_n_pt", 7);
  // A missing key and a text that settings_truth cannot read both count as off. It has to accept
  // "True" and "False" as well as "1" and "0", since save_settings writes both forms.
  auto truth = [&p](const char* key) {
    const auto v = p.find(kAutoContinuumSection, key);
    return v && text::settings_truth(text::trim_blanks(*v)).value_or(false);
  };
  all_orders = truth("Process_All_Orders");
  make_marks = truth("MakeCCM");
  all_windows = truth("AllWindows");
  left = integer_of(p.get(kAutoContinuumSection, "left", "0"));
  top = integer_of(p.get(kAutoContinuumSection, "top", "0"));
}

void AutoContinuumWindow::defaults() {
  segment = "300";
  line_width = "20";
  smoothing = "7";
}

void AutoContinuumWindow::normalize(int16_t slot, const PolyLineParameters& p, bool every_order,
                                    const std::function<void(int16_t, int16_t)>& progress) {
  SpectrumRecord& r = records_.record(slot);
  // Working copies, because the backend may adjust them while p stays as limited. They live
  // outside the lambda, so in a run over every order an adjustment made for one order carries over
  // to the next.
  int32_t seg = p.segment, line = p.line_width;
  auto one = [&](int32_t first, int32_t last) {
    // The backend call takes no order number; it depends on CurrentOrder, which the caller must
    // set before calling this lambda.
    const int16_t o = r.CurrentOrder;
    const Result done = NormalizeOrderByPolyLine(records_, slot, seg, line, p.smoothing, make_marks, first, last);
    if (!done) dialogs_.message(done.message());
    set_order_flag(r.DividedFlags, o, -1);
    set_order_flag(r.SavedFlags, o, 0);
  };
  if (every_order) {
    // Remembered because the loop moves CurrentOrder; without putting it back the window would be
    // left on its last order.
    const int16_t current = r.CurrentOrder;
    for (int16_t o = 1; o <= r.OrderCount; ++o) {
      r.CurrentOrder = o;
      one(1, r.PixelCount);
      if (progress) progress(o, r.OrderCount);
    }
    r.CurrentOrder = current;
  } else {
    // The view limits can be fractional or lie outside the order. With 1000 pixels, a view from
    // 0.3 to 1024.6 rounds to 0 and 1025 and is clamped to 1 and 1000.
    const auto first = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewFirstPixel), 1, r.PixelCount));
    const auto last = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewLastPixel), 1, r.PixelCount));
    one(first, last);
  }
  // The numbers the normalisation adjusted are the ones shown and kept.
  segment = std::to_string(seg);
  line_width = std::to_string(line);
}

bool AutoContinuumWindow::do_it(const std::function<void(int16_t, int16_t)>& progress) {
  const PolyLineParameters p = LimitPolyLineParameters(segment, line_width, smoothing);
  segment = std::to_string(p.segment);
  line_width = std::to_string(p.line_width);
  smoothing = std::to_string(p.smoothing);
  // Kept apart from the control, so that restore follows the run that was made even if the option
  // is changed afterwards.
  last_all_orders_ = all_orders;
  if (!all_windows) {
    copy_flux_to_work(records_.record(slot_));
    normalize(slot_, p, all_orders, progress);
  } else {
    // Slots in use need not be adjacent, so the open ones are counted and the loop stops once all
    // are handled. Each starts from the same p; the texts end with the numbers of the last one.
    int16_t handled = 0;
    for (int16_t s = 1; s <= records_.slot_count() && handled < records_.open_count(); ++s) {
      if (!records_.in_use(s)) continue;
      ++handled;
      copy_flux_to_work(records_.record(s));
      normalize(s, p, all_orders, progress);
    }
  }
  // Limited again because normalize has rewritten segment and line_width since the first call.
  save_settings(LimitPolyLineParameters(segment, line_width, smoothing));
  return all_windows;
}

void AutoContinuumWindow::restore() {
  if (!restore_enabled()) return;
  SpectrumRecord& r = records_.record(slot_);
  const int16_t first = last_all_orders_ ? int16_t{1} : r.CurrentOrder;
  const int16_t last = last_all_orders_ ? r.OrderCount : r.CurrentOrder;
  for (int16_t o = first; o <= last; ++o) {
    // The first order that cannot be reread ends the loop; orders restored before it stay
    // restored.
    if (!RestoreOrderFromDisk(records_, slot_, o, false, dialogs_)) break;
  }
}

void AutoContinuumWindow::save_settings(const PolyLineParameters& p) const {
  // Loaded afresh, so the values are set on top of what the settings file holds now.
  platform::Profile ini = platform::Profile::load(ini_);
  ini.set(kAutoContinuumSection, "LineWidthPix", std::to_string(p.line_width));
  ini.set(kAutoContinuumSection, "SegmentWidth", std::to_string(p.segment));
  ini.set(kAutoContinuumSection, "smoo_n_pt", std::to_string(p.smoothing));
  ini.set(kAutoContinuumSection, "Process_All_Orders", all_orders ? "True" : "False");
  ini.set(kAutoContinuumSection, "MakeCCM", make_marks ? "1" : "0");
  ini.set(kAutoContinuumSection, "AllWindows", all_windows ? "1" : "0");
  ini.set(kAutoContinuumSection, "left", std::to_string(left));
  ini.set(kAutoContinuumSection, "top", std::to_string(top));
  if (const Result saved = ini.save(); !saved) dialogs_.message(saved.message());
}

}  // namespace telk::specbench
