/*
 * Runs the measuring commands of a spectrum window: equivalent widths, line bisectors and the
 * Gaussian fit. Each width measurement starts in a Begin... call of the back end, parks its
 * pending result in open_prompt, and is completed by finish once the window's mode machine
 * delivers an answer. The bisector commands need no answer: they replace the kept bisector, which
 * the file export and the clipboard copy then read. Window, program and widgets are reached
 * through hooks and services, and most of these are tested before use because they may be unset.
 * attach and add_services must run before the window can call in here.
 */
#include "specbench/lines/ew_mode_commands.hpp"

#include <algorithm>
#include <filesystem>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/lines/bisector_tools.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::specbench {
namespace {

// 1-based copies of a 0-based array (element 0 unused), as the plotting routines take them.
std::vector<double> one_based(const std::vector<double>& v) {
  // The one extra element moves everything up by one: {3, 4} becomes {0, 3, 4}, and an empty array
  // becomes {0}.
  std::vector<double> out(v.size() + 1, 0.0);
  std::copy(v.begin(), v.end(), out.begin() + 1);
  return out;
}

}  // namespace

EwModeCommands::EwModeCommands(SpectrumWindow& window, EwCommandHooks hooks) : w_(window), hooks_(std::move(hooks)) {}

platform::Canvas* EwModeCommands::canvas() const { return hooks_.canvas ? hooks_.canvas() : nullptr; }

void EwModeCommands::message(const std::string& text) const {
  // Without a dialog service the text is dropped and the command carries on.
  if (platform::Dialogs* d = w_.context().dialogs) d->message(text);
}

void EwModeCommands::attach() {
  // The actions capture this object's address, so it must stay alive and in place for as long as
  // the window can call them.
  SpectrumActions& a = w_.input().actions;
  a.measure_ew_direct = [this](double x1, double x2) { measure_direct(x1, x2); };
  a.measure_ew_drawn_continuum = [this](double xa, double ya, double xb, double yb) {
    measure_drawn_continuum(xa, ya, xb, yb);
  };
  a.measure_ew_by_hand = [this](int32_t first, int32_t last) { measure_by_hand(first, last); };
  a.apply_hand_profile = [this](const std::vector<float>& profile, int32_t first, int32_t last) {
    apply_hand_profile(profile, first, last);
  };
  a.bisector = [this](double x1, double x2) { bisector_range(x1, x2); };
  a.fit_gauss_profile = [this](int32_t first, int32_t last) { fit_gauss_profile(first, last); };
}

void EwModeCommands::add_services(WindowServices& s) {
  // The record and order handed in are ignored; the measurement takes the window's own current
  // record.
  s.equivalent_width = [this](SpectrumRecord&, int16_t, double x1, double x2) { measure_direct(x1, x2); };
  s.bisector = [this](SpectrumRecord&, int16_t, double x1, double x2) { bisector_range(x1, x2); };
}

void EwModeCommands::measure_direct(double first, double second) {
  SpectrumRecord& r = w_.record();
  // While an answer is awaited no new measurement may start, since open_prompt would overwrite the
  // pending one and the answer would then finish the wrong measurement.
  if (!current_order_flagged(r) || w_.modes().waiting()) return;
  EwBegin b = BeginMeasureEwDirect(r, canvas(), first, second, r.PlotYMin, r.PlotYMax);
  if (!b.message.empty()) message(b.message);
  if (b.pending) open_prompt(std::move(*b.pending));
}

void EwModeCommands::measure_drawn_continuum(double xa, double ya, double xb, double yb) {
  SpectrumRecord& r = w_.record();
  if (w_.modes().waiting()) return;
  // The back end takes both x values first and then both y values, unlike this method's point by
  // point order.
  EwBegin b = BeginMeasureEwAgainstDrawnContinuum(r, canvas(), xa, xb, ya, yb);
  if (!b.message.empty()) message(b.message);
  if (b.pending) open_prompt(std::move(*b.pending));
}

void EwModeCommands::measure_by_hand(int32_t first, int32_t last) {
  SpectrumRecord& r = w_.record();
  if (w_.modes().waiting()) return;
  // The window keeps the hand profile with pixel p at element p - 1; the measurement wants it at element p.
  const std::vector<float>& hand = w_.input().state().hand_profile;
  std::vector<float> profile(hand.size() + 1, 0.0f);
  std::copy(hand.begin(), hand.end(), profile.begin() + 1);
  double x1 = first, x2 = last;
  EwBegin b = BeginMeasureEwByHand(r, canvas(), x1, x2, r.PlotYMin, r.PlotYMax, profile);
  if (!b.message.empty()) message(b.message);
  if (b.pending) open_prompt(std::move(*b.pending));
}

