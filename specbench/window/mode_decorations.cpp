/*
 * Draws the extra marks and lines that belong to the record's mode over a plot that is already on
 * the canvas. DrawModeDecorations picks the drawing by mode word and does nothing when the plot
 * drew nothing. Continuum marks come from the window's work state, dispersion marks from the
 * record, and both are stored from index 1. Stored counts are cut to what the vectors hold, and
 * marks that are not finite are skipped.
 */
#include "specbench/window/mode_decorations.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/shell/rotated_text.hpp"

namespace telk::specbench {

namespace {

using platform::kStandardPalette;

void continuum_marks(platform::Canvas& canvas, const SpectrumRecord& r, const SpectrumPlotGeometry& g,
                     const ModeWorkState& work, int outer_width_px) {
  if (r.Mode == "CALCEWHAND") {
    for (int32_t p : {work.hand_first, work.hand_last}) canvas.line(p, g.bottom, p, g.top, kStandardPalette[12]);
  }
  // Four screen pixels in plot units: a scale 2000 wide over 1000 pixels gives 2 units a pixel and
  // a radius of 8. The floor of 1 prevents a division by zero.
  const double radius = 4.0 * ((g.scale_right - g.scale_left) / std::max(1, outer_width_px));
  const bool was_filled = canvas.filled();
  const platform::Rgb was_fill = canvas.fill_colour();
  canvas.set_fill(true, kStandardPalette[14]);
  const size_t places = std::min(work.cont_x.size(), work.cont_y.size());
  // Index 0 holds no mark, so vectors of 4 places give at most 3 marks even if the count says 5; a
  // negative count gives none.
  const size_t count = places == 0 ? 0 : std::min<size_t>(static_cast<size_t>(std::max<int16_t>(work.cont_count, 0)), places - 1);
  for (size_t k = 1; k <= count; ++k) {
    const double x = work.cont_x[k], y = work.cont_y[k];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    canvas.circle(std::clamp(x, g.first, g.last), std::clamp(y, g.bottom, g.top), radius, kStandardPalette[14]);
  }
  canvas.set_fill(was_filled, was_fill);
  // The product is nonzero when both ends of the half-maximum line are set; one end at 0 leaves
  // the line out.
  if (r.Mode == "CALCEWHAND" && r.HandFwhmLeftPixel * r.HandFwhmRightPixel != 0.0) {
    const double left = r.HandFwhmLeftPixel, right = r.HandFwhmRightPixel, level = r.HandFwhmLevel;
    canvas.line(left, level, right, level, kStandardPalette[10]);
    if (level != r.ContinuumLevel) {
      const double middle = left + std::fabs(right - left) / 2.0;
      canvas.line(middle, r.ContinuumLevel, middle, level, kStandardPalette[10]);
    }
  }
}

// The order's scale at pixel x (Angstrom), between the pixels Fix(x) and Fix(x) + 1.
double scale_at(const SpectrumRecord& r, double x) {
  const auto order = static_cast<size_t>(r.CurrentOrder);
  const auto n = static_cast<double>(r.Wavelength.size1());
  // Stops at n - 1 so that the next pixel exists; an x beyond either end is extrapolated from the
  // nearest pair.
  const double lo = std::clamp(std::trunc(x), 1.0, std::max(1.0, n - 1.0));
  const double w0 = r.Wavelength(static_cast<size_t>(lo), order);
  const double w1 = n >= 2 ? r.Wavelength(static_cast<size_t>(lo) + 1, order) : w0;
  // The scale is stored in units of 1/10000 Angstrom. With x = 10.25 and neighbours 50000000 and
  // 50000400, the result is 5000.01.
  return (w0 + (w1 - w0) * (x - lo)) / 10000.0;
}

void dispersion_marks(platform::Canvas& canvas, const SpectrumRecord& r, const SpectrumPlotGeometry& g,
                      double lsq_sigmas) {
  const auto order = static_cast<size_t>(r.CurrentOrder);
  if (order < 1 || order > r.Wavelength.size2() || r.Wavelength.size1() == 0) return;
  // Without a fit RMS for this order the value is 0, and then no mark counts as an outlier.
  const double rms = order < r.DispersionSigma.size() ? r.DispersionSigma[order] : 0.0;
  const size_t places = std::min(r.MarkX.size(), r.MarkY.size());
  const size_t count = places == 0 ? 0 : std::min<size_t>(static_cast<size_t>(std::max<int16_t>(r.MarkCount, 0)), places - 1);
  for (size_t k = 1; k <= count; ++k) {
    const double x = r.MarkX[k], w = r.MarkY[k];
    if (!std::isfinite(x) || !std::isfinite(w)) continue;
    const double residual = w - scale_at(r, x);
    const bool outlier = rms > 0.0 && std::fabs(residual) > lsq_sigmas * rms;
    canvas.line(x, g.bottom, x, g.top, kStandardPalette[outlier ? 13 : 10]);
    canvas.set_fore_colour(kStandardPalette[outlier ? 12 : 14]);
    // The print position is set by a point in the background colour there.
    canvas.point(x, g.top, canvas.back_colour());
    PrintRotatedText(90, canvas, "Arial", 9, text::signed_text(static_cast<int64_t>(k)));
    canvas.point(x, g.bottom, canvas.back_colour());
    PrintRotatedText(90, canvas, "Arial", 9, text::signed_text(w, text::FloatWidth::Single));
  }
  canvas.set_fore_colour(kStandardPalette[15]);
}

}  // namespace

void DrawModeDecorations(platform::Canvas& canvas, const SpectrumRecord& record, const SpectrumPlotGeometry& geometry,
                         const ModeWorkState& work, int outer_width_px, double lsq_sigmas) {
  if (!geometry.drawn) return;
  const std::string& m = record.Mode;
  if (m == "MAKECONTINUUM" || m == "CALCEWHAND") continuum_marks(canvas, record, geometry, work, outer_width_px);
  if (m == "MAKEDISHAND" || m == "MAKEDISHANDEXACT") dispersion_marks(canvas, record, geometry, lsq_sigmas);
}

}  // namespace telk::specbench
