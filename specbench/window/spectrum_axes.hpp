// Axes of a spectrum window's plot: ticks, their labels and the optional grid, drawn on the window's canvas in its
// current user scale (x in pixels of the current order, y in flux).
#pragma once

#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// One printed label: its text as handed to PrintRotatedText (which writes a blank before it) or printed as it is,
// and the point (user units) where its top left is anchored.
struct AxisLabel {
  std::string text;
  double x = 0.0;
  double y = 0.0;
};

// Switches of the window and the program that steer the axes.
struct AxisOptions {
  bool grid = false;                // the window's "Grid" check mark: dotted lines at every tick
  bool show_width_in_rv = false;    // "Show Window width in RV scale": velocities of the shown ends above the plot
};

// AxisTickStep - the tick step of an axis spanning `span` (> 0, finite); 0 for any other span.
//   A span of 100 gives 25, 7 gives 1, 0.3 gives 0.05.
double AxisTickStep(double span);

// DrawSpectrumAxes - the ticks and labels of one axis of the spectrum plot on `canvas` (grey; labels Arial 8).
// Given:    record      the window's record: CurrentOrder, PixelCount, Wavelength, ViewFirstPixel/ViewLastPixel,
//                       PlotYMin/PlotYMax, DividedFlags and ContinuumLevel
//           from, to    the axis ends: shown pixels for "X", bottom and top for "Y"
//           axis        "X" or "Y"
//           y_span      PlotYMax - PlotYMin; y_per_px: flux per screen pixel; x_span: shown width in pixels
// Returns:  every label printed, in printing order ("Channel" last).
//   "Y": value labels right of the frame at (ViewLastPixel, t): t / ContinuumLevel rounded to 0.001 on a divided
//        order (".9"), else t rounded to 6 decimals, in the general form.
//   "X": pixel numbers at (t, PlotYMin); wavelengths "####0.000" in 9 characters 13 screen pixels above the top.
std::vector<AxisLabel> DrawSpectrumAxes(platform::Canvas& canvas, const SpectrumRecord& record, double from,
                                        double to, const std::string& axis, double y_span, double y_per_px,
                                        double x_span, const AxisOptions& options = {});

}  // namespace telk::specbench
