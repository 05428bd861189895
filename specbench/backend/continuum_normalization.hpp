// Continuum from hand-placed marks and the automatic "PolyLine" normalisation: a polyline through points of the
// upper envelope of the smoothed flux, by which a pixel range is divided.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;

// The outcome of the PolyLine search over a range of n pixels (all 1-based over the range).
struct PolyLineFit {
  std::vector<double> knot_px;     // knot positions (1 = the range's first pixel), ascending; empty when fewer
                                   // than two knots were found
  std::vector<double> knot_value;  // the smoothed flux at each knot
  std::vector<double> continuum;   // C(k), element 0 unused; empty without knots
  std::vector<double> ratio;       // F(k) / C(k) (0 where C is 0), or F(k) / M without knots; element 0 unused
};

// PolyLineContinuum - the PolyLine search on flux[0..n-1]
// Given:    segment_length, line_width, smoothing  as the window gives them; line_width below 5 becomes 5 and a
//           segment shorter than the line width becomes line width + 1 (both returned); the flux is smoothed by a
//           running mean over 2 (smoothing / 2) + 1 pixels (at least 3), the ends repeated, over the pixels of
//           each window with a value (NaN pixels left out; a window of NaN pixels only takes the straight line
//           between its nearest neighbours' means). The continuum is so found on numbers only; the ratio is NaN
//           at the NaN pixels alone.
// Returns:  the knots, the continuum and the ratio.
PolyLineFit PolyLineContinuum(std::span<const float> flux, int32_t& segment_length, int32_t& line_width,
                              int32_t smoothing);

// NormalizeOrderByPolyLine - the current order's pixels first..last divided by their PolyLine continuum, which
// goes into WorkFlux (when it holds the order); with make_marks the knots are written as the order's continuum
// marks into CcmPath, which becomes the spectrum's path with "ccm" after the last "." of its file name.
// Returns:  failure for a range outside the order, or the marks file's failure (the order is divided all the same).
Result NormalizeOrderByPolyLine(SpectrumSlots& records, int16_t slot, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, bool make_marks, int32_t first, int32_t last);

// NormalizeArrayByPolyLine - the same on columns first..last of row `row` of array(column, row); no continuum is
// kept and no marks are written.
Result NormalizeArrayByPolyLine(Matrix<float>& array, int32_t row, int32_t& segment_length, int32_t& line_width,
                                int32_t smoothing, int32_t first, int32_t last);

// ComputeContinuumFromMarks - the natural cubic spline through the continuum marks of `order` in the marks file,
// evaluated at every pixel 1..PixelCount into curve (curve[k - 1] for pixel k; straight on beyond the end marks).
// Returns:  the order's mark count as read (the caller takes 2 or more as success); -1 when the file cannot be
//           read or is malformed (its message shown). With fewer than two marks curve is untouched and, unless
//           scope is "MULTI" or silent, "order <n> not prepared" is shown titled "WARNING".
float ComputeContinuumFromMarks(const std::filesystem::path& marks_path, const SpectrumRecord& record,
                                std::vector<float>& curve, int16_t order, const std::string& scope, bool silent,
                                platform::Dialogs& dialogs);

// The marks file of the continuum for a spectrum: its path with "ccm" after the last "." of the file name
// (".ccm" appended when the name has no point).
std::string ContinuumMarksPath(const std::string& spectrum_path);

}  // namespace telk::specbench
