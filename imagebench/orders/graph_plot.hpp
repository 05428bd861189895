// Curve plotting of the graph window: the view state it shares with its callers, the single plot of all curves,
// the nine-frame plot of the nine-line profile tool, the x-window and y range of a frame, and the axis ticks and
// rotated labels that other plots of the workbench use on their own surfaces.
//
// The routines draw on the graph window's canvas, which they reach through GraphHost: the workbench opens the
// window (modeless, owned by the main window) when a routine is asked to draw while it is not shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "imagebench/orders/graph_curves.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::orders {

// Colour in which the spatial profile's last two curves are drawn again, three pixels wide.
inline constexpr platform::Rgb kHighlightColour{243, 104, 109};

// GraphViewState: the view of the graph window; lives for the whole run. Frames are numbered 1..9 row by row
// (1..3 the upper row LEFT, CENTRAL, RIGHT; 4..6 the central row; 7..9 the bottom row); element k - 1 is frame k.
struct GraphViewState {
  std::int16_t ViewXFrom = 0;  // x range of the single plot
  std::int16_t ViewXTo = 0;
  std::array<std::int16_t, 9> FrameLeft{};   // x-window of each frame of the nine-frame kind
  std::array<std::int16_t, 9> FrameRight{};
  std::array<double, 9> FrameYMin{};         // y range of each frame
  std::array<double, 9> FrameYMax{};
  std::uint8_t ActiveFrame = 1;              // the frame selection and zoom act on
  double ZoomWidth = 20;                     // [pixels]; negative while the window shows a zoom
  bool HighlightLastTwo = false;
  std::string GraphTitle;                    // printed below the single plot
  bool GraphWindowShown = false;             // the graph window is loaded

  std::int16_t& left(int k) { return FrameLeft[static_cast<std::size_t>(k - 1)]; }
  std::int16_t& right(int k) { return FrameRight[static_cast<std::size_t>(k - 1)]; }
  double& ymin(int k) { return FrameYMin[static_cast<std::size_t>(k - 1)]; }
  double& ymax(int k) { return FrameYMax[static_cast<std::size_t>(k - 1)]; }
};

// How the plotting routines reach the graph window.
class GraphHost {
 public:
  virtual ~GraphHost() = default;
  // Loads and shows the graph window (its load sets GraphWindowShown); called when it is not shown.
  virtual void show_graph_window() = 0;
  // Restores the window to its normal state when it is minimised.
  virtual void restore_graph_window() {}
  // The window's drawing surface: white background, black foreground.
  virtual platform::Canvas& graph_canvas() = 0;
};

// PlotGraphCurves - all curves in one frame over ViewXFrom..ViewXTo and the table's y range
// Draws (nothing for an empty table or ViewXFrom = ViewXTo): margins of a tenth of each range, a black frame box,
// the curves clamped into the y range (curve 1 black, 2 light blue, 3 light red, 4 light magenta, others black),
// each stopped at its last x and labelled with its number left of its first point; with HighlightLastTwo the last
// two curves again over the whole range; the title; the ticks of both axes.
void PlotGraphCurves(GraphCurves& curves, GraphViewState& view, GraphHost& host);

// PlotProfile9Curve - frame k (1..9) of the nine-frame kind
// Frame k shows curves h, h + 3, ... (h = its row 1..3) over FrameLeft(k)..FrameRight(k) in cell (row, column)
// of a 3 x 3 grid; its y range starts at 32767..-32767 (so it never lies wholly beyond those), and equal ends
// become 1..2. Frame 1 clears the window. The table's y range is left at the active frame's and the canvas in the
// active frame's scale, so that pointer positions read in its units. A frame without width (right <= left) is not
// drawn. Values outside the stored curves are not read.
void PlotProfile9Curve(int k, GraphCurves& curves, GraphViewState& view, GraphHost& host);

// SetGraphRange - the x-window x1..x2 of `frame` and the table's y range over it
// The y range covers every curve at x1..x2 (compared in 32-bit floats; 1e30..-1e30 when nothing lies there);
// equal ends give ymax := ymin + 1. FrameLeft, FrameRight, FrameYMin and FrameYMax of the frame take the result.
// A frame outside 1..9 changes only the y range.
void SetGraphRange(int x1, int x2, int frame, GraphCurves& curves, GraphViewState& view);

// The step of the ticks over a span: 10^p, 10^p / 2, 10^p / 4 or 10^p / 8 with at least five steps (rounded,
// halves to even) in the span; 0 for a span that is not positive and finite.
double AxisTickStep(double span);
// The first tick at or above a: a itself when a is a whole multiple of the step, else the next multiple above.
double FirstAxisTick(double a, double step);

// DrawAxisTicks - ticks and labels of the X axis (axis "X") or the Y axis (any other text) of the box x1..x2,
// y1 (bottom)..y2 (top) in the surface's current scale
// X: marks inwards from the bottom and top edges, a seventieth of the y span long, labels centred below the
// bottom edge. Y: marks inwards from both side edges, a ninetieth of the x span long, labels right of the right
// edge centred on their tick. Labels in general number form, printed in 8-point Arial.
void DrawAxisTicks(platform::Canvas& surface, double x1, double x2, double y1, double y2, std::string_view axis);

// The character height in pixels of a font of `size_pt` points on the screen (15 twips to a pixel), rounded halves
// to even: 8 points give 11 pixels.
int RotatedTextHeightPx(double size_pt);

// PrintRotatedText - prints `text` at the surface's current position in the face, size and angle [degrees,
// counter-clockwise], bold when the surface's font is.
void PrintRotatedText(int angle_deg, platform::Canvas& surface, std::string_view face, float size_pt,
                      std::string_view text);

}  // namespace telk::orders
