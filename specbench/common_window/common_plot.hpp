// The Common window's drawing engine on platform::Canvas: PlotCommonWindow (frame, half-maximum line, the stacked
// datasets with their numbers, both axes, identification labels and the marks of a curve being created),
// DrawCommonAxis with its tick rule, and DrawLine, the inverted band of the S/N procedure.
//
// Pixel rule of the datasets: a point (x, y) (both at single precision) lands on
//   px = round_half_even(W * (x - L) / Sw),  py = round_half_even(H * (T - y) / |Sh|)
// with W x H the canvas and L, T, Sw, Sh the scale; polylines go through Canvas::line_px so that the halves go to
// the even neighbour (the canvas's own user-coordinate lines round them up).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

// Texts for the main window's status bar: panel k (1..7) is set when panel[k] holds a value.
struct StatusPanels {
  std::array<std::optional<std::string>, 8> panel;
  void set(int k, std::string text) { panel[static_cast<std::size_t>(k)] = std::move(text); }
};

// A text the drawing printed: the text and the user coordinates of its top-left corner.
struct PlotText {
  std::string text;
  double x = 0.0;
  double y = 0.0;
};

struct CommonDrawOptions {
  int outer_width_px = 0;    // the window's outer width; 0: the canvas width
  int outer_height_px = 0;   // the window's outer height (title, menu bar and client); 0: canvas height + 84
  bool half_max_line = true; // the HMline setting
  bool grid = false;         // Options > Grid
  bool auto_replot_labels = true;  // Help > AutoReplot Identification
  double font_size_pt = 8.25;      // the window's own font (X title, width of the dataset numbers)
  // A picture of fixed layout (telk20t's printed page): the canvas scale (left, top, right, bottom) in place of the
  // window's margins; a failure then shows "ERROR: PlotFree2 module crashed..." and keeps the shown range.
  std::optional<std::array<double, 4>> picture_scale;
};

struct CommonDrawing {
  bool drawn = false;            // something was drawn (datasets present and the window tall enough)
  bool failed = false;           // the failure message was shown and the view reset
  bool show_processing = false;  // the Processing menu is shown (not changed when false and `drawn`)
  std::string caption;           // the window caption afterwards
  StatusPanels status;
  std::vector<PlotText> texts;   // dataset numbers, axis labels and titles, in drawing order
};

// PlotCommonWindow - draws window `w` on the canvas (its client area); see the file comment.
// A failure while drawing shows "ERROR with ploting. Turn to FULL mode" and resets the shown range to the full one.
CommonDrawing PlotCommonWindow(platform::Canvas& canvas, CommonWindowRecord& w, const CommonDrawOptions& options,
                               platform::Dialogs& dialogs);

// The picture of an empty window: cleared, and when its inner height (outer - 84) exceeds 24 pixels the program
// title " Telk30" twelve times from the centre, rotated by 30, 60, ... 360 degrees, each in the palette colour of
// the angle / 24 rounded. Returns true when the title was drawn.
bool DrawEmptyCommonWindow(platform::Canvas& canvas, int outer_height_px);

// The tick step and the first tick of an axis over [lo, hi] (lo < hi). A span that is not finite and positive
// gives step 0: no ticks.
struct TickSpacing {
  double step = 0.0;
  double first = 0.0;
};
TickSpacing CommonAxisTicks(double lo, double hi);

// DrawCommonAxis - ticks, labels, grid and title of one axis; kind "X", "XX", "Y" or "YY" ("YY": the tick columns
// at `left` and `right`). Equal limits make the upper one lower + 1 (written back). Printed texts go to `texts`.
void DrawCommonAxis(platform::Canvas& canvas, const CommonWindowRecord& w, double& lower, double& upper,
                    const std::string& kind, double left, double right, bool grid, double font_size_pt,
                    std::vector<PlotText>* texts);

// The walk of dataset i over the shown X range, shared by the screen and the printed page: the points in increasing
// X (x = X + ShiftX, y = Y + ShiftY (i - 1), both at single precision); the first with x >= ViewXMin starts the
// curve (`first` true), the following ones extend it, and the walk ends at the first x > ViewXMax. Returns true when
// a start point was found.
bool WalkShownPoints(const CommonWindowRecord& w, int i,
                     const std::function<void(double x, double y, bool first)>& visit);

// DrawLine - an inverted, dotted, filled blue box from (x1, y1) to (x2, y2); drawing it twice removes it.
void DrawLine(platform::Canvas& canvas, double x1, double y1, double x2, double y2);

// The device pixel of a user coordinate by the rule above.
int CommonPixelX(const platform::Canvas& canvas, double x);
int CommonPixelY(const platform::Canvas& canvas, double y);

}  // namespace telk::specbench
