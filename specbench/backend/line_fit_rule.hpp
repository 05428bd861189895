// The one rule by which a fitted profile counts as a line: every fitter that reports a line (the spectrum window's
// Gaussian fit over a marked range in the exact-velocity and simple-mask modes, PeakFit and its deblending on the
// wavelength and the velocity scale) judges its result here, stores it only when it is a line, and otherwise tells
// the user the reason this rule gives.
#pragma once

#include <string>

namespace telk::specbench {

// What a fitted profile amounts to: a line, or why it is none.
enum class LineFitVerdict {
  line,                    // converged, centre inside the window, half width from the sampling to the window's
                           // length, depth at least 3 times the window's noise
  too_few_values,          // fewer than five values to fit (the others are NaN)
  no_level,                // no level to measure the line from
  not_converged,           // the fit stopped (singular) or hit its step limit, or a parameter is not finite
  centre_outside,          // the centre lies outside the window: the fit ran off the line
  no_width,                // a half width of 0 or wider than the window, or a depth of 0
  narrower_than_sampling,  // a half width below the sampling step: a spike of a pixel or two, not a sampled line
  below_noise,             // a depth below 3 times the window's noise
};

// A line stands at least this many times the noise of its window deep.
inline constexpr double kLineDepthInNoise = 3.0;

// A fitted profile as the rule sees it. Centre, half width (at half maximum), the window's ends and the sampling
// step are in one unit (pixels, Angstrom or km/s); depth and noise in another (flux below the level, or the
// correlation).
struct LineFitCandidate {
  bool converged = false;  // the fit ended by its convergence test, every parameter finite
  double centre = 0.0, half_width = 0.0, depth = 0.0;
  double noise = 0.0;  // rms of the window's values about the fitted profile
  double window_first = 0.0, window_last = 0.0;
  double sampling = 1.0;  // one pixel of the data
};

// |depth| / noise (infinite for a noise of 0).
double LineDepthInNoise(const LineFitCandidate& fit);

// JudgeLineFit - the verdict on a fitted profile, the first that applies of: not converged (or a value not
// finite), centre outside window_first..window_last, half width not above 0 or above the window's length or depth
// 0, half width below the sampling, depth below 3 times the noise; else a line.
LineFitVerdict JudgeLineFit(const LineFitCandidate& fit);

// How the rule's texts name positions and widths: in pixels ("pixel 40", "0.6 pixels", "1 pixel") or in a unit
// written after the number ("6001.95 A", "0.02 A").
struct LineFitUnit {
  const char* name = nullptr;  // nullptr: pixels
  int decimals = 2;            // the numbers' rounding
};

// LineFitReason - why a verdict other than `line` is no line, as the end of a sentence that names the fit ("The
// Gaussian fit of pixels 28..52 " + reason): "did not converge", "put the line's centre at pixel 40, outside the
// range", "found no line of a width inside the range (half width 30 pixels)", "found a profile narrower than the
// spectrum's sampling (half width 0.6 pixels, below 1 pixel)", "found a profile only 2.6 times the range's noise
// deep (a line stands 3 times above it)". Empty for a line.
std::string LineFitReason(const LineFitCandidate& fit, LineFitVerdict verdict, const LineFitUnit& unit = {});

}  // namespace telk::specbench
