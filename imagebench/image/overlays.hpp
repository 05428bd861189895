// What lies over the image on the picture: the crosses of the marks, the margin bands, the mask details, the
// tilt map, the selection box and the rubber marks of the tilt mode. Every routine draws on a platform Canvas
// in view pixels (scale: pixels), so a test can check each pixel.
//
// Coordinates: an image position (column c, row r) is drawn at (c / step X - 1, r / step Y - 1), with the
// offsets each routine names. Where a coordinate is rounded here it goes to the nearest integer, halves to
// even; where a routine passes fractional view coordinates to the canvas, the canvas rounds halves upwards.
//
// The data drawn belong to other parts of the workbench (the aperture table, the marks, the tilt map); the
// caller passes them in `OverlayInputs`, so these routines depend on none of those modules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

// A mark in image pixels.
struct MarkPoint {
  float x = 0.0F;
  float y = 0.0F;
};

// A knot of the slit-tilt map.
struct TiltKnot {
  std::int16_t order = 0;
  double column = 0.0;
  double tilt = 0.0;  // columns per row
};

// An entry of the tilt solution read from the ".tilt-rez" file.
struct TiltSolutionEntry {
  std::int16_t order = 0;
  float column = 0.0F;
  float tilt = 0.0F;  // columns per row
};

struct OverlayInputs {
  std::string mode;  // WorkbenchMode: "", "CREATE MASK", "PROFILE", "PROFILE9", "EDIT MASK", "LOOK MASK", ...

  // Mask creation: the current marks, the marks of each traced order, and the margins in rows (0 = none).
  std::vector<MarkPoint> current_marks;
  std::vector<std::vector<MarkPoint>> traced_orders;
  std::int16_t top_margin = 0;
  std::int16_t bottom_margin = 0;

  // The three mark groups of the 9-line profile tool.
  std::array<std::vector<MarkPoint>, 3> profile9_groups;

  // The aperture table: limits (column 1..columns, order 1..orders, limit 1..7) as image rows; limit 4 is the
  // order's centre line, 1-2 the lower background zone, 3 and 5 the aperture, 6-7 the upper background zone.
  // Not owned; nullptr when no mask has been read.
  const Array3<float>* aperture_limits = nullptr;
  bool show_mask_details = false;  // the check mark of "Show details of Mask"

  // Tilt map: knots, the solution (drawn only when its file exists), spans [rows] and the measuring half-width
  // [columns].
  std::vector<TiltKnot> tilt_knots;
  std::vector<TiltSolutionEntry> tilt_solution;
  bool tilt_solution_file_exists = false;
  std::int16_t span_up = 0;
  std::int16_t span_down = 0;
  std::int16_t measuring_half_width = 0;

  // Called after each order number DrawMaskDetails prints (the workbench processes pending events there).
  std::function<void()> process_events;
};

// Geometry of the image and the steps, as the drawing needs them.
struct ViewScale {
  int naxis1 = 0;
  int naxis2 = 0;
  double step_x = 1.0;
  double step_y = 1.0;
};

// A margin band: a shape laid over the picture (not drawn into it), white fill, dotted border, diagonal cross
// hatching, xor-pen; in view pixels.
struct MarginBand {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
  int fill_colour = 15;  // of the 16 standard colours: 15 white when a mode starts, 14 yellow after a margin key
};

// The shapes a drawing asks the widget to show over the picture.
struct OverlayShapes {
  std::optional<MarginBand> top_band;
  std::optional<MarginBand> bottom_band;
};

// The overlays of the mode, drawn after a rendering: CREATE MASK and PROFILE the margin bands, the traced marks
// (yellow crosses) and the current marks (light magenta); LOOK MASK and EDIT MASK the mask details; TILT MAP the
// tilt overlay; PROFILE9 the three mark groups (yellow). Other modes: nothing.
OverlayShapes DrawModeOverlays(platform::Canvas& picture, const ViewScale& view, const OverlayInputs& in);

// The crosses that a repaint without rendering draws again: CREATE MASK the traced marks (yellow) and the
// current marks (light magenta), PROFILE9 the three groups (yellow). Other modes: nothing.
void DrawRedrawCrosses(platform::Canvas& picture, const ViewScale& view, const OverlayInputs& in);

// The aperture table's limits as single pixels, with every fifth order numbered (see the source for colours).
// Nothing when no table is given. Pending events run after each number; when they changed the table's extents
// the drawing stops there.
void DrawMaskDetails(platform::Canvas& picture, const ViewScale& view, const OverlayInputs& in);

// Centre lines with the spans of the tilt map, the knots (yellow) and, when its file exists, the solution
// (light green) as lines of width 3. Nothing when no aperture table is given.
void DrawTiltMapOverlay(platform::Canvas& picture, const ViewScale& view, const OverlayInputs& in);

// A dotted rectangle in invert mode from (x1, y1) to (x2, y2) [view pixels]; drawing it twice removes it. The
// picture's draw mode and line style are as before afterwards.
void DrawSelectionBox(platform::Canvas& picture, int x1, int y1, int x2, int y2);

// The rubber band of the tilt mode in invert mode with dotted lines: removes the band to (px, py) and draws it
// to (nx, ny) (three lines each, shifted by -1, +1 and 0 columns). The solid light magenta line on the viewport
// itself is drawn on `viewport` when given (cleared first).
void DrawTiltRubberLine(platform::Canvas& picture, platform::Canvas* viewport, float ax, float ay, float px,
                        float py, float nx, float ny);

// The measuring-area cursor of the tilt mode: three dotted horizontal lines in invert mode on the rows y - 1,
// y and y + 1 from x - W / step X to x + W / step X (W = measuring half-width).
void DrawTiltAreaCursor(platform::Canvas& picture, const ViewScale& view, std::int16_t half_width, int x, int y);

// The gain form's box from the selection box: columns x1 <= x2 and rows y1 <= y2 in image pixels, each at
// least 1.
struct GainBox {
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
};
GainBox GainBoxFromSelection(std::int16_t sel_x1, std::int16_t sel_x2, std::int16_t sel_y1, std::int16_t sel_y2,
                             double step_x, double step_y);

// The gain form's four file labels after its box was filled: for each file name (BIAS1, BIAS2, FF1, FF2) that
// is not empty, " BIAS1: ", " BIAS2: ", " FF1: " or " FF2: " followed by the name; nothing (the label stays as
// it is) for an empty name.
std::array<std::optional<std::string>, 4> GainFileLabels(const std::array<std::string, 4>& names);

// Keyboard stepping of a plot range [x1, x2] inside 1..limit: mode 1 widens (n < 0: to the left, else to the
// right), mode 2 narrows (n < 0: from the right, else from the left; at least 5 wide), any other mode shifts
// by n fifths of the width.
void StepPlotRange(double& x1, double& x2, int n, int mode, std::int32_t limit);

// Nearest integer, halves to even: the rounding of every drawing coordinate here.
int round_view(double v);

}  // namespace telk::imagebench
