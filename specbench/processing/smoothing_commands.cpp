/*
 * Asks for the parameters of a smoothing operation, runs it on the current order and marks that
 * order unsaved once it has succeeded. The convolution and the point kernels are handed the record
 * and a pixel range, while the Fourier, median and spline commands smooth a copy from order_copy
 * and write it back only after success. The Fourier and median widths pass from one run to the
 * next through the settings file. SmoothingMacroRun spans several polls instead, so it keeps a
 * snapshot of the flux from the start to EXIT.
 */
#include "specbench/processing/smoothing_commands.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/processing/seen_fragment.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

namespace {

// Wavelengths are stored as whole numbers of 1e-4 A, so 65000000 gives 6500 A. A pixel outside the
// order takes the value of the nearest end.
double lambda(const SpectrumRecord& r, int32_t pixel) {
  pixel = std::clamp(pixel, 1, std::max(1, r.PixelCount));
  return r.Wavelength(as_index(pixel), as_index(r.CurrentOrder)) / 1e4;
}

// The pixel step [A] between pixel - 1 and pixel, from the stored whole numbers (no rounding of two wavelengths).
double step_at(const SpectrumRecord& r, int32_t pixel) {
  // Nothing is clamped here, unlike in lambda(): pixel must be 2..PixelCount so that pixel - 1
  // exists.
  return (static_cast<double>(r.Wavelength(as_index(pixel), as_index(r.CurrentOrder))) -
          r.Wavelength(as_index(pixel - 1), as_index(r.CurrentOrder))) / 1e4;
}

void mark_current_order_unsaved(SpectrumRecord& r) { set_order_flag(r.SavedFlags, r.CurrentOrder, 0); }

// The flag value -1 means linearised; an order beyond the end of the flags counts as not
// linearised.
bool linearized(const SpectrumRecord& r) {
  return as_index(r.CurrentOrder) < r.LinearizedFlags.size() && r.LinearizedFlags[as_index(r.CurrentOrder)] == -1;
}

std::string misc_value(const std::filesystem::path& ini, const char* key) {
  return platform::Profile::load(ini).get("Misc", key);
}

// Loads the settings anew before changing the one key. A failed save is ignored, so the command
// goes on and a later run may propose the old width.
void store_misc(const std::filesystem::path& ini, const char* key, int64_t value) {
  platform::Profile p = platform::Profile::load(ini);
  p.set("Misc", key, std::to_string(value));
  (void)p.save();
}

// Element 0 is a filler that keeps the indices equal to the 1-based pixel numbers.
std::vector<double> order_copy(const SpectrumRecord& r) {
  std::vector<double> v(as_index(r.PixelCount) + 1, 0.0);
  for (int32_t i = 1; i <= r.PixelCount; ++i) v[as_index(i)] = r.Flux(as_index(i), as_index(r.CurrentOrder));
  return v;
}

}  // namespace

// With delta 0.05 and lambda_h 6000, "R20000" gives 0.3 A, "-2" gives 0.1 A with in_pixels set,
// and "0.4" is taken as 0.4 A.
ConvolutionWidth ParseConvolutionWidth(const std::string& answer, double delta, double lambda_h) {
  const std::string_view a = text::trim_blanks(answer);
  ConvolutionWidth w;
  if (!a.empty() && (a.front() == 'R' || a.front() == 'r')) {
    const std::string_view rest = text::trim_blanks(a.substr(1));
    const text::LeadingNumber power = text::parse_leading_number(rest);
    // A tiny power can make the quotient overflow to infinity; fwhm then stays 0, which the caller
    // treats as refused.
    if (power.found && power.value > 0.0 && std::isfinite(lambda_h / power.value)) w.fwhm = lambda_h / power.value;
    return w;
  }
  const double v = text::leading_number(a);
  if (v < 0.0) {
    w.fwhm = -v * delta;
    w.in_pixels = true;
  } else {
    w.fwhm = v;
  }
  return w;
}

std::string ConvolutionPrompt(double delta, double lambda_h, double fwhm) {
  return "Enter FWHM of gauss profile [an equivalent of 2 pixels is offered in default] (A)\r\n 1 pixel= " +
         text::general_text(delta) + " A\r\nEnter negative number as FWHM in pixels\r\n" +
         "Enter leading R to set the resolving power. E.g. R" + text::format_pattern(lambda_h / fwhm, "0");
}

std::string ConvolutionConfirmation(const ConvolutionWidth& w, double delta, double resolving_power) {
  // The width is shown in the unit that was not typed, so the user can check the conversion: with
  // delta 0.05, an entry of 0.1 A is shown as 2 pixels.
  const std::string width = w.in_pixels ? text::general_text(w.fwhm) + " A)? "
                                        : text::general_text(w.fwhm / delta) + " pixels)? ";
  return "Convolute with Gauss profile (FWHM= " + width + "\r\nR= " + text::format_pattern(resolving_power, "#0");
}

