/*
 * Measures the radial velocity of a spectrum against a template. start() checks the velocity
 * window, aligns the two datasets, converts wavelengths to km/s, rebins both onto one step,
 * correlates them over a range of lags and takes the peak. The steps hand over through members:
 * first the bins, then the lags and the frame that plot() draws later. Both datasets live in the
 * Common window record and are overwritten on the way, so a run that stops after the alignment
 * leaves them changed. The free functions hold the arithmetic and the drawing and keep no state
 * between calls.
 */
#include "specbench/velocity/classic_ccf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/number_text.hpp"
#include "numlib/include/regression.h"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/common_window/dataset_splines.hpp"
#include "specbench/common_window/plot_utilities.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kCcfSection = "CCF";

std::string dec(double v) { return text::general_text_leading_zero(v); }

// Truncates toward zero, so -2.7 gives -2 and not -3; the lag and tick formulas depend on this for
// negative values.
double fix(double v) { return std::trunc(v); }

// The template's points j = 1..k in front (or at the end) with flux 1.0.
void pad_front(CommonDataset& t, int32_t k, double step) {
  const double first = t.XData.front();
  std::vector<double> x(static_cast<std::size_t>(k)), y(static_cast<std::size_t>(k), 1.0);
  // Counts back from the old first point so the spacing stays even across the join: with first =
  // 5000.0, step 0.1 and k = 3 the new points are 4999.7, 4999.8 and 4999.9.
  for (int32_t j = 1; j <= k; ++j) x[static_cast<std::size_t>(j - 1)] = first - step * (k + 1 - j);
  t.XData.insert(t.XData.begin(), x.begin(), x.end());
  t.YData.insert(t.YData.begin(), y.begin(), y.end());
}

void pad_end(CommonDataset& t, int32_t k, double step) {
  const double last = t.XData.back();
  for (int32_t j = 1; j <= k; ++j) {
    t.XData.push_back(last + step * j);
    t.YData.push_back(1.0);
  }
}

// k must be smaller than the point count, as neither cut checks it; AlignCcfEnds refuses a cut
// that would leave fewer than two points.
void cut_front(CommonDataset& t, int32_t k) {
  t.XData.erase(t.XData.begin(), t.XData.begin() + k);
  t.YData.erase(t.YData.begin(), t.YData.begin() + k);
}

void cut_end(CommonDataset& t, int32_t k) {
  t.XData.resize(t.XData.size() - static_cast<std::size_t>(k));
  t.YData.resize(t.YData.size() - static_cast<std::size_t>(k));
}

// The arrays held to the point count, so that padding and cutting work on the points the dataset shows.
void hold_to_count(CommonDataset& d) {
  // The arrays may be longer than the number of points in use; without this, back() and the
  // padding at the end would work on leftover elements.
  const std::size_t n = DatasetPoints(d);
  d.XData.resize(n);
  d.YData.resize(n);
}

// Needed after each change of the array length, because other code reads the number of points from
// PointCount.
void set_count(CommonDataset& d) {
  d.PointCount = static_cast<int32_t>(d.XData.size());
  d.Saved = false;
}

}  // namespace

