// Plot, grid and picture-saving services that several windows of the spectrum workbench share: one curve with a
// frame and labelled axes, labelled axes for any plot already scaled to its data, grid column widths fitted to
// their texts, coloured grid rows and columns, and the Common window's "&Save as BMP".
//
// Plots work in the canvas's user coordinates: each routine sets the scale so that data coordinates map onto it
// directly, y growing upwards. Colours are indices of the standard 16-colour palette (0 black, 2 green,
// 7 light grey, 10 light green). Pictures themselves are written by platform/gui/picture_file.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/gui/colours.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

struct CommonWindowRecord;

// PlotTickStep - the tick step of a finite span > 0: m = round(log10 span), t = span / 10^m (times 10, exponent
// m - 1, when below 1), step 10^exponent, halved when t < 5, then halved again until the span holds more than 4
// steps (span / step rounded).
double PlotTickStep(double span);

// AxisTicks - the tick values DrawPlotAxes puts on an axis from lo to hi (either order; equal ends give lo..lo+1),
// PlotTickStep apart, from the smallest multiple of the step not below the lower end while they do not exceed the
// upper end.
// Returns:  nothing for a span that is not finite.
std::vector<double> AxisTicks(double lo, double hi);

// DrawPlotAxes - ticks and tick labels (the tick rounded to 6 decimals, general form, "Arial" 8 points) of the
// X axis (axis "X": black marks up from ymin, labels centred under them) or of the Y axis (any other text: light
// grey marks inward from xmax, labels right of the plot), and a non-empty title centred on the picture, a label
// height below ymin. Equal limits of the drawn axis: the upper one becomes the lower one + 1 in the caller's
// variable. The canvas's font is restored.
void DrawPlotAxes(platform::Canvas& target, double& xmin, double& xmax, double& ymin, double& ymax,
                  std::string_view axis, const std::string& title);

// BeginCurvePlot - the scale and frame of a curve plot over xmin..xmax, ymin..ymax: a fiftieth of the x range left,
// a tenth right, a twentieth of the y range above and a fifth below; cleared; a black box around the data. A range
// of zero width becomes lo..lo + 1 (written back).
void BeginCurvePlot(platform::Canvas& target, double& xmin, double& xmax, double& ymin, double& ymax);

// PlotCurveWithAxes - the curve (x(i), y(i) * factor), i = 1..size - 1 of x (1-based arrays, element 0 unused),
// in light green inside a black box around its data range, with both axes (the X axis titled x_title). The scale
// leaves a fiftieth of the x range left, a tenth right, a twentieth of the y range above and a fifth below.
// A range of zero width (one point, or equal values) is drawn over lo..lo + 1, as the axes take it.
void PlotCurveWithAxes(platform::Canvas& target, const std::vector<double>& x, const std::vector<double>& y,
                       const std::string& x_title, float factor);

// A grid of texts as the windows' logic keeps it: cells[row][column], the first fixed_rows rows and fixed_cols
// columns being the fixed (header) cells; column widths in twips; a background colour per cell.
struct TextGrid {
  int32_t fixed_rows = 1;
  int32_t fixed_cols = 0;
  std::vector<std::vector<std::string>> cells;
  std::vector<int32_t> col_width_twips;
  std::vector<std::vector<platform::Rgb>> back;

  int32_t rows() const { return static_cast<int32_t>(cells.size()); }
  int32_t cols() const { return cells.empty() ? 0 : static_cast<int32_t>(cells.front().size()); }
  // rows x cols empty cells, white backgrounds, widths 0.
  void resize(int32_t rows, int32_t cols);
};

// The width in screen pixels of a text in the grid's font.
using TextMeasure = std::function<int(std::string_view)>;

// AutoFitGridColumns - sets the width of columns first..last (last -1: the grid's last column) to the widest text
// of the column's cells (the fixed rows included when include_fixed_rows; starting from 0 when start_from_zero,
// else from the present width) plus margin_px pixels, in twips (15 a pixel). Every caller passes true, true,
// 0, -1 and 8, or a column range.
void AutoFitGridColumns(TextGrid& grid, const TextMeasure& measure_px, bool include_fixed_rows,
                        bool start_from_zero, int32_t first_col, int32_t last_col, int32_t margin_px);

// ColorGridColumn, ColorGridRow - the background of the non-fixed cells of one column (rows from the first
// non-fixed one) or one row (columns from the first non-fixed one); an index beyond the grid does nothing.
void ColorGridColumn(TextGrid& grid, int32_t col, platform::Rgb colour);
void ColorGridRow(TextGrid& grid, int32_t row, platform::Rgb colour);

// SaveCommonWindowAsBmp - "&Save as BMP" of a Common window: nothing for a window without datasets; otherwise the
// save dialog "Create picture in BMP format" (filter "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp", the second
// entry chosen, no name, asking before replacing) and the window's persistent picture written as a 24-bit BMP.
// Returns:  ok also when nothing was done (no dataset, Cancel); the writing's failure (no message is shown, the
//           command just ends).
Result SaveCommonWindowAsBmp(const CommonWindowRecord& window, const platform::Canvas& picture,
                             platform::Dialogs& dialogs);
// SavePictureAsBmp - the save dialog titled `title` (the filter, entry and question above) and `picture` written as
// a 24-bit BMP; ok also for Cancel. The windows' "&Save as BMP" commands.
Result SavePictureAsBmp(const platform::Canvas& picture, platform::Dialogs& dialogs, const std::string& title);

}  // namespace telk::specbench
