// The order finder's plot: the cross-cut in blue, its smoothed curve in red (the candidate markers as spikes up
// to the frame), the axes with ticks and labels, the shown rows as a title and the dead zones as inverted bands.
#pragma once

#include <string>
#include <vector>

#include "imagebench/orders/order_finder.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::orders {

// The ticks of one axis between lo and hi (swapped when lo > hi; hi raised by 1 when equal): a step of 10^e or
// half of it from the rounded decade of the range, halved until the range holds at least 5 steps; the first tick
// is lo when lo is a whole number of steps, else the next multiple above lo (truncation toward zero plus one).
std::vector<double> AxisTicks(double& lo, double& hi);

// PlotMarks - ticks and labels of the X axis (flag "X": black ticks up from the frame's bottom, labels centred
// below) or the Y axis (light grey ticks inside both sides, labels right of the frame); then the title, if any,
// centred under the frame.
void PlotMarks(platform::Canvas& canvas, double g_start, double g_finish, double y_min, double y_max,
               const std::string& flag, const std::string& title);

// RotateText - prints " " + text at the current position in the fore colour, in the face and point size given
// (8 points are 11 pixels at 96 dots per inch), turned counter-clockwise by `degrees`.
void RotateText(platform::Canvas& canvas, int degrees, const std::string& face, double size_pt,
                const std::string& text);

// PlotFree - draws rows PlotX1 .. PlotX2 of the finder's cut; nothing when PlotX1 >= PlotX2. Stores the data
// range in the finder's plot_ymin/plot_ymax and returns the title ("1:2048"). A flat window is widened by 1.
std::string PlotFree(platform::Canvas& canvas, OrderFinder& finder);

// The rubber band of a drag (inverted, dotted), from row x1 to row x2 over the last drawing's data range.
void DrawFinderBand(platform::Canvas& canvas, const OrderFinder& finder, float x1, float x2);

}  // namespace telk::orders