// Treats the template as evenly spaced by `step` and needs both datasets non-empty. A false from
// the second cut comes after the front has already been altered, so callers pass copies.
bool AlignCcfEnds(CommonDataset& t, CommonDataset& s, double step) {
  auto n = [](const CommonDataset& d) { return static_cast<int64_t>(d.XData.size()); };
  if (t.XData.front() > s.XData.front()) {
    // The extra point carries the template to or past the spectrum's start: a gap of 0.25 at step
    // 0.1 gives 2 + 1 = 3 points. The spectrum's first X then moves outward by less than about one
    // step, which keeps its X values rising.
    pad_front(t, static_cast<int32_t>(fix((t.XData.front() - s.XData.front()) / step)) + 1, step);
    s.XData.front() = t.XData.front();
  } else if (t.XData.front() < s.XData.front()) {
    // Truncation leaves the template's start at or just before the spectrum's: a gap of 0.25 at
    // step 0.1 cuts 2 points, not 3.
    const auto k = static_cast<int64_t>(fix((s.XData.front() - t.XData.front()) / step));
    if (k > n(t) - 2) return false;
    cut_front(t, static_cast<int32_t>(k));
    s.XData.front() = t.XData.front();
  }
  if (t.XData.back() > s.XData.back()) {
    const auto k = static_cast<int64_t>(fix((t.XData.back() - s.XData.back()) / step));
    // n(t) is read again here, so points cut or padded at the front are already counted.
    if (k > n(t) - 2) return false;
    cut_end(t, static_cast<int32_t>(k));
    s.XData.back() = t.XData.back();
  } else if (t.XData.back() < s.XData.back()) {
    pad_end(t, static_cast<int32_t>(fix((s.XData.back() - t.XData.back()) / step)) + 1, step);
    s.XData.back() = t.XData.back();
  }
  set_count(t);
  set_count(s);
  return true;
}

namespace {

// Step 7: 1 - Y unless the spectra are of emission type; X in km/s relative to lambda0.
void to_velocity(CommonDataset& d, double lambda0, bool emission) {
  // Absorption lines become positive peaks on a zero continuum, and the padding of flux 1.0
  // becomes 0 with it.
  if (!emission)
    for (double& y : d.YData) y = 1.0 - y;
  // A lambda0 of exactly 1.0 leaves X as it is.
  if (lambda0 != 1.0)
    for (double& x : d.XData) x = (x - lambda0) * kSpeedOfLightKms / lambda0;
  d.Saved = false;
}

// The negated comparison also rejects NaN, which x[k] <= x[k - 1] would let through.
bool strictly_rising(const std::vector<double>& x) {
  for (std::size_t k = 1; k < x.size(); ++k)
    if (!(x[k] > x[k - 1])) return false;
  return true;
}

// Step 8: the dataset becomes its rebinned curve, bin j at (j - 1) P.
std::vector<double> rebin(CommonDataset& d, double step) {
  // Both datasets start at velocity 0 after the alignment, so the same bin number means the same
  // velocity in each and a lag is a pure shift. When no bin results, the dataset keeps its
  // converted, unbinned points.
  const SplineRebin r = RebinBySpline4(d.XData, d.YData, 0.0, step, 0.0);
  if (r.count < 1) return {};
  d.XData.resize(static_cast<std::size_t>(r.count));
  for (int32_t j = 1; j <= r.count; ++j) d.XData[static_cast<std::size_t>(j - 1)] = r.start + (j - 1) * step;
  d.YData = r.values;
  set_count(d);
  return r.values;
}

}  // namespace

// The match is on exact text, so "0.10" does not select 0.1 and falls back to 1 km/s. save_window
// has to write the step in the same form as the table.
int CcfPrecisionOption(const std::string& stored) {
  for (std::size_t k = 0; k < kCcfPrecisionTexts.size(); ++k)
    if (stored == kCcfPrecisionTexts[k]) return static_cast<int>(k);
  return 2;
}

bool CalculateCcfCommand(const CommonWindowRecord& w, platform::Dialogs& dialogs) {
  if (w.Mode == "FREE") return false;
  if (w.ListCount != 2) {
    dialogs.message("This procedure may be performed only if 2 datasets are presented");
    return false;
  }
  if (dialogs.message("TEMPLATE is First and SPECTRUM is second\nIs this correct?", "Telk20T",
                      platform::MessageButtons::YesNo) != platform::Answer::Yes) {
    dialogs.message("Swap datasets at first");
    return false;
  }
  // The run rewrites both datasets in place and clears their Saved marks, so unsaved data cannot
  // be recovered afterwards.
  if (!w.dataset(1).Saved || !w.dataset(2).Saved) {
    if (dialogs.message("Datasets will be modified\nContinue anyway?", "WARNING: unrecoverable operation",
                        platform::MessageButtons::YesNo) != platform::Answer::Yes)
      return false;
  }
  return true;
}

