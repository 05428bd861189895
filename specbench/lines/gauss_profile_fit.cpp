#include "specbench/lines/gauss_profile_fit.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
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
  std::vector<double> x(static_cast<std::size_t>(n)), y(x.size()), sigma(x.size(), kSigma);
  for (int32_t k = 0; k < n; ++k) {
    x[static_cast<std::size_t>(k)] = first + k;
    y[static_cast<std::size_t>(k)] = fit.reference - r.Flux(static_cast<std::size_t>(first + k), order);
  }
  const double middle = first + (last - first) / 2.0;
  const auto middle_pixel = static_cast<std::size_t>(std::clamp<int64_t>(text::round_half_even(middle), first, last));
  const double start[3] = {fit.reference - r.Flux(middle_pixel, order), middle, (last - first) / 4.0};
  const int32_t free[3] = {1, 1, 1};
  double a[3] = {0.0, 0.0, 0.0}, covar[9] = {}, area[1] = {0.0};
  std::vector<double> yfit(x.size()), work1(x.size()), work2(x.size());
  int32_t iter = 0;
  double chisq = 0.0;
  fit.status = telk95::curve_fit(n, 3, x.data(), y.data(), sigma.data(), start, free, a, covar, yfit.data(), 1, iter,
                                 chisq, area, work1.data(), work2.data(), -1.0);
  fit.depth = a[0];
  fit.centre = a[1];
  fit.half_width = a[2];
  fit.curve.reserve(x.size());
  for (double xi : x) {
    const double u = kHalfWidthToGaussScale * (xi - fit.centre) / fit.half_width;
    fit.curve.push_back(fit.reference - fit.depth * std::exp(-u * u));
  }
  return fit;
}

GaussProfileOutcome FitGaussProfile(SpectrumRecord& r, platform::Canvas* canvas, int32_t first, int32_t last,
                                    double& rv_lab_wavelength) {
  GaussProfileOutcome out;
  out.fit = FitGaussianToRange(r, first, last);
  if (!out.fit) return out;
  const GaussProfileFit& fit = *out.fit;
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
