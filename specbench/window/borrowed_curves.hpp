// The spectrum window's borrowed continuum curves: "Get Another Cont. Marks (1)" and "(2)" of the continuum popup
// fill curve 1 or curve 2 with the spline through the continuum marks of another order, and F2, F3 and the
// popup's "rePlot Curve 1 (F2)" / "rePlot Curve 2 (F3)" draw them again.
//
// telk-fits keeps a curve scaled to the current order (its two-click tuning multiplies the values) and draws it as
// it is. telk20t keeps the spline unscaled with a factor, which its tuning bar's "Up" and "Dn" move, and draws the
// curve times that factor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"

namespace telk::specbench {

class SpectrumWindow;

// The number of the tuned curve: 2 for curve 1, 3 for curve 2.
inline constexpr int16_t kBorrowedCurve1 = 2, kBorrowedCurve2 = 3;

// Takes a borrowed curve: asks "Get marks from Order #" (default the current order) and splines that order's
// continuum marks over pixels 1..PixelCount into curve 1 (tuned = 2) or curve 2 (tuned = 3), with the factor that
// makes its maximum the current order's largest flux; the curve becomes the one the clicks and the bar tune, and
// telk20t's step restarts at 0.01. False, with nothing changed, for Cancel, an order outside the spectrum or an
// order of fewer than three marks (after "There is not enough marks in Order " and its number).
bool TakeBorrowedCurve(SpectrumWindow& window, int16_t tuned);

// Curve 1 or 2 as the window draws it (element p for pixel p; one element while the curve is empty).
std::vector<float> BorrowedCurveAsDrawn(const SpectrumWindow& window, int curve);
// Draws curve 1 or 2 over the shown pixels in `colour` (light green to show it, the background to wipe it).
void DrawBorrowedCurve(const SpectrumWindow& window, platform::Canvas& canvas, int curve, platform::Rgb colour);

}  // namespace telk::specbench