// Repeats the width question until the user confirms or gives it up. The seen-part question comes
// only after the width is settled, and it is asked in silent mode too.
bool ConvolveWithGaussCommand(SpectrumRecord& record, platform::Dialogs& dialogs, bool silent, bool seen_part_only) {
  if (!linearized(record)) {
    dialogs.message("This order must be linearized at first");
    return false;
  }
  const int32_t n = record.PixelCount;
  if (n < 3) return false;
  // The middle pixel: 1000 for n = 2000. With n of at least 3, m is at least 2, so step_at has a
  // pixel before it.
  const int32_t m = 1 + (n - 1) / 2;
  const double delta = step_at(record, m);
  // Written as a negated comparison so that a zero or falling step is refused before it serves as
  // a divisor or default width.
  if (!(delta > 0.0)) {
    dialogs.message("The wavelength scale of this order does not rise");
    return false;
  }
  // Rounding half to even can pick a neighbour of m: n = 5 gives pixel 2 here while m is 3. This
  // wavelength serves the prompt and the "R" answers.
  const double lambda_h = lambda(record, static_cast<int32_t>(text::round_half_even(n / 2.0)));
  double fwhm = 2.0 * delta;
  for (;;) {
    const platform::InputAnswer a = dialogs.input(ConvolutionPrompt(delta, lambda_h, fwhm),
                                                  "Convolution with gauss profile", text::general_text(fwhm));
    if (a.cancelled) return false;
    const ConvolutionWidth w = ParseConvolutionWidth(a.text, delta, lambda_h);
    if (!(w.fwhm > 0.0)) return false;
    // After a No, the loop offers the width just entered as the new default.
    fwhm = w.fwhm;
    // The convolution takes a resolving power, so the width is converted at pixel m: 6000 A with
    // 0.3 A gives 20000.
    const double power = lambda(record, m) / fwhm;
    if (!silent && dialogs.message(ConvolutionConfirmation(w, delta, power), "Telk30",
                                   platform::MessageButtons::YesNo) != platform::Answer::Yes) {
      continue;
    }
    const CommandPixels pixels = AskSeenFragment(record, dialogs, seen_part_only, "Process the seen fragment only?");
    const Result done = ConvolveOrderWithGaussian(record, pixels.first, pixels.last, power);
    if (!done) {
      dialogs.message(done.message());
      return false;
    }
    mark_current_order_unsaved(record);
    return true;
  }
}

bool SmoothByPointsCommand(SpectrumRecord& record, platform::Dialogs& dialogs, int points) {
  const std::vector<double> before = order_copy(record);
  // Counted before smoothing, because afterwards the kernel has spread these pixels to their
  // neighbours. The count starts after the filler element 0.
  const auto nan_pixels = static_cast<int32_t>(
      std::count_if(before.begin() + 1, before.end(), [](double v) { return !std::isfinite(v); }));
  // A value of points other than 3 selects the seven-point kernel.
  const Result done = points == 3 ? SmoothOrderThreePoints(record, 1, record.PixelCount)
                                  : SmoothOrderSevenPoints(record, 1, record.PixelCount);
  if (!done) {
    dialogs.message(done.message());
    return false;
  }
  mark_current_order_unsaved(record);
  dialogs.message(points == 3 ? "Smoothing done (3 points)" : "Smoothing done (7 points)");
  // A NaN pixel (a gap the reduction left) enters every sum that reaches it: the kernel's reach is said.
  if (nan_pixels > 0)
    dialogs.message(NanPixelsText(nan_pixels, 1, record.PixelCount) +
                    (points == 3 ? ": the pixels next to them are NaN now too"
                                 : ": the pixels within 3 of them (6 at the order's ends) are NaN now too"));
  return true;
}

