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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/spectrum_axes.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// What the window keeps for the mode decorations of a redraw (the record holds the rest: dispersion marks MarkX /
// MarkY with MarkCount, DispersionSigma, the CCF chunks MaskLambda1 / MaskLambda2 with MaskEntryCount, the work
// curve WorkFlux of "CONTI", the half-maximum line HandFwhmLeftPixel / HandFwhmRightPixel / HandFwhmLevel).
// The marks and the curve are views of the window's own arrays, valid while the redraw runs.
struct SpectrumPlotDecorations {
  // "MAKECONTINUUM", "CALCEWHAND": the continuum marks, mark k at element k (element 0 unused).
  int32_t continuum_count = 0;
  std::span<const float> continuum_x, continuum_y;  // pixels, flux
  // The continuum curve of the current order, pixel p at element p (element 0 unused); drawn when it has an
  // element for every pixel and its element at half the pixel count is not 0.
  std::span<const float> continuum_curve;
  // "CALCEWHAND": the hand-measurement range and the bisector (points 1..bisector_count at elements 1..).
  int32_t hand_first = 0, hand_last = 0;
  int32_t bisector_count = 0;
  std::vector<double> bisector_x, bisector_y;
  bool bisector_yellow = false;  // the window's Check1 box: the bisector yellow, else bright white
  float lsq_sigmas = 0.0f;       // LSQsigmas: a dispersion mark beyond this many RMS of the fit is flagged
};

// The switches a redraw reads besides the record.
struct SpectrumPlotOptions {
  bool line_connected = true;           // Plot_Line_Connect_100: lines through the points; off: histogram
  bool continuum_always_shown = false;  // ContinuumAlwaysShown
  bool from_zero = false;               // the window's "From 0" check mark
  bool fixed_y_range = false;           // keep the record's PlotYMax/PlotYMin (Shift+B/T)
  bool continuum_mode_frame = false;    // the frame is magenta (as it is in mode "MAKECONTINUUM")
  AxisOptions axes;
  bool star_name_in_caption = false;    // StarNameInCaption: the object name leads the caption
  bool auto_replot_identification = false;  // the window's "AutoReplot Identification" check mark
  bool classic = false;                 // telk20t: no telluric caption, no decorations of the three mask modes
  std::string file_name;                // the file name without folder; empty: taken from the record's FilePath
  int outer_width_px = 0;               // the window's outer width (continuum mark size); 0: the canvas width
  const SpectrumPlotDecorations* decorations = nullptr;  // the window's mode data; none: no marks or curves
  // The window's caption as the plot changes it ("Wait...", "Wait... Spectrum ploting", ...); unset: not shown.
  std::function<void(const std::string&)> show_caption;
  // The event loop, run once after the continuum marks and after each identification drawn.
  std::function<void()> yield;
  bool* identification_drawing = nullptr;  // IdentificationDrawing: true while identifications are drawn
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
  // The window's caption and status-bar panel 7 after the redraw (empty when a single shown pixel drew nothing).
  std::string caption, panel7;
  std::vector<double> identifications;  // pixels of the list lines labelled
};

// The caption and panel 7 text of a window: with StarNameInCaption "<object, 10 characters> (<file name>) :<mode>"
// and "###: <path>", else "<file name> :<mode>" and "###: <object>"; in "RMTELLUR" (unless `telluric` is false)
// the caption is "R=<ratio> S=<shift> i=<stage> <divisor file>". ### is the window's slot.
std::pair<std::string, std::string> SpectrumPlotCaption(const SpectrumRecord& record,
                                                        const SpectrumPlotOptions& options, bool telluric = true);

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

  // The window's paint by its record's mode word: "CALCRVEXACT" draws nothing (the picture belongs to the
  // interactive velocity cut); "RMTELLUR" and "SMOOTHING" call `division_panels` (the two-panel division view);
  // "CLEAN" draws the clean-mode plot (the plot in the classic build); any other word the plot. Returns what a
  // plot drew, nothing for the other words.
  static std::optional<SpectrumPlotResult> paint(SpectrumRecord& record, platform::Canvas& canvas,
                                                 int outer_height_px, const SpectrumPlotOptions& options,
                                                 const std::function<void()>& division_panels = {});

};

}  // namespace telk::specbench
