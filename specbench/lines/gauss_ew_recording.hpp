// The Gaussian equivalent-width estimate of a spectrum window ("CALCEWGAUSS"): the rubber band drawn while the
// left button is dragged from the line core to a half-depth point, and the recording of the estimate when the
// button is released (record prompt, result text, clipboard line and, on "YES", the list entry, the .ew line, the
// EW database entry and the .ewR record).
//
// The prompt is a wait of the window: BeginGaussRecording measures and returns what the window keeps while its
// write frame is shown (nothing when there is nothing to record); FinishGaussRecording takes the answer and the
// frame's value box.
#pragma once

#include <optional>
#include <string>

#include "specbench/backend/ew_measurement.hpp"
#include "specbench/files/edition.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
class Clipboard;
}  // namespace telk::platform

namespace telk::specbench {

// The drag of the window: the start point is the line centre (pixels, flux), the end point the last drawn cursor.
struct GaussBand {
  bool started = false, drawn = false;
  bool dragged_once = false;  // a band has been drawn in this window: its points are kept for a bare release
  double start_x = 0.0, start_y = 0.0, end_x = 0.0, end_y = 0.0;
};

// GaussBandMove - a cursor move with the left button held at (x, y). Ignored unless x lies strictly inside the
// shown pixels, y strictly inside the plot's y range and y differs from the continuum level. The first move fixes
// the centre; each later one erases the previous picture (when one is drawn) and draws the Gaussian for the
// cursor with its two dotted guides (a vertical one at the centre from y to 10000, a horizontal one at
// 10000 - (10000 - y) / 2 from the centre to x), all in invert mode; the canvas returns to copy mode. Returns the
// estimate shown for the cursor (its `measured` false when nothing was drawn).
EwGaussEstimate GaussBandMove(SpectrumRecord& record, platform::Canvas* canvas, GaussBand& band, double x, double y);

// What the window keeps while the write frame waits for the answer.
struct GaussPending {
  int16_t order = 0;
  double depth = 0.0;      // relative depth d
  double lambda = 0.0;     // line wavelength [A]: the selected list line's, else the centre rounded to 0.001
  double centre = 0.0;     // the Gaussian's centre as measured [A]
  double half_width = 0.0; // [A]
  double start_x = 0.0, end_x = 0.0;
  double fwhm_a = 0.0, fwhm_kms = 0.0;
  EwResultRecord record;   // centL, gravW, gravX, FWHM filled
  // The write frame: Label2, Text1 (the EW shown by the estimate), the quality in Combo1, whether "<" and ">"
  // show, and the frame's left edge (pixels).
  std::string label2, text1, quality;
  bool prev_next_visible = false;
  double frame_left = 0.0;
};

// BeginGaussRecording - the release of any button but the right one. Nothing (and no prompt) for an order not
// divided by its continuum or before any band was drawn in the window; the band's flags are cleared in every
// case. A release without a drag since the last one measures the last drag's points again. Otherwise the estimate
// for the band's end point is drawn in copy mode with two dotted guides (vertical at the end x from the end y to
// the continuum level, horizontal at the end y from the centre to the end x), the list line nearest the centre is
// selected when a list is loaded, and the prompt's texts are filled; an empty QualityWord becomes "BEST!".
std::optional<GaussPending> BeginGaussRecording(SpectrumRecord& record, platform::Canvas* canvas, GaussBand& band);

// FinishGaussRecording - the answer ("YES" or "NO") and the value box's text (read by the leading-number rule).
// Without an S/N estimate (SignalToNoise 0, kept) the errors are 0 and not shown or stored. On "YES" the loaded WIDTH, WIDTHNEW or ERMAK1 list takes the entry (method word
// "GAUSS "), the .ew report its line, the EW database (when given) the measurement and the .ewR file the record;
// a failing write is named in `message` and the others go on. The clipboard line is built (and put on `clipboard`
// when given) whatever the answer.
// telk20t (Edition::Classic) ends after the list entry and the .ew line with the result text "E.W.(<centre>)=<w> A "
// alone: no error estimates, no clipboard line, no database entry and no .ewR record.
EwFinished FinishGaussRecording(SpectrumRecord& record, const GaussPending& pending, const std::string& answer,
                                const std::string& text1, const EwClipboardOptions& clipboard_options,
                                platform::Clipboard* clipboard = nullptr, const EwFinishFiles& files = {},
                                Edition edition = Edition::Telk30);

}  // namespace telk::specbench