bool FourierSmoothingCommand(SpectrumRecord& record, platform::Dialogs& dialogs, const std::filesystem::path& ini,
                             std::vector<double>& drawn) {
  int64_t proposed = text::round_half_even(text::leading_number(misc_value(ini, "FourierSmoothingWindow")));
  if (proposed == 0) proposed = 5;
  const platform::InputAnswer a =
      dialogs.input("Enter Windows width in pixels", "Telk30: Fourier Smoothing", std::to_string(proposed));
  // Cancel becomes width 0 and so ends in the same refusal as an entry of 1 or less.
  const int64_t width = a.cancelled ? 0 : text::round_half_even(text::leading_number(a.text));
  if (width <= 1) {
    dialogs.message("Wrong window width");
    return false;
  }
  // Stored before the length check and the filter, so the width is proposed again even if this run
  // fails.
  store_misc(ini, "FourierSmoothingWindow", width);
  if (record.PixelCount > 1048576) {
    dialogs.message("Too long spectrum");
    return false;
  }
  std::vector<double> work = order_copy(record);
  std::string message;
  if (!SmoothByFourierFilter(work, record.PixelCount, static_cast<int32_t>(width), &message)) {
    // The filter may fail without a text; the command then ends silently.
    if (!message.empty()) dialogs.message(message);
    return false;
  }
  for (int32_t i = 1; i <= record.PixelCount; ++i)
    record.Flux(as_index(i), as_index(record.CurrentOrder)) = static_cast<float>(work[as_index(i)]);
  mark_current_order_unsaved(record);
  // Moved only after the flux is written, since the loop above still reads work. The curve keeps
  // double precision, and on failure the caller's old one remains.
  drawn = std::move(work);
  return true;
}

bool MedianSmoothingCommand(SpectrumRecord& record, platform::Dialogs& dialogs, const std::filesystem::path& ini,
                            std::vector<double>& smoothed_curve) {
  int64_t proposed = text::round_half_even(text::leading_number(misc_value(ini, "MedianSmoothingWindow")));
  if (proposed < 3) proposed = 3;
  const platform::InputAnswer a =
      dialogs.input("Median filter window width: (>2)", "Median Filtering ", std::to_string(proposed));
  const int64_t entered = a.cancelled ? 0 : text::round_half_even(text::leading_number(a.text));
  if (entered < 3) return false;
  // The width as typed is what gets stored; the filter receives its own variable below.
  store_misc(ini, "MedianSmoothingWindow", entered);
  std::vector<double> data = order_copy(record);
  auto width = static_cast<int32_t>(entered);
  const Result done = SmoothByMedianFilter(record, data, smoothed_curve, 0, width);
  if (!done) {
    dialogs.message(done.message());
    return false;
  }
  for (int32_t i = 1; i <= record.PixelCount; ++i)
    record.Flux(as_index(i), as_index(record.CurrentOrder)) = static_cast<float>(data[as_index(i)]);
  mark_current_order_unsaved(record);
  return true;
}

bool SplineApproachCommand(SpectrumRecord& record, platform::Dialogs& dialogs, std::vector<double>& smoothed_curve,
                           int32_t& remembered_knots) {
  const int32_t n = record.PixelCount;
  // The view edges may lie outside the order. Clamping happens in 64 bits, before the narrowing,
  // and needs a PixelCount of at least 1.
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(record.ViewFirstPixel), 1, n));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(record.ViewLastPixel), 1, n));
  if (last <= first) return false;
  std::vector<double> data = order_copy(record);
  // Cleared before the knot question, so giving up there leaves a curve of zeros rather than the
  // previous one.
  smoothed_curve.assign(as_index(n) + 1, 0.0);
  const int32_t knots = AskSplineKnotCount(dialogs, first, last, remembered_knots);
  if (knots == 0) return false;
  const Result done = SmoothBySplineFit(record, data, first, last, smoothed_curve, false, knots);
  if (!done) {
    dialogs.message(done.message());
    return false;
  }
  // Only the shown pixels are written back; the rest of the order keeps its flux.
  for (int32_t i = first; i <= last; ++i)
    record.Flux(as_index(i), as_index(record.CurrentOrder)) = static_cast<float>(data[as_index(i)]);
  mark_current_order_unsaved(record);
  dialogs.message("OK. Smoothing done (by Spline approach)");
  return true;
}

// An empty word starts the macro and other words are its steps. The current order must stay the
// same from start to EXIT, because the snapshot is compared with whatever order is current then.
Result SmoothingMacroRun::poll(SpectrumRecord& record, const std::string& word, platform::Dialogs& dialogs) {
  if (word.empty()) {
    // A repeated empty poll must not take a second snapshot, or changes already made would be lost
    // to the comparison at EXIT.
    if (macro_.running()) return Result::success();
    const float* f = &record.Flux(1, as_index(record.CurrentOrder));
    before_.assign(f, f + record.PixelCount);
    return macro_.begin(record);
  }
  const Result done = macro_.command(record, word, dialogs);
  // A failed EXIT keeps the snapshot for another attempt.
  if (word == "EXIT" && done) {
    const float* f = &record.Flux(1, as_index(record.CurrentOrder));
    if (!std::equal(before_.begin(), before_.end(), f)) mark_current_order_unsaved(record);
    before_.clear();
  }
  return done;
}

}  // namespace telk::specbench