void EwModeCommands::apply_hand_profile(const std::vector<float>& profile, int32_t first, int32_t last) {
  InputState& s = w_.input().state();
  // The profile must be stored first, because measure_by_hand reads it from the window's state and
  // not from an argument.
  s.hand_profile = profile;
  s.hand_profile_present = true;
  measure_by_hand(first, last);
  // The bisector of the profile itself (1-based for the back end), not of the order under it.
  std::vector<double> flux(profile.size() + 1, 0.0);
  std::copy(profile.begin(), profile.end(), flux.begin() + 1);
  double x1 = first, x2 = last;
  platform::Canvas* cv = canvas();
  // The bisector is computed whether or not measure_by_hand got as far as a prompt; a waiting mode
  // stops only the width measurement.
  bisector_ = ComputeLineBisector(w_.record(), cv, x1, x2, flux, five_percent_);
  w_.modes().work().bisector_count = static_cast<int32_t>(bisector_.level.size());
  if (cv) {
    PlotXYCurve(*cv, one_based(bisector_.position_px), one_based(bisector_.level),
                static_cast<int32_t>(bisector_.level.size()), five_percent_);
  }
  if (hooks_.refresh) hooks_.refresh();
}

bool EwModeCommands::bisector_frame_divide() {
  const WindowServices* s = w_.context().services;
  // True tells the caller that the service was called, not that the division succeeded.
  if (!s || !s->curve_item) return false;
  s->curve_item(w_.my100(), "UseContinuum");
  return true;
}

bool EwModeCommands::bisector_frame_median(const std::string& width_text) {
  // A width beyond the integer range is no width: refused as one below 3.
  auto width = text::checked_integer<int32_t>(text::leading_number(width_text)).value_or(0);
  if (width < 3) return false;
  SpectrumRecord& r = w_.record();
  const int16_t o = r.CurrentOrder;
  // Orders and pixels both count from 1, so order 0 is refused as well as one beyond OrderCount.
  if (o < 1 || o > r.OrderCount || r.PixelCount < 1) return false;
  std::vector<double> data(static_cast<std::size_t>(r.PixelCount) + 1, 0.0), work;
  for (int32_t p = 1; p <= r.PixelCount; ++p) data[static_cast<std::size_t>(p)] = r.Flux(p, o);
  // The filter works on a copy; when it fails, the method returns before any flux of the record
  // has changed.
  const Result done = SmoothByMedianFilter(r, data, work, 0, width);
  if (!done) {
    message(done.message());
    return false;
  }
  for (int32_t p = 1; p <= r.PixelCount; ++p) r.Flux(p, o) = static_cast<float>(data[static_cast<std::size_t>(p)]);
  // The edit can be written: the order counts as changed.
  if (r.SavedFlags.size() > static_cast<std::size_t>(o)) r.SavedFlags[static_cast<std::size_t>(o)] = 0;
  // Element 0 is left out, so the window's copy holds pixel p at element p - 1: three pixels give
  // three values.
  w_.input().state().pre_spike_copy.assign(data.begin() + 1, data.end());
  if (hooks_.refresh) hooks_.refresh();
  return true;
}

void EwModeCommands::open_prompt(EwPending pending) {
  SpectrumRecord& r = w_.record();
  prompt_.frame_left = pending.frame_left;
  prompt_.text1 = pending.text1;
  prompt_.label2 = pending.label2;
  // An empty quality word is filled in on the record itself, so the default remains there even if
  // the wait below is refused.
  if (r.QualityWord.empty()) r.QualityWord = "BEST!";
  prompt_.quality = r.QualityWord;
  prompt_.prev_next_visible = !r.LineListFile.empty();
  // The prompt's fields are copied above because this move empties the argument. The measurement
  // has to be in place before wait_write, so that finish finds it however soon the answer comes.
  pending_ = std::move(pending);
  w_.modes().set_quality_box(prompt_.quality);
  if (hooks_.refresh) hooks_.refresh();
  // If the mode machine refuses to wait, the measurement is discarded and the prompt is not shown.
  if (!w_.modes().wait_write([this](const std::string& answer) { finish(answer); })) {
    pending_.reset();
    return;
  }
  if (hooks_.show_prompt) hooks_.show_prompt(prompt_);
}

