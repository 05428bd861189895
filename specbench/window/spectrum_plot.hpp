// The plot of a spectrum window, without widgets: the geometry of one redraw as a pure function of the record and
// the window's switches, and the drawing of the normal and the clean-mode picture on the window's canvas.
//
// Screen pixels: a point (x, y) of the user scale (x pixel number, y flux) is drawn at column
//   round(client width x (x - scale left) / scale width), row round(client height x (scale top - y) / |scale height|)
// with halves to the even neighbour; the curves go straight to Canvas::line_px, one call per point (three per
// pixel in the histogram style). Plotting never changes the spectrum: a zero flux divides the clean mode's ratio
// as 1, in the ratio only. Non-finite values lift the pen and take no part in the y range.
#pragma once

#include <cstdint>
#include <vector>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/spectrum_axes.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// The switches a redraw reads besides the record.
struct SpectrumPlotOptions {
  bool line_connected = true;           // Plot_Line_Connect_100: lines through the points; off: histogram
  bool continuum_always_shown = false;  // ContinuumAlwaysShown
  bool from_zero = false;               // the window's "From 0" check mark
  bool fixed_y_range = false;           // keep the record's PlotYMax/PlotYMin (Shift+B/T)
  bool continuum_mode_frame = false;    // the frame is magenta (mode "MAKECONTINUUM")
  AxisOptions axes;
};

// Everything one redraw computes before it draws.
struct SpectrumPlotGeometry {
  bool drawn = false;          // false: a single shown pixel or a window too low (plot height below 24)
  int plot_height_px = 0;      // outer height - 84
  double first = 0.0, last = 0.0;  // shown pixels as stored
  double shown_width = 0.0;    // last - first + 1
  double top = 0.0, bottom = 0.0;  // y range of the frame
  double y_span = 0.0;         // top - bottom
  double y_per_px = 0.0;       // y_span / plot height
  double scale_left = 0.0, scale_right = 0.0, scale_top = 0.0, scale_bottom = 0.0;
  double bar_x1 = 0.0, bar_x2 = 0.0;  // the position bar along the top of the frame
  // Clean mode only: the lower panel reaches from bottom down to panel_bottom; ratios lowest..highest are drawn
  // from ratio_base to ratio_base + 0.9 |bottom - ratio_base|. The ratio range is 0..0 under a fixed y range.
  double panel_bottom = 0.0, ratio_base = 0.0, ratio_low = 0.0, ratio_high = 0.0;
};

// What a redraw leaves for the window and its tests.
struct SpectrumPlotResult {
  SpectrumPlotGeometry geometry;
  std::vector<AxisLabel> labels;  // x axis labels, then y axis labels
};

class SpectrumPlot {
 public:
  // Geometry of the normal plot (clean = false) or of the clean-mode plot (clean = true; its work curve is
  // the record's WorkFlux, the order before cleaning) for a window of outer height `outer_height_px`.
  static SpectrumPlotGeometry geometry(const SpectrumRecord& record, int outer_height_px,
                                       const SpectrumPlotOptions& options, bool clean = false);

  // The normal plot: frame, position bar, curve, continuum line of a divided order, axes. Writes the y range
  // into the record's PlotYMax/PlotYMin unless it is fixed; leaves the picture alone when nothing is drawn.
  static SpectrumPlotResult plot(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                 const SpectrumPlotOptions& options);
  // The clean-mode plot: upper panel with the work curve and the flux, lower panel with their ratio.
  static SpectrumPlotResult plot_clean(SpectrumRecord& record, platform::Canvas& canvas, int outer_height_px,
                                       const SpectrumPlotOptions& options);

};

}  // namespace telk::specbench
