/*
 * Decides whether a fitted profile counts as a spectral line and words the reason when it does
 * not. JudgeLineFit runs its tests in a fixed order and returns the first that fails;
 * LineFitReason then turns that verdict and the same candidate into text, with lengths and
 * positions in the caller's unit.
 */
#include "specbench/backend/line_fit_rule.hpp"

#include <cmath>
#include <limits>

#include "common/number_text.hpp"

namespace telk::specbench {
namespace {

// Rounding comes first, so the text shows the value at the unit's decimals.
std::string number(double v, int decimals, bool leading_zero) {
  const double r = text::round_to_decimals_half_even(v, decimals);
  return leading_zero ? text::general_text_leading_zero(r) : text::general_text(r);
}

// A length: "0.6 pixels", "1 pixel", "0.02 A".
std::string length_text(double v, const LineFitUnit& unit) {
  const std::string n = number(v, unit.decimals, true);
  if (unit.name) return n + " " + unit.name;
  // The singular is chosen by the rounded text: 1.04 at one decimal reads "1 pixel".
  return n + (n == "1" ? " pixel" : " pixels");
}

// A position: "pixel 40", "6001.95 A".
std::string position_text(double v, const LineFitUnit& unit) {
  if (unit.name) return number(v, unit.decimals, true) + " " + unit.name;
  return "pixel " + number(v, unit.decimals, false);
}

}  // namespace

double LineDepthInNoise(const LineFitCandidate& fit) {
  // A noise of 0 gives infinity, so a noiseless window cannot fail the depth test.
  return fit.noise > 0.0 ? std::fabs(fit.depth) / fit.noise : std::numeric_limits<double>::infinity();
}

LineFitVerdict JudgeLineFit(const LineFitCandidate& fit) {
  // Non-finite values must go first, because comparisons with NaN are false and would slip past
  // the centre test below. Infinite noise passes here but makes the depth ratio 0.
  if (!fit.converged || !std::isfinite(fit.centre) || !std::isfinite(fit.half_width) || !std::isfinite(fit.depth) ||
      std::isnan(fit.noise))
    return LineFitVerdict::not_converged;
  if (fit.centre < fit.window_first || fit.centre > fit.window_last) return LineFitVerdict::centre_outside;
  // The sign of the half width carries no meaning here, so only its size is judged.
  const double hw = std::fabs(fit.half_width);
  // For a window from 10 to 30 the half width may reach 20, the full span.
  if (!(hw > 0.0) || hw > fit.window_last - fit.window_first || fit.depth == 0.0) return LineFitVerdict::no_width;
  // Narrower than the pixels that sample it: one or two pixels of noise, never a resolved line.
  if (hw < fit.sampling) return LineFitVerdict::narrower_than_sampling;
  // No deeper than the scatter of the window about it: noise, or a line the window's noise hides.
  if (!(LineDepthInNoise(fit) >= kLineDepthInNoise)) return LineFitVerdict::below_noise;
  return LineFitVerdict::line;
}

// The texts have no subject; the caller puts one in front.
std::string LineFitReason(const LineFitCandidate& fit, LineFitVerdict verdict, const LineFitUnit& unit) {
  switch (verdict) {
    case LineFitVerdict::line:
      return {};
    // JudgeLineFit returns neither this verdict nor no_level, so they come from the caller.
    case LineFitVerdict::too_few_values:
      return "had fewer than 5 values to fit";
    case LineFitVerdict::no_level:
      return "has no level to measure a line from";
    case LineFitVerdict::not_converged:
      return "did not converge";
    case LineFitVerdict::centre_outside:
      return "put the line's centre at " + position_text(fit.centre, unit) + ", outside the range";
    case LineFitVerdict::no_width:
      return "found no line of a width inside the range (half width " + length_text(std::fabs(fit.half_width), unit) +
             ")";
    case LineFitVerdict::narrower_than_sampling:
      return "found a profile narrower than the spectrum's sampling (half width " +
             length_text(std::fabs(fit.half_width), unit) + ", below " + length_text(fit.sampling, unit) + ")";
    case LineFitVerdict::below_noise:
      return "found a profile only " + number(LineDepthInNoise(fit), 1, true) +
             " times the range's noise deep (a line stands 3 times above it)";
  }
  return {};
}

}  // namespace telk::specbench