// Lag i stands for velocity (i - 1) P. At P = 1 a start of 100 gives lag 101, exactly 100 km/s,
// while -100 gives lag -101, which is -102 km/s, so a negative start reaches beyond the window's
// edge.
int32_t CcfLowestLag(double from, double step) {
  const auto f = static_cast<int32_t>(fix(from / step));
  return from >= 0 ? f + 1 : f - 1;
}

int32_t CcfHighestLag(double to, double step) { return static_cast<int32_t>(fix(to / step)) + 1; }

CcfLags CorrelateCcfLags(std::span<const double> t, std::span<const double> s, int32_t lo, int32_t hi,
                         double step) {
  CcfLags out;
  const auto nmin = static_cast<int64_t>(std::min(t.size(), s.size()));
  std::vector<double> c;
  for (int32_t i = lo; i <= hi; ++i) {
    CcfLag lag;
    lag.index = i;
    lag.velocity = static_cast<double>(int64_t{i} - 1) * step;
    // This count keeps the index k below within both series. With nmin = 100, lag 11 gives n = 90
    // and k runs from 11 to 100; lag 0 would give 101 and is capped at 100.
    const int64_t n = std::min<int64_t>(nmin - std::abs(static_cast<int64_t>(i)) + 1, nmin);
    lag.count = static_cast<int32_t>(std::max<int64_t>(n, 0));
    if (n < 2) {
      lag.skipped = true;
      out.lags.push_back(lag);
      continue;
    }
    c.assign(static_cast<std::size_t>(n), 0.0);
    // For i <= 0 the first |i| + 1 elements have no spectrum bin and stay 0: lag -3 starts reading
    // the spectrum at j = 5.
    for (int64_t j = 1; j <= n; ++j) {
      const int64_t k = j + i - 1;
      if (k >= 1) c[static_cast<std::size_t>(j - 1)] = s[static_cast<std::size_t>(k - 1)];
    }
    const auto n32 = static_cast<int32_t>(n);
    PARCORR(&n32, t.data(), c.data(), &lag.r);
    // The size of out.lags is the index this lag is about to get, so the test has to come before
    // push_back.
    if (lag.r > out.rmax) {
      out.rmax = lag.r;
      out.peak = static_cast<int32_t>(out.lags.size());
    }
    if (lag.r < out.rmin) out.rmin = lag.r;
    out.lags.push_back(lag);
  }
  // A flat curve would give a frame of zero height, and the picture's scale is built from that
  // height.
  if (out.peak >= 0 && out.rmin == out.rmax) out.rmax = out.rmin + 1.0;
  return out;
}

// Equal ends are widened by 1, and a span that is not finite gives no ticks. With a step of 0.05,
// a low end of 0.13 is 2.6 steps, so the first tick is 0.05 * (2 + 1) = 0.15.
std::vector<double> CcfAxisTicks(double a, double b) {
  if (a == b) b = a + 1.0;
  const double lo = std::min(a, b), hi = std::max(a, b), d = hi - lo;
  if (!std::isfinite(d) || !(d > 0)) return {};
  const double s = PlotTickStep(d);
  // "A whole number of steps" judged on lo / s with a margin, since 0.05 is no binary fraction.
  const double q = lo / s;
  const double t0 = std::abs(q - std::round(q)) < 1e-9 ? lo : s * (fix(q) + 1.0);
  return TicksFrom(t0, s, hi);
}

