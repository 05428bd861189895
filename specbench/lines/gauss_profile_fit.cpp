#include "specbench/lines/gauss_profile_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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
// A fitted half width below a pixel is narrower than the spectrum's sampling: a spike of one or two pixels.
constexpr double kSampling_px = 1.0;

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
  fit.divided = divided_exactly(r);
  const auto order = static_cast<std::size_t>(r.CurrentOrder);
  // NaN pixels (gaps a reduction left) carry no measurement: the fit does without them. The abscissa counts from
  // the range's first pixel, so that the level's two terms of an undivided order stay apart in the fit.
  std::vector<double> x, flux;
  x.reserve(static_cast<std::size_t>(n));
  flux.reserve(static_cast<std::size_t>(n));
  for (int32_t i = first; i <= last; ++i) {
    const double f = r.Flux(static_cast<std::size_t>(i), order);
    if (!std::isfinite(f)) {
      ++fit.nan_pixels;
      continue;
    }
    x.push_back(i - first);
    flux.push_back(f);
  }
  const auto m = static_cast<int32_t>(x.size());
  if (m < 5) {
    fit.verdict = GaussFitVerdict::too_few_values;
    fit.status = telk95::FitStatus::bad_arguments;
    return fit;
  }
  // The level the line is measured from. A divided order has its continuum at 1. An order not divided by its
  // continuum has no known level (the plot's top is wherever the view puts it): the level is fitted with the line,
  // a straight line through the range, started flat at the range's median, which the continuum about a line
  // holds wherever the line sits in the range. The fit runs on the flux in units of that median, so that the
  // fixed sigma weighs every order alike.
  double scale = 1.0;
  if (!fit.divided) {
    std::vector<double> sorted = flux;
    std::nth_element(sorted.begin(), sorted.begin() + m / 2, sorted.end());
    scale = sorted[static_cast<std::size_t>(m / 2)];
    if (!(scale > 0.0)) {
      fit.verdict = GaussFitVerdict::no_level;
      fit.status = telk95::FitStatus::bad_arguments;
      return fit;
    }
  }
  // y: how far each pixel lies below the start level, in units of it (the level of a divided order is 1).
  std::vector<double> y(flux.size());
  for (std::size_t k = 0; k < flux.size(); ++k) y[k] = 1.0 - flux[k] / scale;
  // The fit starts on the line's core, the range's deepest point as an absorption line or its highest as an
  // emission line. On a divided order the level is the continuum's own (1), never the range's ends (an end inside
  // the line drags a level taken there halfway down the line), and the core is the one of the two that stands
  // further from it.
  //
  // An undivided order has only the range's median for a start level, and over a narrow range (two half widths
  // each side of the line) the median lies well down the line: a noise spike of the continuum at an end then
  // stands further above it than the line's core below it. Its straight level is free to tilt, too, and over a
  // narrow range, where the continuum shows only at the ends, a steep level with an emission hump at one end fits
  // the noise about as well as the line does (at S/N 20, one seed in ten better): a fit started at the end, or
  // with the level free from the start, settled there, 0.3 A and more off the line. So an undivided order's range
  // is fitted first on a flat level, from the deepest point, the highest and the range's middle (where a user
  // marks a line), keeping the fit that converged with the smallest chi-square; then its level is freed to tilt
  // from there, and the tilted fit is kept only when it converged on the same line (of the same sign, its centre
  // within the flat fit's half width of it): else the flat fit stands.
  const auto deepest = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  const auto highest = static_cast<std::size_t>(std::min_element(y.begin(), y.end()) - y.begin());
  const std::size_t further = y[deepest] >= -y[highest] ? deepest : highest;
  const std::size_t other = further == deepest ? highest : deepest;
  // Divided: one Gaussian depth profile below 1 (model 1 on y). Undivided: the flux in units of the median as a
  // straight level plus one Gaussian (model 5 with its square term held at 0), the Gaussian's amplitude the
  // negative depth.
  const int32_t ma = fit.divided ? 3 : 6;
  std::vector<double> data = y;
  if (!fit.divided)
    for (std::size_t k = 0; k < flux.size(); ++k) data[k] = flux[k] / scale;
  const std::vector<double> sigma(x.size(), kSigma);
  struct Run {
    telk95::FitStatus status = telk95::FitStatus::bad_arguments;
    std::vector<double> a;
    double chisq = 0.0;
  };
  auto fit_from = [&](std::vector<double> start, const std::vector<int32_t>& free) {
    Run run;
    run.a.assign(static_cast<std::size_t>(ma), 0.0);
    std::vector<double> covar(static_cast<std::size_t>(ma * ma)), area(2, 0.0);
    std::vector<double> yfit(x.size()), work1(x.size()), work2(x.size());
    int32_t iter = 0;
    run.status = telk95::curve_fit(m, ma, x.data(), data.data(), sigma.data(), start.data(), free.data(),
                                   run.a.data(), covar.data(), yfit.data(), fit.divided ? 1 : 5, iter, run.chisq,
                                   area.data(), work1.data(), work2.data(), -1.0);
    return run;
  };
  auto start_at = [&](std::size_t core) {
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
    return fit.divided ? std::vector<double>{y[core], x[core], width}
                       : std::vector<double>{1.0, 0.0, 0.0, -y[core], x[core], width};
  };
  auto converged = [](const Run& r) { return r.status == telk95::FitStatus::ok && std::isfinite(r.chisq); };
  Run best;
  if (fit.divided) {
    best = fit_from(start_at(further), {1, 1, 1});
  } else {
    const std::vector<int32_t> flat = {1, 0, 0, 1, 1, 1}, tilted = {1, 1, 0, 1, 1, 1};
    best = fit_from(start_at(further), flat);
    for (const std::size_t core : {other, static_cast<std::size_t>(m / 2)}) {
      if (core == further) continue;
      Run run = fit_from(start_at(core), flat);
      if (converged(run) && (!converged(best) || run.chisq < best.chisq)) best = std::move(run);
    }
    if (converged(best)) {
      Run tilt = fit_from(best.a, tilted);
      const double hw = std::fabs(best.a[5]);
      if (converged(tilt) && (tilt.a[3] > 0) == (best.a[3] > 0) && std::fabs(tilt.a[4] - best.a[4]) <= hw)
        best = std::move(tilt);
    }
  }
  fit.status = best.status;
  const std::vector<double>& a = best.a;
  const std::size_t g = fit.divided ? 0 : 3;  // the Gaussian's first parameter
  // Level (in units of `scale`) at offset u from the first pixel, and the fitted profile's depth below it.
  const double level0 = fit.divided ? 1.0 : a[0], level1 = fit.divided ? 0.0 : a[1];
  const double depth = fit.divided ? a[g] : -a[g];
  const double centre_u = a[g + 1];
  fit.half_width = std::fabs(a[g + 2]);  // the profile depends on the width only through its square
  fit.centre = first + centre_u;
  fit.depth = depth * scale;
  fit.level_first = level0 * scale;
  fit.level_slope = level1 * scale;
  fit.reference = fit.level_first + fit.level_slope * centre_u;
  // The range's noise: the scatter of its pixels about the fitted profile (and level).
  double squares = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double u = kHalfWidthToGaussScale * (x[k] - centre_u) / fit.half_width;
    const double model = level0 + level1 * x[k] - depth * std::exp(-u * u);
    const double d = flux[k] / scale - model;
    squares += d * d;
  }
  const int32_t dof = std::max(1, m - (fit.divided ? 3 : 5));
  const double noise = std::sqrt(squares / dof);
  fit.noise = noise * scale;
  LineFitCandidate& judged = fit.judged;
  judged.converged = fit.status == telk95::FitStatus::ok && std::isfinite(fit.reference) &&
                     std::isfinite(fit.level_slope);
  judged.centre = fit.centre;
  judged.half_width = fit.half_width;
  judged.depth = fit.depth;
  judged.noise = fit.noise;
  judged.window_first = first;
  judged.window_last = last;
  judged.sampling = kSampling_px;
  fit.verdict = JudgeLineFit(judged);
  fit.depth_in_noise = LineDepthInNoise(judged);
  if (fit.verdict != GaussFitVerdict::line) return fit;
  fit.curve.reserve(static_cast<std::size_t>(n));
  for (int32_t i = first; i <= last; ++i) {
    const double u = kHalfWidthToGaussScale * (i - fit.centre) / fit.half_width;
    fit.curve.push_back(fit.level_first + fit.level_slope * (i - first) - fit.depth * std::exp(-u * u));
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
    case GaussFitVerdict::no_level:
      return "The Gaussian fit of " + range +
             " has no level to measure a line from: the order is not divided by its continuum and the range's"
             " median flux is not above 0: no line was measured";
    default:
      break;
  }
  return "The Gaussian fit of " + range + " " + LineFitReason(fit.judged, fit.verdict) + ": no line was measured";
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
