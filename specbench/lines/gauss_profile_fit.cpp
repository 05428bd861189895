#include "specbench/lines/gauss_profile_fit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/processing/line_mask_commands.hpp"

namespace telk::specbench {
namespace {

// sqrt(ln 2): a half width at half maximum w makes exp(-(k (x - x0) / w)^2) one half at x0 +- w.
constexpr double kHalfWidthToGaussScale = 0.832554611157698;
constexpr double kSigma = 0.001;

bool divided_exactly(const SpectrumRecord& r) {
  const auto o = static_cast<std::size_t>(std::max<int16_t>(0, r.CurrentOrder));
  return o < r.DividedFlags.size() && r.DividedFlags[o] == -1;
}

}  // namespace

std::optional<GaussProfileFit> FitGaussianToRange(const SpectrumRecord& r, int32_t first, int32_t last) {
  const int32_t n = last - first + 1;
  if (n < 5 || first < 1 || last > r.PixelCount || r.CurrentOrder < 1 ||
      static_cast<std::size_t>(r.CurrentOrder) > r.Flux.size2())
    return std::nullopt;
  GaussProfileFit fit;
  fit.reference = divided_exactly(r) ? 1.0 : r.PlotYMax;
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  // NaN pixels (gaps a reduction left) carry no measurement: the fit does without them.
  std::vector<double> x, y;
  x.reserve(static_cast<std::size_t>(n));
  y.reserve(static_cast<std::size_t>(n));
  for (int32_t i = first; i <= last; ++i) {
    const double f = r.Flux(static_cast<std::size_t>(i), order);
    if (!std::isfinite(f)) {
      ++fit.nan_pixels;
      continue;
    }
    x.push_back(i);
    y.push_back(fit.reference - f);
  }
  const auto m = static_cast<int32_t>(x.size());
  if (m < 5) {
    fit.verdict = GaussFitVerdict::too_few_values;
    fit.status = telk95::FitStatus::bad_arguments;
    return fit;
  }
  // The fit starts on the line's core: the deepest point of the range, or the highest for an emission line (the
  // extreme that stands further from the level at the range's ends). Started from the range's middle instead, a
  // line away from the middle draws the Gaussian onto its wing, where it runs off (a centre hundreds of pixels
  // away, a negative width) or settles on a profile several times too wide.
  const auto deepest = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  const auto highest = static_cast<std::size_t>(std::min_element(y.begin(), y.end()) - y.begin());
  const double ends = (y.front() + y.back()) / 2.0;
  const std::size_t core = y[deepest] - ends >= ends - y[highest] ? deepest : highest;
  // The start width: the half width at half the core's depth, found from the core outwards (a quarter of the
  // range when the profile does not fall to half on a side within it).
  const double half = y[core] / 2.0;
  auto crossing = [&](int step) {
    for (auto k = static_cast<std::ptrdiff_t>(core); k >= 0 && k < m; k += step)
      if (std::fabs(y[static_cast<std::size_t>(k)]) <= std::fabs(half))
        return std::fabs(x[static_cast<std::size_t>(k)] - x[core]);
    return 0.0;
  };
  const double left = crossing(-1), right = crossing(+1);
  double width = left > 0 && right > 0 ? (left + right) / 2.0 : std::max(left, right);
  if (!(width >= 1.0)) width = std::max(1.0, (last - first) / 4.0);
  const double start[3] = {y[core], x[core], width};
  const int32_t free[3] = {1, 1, 1};
  double a[3] = {0.0, 0.0, 0.0}, covar[9] = {}, area[1] = {0.0};
  const std::vector<double> sigma(x.size(), kSigma);
  std::vector<double> yfit(x.size()), work1(x.size()), work2(x.size());
  int32_t iter = 0;
  double chisq = 0.0;
  fit.status = telk95::curve_fit(m, 3, x.data(), y.data(), sigma.data(), start, free, a, covar, yfit.data(), 1, iter,
                                 chisq, area, work1.data(), work2.data(), -1.0);
  fit.depth = a[0];
  fit.centre = a[1];
  // The profile depends on the width only through its square: a negative width is the same line.
  fit.half_width = std::fabs(a[2]);
  if (fit.status != telk95::FitStatus::ok || !std::isfinite(fit.depth) || !std::isfinite(fit.centre) ||
      !std::isfinite(fit.half_width)) {
    fit.verdict = GaussFitVerdict::not_converged;
  } else if (fit.centre < first || fit.centre > last) {
    fit.verdict = GaussFitVerdict::centre_outside;
  } else if (!(fit.half_width > 0.0) || fit.half_width > last - first || fit.depth == 0.0) {
    fit.verdict = GaussFitVerdict::no_width;
  } else {
    fit.verdict = GaussFitVerdict::line;
  }
  if (fit.verdict != GaussFitVerdict::line) return fit;
  fit.curve.reserve(static_cast<std::size_t>(n));
  for (int32_t i = first; i <= last; ++i) {
    const double u = kHalfWidthToGaussScale * (i - fit.centre) / fit.half_width;
    fit.curve.push_back(fit.reference - fit.depth * std::exp(-u * u));
  }
  return fit;
}

std::string GaussFitRefusal(const GaussProfileFit& fit, int32_t first, int32_t last) {
  const std::string range = "pixels " + std::to_string(first) + ".." + std::to_string(last);
  switch (fit.verdict) {
    case GaussFitVerdict::line:
      return {};
    case GaussFitVerdict::too_few_values:
      return NanPixelsText(fit.nan_pixels, first, last) + ": fewer than 5 pixels with a value remain for a Gaussian fit";
    case GaussFitVerdict::not_converged:
      return "The Gaussian fit of " + range + " did not converge: no line was measured";
    case GaussFitVerdict::centre_outside:
      return "The Gaussian fit of " + range + " put the line's centre at pixel " +
             text::general_text(text::round_to_decimals_half_even(fit.centre, 2)) +
             ", outside the range: no line was measured";
    case GaussFitVerdict::no_width:
      return "The Gaussian fit of " + range + " found no line of a width inside the range (half width " +
             text::general_text(text::round_to_decimals_half_even(fit.half_width, 2)) +
             " pixels): no line was measured";
  }
  return {};
}

GaussProfileOutcome FitGaussProfile(SpectrumRecord& r, platform::Canvas* canvas, int32_t first, int32_t last,
                                    double& rv_lab_wavelength) {
  GaussProfileOutcome out;
  out.fit = FitGaussianToRange(r, first, last);
  if (!out.fit) return out;
  const GaussProfileFit& fit = *out.fit;
  // A fit that ran off the line, or settled on no line inside the range, is no measurement: it is neither drawn,
  // nor added to the mask, nor turned into a velocity.
  out.refusal = GaussFitRefusal(fit, first, last);
  if (!out.refusal.empty()) return out;
  if (canvas) {
    const platform::Rgb white = platform::kStandardPalette[15];
    for (std::size_t k = 1; k < fit.curve.size(); ++k)
      canvas->line(first + static_cast<double>(k) - 1.0, fit.curve[k - 1], first + static_cast<double>(k), fit.curve[k],
                   white);
    const platform::LineStyle style = canvas->line_style();
    canvas->set_line_style(platform::LineStyle::Dot);
    canvas->line(fit.centre, r.PlotYMin, fit.centre, r.PlotYMin + std::fabs(r.PlotYMax - r.PlotYMin) / 2.0, white);
    canvas->set_line_style(style);
  }
  // In the simple mask a centre inside the order joins the mask (the mask's own rule); otherwise the fit is shown
  // as any Gaussian fit is.
  if (r.Mode == "MAKESIMPLEMASK") {
    if (std::optional<SimpleMaskEntry> entry = AddSimpleMaskEntry(r, fit.centre, fit.half_width, first, last)) {
      out.mask_entry = true;
      out.mask_wavelength = entry->wavelength;
      out.text_line = std::move(entry->record);
      return out;
    }
  }
  if (std::isfinite(fit.centre)) out.readout = ShowRadialVelocityReadout(r, rv_lab_wavelength, fit.centre, 1.0);
  return out;
}

}  // namespace telk::specbench
