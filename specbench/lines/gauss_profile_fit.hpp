// The Gaussian fit of a spectrum window over a marked pixel range (key F of "CALCRVEXACT" and "MAKESIMPLEMASK",
// the second click of "MAKESIMPLEMASK"): one Gaussian depth profile fitted by the numerical library's profile fit,
// drawn over the range, and then either added to the simple line mask or shown as a radial-velocity readout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numlib/include/profile_fit.h"
#include "specbench/backend/line_fit_rule.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// What a fit over a range amounts to: a line, or why it is none (the rule every line fit goes through;
// too_few_values: fewer than five pixels of the range hold a value; no_level: an order not divided by its
// continuum whose range has no positive median flux).
using GaussFitVerdict = LineFitVerdict;

// The fitted Gaussian: depth below the level (negative for an emission line), centre (pixels) and half width at
// half maximum (pixels, |w| of the fit: the profile depends on w^2 only), in the order's flux units.
struct GaussProfileFit {
  double depth = 0.0, centre = 0.0, half_width = 0.0;
  bool divided = false;    // the order is divided by its continuum (its flag is -1)
  // The level the depth is taken from, level_first + level_slope (i - first) at pixel i: 1 on a divided order,
  // else the straight level fitted with the line. `reference` is that level at the centre.
  double reference = 0.0, level_first = 0.0, level_slope = 0.0;
  double noise = 0.0;           // rms of the range's pixels about the fitted profile [flux]
  double depth_in_noise = 0.0;  // |depth| / noise
  telk95::FitStatus status = telk95::FitStatus::ok;
  GaussFitVerdict verdict = GaussFitVerdict::line;
  LineFitCandidate judged;  // the fit as the rule judged it (pixels; flux)
  int32_t nan_pixels = 0;  // pixels of the range left out for being NaN
  // The drawn profile, one value per pixel first..last; empty unless the verdict is `line`.
  std::vector<double> curve;
};

// FitGaussianToRange - the fit alone, over every pixel of first..last of the current order that is not NaN,
// sigma 0.001. A divided order: y = 1 - flux, model 1 (one Gaussian depth profile). An order not divided by its
// continuum: flux / M (M the range's median flux) as a straight level plus one Gaussian, model 5 with the square
// term held at 0, the level started flat at 1. Start: the core of the line (the range's deepest point, or its
// highest when that stands further from the level: an emission line) as centre with its distance from the level
// as depth, and the half width at half that depth found from the core outwards (a quarter of the range when the
// profile does not fall to half within it), all free; no instrumental profile.
// Returns:  nothing for fewer than five pixels (or a range outside the order); else the fit with its verdict.
std::optional<GaussProfileFit> FitGaussianToRange(const SpectrumRecord& record, int32_t first, int32_t last);

// GaussFitRefusal - the message that a fit of first..last whose verdict is not `line` gives the user (empty for a
// line).
std::string GaussFitRefusal(const GaussProfileFit& fit, int32_t first, int32_t last);

// What FitGaussProfile did after the fit.
struct GaussProfileOutcome {
  std::optional<GaussProfileFit> fit;          // nothing: fewer than five pixels, nothing happened
  std::string refusal;                         // the fit is no line (GaussFitRefusal): nothing else happened
  bool mask_entry = false;                     // "MAKESIMPLEMASK": the centre joined the simple mask
  double mask_wavelength = 0.0;                // [A], the new mask entry
  std::string text_line;                       // the line for the text window (with CR LF), mask entries only
  std::optional<RvReadout> readout;            // otherwise: the readout at the centre (when it shows one)
};

// FitGaussProfile - fits first..last (FitGaussianToRange); a fit that is no line gives its refusal and nothing
// else: nothing drawn, no mask entry, no readout. A line is drawn in bright white (one vertex per
// pixel) with a dotted centre line from PlotYMin up half the plot's height. In "MAKESIMPLEMASK" with the integer
// part C of the centre inside 1..PixelCount the wavelength at the centre (linear between pixels C and C + 1; the
// last pixel's own wavelength when C is the last pixel) joins MaskLambda1 (1-based, grown by ten entries of
// 1e15 when full, sorted ascending afterwards) and `text_line` holds "lambda w first last" in general form.
// Otherwise the radial-velocity readout against rv_lab_wavelength is made at the centre.
GaussProfileOutcome FitGaussProfile(SpectrumRecord& record, platform::Canvas* canvas, int32_t first, int32_t last,
                                    double& rv_lab_wavelength);

}  // namespace telk::specbench