void DrawCcfAxis(platform::Canvas& picture, bool x_axis, double a, double b, const CcfFrame& f) {
  // The caller's font is put back at the end; Arial has to be set before the text widths and
  // heights below are measured.
  const platform::CanvasFont former = picture.font();
  platform::CanvasFont arial = former;
  arial.face = "Arial";
  picture.set_font(arial);
  const platform::Rgb black{0, 0, 0};
  const platform::Rgb grey = platform::kStandardPalette[7];
  for (const double t : CcfAxisTicks(a, b)) {
    const std::string label = dec(t);
    if (x_axis) {
      picture.line(t, f.rmin, t, f.rmin + f.dy / 70.0, black);
      picture.move_to(t - picture.text_width(label) / 2.0, f.rmin - std::abs(picture.text_height(label)) / 4.0);
    } else {
      picture.line(f.v_hi - f.dx / 150.0, t, f.v_hi, t, grey);
      picture.line(f.v_lo + f.dx / 150.0, t, f.v_lo, t, grey);
      picture.move_to(f.v_hi + picture.text_width("-"), t + std::abs(picture.text_height("1")) / 2.0);
    }
    picture.set_fore_colour(black);
    PrintRotatedText(0, picture, "Arial", 6, label);
  }
  // Centred on the whole picture scale, which PlotCcf extends further to the right of the frame
  // than to the left.
  const double title_left = picture.scale_left() + picture.scale_width() / 2.0 - picture.text_width(kCcfVelocityTitle) / 2.0;
  picture.move_to(title_left, f.rmin - std::abs(picture.text_height(kCcfVelocityTitle)));
  picture.set_fore_colour(black);
  picture.print(kCcfVelocityTitle);
  picture.set_font(former);
}

void PlotCcf(platform::Canvas& picture, const CcfLags& lags, const CcfFrame& f) {
  // Has to come first, since everything below is in these coordinates. R grows upward, and the
  // wider margins on the right and at the bottom take the labels and the title.
  picture.set_scale(f.v_lo - f.dx / 50.0, f.rmax + f.dy / 20.0, f.v_hi + f.dx / 10.0, f.rmin - f.dy / 10.0);
  picture.clear();
  picture.box(f.v_lo, f.rmin, f.v_hi, f.rmax, platform::Rgb{0, 0, 0});
  const platform::Rgb red = platform::kStandardPalette[12], green = platform::kStandardPalette[10];
  bool first = true;
  for (const CcfLag& l : lags.lags) {
    // Skipped lags lie at the outer ends of the range, so the line does not bridge a gap. The dots
    // are drawn in a second pass to lie over the line.
    if (l.skipped) continue;
    if (first)
      picture.move_to(l.velocity, l.r);
    else
      picture.line_to(l.velocity, l.r, red);
    first = false;
  }
  for (const CcfLag& l : lags.lags)
    if (!l.skipped) picture.point(l.velocity, l.r, green);
  DrawCcfAxis(picture, true, f.v_lo, f.v_hi, f);
  DrawCcfAxis(picture, false, f.rmin, f.rmax, f);
}

ClassicCcfWindow::ClassicCcfWindow(CommonWindowRecord& w, std::filesystem::path ini, platform::Dialogs& dialogs,
                                   double* last_shift)
    : w_(w), ini_(std::move(ini)), dialogs_(dialogs), last_shift_(last_shift) {}

void ClassicCcfWindow::load() {
  // With no settings file the empty profile yields the defaults: 1 km/s from -100 to 100.
  const platform::Profile p = ini_.empty() ? platform::Profile() : platform::Profile::load(ini_);
  option = CcfPrecisionOption(p.get(kCcfSection, "Precision", ""));
  from_text = p.get(kCcfSection, "From", "-100");
  to_text = p.get(kCcfSection, "To", "100");
  position_label_.clear();
}

void ClassicCcfWindow::mouse_move(double x, double y) { position_label_ = dec(x) + " : " + dec(y); }

void ClassicCcfWindow::line(const std::string& text) { log_ += text + "\r\n"; }

