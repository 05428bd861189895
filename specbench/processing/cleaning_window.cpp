/*
 * Removes spikes and noisy edges from one order or all orders of a spectrum, repeating passes in
 * turbo mode until the count settles. load must come first, as it copies Flux to WorkFlux and
 * fills the controls from the profile. run turns the texts into the numbers that the pass callback
 * reads, cleans the chosen pixels, marks the orders unsaved and writes the settings back. Failures
 * are collected in messages for the caller to show, and restore_spectrum undoes the extent of the
 * last run through a callback.
 */
#include "specbench/processing/cleaning_window.hpp"

#include <algorithm>
#include <cmath>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {
namespace {

constexpr const char* kCleaningSection = "FormClean";

// The substitute is used only when the key is absent, not when its text holds no number.
double profile_number_or(const platform::Profile& p, const char* key, double missing) {
  const std::optional<std::string> v = p.find(kCleaningSection, key);
  return v ? text::leading_number(*v) : missing;
}

// Any number other than zero switches the box on, so both 1 and -1 count as checked.
bool box_or(const platform::Profile& p, const char* key, bool missing) {
  const std::optional<std::string> v = p.find(kCleaningSection, key);
  return v ? text::leading_number(*v) != 0.0 : missing;
}

std::string criterion_label(int percent) {
  return "the cut criteria (% of the central S/N): " + std::to_string(percent) + "%";
}

}  // namespace

CleanSettings ReadCleanSettings(const platform::Profile& p) {
  CleanSettings s;
  s.sigma_factor = text::round_to_int16(profile_number_or(p, "koeSigma", 4));
  s.block_width = text::round_to_int16(profile_number_or(p, "BlockWidth", 21));
  s.edge_fraction = static_cast<float>(profile_number_or(p, "EdgeBadPixelsPercentage", 0.35));
  s.emissions = box_or(p, "removeEmissions", true);
  s.absorptions = box_or(p, "removeAbsorptions", true);
  s.all_orders = box_or(p, "Process_All_Orders", false);
  s.cut_edges = box_or(p, "CutEdges", false);
  s.turbo = box_or(p, "turbo", false);
  s.comparison = box_or(p, "ComparisonMode", false);
  s.left = static_cast<int32_t>(text::round_half_even(profile_number_or(p, "left", 0)));
  s.top = static_cast<int32_t>(text::round_half_even(profile_number_or(p, "top", 0)));
  return s;
}

void WriteCleanSettings(platform::Profile& p, const CleanSettings& s) {
  auto box = [](bool b) { return b ? "1" : "0"; };
  p.set(kCleaningSection, "koeSigma", std::to_string(s.sigma_factor));
  p.set(kCleaningSection, "BlockWidth", std::to_string(s.block_width));
  // Written at single width because the member is a float: 0.35f widened to double is about
  // 0.349999994, and those digits would otherwise reach the file.
  p.set(kCleaningSection, "EdgeBadPixelsPercentage", text::general_text(s.edge_fraction, text::FloatWidth::Single));
  p.set(kCleaningSection, "removeEmissions", box(s.emissions));
  p.set(kCleaningSection, "removeAbsorptions", box(s.absorptions));
  p.set(kCleaningSection, "Process_All_Orders", box(s.all_orders));
  p.set(kCleaningSection, "CutEdges", box(s.cut_edges));
  p.set(kCleaningSection, "turbo", box(s.turbo));
  p.set(kCleaningSection, "ComparisonMode", box(s.comparison));
  p.set(kCleaningSection, "left", std::to_string(s.left));
  p.set(kCleaningSection, "top", std::to_string(s.top));
}

int32_t RepeatCleaningPasses(bool turbo, int16_t order, int32_t first, int32_t last, const CleaningPass& pass) {
  if (!turbo) {
    pass(order, first, last);
    return 1;
  }
  // Starting from 0 means that a first pass removing nothing ends the loop at once. Counts of 5,
  // 2, 2 stop after three passes; 5, 3, 0, 0 stop after four, because the first 0 still differs
  // from 3. The cap of 21 ends a run whose counts keep changing.
  int32_t before = 0, passes = 0;
  while (passes < 21) {
    const int32_t removed = pass(order, first, last);
    ++passes;
    if (removed == before) break;
    before = removed;
  }
  return passes;
}

CleaningWindow::CleaningWindow(SpectrumSlots& spectra, int16_t slot, std::filesystem::path ini)
    : spectra_(spectra), slot_(slot), ini_(std::move(ini)) {
  // Captures this, so the callback is valid only while this object exists at the same address.
  // sigma_ and block_ are read at each call, which is why run sets them before cleaning.
  pass = [this](int16_t order, int32_t first, int32_t last) {
    int32_t removed = 0;
    const Result r = RemoveSpikesFromOrder(record(), order, first, last, sigma_, slider_percent / 100.0, block_,
                                           removed, emissions, absorptions, cut_edges);
    // The same failure can come back on each pass and each order, so a text already in the list is
    // not added again.
    if (!r && std::find(messages.begin(), messages.end(), r.message()) == messages.end()) {
      messages.push_back(r.message());
    }
    return removed;
  };
}

SpectrumRecord& CleaningWindow::record() { return spectra_.record(slot_); }

