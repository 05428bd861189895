// The drawings of the chunk cross-correlation: an axis drawer for pictures already scaled to their data, and the
// plot of the velocity shifts of one file's chunks with their mean. (The curve and CCF plots of the other windows
// use common_window/plot_utilities.hpp, whose tick rule differs.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/matrix.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// ChunkAxisTicks - the ticks DrawPlotAxis puts between lo and hi (either order, equal ends give lo..lo+1):
// l = round(log10 h), m = h / 10^l; step 10^(l-1) when m < 2, else 10^l; halved when the mantissa (10m when m < 2,
// else m) is below 4, and again while round(h / step) <= 1; from lo when it is a multiple of the step, else the
// next multiple above it, while the tick does not exceed hi. Nothing for a span that is not finite.
std::vector<double> ChunkAxisTicks(double lo, double hi);

// DrawPlotAxis - ticks, labels (rounded to 6 decimals, general form, "Arial" 12 points with large_font, else 8),
// the label (centred on the X range, one text height below ymin) and the title (1.5 text heights above ymax) of
// the X axis (axis "X": black marks up from ymin by a seventieth of the height, labels centred under them) or the
// Y axis ("Y": light grey marks of a 150th of the width inward from both borders, labels right of xmax). The
// target's font is restored.
void DrawPlotAxis(platform::Canvas& target, double xmin, double xmax, double ymin, double ymax,
                  std::string_view axis, const std::string& label, const std::string& title, bool large_font);

// PlotChunkShifts - the velocity shifts (x(row, k), y(row, k) +- err(row, k), k = 1..count) of one file on a
// 1200 x 800 pixel picture (18000 x 12000 twips): light blue points with error bars, dotted lines at mean -+ stdev,
// the mean with its error in the middle, and the axes; the X axis carries the title and the label
// "<mean>+/-<error> km/s  nSig=<n> StDev=<s> Iter=<i>".
void PlotChunkShifts(platform::Canvas& target, int32_t row, int32_t count, const Matrix<double>& x,
                     const Matrix<double>& y, const Matrix<double>& err, double mean, double mean_err, double stdev,
                     int32_t iterations, double nsigma, const std::string& title);

}  // namespace telk::specbench
