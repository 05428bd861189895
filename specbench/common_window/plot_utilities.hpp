// Plot and picture-saving services that several windows of the spectrum workbench share: one curve with a frame
// and labelled axes, labelled axes for any plot already scaled to its data, and the Common window's "&Save as BMP".
// (The grids of texts these windows show are shell/text_grid.hpp.)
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
// steps (span / step rounded), 64 times at most.
// Returns:  0 (no ticks) for a span that is not finite and positive.
double PlotTickStep(double span);

// AxisTicks - the tick values DrawPlotAxes puts on an axis from lo to hi (either order; equal ends give lo..lo+1),
// PlotTickStep apart, from the smallest multiple of the step not below the lower end while they do not exceed the
// upper end.
// Returns:  nothing for a span that is not finite.
std::vector<double> AxisTicks(double lo, double hi);

// TicksFrom - the ticks first, first + step, ... counted from the first (not summed, so that a long axis gathers no
// rounding drift) while they do not exceed hi; a last tick above hi only by rounding (6 x 0.05 > 0.3) still
// counts. At most 10001 ticks.
std::vector<double> TicksFrom(double first, double step, double hi);

// AxisTickText - the label of a tick: its value rounded to 6 decimals (halves to even), in general form.
std::string AxisTickText(double tick);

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
