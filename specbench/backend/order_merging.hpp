// Reworking one order of a spectrum in memory: merging two overlapping neighbours onto one even wavelength grid,
// linearizing an order, the bisector of an absorption line, and rereading an order from its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/edition.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

class SpectrumSlots;

// MergeOverlappingOrders - joins orders a and b of flux(pixel, order) / wavelengths(pixel, order) (0.0001 A) into
// one run on an even grid (step: the finer of a's mean step and b's over its data range) with a linear cross-fade
// over the overlap, and stores the run from a's first wavelength on into order a (pixels beyond the run keep their
// values). The data range of an order leaves out the flat runs at its ends; flux between grid points is the
// five-point Lagrange interpolation on the part's nodes.
// Returns:  -1 when the orders overlap (also when nothing could be stored: then the message "Oops... Something is
//           wrong :) No merger. " has been shown); 0 when they do not, when b is no order of the record, or when
//           either order is constant or has fewer than five pixels of data (nothing changed).
int16_t MergeOverlappingOrders(const SpectrumRecord& record, platform::Dialogs& dialogs, int16_t order_a,
                               int16_t order_b, Matrix<float>& flux, Matrix<int32_t>& wavelengths);

// LinearizeOrder - the order's flux resampled by the 32-bit natural spline onto n wavelengths evenly spaced
// between its first and last ones, which replace its wavelengths (rounded to 0.0001 A). LinearizedFlags stays.
// With first..last (last 0: the order's last pixel) only those pixels are resampled, between their own ends.
// Returns:  false, nothing changed, when the scale does not rise or the range holds fewer than 2 pixels.
bool LinearizeOrder(SpectrumRecord& record, int16_t order, int32_t first = 1, int32_t last = 0);

// One bisector: points from the first level found down to the core (the last point is the core pixel).
struct Bisector {
  std::vector<double> wavelength_A;
  std::vector<double> position_px;
  std::vector<double> level;
};

// ComputeLineBisector - the bisector of the absorption line between pixels x1 and x2 (rounded in place) of
// `flux` (1-based over the order's pixels), depth measured from E = ContinuumLevel when the current order is
// divided by its continuum, else PlotYMax. five_percent_steps: levels every 5 % of the depth from the left mark's
// level to 95 % (drawn as yellow circles on `canvas` when given); otherwise every pixel of the blue wing paired
// with the red one.
Bisector ComputeLineBisector(const SpectrumRecord& record, platform::Canvas* canvas, double& x1, double& x2,
                             const std::vector<double>& flux, bool five_percent_steps);

// ComputeBisectorOfRange - the same on a copy of the current order that is E outside x1 - 1..x2 + 1.
Bisector ComputeBisectorOfRange(const SpectrumRecord& record, platform::Canvas* canvas, double& x1, double& x2,
                                bool five_percent_steps);

// RestoreOrderFromDisk - rereads the flux and wavelengths of `order` from the spectrum's files and clears that
// order's divided and linearized flags. With a stored velocity shift the order is shifted again, after the
// question "Spectrum was Shifted for RV=<v>" CR LF "Shift it anew?" (Yes/No, titled "Telk30", in telk20t
// "Telk20T") when `ask`; without one RvShiftInUse becomes 0.
// Returns:  false when the flux could not be read (the reader's message has been shown).
bool RestoreOrderFromDisk(SpectrumSlots& records, int16_t slot, int16_t order, bool ask, platform::Dialogs& dialogs,
                          Edition edition = Edition::Telk30);

}  // namespace telk::specbench