void EwModeCommands::finish(const std::string& answer) {
  // An answer with nothing pending is ignored, so a second answer to the same prompt records
  // nothing.
  if (!pending_) return;
  // Taken out and cleared before any hook runs, so a hook that leads back here finds no
  // measurement to finish twice.
  const EwPending p = std::move(*pending_);
  pending_.reset();
  SpectrumRecord& r = w_.record();
  // A hook that is not set gives default options and files instead of a failed call.
  const EwClipboardOptions options = hooks_.clipboard_options ? hooks_.clipboard_options() : EwClipboardOptions{};
  EwFinishFiles files = hooks_.finish_files ? hooks_.finish_files() : EwFinishFiles{};
  // The Takeda writer: the mask text window showing the .obs file ("Make EW list") takes the .obs record, else
  // the .tkm records.
  const WindowServices* s = w_.context().services;
  if (s && s->mask_text_path && !files.obs_path.empty()) {
    const std::string shown = s->mask_text_path(w_.my100());
    // The paths are compared as normalised text without consulting the disk: "a/./b.obs" matches
    // "a/b.obs", but two different names for one file do not match.
    files.text_window_shows_obs = !shown.empty() && std::filesystem::path(shown).lexically_normal() ==
                                                         std::filesystem::path(files.obs_path).lexically_normal();
  }
  // Text1 is read now, not when the prompt opened, so an edit through set_text1 or a click on
  // Label2 decides the recorded value.
  finished_ = FinishMeasureEw(r, canvas(), p, answer, prompt_.text1, options, files);
  if (hooks_.clipboard && !finished_.clipboard.empty()) hooks_.clipboard->set_text(finished_.clipboard);
  w_.modes().work().result_label = finished_.label1;
  if (!finished_.text_window_text.empty() && hooks_.append_text) hooks_.append_text(finished_.text_window_text);
  if (!finished_.message.empty()) message(finished_.message);
  if (hooks_.label_changed) hooks_.label_changed();
  if (hooks_.refresh) hooks_.refresh();
}

// The typed text is not stored. With "BEST!" on the record, typing "GOOD" gives back "BEST!"; the
// typed text returns only while the record has no quality word.
std::string EwModeCommands::quality_changed(const std::string& typed) const {
  const std::string& q = w_.record().QualityWord;
  return q.empty() ? typed : q;
}

void EwModeCommands::previous_record() {
  SpectrumRecord& r = w_.record();
  if (r.LineListFile.empty()) return;
  int32_t n = r.CurrentListLine - 1;
  if (n < 2) return;
  const ListLineShown shown = SelectListLineByIndex(r, n, w_.modes().frames().write_value_box);
  if (shown.selected) prompt_.label2 = shown.label;
}

void EwModeCommands::next_record() {
  SpectrumRecord& r = w_.record();
  if (r.LineListFile.empty()) return;
  int32_t n = r.CurrentListLine + 1;
  // No upper limit is tested here; Label2 changes only when the lookup reports a selected line.
  const ListLineShown shown = SelectListLineByIndex(r, n, w_.modes().frames().write_value_box);
  if (shown.selected) prompt_.label2 = shown.label;
}

// Until a fit has delivered a readout this text is empty, and the click then clears Text1.
void EwModeCommands::label2_clicked() { prompt_.text1 = readout_text_; }

void EwModeCommands::bisector_range(double first, double second) {
  SpectrumRecord& r = w_.record();
  platform::Canvas* cv = canvas();
  bisector_ = ComputeBisectorOfRange(r, cv, first, second, five_percent_);
  w_.modes().work().bisector_count = static_cast<int32_t>(bisector_.level.size());
  if (cv) {
    // The count leaves out the added element 0: four levels travel as arrays of five with a count
    // of 4.
    PlotXYCurve(*cv, one_based(bisector_.position_px), one_based(bisector_.level),
                static_cast<int32_t>(bisector_.level.size()), five_percent_);
  }
  if (hooks_.refresh) hooks_.refresh();
}

GaussProfileOutcome EwModeCommands::fit_gauss_profile(int32_t first, int32_t last) {
  SpectrumRecord& r = w_.record();
  // Without the hook the fit is given a laboratory wavelength of 0.
  double lab = hooks_.rv_lab_wavelength ? hooks_.rv_lab_wavelength() : 0.0;
  GaussProfileOutcome out = FitGaussProfile(r, canvas(), first, last, lab);
  if (!out.refusal.empty()) message(out.refusal);
  if (!out.text_line.empty() && hooks_.append_text) hooks_.append_text(out.text_line);
  // The readout text and the result label are stored before the hooks run, so label_changed
  // already sees the new label. A fit without a readout keeps the previous wavelength for Label2.
  if (out.readout) {
    readout_text_ = out.readout->wavelength_text;
    w_.modes().work().result_label = out.readout->label1;
    if (hooks_.show_status) hooks_.show_status(out.readout->status);
    if (hooks_.label_changed) hooks_.label_changed();
  }
  if (hooks_.refresh) hooks_.refresh();
  return out;
}

void EwModeCommands::write_bisector() {
  // Writes the bisector last computed, by a range or by a hand profile; before the first one it is
  // empty.
  const Result written = WriteBisectorFile(w_.record(), bisector_);
  if (!written) message(written.message());
}

void EwModeCommands::copy_bisector() {
  if (hooks_.clipboard) CopyBisectorToClipboard(w_.record(), bisector_, *hooks_.clipboard);
}

void EwModeCommands::energy_integral() {
  // With no text from the back end nothing is shown.
  if (const std::optional<std::string> text = EnergyIntegralText(w_.record())) message(*text);
}

}  // namespace telk::specbench
