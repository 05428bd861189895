// Equivalent-width measurement of one line in the current order of a spectrum window: direct integration of a
// continuum-divided order ("DIRECT"), integration of a hand-shaped profile ("BY_HAND") and integration against a
// straight continuum drawn with the mouse ("FDIRECT"), with the width at half depth, the centre of gravity, the
// errors, the result line and the clipboard line.
//
// A measurement waits for the user's answer in the middle: Begin... computes and draws and returns what the
// window keeps while its record prompt is shown (an `EwPending`); Finish... takes the answer and the value box's
// text, writes the result files on "YES" and returns the texts for the result line and the clipboard.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "specbench/backend/ew_result_files.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

class EwDatabaseGrid;

// The fields of the EW clipboard line, in the index order of their flags.
enum EwClipboardItem {
  kClipEw = 0, kClipEwErr, kClipFwhmKms, kClipFwhmA, kClipCentreOfMass, kClipSnr, kClipStarName, kClipLineId,
  kClipFileName, kClipHjd, kClipEffWidth
};

// The program-wide choice of the clipboard line: which fields and whether EWs are given in mA.
struct EwClipboardOptions {
  std::array<bool, 11> items{true, true, true, true, true, true, true, true, true, true, false};
  bool milli_angstrom = false;
};

// The values a measurement puts on the clipboard line.
struct EwClipboardValues {
  std::string star_name;        // ObjectName, as stored
  double hjd = 0.0;
  double line_id = 0.0;         // line wavelength [A]
  double ew = 0.0;              // [A]
  double ew_error = 0.0;        // [A]
  double fwhm_kms = 0.0, fwhm_a = 0.0;
  double depth = 0.0;           // the number read from the record's Intensity text
  double centre_of_mass = 0.0;  // [A]
  float snr = 0.0f;
  std::string file_name;
};

// BuildEwClipboardLine - one line, no line end: StarName, HJD, LineID, EW, EW error, FWHM (km/s), FWHM (A),
// effective width (km/s; 0 when the line wavelength is 0), gravity centre, S/N, file name, each only when its flag
// is set. `closing_blanks` false drops the blank after LineID and after S/N (hand and drawn-continuum lines).
std::string BuildEwClipboardLine(const EwClipboardOptions& options, const EwClipboardValues& values,
                                 bool closing_blanks);

enum class EwMethod { Direct, ByHand, AgainstDrawnContinuum };

// What the window keeps while its record prompt waits for the answer.
struct EwPending {
  EwMethod method = EwMethod::Direct;
  int16_t order = 0;
  int32_t x1 = 0, x2 = 0;          // the integration window, whole pixels
  int32_t middle_pixel = 0;
  double w = 0.0;                  // the measured EW [A]
  float depth = 0.0f;              // line depth d
  double fmin = 0.0;               // F(k) or H(k), floored at 1e-5 (DIRECT, BY_HAND)
  double fwhm_a = 0.0, fwhm_kms = 0.0, fwhm_centre = 0.0;
  double grav_x = 0.0, grav_l = 0.0;
  double lambda_c = 0.0;           // line wavelength [A]
  EwResultRecord record;           // the fields filled so far
  // The record prompt: Label2, Text1, whether cmdPrev/cmdNext show, the quality shown in Combo1, and the X of
  // the frame's left edge (user units).
  std::string label2, text1, quality;
  bool prev_next_visible = false;
  double frame_left = 0.0;
};

// Outcome of a Begin...: a pending answer, or nothing (positions too close), or a refusal with its message.
struct EwBegin {
  std::optional<EwPending> pending;
  std::string message;
};

// What Finish... gives back for the window.
struct EwFinished {
  std::string result_text;         // T
  std::string label1, label1_tip;  // the result line
  std::string clipboard;           // the EW clipboard line
  double w = 0.0, ev = 0.0, er = 0.0, lambda_c = 0.0;
  EwResultRecord record;
  std::string text_window_text;    // the Takeda text for the text window, else empty
  std::string message;             // a write failure, else empty
};

// The line of pixels x1..x2 of the current order against the continuum level C, as a measurement finds it without
// drawing: the greatest |C - F| over x1..x2 - 1 (as a Single; the first pixel of it wins, x2 is not examined) and
// the width at half that depth, its crossings sought from x1 up and from x2 down towards the deepest pixel. A depth
// of 0 (an order flat at C) leaves the width 0.
struct LineAgainstLevel {
  float depth = 0.0f;
  int32_t pixel = 0;
  double fwhm_a = 0.0, fwhm_kms = 0.0, centre = 0.0;
};
LineAgainstLevel MeasureLineAgainstLevel(const SpectrumRecord& record, int32_t x1, int32_t x2);

// ComputeLineCentroid - centre of gravity over x1..x2 with weights |t - F(i)|, t = C for a divided order, else 0.
void ComputeLineCentroid(const SpectrumRecord& record, int32_t x1, int32_t x2, double& grav_x, double& grav_l);

