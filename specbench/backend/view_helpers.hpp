// Helpers of the spectrum window's view: panning the shown range, extra curves, another plane of a
// three-dimensional spectrum, putting every open window on one wavelength range, and searches of a wavelength in
// scales kept outside a spectrum record. The axes are the window's (specbench/window/spectrum_axes.hpp), the
// nearest-pixel search and the fractional pixel of a wavelength the line look-ups' (list_lookups.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// PanSpectrumView - moves the shown range of the record's current order (ViewFirstPixel, ViewLastPixel)
// Given:    direction    -1 left, +1 right
//           shift_state  key modifiers: 4 (Alt) widens by a fifth of the span on that side (within 1..PixelCount);
//                        2 (Ctrl) narrows by a fifth from the other side, never below 5 pixels; anything else moves
//                        by a quarter of the span, stopping at the ends with the span kept.
//           zoom_percent the zoom-size setting (ZoomPercent), when given: made positive, which ends a temporary
//                        zoom (the next Space zooms in rather than restoring a stale range).
void PanSpectrumView(SpectrumRecord& record, int direction, int shift_state, double* zoom_percent = nullptr);

// PlotDoubleCurveInView, PlotSingleCurveInView - a polyline through values(pixel) over the shown pixels (rounded,
// within the array), yellow or in `colour`; the single variant draws nothing for fewer than two elements.
void PlotDoubleCurveInView(const SpectrumRecord& record, platform::Canvas& canvas, const std::vector<double>& values);
void PlotSingleCurveInView(const SpectrumRecord& record, platform::Canvas& canvas, const std::vector<float>& values,
                           platform::Rgb colour);
// PlotXYCurve - a polyline through (x(i), y(i)), i = 1..count (1-based), yellow when `highlighted`, else bright
// white; nothing for count 0.
void PlotXYCurve(platform::Canvas& canvas, const std::vector<double>& x, const std::vector<double>& y, int32_t count,
                 bool highlighted);

// PlotBandFromFile - plane `band` of the current order from the spectrum's file (32-bit floats, big-endian, with
// BSCALE and BZERO; a BITPIX 32 file was converted when it loaded) into values (values[k - 1] for pixel k);
// PlotYMin and PlotYMax widen to hold it and the shown pixels are drawn light red on `canvas` when given.
// Returns:  failure "<path>: Cannot read Bitpix=<n> data (bands are read from 32-bit float spectra, BITPIX -32)"
//           for any other BITPIX (nothing drawn, nothing changed), a failure
//           for a band outside 1..NAXIS3 or an unreadable file.
Result PlotBandFromFile(SpectrumRecord& record, platform::Canvas* canvas, int band, std::vector<float>& values);

// SetTheSameRange - every other open window shows the wavelength range shown in `slot`: in pixel mode (a scale
// that is the pixel numbering) the same order and pixels where they exist; otherwise the first order (its current
// one first, unless it is its first or last) whose range holds both ends, or else the order whose middle lies
// nearest the range's middle among those holding that middle. Returns the slots changed.
std::vector<int16_t> SetTheSameRange(SpectrumSlots& records, int16_t slot);

// FindPixelOfWavelengthInArray - the column (1..n) of row `row` of scale(column, row) nearest w (0.0001 A).
int32_t FindPixelOfWavelengthInArray(int32_t n, const Matrix<int32_t>& scale, int32_t row, int32_t w);
// FindIndexOfWavelength - the index (1..size - 1) of scale (A, 1-based) nearest w (0.0001 A); 0 for fewer than two
// elements.
int32_t FindIndexOfWavelength(int32_t w, const std::vector<double>& scale);

}  // namespace telk::specbench