void CleaningWindow::load() {
  SpectrumRecord& r = record();
  r.WorkFlux = r.Flux;
  const CleanSettings s = ReadCleanSettings(platform::Profile::load(ini_));
  sigma_text = std::to_string(s.sigma_factor);
  block_text = std::to_string(s.block_width);
  // Rounding is needed here: 0.35f times 100 is about 34.9999994, and a plain cast would show 34
  // percent.
  slider_percent = static_cast<int>(text::round_half_even(s.edge_fraction * 100.0));
  emissions = s.emissions;
  absorptions = s.absorptions;
  all_orders = s.all_orders;
  cut_edges = s.cut_edges;
  turbo = s.turbo;
  left = s.left;
  top = s.top;
  label = criterion_label(slider_percent);
  // A stored tick is only a request; the same checks as for a click decide whether it holds for
  // the spectra open now.
  comparison_clicked(s.comparison);
}

void CleaningWindow::slider_moved(int percent) {
  slider_percent = percent;
  label = criterion_label(percent);
}

void CleaningWindow::comparison_clicked(bool checked) {
  comparison_enabled = spectra_.slot_count() == 2;
  comparison = comparison_enabled && checked;
  if (!comparison) return;
  const SpectrumRecord& mine = spectra_.record(slot_);
  // With exactly two slots the partner of 1 is 2 and the other way round. It may still be unused,
  // hence the next check.
  const int16_t other = slot_ == 1 ? 2 : 1;
  if (!spectra_.in_use(other)) {
    comparison = false;
    return;
  }
  SpectrumRecord& theirs = spectra_.record(other);
  if (theirs.OrderCount != mine.OrderCount || theirs.PixelCount != mine.PixelCount) {
    comparison = false;
    return;
  }
  // Only the partner's working copy changes, its Flux stays. The equal order and pixel counts
  // checked above make the two arrays match.
  theirs.WorkFlux = mine.Flux;
}

bool CleaningWindow::run() {
  // A number beyond the integer range counts as one below the least, which then holds.
  block_ = std::max<int32_t>(
      text::checked_integer<int32_t>(text::leading_number(block_text), text::ToInteger::TowardZero).value_or(0), 20);
  sigma_ = std::max<int32_t>(
      text::checked_integer<int32_t>(text::leading_number(sigma_text), text::ToInteger::TowardZero).value_or(0), 2);
  // The texts show the numbers really used: a block width of "5" becomes 20, and a sigma of "3.9"
  // becomes 3.
  block_text = std::to_string(block_);
  sigma_text = std::to_string(sigma_);
  label = "The cut criteria (% of the central S/N):" + std::to_string(slider_percent);
  const bool compare = comparison && comparison_enabled;
  // Leaves before messages are cleared and settings written, though the texts and the label have
  // already been updated.
  if (!emissions && !absorptions && !cut_edges) return false;
  SpectrumRecord& r = record();
  messages.clear();
  auto clean = [&](int16_t order, int32_t first, int32_t last) {
    // Pairing with the other window leaves the spectrum as it is.
    if (compare) return;
    last_passes = RepeatCleaningPasses(turbo, order, first, last, pass);
    if (static_cast<size_t>(order) < r.SavedFlags.size()) r.SavedFlags[static_cast<size_t>(order)] = 0;
  };
  // restore_spectrum reads this to reread the same extent, whatever the all-orders box says by
  // then.
  last_run_all_ = all_orders;
  if (all_orders) {
    for (int16_t i = 1; i <= r.OrderCount; ++i) clean(i, 1, r.PixelCount);
  } else {
    // Rounded and held within 1 to PixelCount, since the view can reach past the ends of the
    // order.
    const auto first = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewFirstPixel), 1, r.PixelCount));
    const auto last = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(r.ViewLastPixel), 1, r.PixelCount));
    clean(r.CurrentOrder, first, last);
  }
  platform::Profile p = platform::Profile::load(ini_);
  CleanSettings s;
  s.sigma_factor = static_cast<int16_t>(sigma_);
  // Only the stored width is capped to fit int16_t; the cleaning above used block_ in full.
  s.block_width = static_cast<int16_t>(std::min<int32_t>(block_, 32767));
  s.edge_fraction = static_cast<float>(slider_percent / 100.0);
  s.emissions = emissions;
  s.absorptions = absorptions;
  s.all_orders = all_orders;
  s.cut_edges = cut_edges;
  s.turbo = turbo;
  s.comparison = comparison;
  s.left = left;
  s.top = top;
  WriteCleanSettings(p, s);
  // A failed save is reported as a message, and the run still counts as done.
  if (const Result saved = p.save(); !saved) messages.push_back(saved.message());
  return true;
}

void CleaningWindow::restore_defaults() {
  // The block width set here is 50, whereas a settings file without the key gives 21. The check
  // boxes keep their state, and nothing is stored until the next run.
  block_text = "50";
  sigma_text = "4";
  slider_percent = 35;
  label = "the cut criteria (% of the central S/N): 35 %";
}

void CleaningWindow::restore_spectrum(const std::function<bool(int16_t order)>& restore_order) {
  SpectrumRecord& r = record();
  if (last_run_all_) {
    // The callback's result is not looked at, so one order failing does not keep the later ones
    // from being reread.
    for (int16_t i = 1; i <= r.OrderCount; ++i) restore_order(i);
  } else {
    restore_order(r.CurrentOrder);
  }
}

}  // namespace telk::specbench