// Every measurement of a window over the flux (the methods below, MeasureLineAgainstLevel, IntegrateOrderFlux)
// bridges the window's NaN pixels by the straight line between its nearest pixels with a value (the nearest one's
// value at the window's ends), so that a trapezoid sum is the sum over the pixels with a value; a window with fewer
// than two such pixels measures nothing (the Begin... methods refuse it with a message naming the NaN pixels).
// ComputeLineCentroid leaves NaN pixels out.

// IntegrateOrderFlux - trapezoid integral of the flux over first..last (flux x A); first = last changes nothing.
void IntegrateOrderFlux(const SpectrumRecord& record, int32_t first, int32_t last, double& integral);

// Method "DIRECT" on the current order (the caller passes x1 <= x2 and calls only for a divided order). Nothing
// when the positions fall on one pixel; refused with a message when the continuum level is 0.
EwBegin BeginMeasureEwDirect(SpectrumRecord& record, platform::Canvas* canvas, double& x1, double& x2,
                             double y_min, double y_max);
// Method "BY_HAND": `profile` (element i for pixel i, element 0 unused) takes the place of the flux.
EwBegin BeginMeasureEwByHand(SpectrumRecord& record, platform::Canvas* canvas, double& x1, double& x2,
                             double y_min, double y_max, const std::vector<float>& profile);
// Method "FDIRECT" against the straight continuum through (xa, ya) and (xb, yb). Nothing when the rounded ends lie
// less than 3 pixels apart; refused with a message when the continuum is not above 0 at both ends.
EwBegin BeginMeasureEwAgainstDrawnContinuum(SpectrumRecord& record, platform::Canvas* canvas, double& xa,
                                            double& xb, double ya, double yb);

// What the Gaussian estimate shows: the result line (Label1) and the value box (Text1); `measured` false when it
// ended early (nothing drawn, nothing shown).
struct EwGaussEstimate {
  bool measured = false;
  std::string label1, text1;
};

// MeasureEwGaussianEstimate - the Gaussian through the core level ye at the line centre xc whose half width at half
// depth reaches the pointer's xe (pixels of the current order): g(x) = C + (ye - C) exp(-((x - xc) 0.8325546 /
// |xc - xe|)^2) drawn over the shown pixels in the canvas's foreground colour (the window draws in invert mode, so
// a second call with the same points erases it) and kept in GaussEstimateCurve (element n = g(P + n), P the first
// shown pixel, element 0 unused). Returned: d = (C - ye) / C, lambda_c = the wavelength at xc rounded to 0.001 A,
// h = the half width [A] and w = the EW = |C - ye| / C h sqrt(pi / ln 2) [A] rounded to 1e-6 (the EW shown).
// A half width under 0.1 pixel returns only h = |xc - xe| [pixels]; so does a continuum level of 0 (no EW against
// it); d, lambda_c and w are then left as they were.
EwGaussEstimate MeasureEwGaussianEstimate(SpectrumRecord& record, platform::Canvas* canvas, double xe, double ye,
                                          double xc, double& d, double& lambda_c, double& w, double& h);

// What the side files of a confirmed measurement need from the window: the Takeda files, whether the text window
// shows the .obs file, and the date ("mm-dd-yyyy") and time ("hh:mm") of the moment for the .d20 block.
// The EW database grid takes the measurement when it is given and its window is open (with its profile files
// named by `now`, the wall clock when empty).
struct EwFinishFiles {
  std::string tkm_path, obs_path;
  bool text_window_shows_obs = false;
  std::string date, time;
  EwDatabaseGrid* database = nullptr;
  std::function<std::tm()> now;
};

// AppendEwToLoadedList - the entry of a confirmed EW [A] for the current line (CurrentListLine) of the loaded WIDTH
// or ERMAK1 list (a .d20 block with the depth, method word, quality and the moment's date and time) or WIDTHNEW
// list (a .vld line); the line's label becomes "@ <EW> @". Nothing for other list types or without a list.
Result AppendEwToLoadedList(SpectrumRecord& record, double w, double depth, int16_t order,
                            std::string_view method_word, std::string_view quality, std::string_view date,
                            std::string_view time);

// Takes the answer and the value box's text (the EW the user may have edited, read by the leading-number rule).
// On "YES" the side files are written in this order: the loaded list's writer (.d20 for WIDTH and ERMAK1, .vld
// for WIDTHNEW, the Takeda records with the measured EW, whose text goes to `text_window_text`), the .ew report
// line, the EW database grid (with the profile files and the canvas's picture) and the .ewR record; a failing write
// is named in `message` and the others still go on.
EwFinished FinishMeasureEw(SpectrumRecord& record, platform::Canvas* canvas, const EwPending& pending,
                           const std::string& answer, const std::string& text1,
                           const EwClipboardOptions& clipboard_options, const EwFinishFiles& files = {});

}  // namespace telk::specbench