bool ClassicCcfWindow::start() {
  const double step = kCcfPrecisions[static_cast<std::size_t>(std::clamp(option, 0, 5))];
  const double from = text::leading_number(from_text), to = text::leading_number(to_text);
  if (!window_accepted(from, to, step)) return false;
  save_window(from, to, step);
  // Start is enabled again only if the alignment is refused, because the datasets still hold
  // wavelengths then. After later steps they hold velocities, and a second run would convert them
  // again.
  start_enabled_ = false;
  step_ = step;
  if (!align_datasets()) {
    start_enabled_ = true;
    return false;
  }
  if (!rebin_to_velocity(step)) return false;
  if (!correlate(from, to, step)) return false;
  take_peak();
  return true;
}

bool ClassicCcfWindow::window_accepted(double from, double to, double step) {
  // At least five bins are required: at 1 km/s, -2 to 2 is refused and -2.5 to 2.5 passes.
  // Reversed ends give a negative width and are refused too; NaN passes this test and is caught by
  // the next one.
  if (5.0 * step > to - from) {
    dialogs_.message("Window is too narrow. Enlarge it or decrease Bin-factor");
    return false;
  }
  // Every lag of the window is kept and logged: ends more than kCcfMaxLags bins from 0 (far beyond any velocity at
  // the finest bin) would only exhaust the memory, and lag numbers must stay well inside 32 bits.
  if (!std::isfinite(from) || !std::isfinite(to) || std::max(std::abs(from), std::abs(to)) / step > kCcfMaxLags) {
    dialogs_.message("Window is too wide. Narrow it or increase Bin-factor");
    return false;
  }
  return true;
}

// Loads the file before setting the three values so that its other entries are kept. A failed save
// shows a message but does not stop the run.
void ClassicCcfWindow::save_window(double from, double to, double step) {
  if (ini_.empty()) return;
  platform::Profile p = platform::Profile::load(ini_);
  p.set(kCcfSection, "Precision", dec(step));
  p.set(kCcfSection, "From", dec(from));
  p.set(kCcfSection, "To", dec(to));
  if (const Result saved = p.save(); !saved) dialogs_.message(saved.message());
}

bool ClassicCcfWindow::align_datasets() {
  CommonDataset& t = w_.dataset(1);
  CommonDataset& s = w_.dataset(2);
  hold_to_count(t);
  hold_to_count(s);
  // Data that cannot carry the measurement changes nothing: two points at least, rising wavelengths, a step.
  if (t.XData.size() < 2 || s.XData.size() < 2 || !strictly_rising(t.XData) || !strictly_rising(s.XData)) {
    dialogs_.message("Both datasets need at least 2 points with rising wavelengths.");
    return false;
  }
  // The step comes from the first two template points alone, rounded to 4 decimals: 0.01996
  // becomes 0.02, and 0.00004 becomes 0 and is refused.
  const double delta = text::round_to_decimals_half_even(t.XData[1] - t.XData[0], 4);
  if (delta <= 0) {
    dialogs_.message("The template's wavelength step rounds to 0.");
    return false;
  }
  // Works on copies, so that a refusal halfway leaves the window's datasets at their former ends.
  CommonDataset t_new = t, s_new = s;
  if (!AlignCcfEnds(t_new, s_new, delta)) {
    dialogs_.message("The template does not overlap the spectrum.");
    return false;
  }
  t = std::move(t_new);
  s = std::move(s_new);
  datasets_changed_ = true;
  return true;
}

bool ClassicCcfWindow::rebin_to_velocity(double step) {
  CommonDataset& t = w_.dataset(1);
  CommonDataset& s = w_.dataset(2);
  // Both wavelengths must be read before to_velocity overwrites X. The alignment guarantees two
  // points, so the middle index is at least 0; 1000 points give element 499.
  const double lambda0 = t.XData.front();
  lambda_mid_ = t.XData[static_cast<std::size_t>(t.XData.size() / 2 - 1)];
  log_.clear();
  line("Converting the data to RV scale...");
  to_velocity(t, lambda0, emission);
  line("Template Done");
  to_velocity(s, lambda0, emission);
  line("Spectrum Done");
  line("Rebinning to " + dec(step) + " km/s ...");
  t_bins_ = rebin(t, step);
  if (!t_bins_.empty()) line("Template Done");
  s_bins_ = rebin(s, step);
  if (!s_bins_.empty()) line("Spectrum Done");
  w_.XTitle = kCcfVelocityTitle;
  // X is now in km/s, so the old limits no longer fit. This runs before the check for empty bins
  // because the datasets have changed in that case as well.
  RecomputeCommonLimits(w_);
  if (t_bins_.empty() || s_bins_.empty()) {
    line("The data span less than one bin of " + dec(step) + " km/s: nothing to correlate.");
    return false;
  }
  return true;
}

