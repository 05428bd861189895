/*
 * Turns the current order of a spectrum into radial-velocity products: a pair of finely sampled
 * profiles for matching by eye, correlations with a reference or a Gaussian, and velocity-scale
 * copies for the clipboard or a common window. The commands share one path: check the order and
 * its wavelength scale, obtain a laboratory wavelength L0, then continue in a callback that may
 * run at once or after a chooser has answered. The last non-zero L0 is remembered and offered
 * again. Dialogs and displays are reached through hooks, and those called directly are tested for
 * being set first.
 */
#include "specbench/velocity/rv_commands.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"
#include "numlib/include/natural_splines.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/ew_measurement.hpp"
#include "specbench/backend/list_lookups.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/lines/report_text.hpp"

namespace telk::specbench {
namespace {

std::string rv_trimmed_text(const std::string& s) { return std::string(text::trim_blanks(s)); }

// Stored wavelengths count 10000 units per angstrom, so 50000000 is 5000 A. No bounds are checked
// here; callers test the order and keep the pixel in range.
double pixel_wavelength_A(const SpectrumRecord& r, int32_t pixel) {
  return r.Wavelength(as_index(pixel), as_index(r.CurrentOrder)) / 10000.0;
}

// Guards the matrix reads below: orders and pixels count from 1, and both matrices must reach the
// record's pixel count.
bool has_order(const SpectrumRecord& r) {
  return r.CurrentOrder >= 1 && r.CurrentOrder <= r.OrderCount && r.PixelCount >= 1 &&
         r.Flux.size1() >= as_index(r.PixelCount) && r.Wavelength.size1() >= as_index(r.PixelCount);
}

// The correction ("HELIO", "LSR" or "") a velocity scale of spectrum `r` gets when `chosen` was chosen for another
// spectrum's dialog: a spectrum whose header puts it in a rest frame already (SPECSYS 'BARYCENT', ...) would get
// the Earth's motion counted twice, so the user is told and asked, and a No leaves it without the correction.
std::string correction_for(const SpectrumRecord& r, const std::string& chosen, platform::Dialogs& dialogs) {
  // A choice other than the two known corrections passes through without a question.
  if (chosen != "HELIO" && chosen != "LSR") return chosen;
  if ((chosen == "HELIO" ? r.HelioCorrection : r.LsrCorrection) == 0.0) return chosen;  // nothing to add
  const std::string corrected = fits::FileCorrectedFrameText(r.FilePath);
  if (corrected.empty()) return chosen;
  const std::string what = chosen == "HELIO" ? "heliocentric" : "LSR";
  // Just an explicit Yes keeps the correction; with another answer the result is empty, which
  // callers treat as no correction.
  return dialogs.message(r.FilePath + " " + corrected + ". Add the " + what +
                             " correction to its velocities all the same?",
                         "Velocity correction", platform::MessageButtons::YesNo, platform::MessageIcon::None,
                         2) == platform::Answer::Yes
             ? chosen
             : std::string();
}

}  // namespace

// Text without a leading number selects the mirror method. Numbers are rounded, then clamped so
// that the cast stays within 1 to 3: "2.5" gives 2 (half to even), "0" gives 1 and "9" gives 3.
RvMethod RvMethodFromSetting(const std::string& t) {
  if (!text::has_leading_number(t)) return RvMethod::Mirror;
  const int64_t m = text::round_half_even(text::leading_number(t));
  return static_cast<RvMethod>(std::clamp<int64_t>(m, 1, 3));
}

// Samples pixels k1..k2 four times as finely as the detector and builds a comparison profile on
// the same points. Both arrays count from 1, with element 0 unused. Without a usable order the
// result is empty; a reference that does not fit is reported in the message field, not by a
// dialog.
RvProfiles BuildRvProfiles(const SpectrumRecord& r, RvMethod method, int32_t k1, int32_t k2,
                           const RefspecRecord& reference) {
  RvProfiles p;
  if (!has_order(r)) return p;
  // k1 must be clamped first, as it is the lower limit for k2. A reversed range therefore shrinks
  // to the single pixel k1, and m is at least 1.
  k1 = std::clamp(k1, 1, r.PixelCount);
  k2 = std::clamp(k2, k1, r.PixelCount);
  // Three extra points go into each gap between pixels: k1 = 10 and k2 = 14 give m = 5 and n = 5 +
  // 3 * 4 = 17.
  const int32_t steps = 3, m = k2 - k1 + 1, n = m + steps * (m - 1);
  const auto order = as_index(r.CurrentOrder);
  p.observed.assign(as_index(n) + 1, 0.0f);
  p.work.assign(as_index(n) + 1, 0.0f);
  // One pixel has no neighbour to interpolate towards, so its flux is stored directly and the
  // spline is skipped.
  if (m == 1) {
    p.observed[1] = r.Flux(as_index(k1), order);
  } else {
    // Pixel k1 + j sits at profile point 1 + 4j; the spline fills the three points between neighbours.
    std::vector<float> x(as_index(m)), y(as_index(m)), a(as_index(m), 0.0f), b(as_index(m), 0.0f), c(as_index(m), 0.0f),
        d(as_index(m), 0.0f);
    for (int32_t j = 0; j < m; ++j) {
      x[as_index(j)] = static_cast<float>(1 + j * (steps + 1));
      y[as_index(j)] = r.Flux(as_index(k1 + j), order);
    }
    // The spline routine takes its counts by address and fills from the pointer it is given;
    // data() + 1 makes its first output land on profile point 1.
    int32_t count = m, first = 1, last = n;
    SPLINES(&count, x.data(), y.data(), p.observed.data() + 1, &first, &last, a.data(), b.data(), c.data(),
            d.data());
  }
  // The copy is also the fallback: if the Gaussian model fails or the reference does not cover the
  // range, the comparison stays equal to the observed profile.
  p.comparison = p.observed;
  if (method == RvMethod::Mirror) {
    // Reads from the observed profile, since reversing the comparison in place would overwrite
    // values still needed. With n = 17, point 1 takes point 17 and point 9 keeps its own value.
    for (int32_t j = 1; j <= n; ++j) p.comparison[as_index(j)] = p.observed[as_index(n - j + 1)];
  } else if (method == RvMethod::Gaussian) {
    std::vector<float> curve;
    if (BuildGaussianLineModel(r, k1, k2, r.PlotYMin, curve, n)) {
      // The model curve counts from 0 and the profile from 1, hence the shift by one.
      for (int32_t j = 1; j <= n; ++j) p.comparison[as_index(j)] = curve[as_index(j - 1)];
    }
  } else {
    // Wavelengths compared in 32-bit precision, as the stored profile is.
    const auto w1 = static_cast<float>(pixel_wavelength_A(r, k1)), w2 = static_cast<float>(pixel_wavelength_A(r, k2));
    const int32_t points = reference.held_points();
    int32_t first = 0, last = 0;
    // Looks for the first reference point beyond the blue end. The points count from 1, so 0 can
    // mean that none was found. The search relies on rising wavelengths.
    for (int32_t i = 1; i <= points; ++i) {
      if (static_cast<float>(reference.Wavelengths[as_index(i)]) > w1) {
        first = i;
        break;
      }
    }
    if (first > 0) {
      // The end is the first point beyond w2, or the last point held if none lies beyond. With
      // points at 5000, 5001, 5002 and 5003 A and a range of 5000.5 to 5002.5, first is 2 and last
      // is 4.
      last = points;
      for (int32_t i = first + 1; i <= points; ++i) {
        if (static_cast<float>(reference.Wavelengths[as_index(i)]) > w2) {
          last = i;
          break;
        }
      }
    }
    if (first == 0) {
      p.message = "Array does not match to the wavelength range";
    } else if (last - first + 1 <= 2) {
      p.message = "Too narrow wavelength overlap";
    } else {
      std::vector<float> newx(as_index(n));
      // Gives each profile point a wavelength, so that the reference is evaluated where the
      // observed profile has its points. Pixels at 5000.0 and 5000.4 A get 5000.1, 5000.2 and
      // 5000.3 between them.
      for (int32_t j = 0; j < m; ++j) {
        const double wa = pixel_wavelength_A(r, k1 + j);
        newx[as_index(j * (steps + 1))] = static_cast<float>(wa);
        // The last pixel has no right-hand neighbour in the range; without this test the next read
        // would go beyond k2.
        if (j + 1 < m) {
          const double wb = pixel_wavelength_A(r, k1 + j + 1);
          for (int32_t s = 1; s <= steps; ++s) {
            newx[as_index(j * (steps + 1) + s)] = static_cast<float>(wa + (wb - wa) * s / (steps + 1));
          }
        }
      }
      // The count covers just the reference points chosen above, and the output again starts at
      // profile point 1.
      int32_t count = last - first + 1, one = 1, nn = n;
      std::vector<float> x(as_index(count)), y(as_index(count)), a(as_index(count), 0.0f), b(as_index(count), 0.0f),
          c(as_index(count), 0.0f), d(as_index(count), 0.0f);
      for (int32_t i = 0; i < count; ++i) {
        x[as_index(i)] = static_cast<float>(reference.Wavelengths[as_index(first + i)]);
        y[as_index(i)] = static_cast<float>(reference.Flux[as_index(first + i)]);
      }
      SPLINE_NEWX(&count, x.data(), y.data(), newx.data(), p.comparison.data() + 1, &one, &nn, a.data(), b.data(),
                  c.data(), d.data());
    }
  }
  return p;
}

// Gives a fractional pixel by linear interpolation between the two pixels around l0, or -1 when no
// such pair exists. With pixels 7 and 8 at 5000.0 and 5000.4 A, 5000.1 A gives 7.25, whichever of
// the two the search returns.
double PixelOfLabWavelength(const SpectrumRecord& r, double l0) {
  if (!has_order(r)) return -1;
  // Converted to the stored units, in which the search and the comparisons below work.
  const double target = l0 * 10000.0;
  const int32_t j = FindPixelOfWavelength(r, r.CurrentOrder, static_cast<int32_t>(text::round_half_even(target)));
  const auto order = as_index(r.CurrentOrder);
  auto w = [&](int32_t p) { return static_cast<double>(r.Wavelength(as_index(p), order)); };
  if (target > w(j)) {
    // No next pixel exists here, so interpolating would read past the order.
    if (j == r.PixelCount) return -1;
    return j + (target - w(j)) / (w(j + 1) - w(j));
  }
  if (j == 1) return -1;
  return j - 1 + (target - w(j - 1)) / (w(j) - w(j - 1));
}

// Clips the range to the order and needs at least three pixels. Nothing is returned when no line
// can be measured, so callers must test the result before using it as a template.
std::optional<LineForTemplate> MeasureLineForTemplate(const SpectrumRecord& r, int32_t first, int32_t last) {
  if (!has_order(r)) return std::nullopt;
  first = std::max(first, 1);
  last = std::min(last, r.PixelCount);
  if (last - first + 1 < 3) return std::nullopt;
  // The depth and the width at half depth as the EW measurement finds them over the same pixels.
  const LineAgainstLevel measured = MeasureLineAgainstLevel(r, first, last);
  // Written as a negated comparison so that a NaN width is refused together with zero and negative
  // ones.
  if (measured.depth == 0.0f || !(measured.fwhm_a > 0)) return std::nullopt;
  LineForTemplate line;
  line.depth = measured.depth;
  line.pixel = measured.pixel;
  line.fwhm_A = measured.fwhm_a;
  line.centre_A = measured.centre;
  return line;
}

// Writes one line per shown pixel: velocity, tab, flux. The caller must pass a non-zero l0,
// because the velocity divides by it; c0 is in km/s and is added to each velocity. The extended
// form puts three heading lines in front.
std::string RvClipboardText(const SpectrumRecord& r, double l0, double c0, bool extended) {
  std::string t;
  if (!has_order(r)) return t;
  const auto shown = ShownPixelRange(r);
  if (extended) {
    const std::size_t slash = r.FilePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? r.FilePath : r.FilePath.substr(slash + 1);
    std::string object = r.ObjectName;
    // Pads a short object name with blanks and cuts a long one, so the field is exactly 10
    // characters wide.
    object.resize(10, ' ');
    t += name + "\t" + object + kReportLineEnd;
    t += "A \t y " + kReportLineEnd;
    t += "RV \to" + text::integer_text(r.CurrentOrder) + "x" + text::general_text(shown.first) + "x" +
         text::general_text(shown.last) + kReportLineEnd;
  }
  for (int32_t p = shown.first; p <= shown.last; ++p) {
    const double w = pixel_wavelength_A(r, p);
    // With l0 = 5000 A, a pixel at 5001 A lies about 59.96 km/s to the red, before c0 is added.
    t += text::general_text(kSpeedOfLightKms * (w - l0) / l0 + c0) + "\t" +
         text::general_text(r.Flux(as_index(p), as_index(r.CurrentOrder)), text::FloatWidth::Single) + kReportLineEnd;
  }
  return t;
}

// Builds the caption and the matching velocity offset together, so the caption names the
// corrections that c0 contains. Object "HD 1", order 3, name "x", a heliocentric value of 12.5 and
// a stored shift of 1.5 with the flag off give "HD_1.Rv.3.x_helio=12.5_+Corr=1.5" and c0 = 14.
std::string RvExportName(const SpectrumRecord& r, const std::string& name, const std::string& correction,
                         bool apply_whole_shift, double& c0) {
  std::string n = rv_trimmed_text(r.ObjectName) + ".Rv." + text::integer_text(r.CurrentOrder) + "." + name;
  // Cleared first, so a value left by the caller never enters the sum.
  c0 = 0;
  if (correction == "HELIO") {
    n += "_helio=" + text::general_text(r.HelioCorrection);
    c0 = r.HelioCorrection;
  } else if (correction == "LSR") {
    n += "_Lsr=" + text::general_text(r.LsrCorrection);
    c0 = r.LsrCorrection;
  }
  if (!apply_whole_shift) {
    c0 += r.StoredRvShift;
    n += "_+Corr=" + text::general_text(r.StoredRvShift);
  }
  // Runs last, so it also covers characters brought in by the object name and the typed header.
  for (char& ch : n) {
    if (ch == ' ' || ch == ':' || ch == '|') ch = '_';
  }
  return n;
}

// ---------------------------------------------------------------------------------------------------------------

RvCommands::RvCommands(SpectrumSlots& spectra, int16_t slot, platform::Dialogs& dialogs, RvHooks hooks)
    : spectra_(spectra), slot_(slot), dialogs_(dialogs), hooks_(std::move(hooks)) {}

// Looks the slot up at each call. Continuations that may run after a chooser call it again instead
// of keeping an earlier reference.
SpectrumRecord& RvCommands::record() { return spectra_.record(slot_); }

// Holds the busy state around a dialog; an empty function is ignored. The dialog must be finished
// when show returns, since callers read its results straight afterwards.
void RvCommands::modal(const std::function<void()>& show) {
  if (!show) return;
  if (hooks_.set_busy) hooks_.set_busy(true);
  show();
  if (hooks_.set_busy) hooks_.set_busy(false);
}

// Passes L0 to `then`, either from the line-list chooser or from an input box. The chooser may
// answer later, so this object and whatever `then` refers to must still exist at that time. An
// empty value means a refused export; other uses receive a number.
void RvCommands::obtain_l0(double lambda_mid, bool for_export,
                           const std::function<void(std::optional<double>)>& then) {
  SpectrumRecord& r = record();
  bool list = !r.LineListFile.empty();
  // An export accepts just these two kinds of list; with another kind the wavelength is typed in.
  if (for_export) list = list && (r.LineListType == "RV" || r.LineListType == "MAGNIT");
  if (list && hooks_.chooser) {
    hooks_.chooser(lambda_mid, [this, for_export, then](const std::string& answer, double l0) {
      if (for_export && answer == "NO") {
        then(std::nullopt);
        return;
      }
      if (!for_export && record().CurrentListPlo == -1.0f) record().CurrentListPlo = 1.0f;
      then(l0);
    });
    return;
  }
  const platform::InputAnswer a =
      dialogs_.input("Enter L0 (in AGSTROMS!", "Entering Lab. wavelength", text::general_text(last_l0_));
  double l0 = text::leading_number(a.text);
  // Zero serves as "not given", so the previous wavelength is taken when there is one.
  if (l0 == 0) l0 = last_l0_;
  if (!for_export) {
    r.CurrentListPlo = 0.0f;
    r.CurrentListLande = 0.0f;
  }
  // Reached when there is no earlier wavelength either. An export stops, because velocities divide
  // by L0; the other commands take the middle of the range, which puts zero velocity there.
  if (l0 == 0) {
    if (for_export) {
      dialogs_.message("L0: Wavelength is incorrect");
      then(std::nullopt);
      return;
    }
    l0 = lambda_mid;
  }
  then(l0);
}

// Returns true after telling the user that the order has no wavelengths. As it shows a message,
// callers should ask once and test for a usable order first where that may be lacking.
bool RvCommands::refuse_pixel_scale() {
  const SpectrumRecord& r = record();
  if (OrderHasWavelengthScale(r, r.CurrentOrder)) return false;
  dialogs_.message(NoWavelengthScaleMessage(OrderNameForMessage(r, r.CurrentOrder)));
  return true;
}

void RvCommands::CalcRv(float& k1, float& k2, const RefspecRecord& reference, int window_width_px) {
  SpectrumRecord& r = record();
  // Without wavelengths the profiles are still drawn for matching, but no laboratory wavelength is asked and no
  // velocity is read out (the readout shows nothing for L0 = 0).
  const bool pixel_scale = r.Mode != "MAKEDISHANDEXACT" && has_order(r) && refuse_pixel_scale();
  // k1 and k2 are references, so the caller sees the rounded limits too.
  k1 = static_cast<float>(text::round_half_even(k1));
  k2 = static_cast<float>(text::round_half_even(k2));
  first_ = k1;
  last_ = k2;
  comparison_start_ = k1;
  // The profiles and limits are stored before L0 is asked for, because the continuation may run
  // immediately and uses this object's state.
  profiles_ = BuildRvProfiles(r, method_, static_cast<int32_t>(k1), static_cast<int32_t>(k2), reference);
  if (!profiles_.message.empty()) dialogs_.message(profiles_.message);
  // A view from pixel 100 to 600 in a window 1000 wide gives 2 * 500 / 1000 = 1. A width of zero
  // gives 0 instead of a division by zero.
  screen_scale_ = window_width_px > 0 ? 2.0 * (r.ViewLastPixel - r.ViewFirstPixel) / window_width_px : 0.0;
  // In these cases no wavelength is asked for, but the finishing step still runs, so the readout
  // is updated.
  if (r.Mode == "MAKEDISHANDEXACT" || !has_order(r) || pixel_scale) {
    finish_calc_rv(0.0);
    return;
  }
  // Clamped because k1 and k2 were only rounded here; the profile builder limits its own copies.
  // The range 100 to 103 has its middle at 101.5, which rounds to 102.
  const auto mid =
      static_cast<int32_t>(std::clamp<int64_t>(text::round_half_even(k1 + (k2 - k1) / 2.0), 1, r.PixelCount));
  obtain_l0(pixel_wavelength_A(r, mid), false, [this](std::optional<double> l0) { finish_calc_rv(l0.value_or(0.0)); });
}

// Second half of the profile command. Zero means no laboratory wavelength: the shown and the
// remembered values are then left alone, while the pixel position is reset.
void RvCommands::finish_calc_rv(double l0) {
  SpectrumRecord& r = record();
  l0_ = l0;
  l0_pixel_ = 0;
  if (l0 != 0) {
    // The line's pixel is needed with a reference spectrum only; for the other methods it stays 0.
    if (method_ == RvMethod::Refspec) l0_pixel_ = static_cast<float>(PixelOfLabWavelength(r, l0));
    if (hooks_.show_l0) hooks_.show_l0(text::general_text(l0));
    last_l0_ = l0;
  }
  double lab = l0_;
  const double sign = method_ == RvMethod::Refspec ? -1.0 : 1.0;
  const std::optional<RvReadout> readout = ShowRadialVelocityReadout(r, lab, matched_, sign);
  // Called for an empty readout as well, so the display learns that there is no velocity.
  if (hooks_.show_readout) hooks_.show_readout(readout);
}

// Opens the correlation fit against the reference. Both sides need real wavelengths, so the
// spectrum and then the reference are checked, each with its own message.
void RvCommands::CcfWithRefspec(int k, const RefspecRecord& reference, CcfResult& ccf) {
  if (record().Mode == "FREE") return;
  if (reference.held_points() > 1) {
    if (refuse_pixel_scale()) return;
    if (reference.PixelNumbers) {
      dialogs_.message(NoWavelengthScaleMessage("REFSPEC " + reference.Description));
      return;
    }
    // Zero limits discard a fit range left from an earlier correlation before the dialog opens.
    ccf.FitFirst = 0;
    ccf.FitLast = 0;
    modal([&] {
      if (hooks_.show_ccf_fit) hooks_.show_ccf_fit(100 * k);
    });
  } else {
    dialogs_.message("ERROR: REFSPEC is not set! ");
  }
}

// Measures the line in the shown range, correlates the order with a Gaussian of that depth and
// width, and then opens the width and fit dialogs. `reference` and `ccf` are held by reference
// until L0 has been answered, so they must outlive the chooser.
void RvCommands::CcfWithGaussian(const RefspecRecord& reference, CcfResult& ccf) {
  SpectrumRecord& r = record();
  if (r.Mode == "FREE" || !has_order(r)) return;
  if (refuse_pixel_scale()) return;
  const auto shown = ShownPixelRange(r);
  // The line measurement needs three pixels; testing here avoids asking for a wavelength that
  // could not be used.
  if (shown.last - shown.first + 1 < 3) return;
  const auto mid = static_cast<int32_t>(text::round_half_even(shown.first + (shown.last - shown.first) / 2.0));
  obtain_l0(pixel_wavelength_A(r, mid), false, [this, shown, &reference, &ccf](std::optional<double> l0) {
    SpectrumRecord& rec = record();
    if (!l0) return;
    const std::optional<LineForTemplate> line = MeasureLineForTemplate(rec, shown.first, shown.last);
    if (!line) {
      // No depth or no half-depth point on both sides: a template of no width would correlate nothing.
      dialogs_.message("No line to build the template from in the shown part");
      return;
    }
    // The template values go into the record before the correlation, which receives the record.
    // The centre is the chosen L0, not the measured line centre.
    rec.TemplateDepth = line->depth;
    rec.TemplateFwhm = line->fwhm_A;
    rec.TemplateCentre = *l0;
    rec.TemplatePixel = line->pixel;
    if (!CorrelateWithGaussianTemplate(rec, reference.Description, ccf)) return;
    // The fit starts with the whole correlation curve, points 1 to PointCount.
    ccf.FitFirst = 1;
    ccf.FitLast = ccf.PointCount;
    modal(hooks_.show_template_fwhm);
    modal([this] {
      if (hooks_.show_ccf_fit) hooks_.show_ccf_fit(0);
    });
  });
}

// Appends the shown part of one or more spectra to a common window, with velocity as the x axis.
// The shared pointer is copied into the continuation to keep the target alive until L0 arrives;
// `state` is held by reference and must last as long.
void RvCommands::AddInRvScale(std::shared_ptr<CommonWindowTarget> target_ptr, OrderExportState& state,
                              bool silent_mode) {
  SpectrumRecord& r = record();
  if (!has_order(r) || refuse_pixel_scale()) return;
  const auto shown = ShownPixelRange(r);
  const auto mid = static_cast<int32_t>(text::round_half_even(shown.first + (shown.last - shown.first) / 2.0));
  const auto o = as_index(r.CurrentOrder);
  // The size test comes first, so an order without a stored flag counts as not normalized instead
  // of reading past the array.
  const bool divided = o < r.DividedFlags.size() && r.DividedFlags[o] != 0;
  if (!divided && !silent_mode && !state.AddToAllWindows) {
    if (dialogs_.message("This Order is not normalized. Continue anyway?", "Warning...",
                         platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) == platform::Answer::No) {
      return;
    }
  }
  // Marks the record while the export runs; the continuation must clear it on both of its exits.
  r.Mode = "ADDTO_IN_RV";
  obtain_l0(pixel_wavelength_A(r, mid), true, [this, target_ptr, &state](std::optional<double> l0) {
    SpectrumRecord& rec = record();
    CommonWindowTarget& target = *target_ptr;
    if (!l0) {
      rec.Mode.clear();
      return;
    }
    const bool list = !rec.LineListFile.empty() && (rec.LineListType == "RV" || rec.LineListType == "MAGNIT");
    std::string name = list ? rv_trimmed_text(rec.CurrentListName)
                            : rv_trimmed_text(rec.ObjectName) + ".Rv." + text::integer_text(rec.CurrentOrder);
    last_l0_ = *l0;
    name += "(Lam0:" + text::general_text(*l0) + ")";
    state.ExportHeaderText = name;
    // The dialog works on `state`, so the header text and choices read below are those it left
    // behind.
    AddToInRVscaleLogic dialog(rec, state, true);
    modal([&] {
      if (hooks_.show_add_to_rv_dialog) hooks_.show_add_to_rv_dialog(dialog);
    });
    // An empty header after the dialog means that nothing is added.
    if (!state.ExportHeaderText.empty()) {
      std::vector<int16_t> windows;
      if (state.AddToAllWindows) {
        for (int16_t s = 1; s <= spectra_.slot_count(); ++s) {
          if (spectra_.in_use(s)) windows.push_back(s);
        }
      } else {
        windows.push_back(slot_);
      }
      for (int16_t s : windows) {
        const SpectrumRecord& w = spectra_.record(s);
        // A slot in use may still lack a readable order; it is skipped and the others go on.
        if (!has_order(w)) continue;
        // The dialog spoke of this window's spectrum only (its label names a frame already corrected); every other
        // one already in a rest frame is asked about on its own.
        const std::string correction =
            s == slot_ ? state.ATRV_UseCorrection : correction_for(w, state.ATRV_UseCorrection, dialogs_);
        double c0 = 0;
        CommonDatasetEntry d;
        d.Caption = RvExportName(w, state.ExportHeaderText, correction, state.ApplyWholeRvShift, c0);
        const auto ws = ShownPixelRange(w);
        // Element 0 is a filler so that data points count from 1; n below is therefore the size
        // minus one.
        d.XValues.assign(1, 0.0);
        d.YValues.assign(1, 0.0);
        for (int32_t p = ws.first; p <= ws.last; ++p) {
          const double lambda = pixel_wavelength_A(w, p);
          // Each window is measured against the same L0, but carries its own correction and shift
          // in c0.
          d.XValues.push_back(kSpeedOfLightKms * (lambda - *l0) / *l0 + c0);
          d.YValues.push_back(w.Flux(as_index(p), as_index(w.CurrentOrder)));
        }
        const auto n = static_cast<int32_t>(d.XValues.size() - 1);
        const double e = ResolutionExponent(target, d.XValues, n);
        const std::string caption = d.Caption;
        FillCommonDatasetEntry(target, d, e, n, caption, w.CurrentOrder, 1, 1, 2, "rv", w.FilePath, "");
        target.AppendCommonDataset(d);
      }
      // Done once after the loop, so the window is not recomputed for each added dataset.
      target.ShowShiftMenus();
      target.SetXAxisTitle("Radial Velocity (km/s)");
      target.MarkAndRecompute();
      target.ShowFull();
    }
    rec.Mode.clear();
  });
}

// Puts the shown part on the clipboard as velocity and flux. The offset follows the rule used for
// the export names: the chosen correction, plus the stored shift when the whole-shift flag is off.
void RvCommands::CopyInRvScale(OrderExportState& state, bool extended_clipboard) {
  SpectrumRecord& r = record();
  if (!has_order(r) || refuse_pixel_scale()) return;
  const auto shown = ShownPixelRange(r);
  const auto mid = static_cast<int32_t>(text::round_half_even(shown.first + (shown.last - shown.first) / 2.0));
  obtain_l0(pixel_wavelength_A(r, mid), true, [this, &state, extended_clipboard](std::optional<double> l0) {
    if (!l0) return;
    SpectrumRecord& rec = record();
    last_l0_ = *l0;
    double c0 = 0;
    // The stored choice holds unless the dialog was shown and answered; a spectrum already in a rest frame gets a
    // correction only where the user ticked it in the dialog that said so, or answered Yes when asked.
    std::string correction = state.ATRV_UseCorrection;
    // The dialog appears only if there is a heliocentric value to offer; otherwise the stored
    // choice is used after the rest-frame check.
    if (rec.HelioCorrection != 0) {
      state.ExportHeaderText = "CopyToClipboard";
      AddToInRVscaleLogic dialog(rec, state, false);
      modal([&] {
        if (hooks_.show_add_to_rv_dialog) hooks_.show_add_to_rv_dialog(dialog);
      });
      correction = dialog.accepted ? state.ATRV_UseCorrection : correction_for(rec, correction, dialogs_);
    } else {
      correction = correction_for(rec, correction, dialogs_);
    }
    if (correction == "HELIO") c0 = rec.HelioCorrection;
    if (correction == "LSR") c0 = rec.LsrCorrection;
    // A heliocentric value of 12.5 and a stored shift of 1.5 give c0 = 14 with the flag off and
    // 12.5 with it on.
    if (!state.ApplyWholeRvShift) c0 += rec.StoredRvShift;
    if (hooks_.set_clipboard) hooks_.set_clipboard(RvClipboardText(rec, *l0, c0, extended_clipboard));
  });
}

void RvCommands::ShiftWaveScaleForRv() {
  // A record without a usable order goes on to the dialog without the wavelength message; the test
  // order prevents that check from running.
  if (has_order(record()) && refuse_pixel_scale()) return;
  modal(hooks_.show_wave_shifts);
}

// Opens the correction window after up to three checks. The open-window check comes first, so no
// question is asked while a calculation is in progress.
void RvCommands::HeliocentricCorrection(bool silent_mode) {
  if (hooks_.helio_window_open && hooks_.helio_window_open()) {
    dialogs_.message("HelioCorrection calcualtion in progress...");
    return;
  }
  const SpectrumRecord& r = record();
  // A spectrum its pipeline already put into a rest frame: the correction computed here would be counted twice by
  // whoever applies it, so the user is told and asked first (as baryfix asks), silent or not.
  if (const std::string corrected = fits::FileCorrectedFrameText(r.FilePath); !corrected.empty()) {
    if (dialogs_.message(r.FilePath + " " + corrected + "." + kReportLineEnd +
                             "Compute a heliocentric correction for it all the same?",
                         {}, platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) != platform::Answer::Yes)
      return;
  }
  // A silent call skips this question, unlike the rest-frame one above.
  if (r.HelioCorrection != 0 && !silent_mode) {
    if (dialogs_.message("HelioCorrection is detected as = " + text::general_text(r.HelioCorrection) + kReportLineEnd +
                             "Continue with calculation anyway?",
                         {}, platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) == platform::Answer::No) {
      return;
    }
  }
  modal(hooks_.show_helio);
}

}  // namespace telk::specbench
