// The mouse of a spectrum window, without widgets: the popup of each mode, the status-bar texts of a cursor
// move, the large cross and the rubber band drawn in invert mode (drawing the same lines again erases them, so
// the picture is never redrawn for them), the CCF chunks added by clicks, the line depth of a velocity range, and
// the moving cut of the velocity and dispersion-mark modes with its correlation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specbench/common_window/exact_position.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// --- Popups (right button down).
enum class PopupMenu { None, Main, Continuum, Gauss, EwHand, Velocity, Dispersion };
struct PopupChoice {
  PopupMenu menu = PopupMenu::None;
  bool curve1_enabled = false, curve2_enabled = false;  // "rePlot Curve 1 (F2)", "rePlot Curve 2 (F3)"
  bool add_to_profile_visible = false;                  // "\"Add to\" the Profile "
  bool bisector_items_visible = false;                  // "Write Bisector in file", "Copy Bisector to Clipboard"
  bool refspec_items_enabled = false;                   // the three REFSPEC velocity methods
  bool operator==(const PopupChoice&) const = default;
};
PopupChoice PopupFor(const std::string& mode, std::size_t curve1_size, std::size_t curve2_size,
                     std::size_t gauss_curve_size, bool hand_profile_present, int32_t refspec_points);

// --- Status bar of a cursor move: panels 1 to 7 (panel 2 empty while the cursor wavelength is 0, panel 7 unset
// in the two exact modes).
struct CursorStatus {
  std::string panel1, panel2, panel3, panel4, panel5, panel6;
  std::optional<std::string> panel7;
  double lambda = 0.0;  // the cursor wavelength, A
};
// Panel 4: "saved" when the current order equals its file, else "not saved".
std::string SavedStateText(const SpectrumRecord& record);

CursorStatus CursorStatusTexts(const SpectrumRecord& record, double x, double y, double zoom_shown,
                               bool star_name_in_caption);

// --- Temporary drawings in invert mode.
struct CrossDrawing {
  bool shown = false;
  double x = 0.0, y = 0.0;
};
// The large cross at (x, y): the horizontal line across the shown pixels, the vertical across the plot's y range.
void DrawLargeCross(const SpectrumRecord& record, platform::Canvas& canvas, double x, double y);
// Moves the cross: the old one drawn again (erased), the new one drawn.
void MoveLargeCross(const SpectrumRecord& record, platform::Canvas& canvas, CrossDrawing& cross, double x, double y);

struct RubberBand {
  bool started = false, drawn = false;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
// One cursor move of the continuum line's drag band (Alt or Ctrl+Shift held): the first move stores the start, later ones erase and draw the line.
void MoveRubberBand(platform::Canvas& canvas, RubberBand& band, double x, double y);

// The line depth of a velocity range: the largest |flux - continuum level| over first..last.
double RangeLineDepth(const SpectrumRecord& record, int32_t first, int32_t last);

// --- The moving cut of "CALCRVEXACT" and "MAKEDISHANDEXACT" (Plotcut2).
// The cut's samples, places and score are the exact-position state the Common window uses too: Origin the fixed
// start, Start and End the moving cut, Span its width, GridMode 1 whole pixels (else SubSteps per pixel), AutoFlag
// "A" while a search scans without drawing, KeyStep one arrow step in pixels, StepFactor the speed (1..256).
struct CutState {
  ExactState e;
  float reference_offset = 0.0f;  // the manual REFSPEC method's offset
  double lab_wavelength = 0.0;    // A
  bool active = false;            // a cut is in place
};
// The correlation and line centre of the cut at its place; `method` 1 mirror, 2 REFSPEC by hand, 3 Gaussian.
void ComputeCut(CutState& cut, int method);
// Plotcut2: draws the mirrored profile (unless scanning), computes, draws the centre's dotted line.
void Plotcut2(const SpectrumRecord& record, platform::Canvas* canvas, CutState& cut, int method);

}  // namespace telk::specbench