bool ClassicCcfWindow::correlate(double from, double to, double step) {
  const int32_t lo = CcfLowestLag(from, step), hi = CcfHighestLag(to, step);
  line("Calculating CCF...");
  line("");
  line("Please wait...");
  lags_ = CorrelateCcfLags(t_bins_, s_bins_, lo, hi, step);
  std::string table;
  int32_t skipped = 0;
  for (const CcfLag& l : lags_.lags) {
    if (l.skipped) {
      ++skipped;
      continue;
    }
    table += dec(l.velocity) + " " + dec(l.r) + "\r\n";
  }
  log_ += table;
  // Lags whose count falls below 2 points lie beyond the rebinned data.
  if (skipped > 0) {
    std::string v;
    for (const CcfLag& l : lags_.lags)
      if (l.skipped) v += (v.empty() ? "" : " ") + dec(l.velocity);
    line("Skipped " + std::to_string(skipped) + " lags beyond the data (fewer than 2 points): " + v + " km/s");
  }
  // Returns before the frame is set; plot() tests the same peak and draws nothing.
  if (lags_.peak < 0) {
    line("No lag of the window overlaps the data.");
    return false;
  }
  line("Done");
  // The frame spans the lags asked for, skipped ones included: -100 to 100 at 1 km/s gives lags
  // -101 to 101 and a frame from -102 to 100.
  frame_.v_lo = (lo - 1) * step;
  frame_.v_hi = (hi - 1) * step;
  frame_.rmin = lags_.rmin;
  frame_.rmax = lags_.rmax;
  frame_.dy = std::abs(frame_.rmax - frame_.rmin);
  frame_.dx = std::abs(frame_.v_hi - frame_.v_lo);
  return true;
}

void ClassicCcfWindow::take_peak() {
  report();
  const double v = lags_.lags[static_cast<std::size_t>(lags_.peak)].velocity;
  // A positive peak velocity means the spectrum lies to the right of the template, so it is
  // shifted by the negative amount.
  w_.dataset(2).ShiftX = -v;
  // The offered steps have at most two decimals, so this rounding removes just floating-point
  // residue.
  const double shift = text::round_to_decimals_half_even(v, 2);
  if (last_shift_) *last_shift_ = shift;
  caption_ = "Shift: " + dec(shift) + " km/s";
}

void ClassicCcfWindow::report() {
  const CcfLag& p = lags_.lags[static_cast<std::size_t>(lags_.peak)];
  line("");
  line("Max Value: ");
  line("x(km/s)   R");
  line(dec(text::round_to_decimals_half_even(p.velocity, 2)) + "    " +
       dec(text::round_to_decimals_half_even(p.r, 5)));
  line("      dL(A)           Lambda0");
  // The velocity as a wavelength shift at the template's middle point, saved before the
  // conversion: 30 km/s at 5000 A is about 0.50035 A.
  log_ += "    " + text::format_pattern(p.velocity * lambda_mid_ / kSpeedOfLightKms, "0.##### A") + "    " +
          text::format_pattern(lambda_mid_, "0000.#### A");
}

void ClassicCcfWindow::plot(platform::Canvas& picture) const {
  if (lags_.peak < 0) return;
  PlotCcf(picture, lags_, frame_);
}

}  // namespace telk::specbench
