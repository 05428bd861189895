// The keys of a spectrum window, without widgets: which command a key starts (a pure function of the key, its
// modifiers, the mode word and the frames shown), the key help box of each mode, and the work the keys do
// themselves on the spectrum and on the window's marks.
//
// Key codes are the usual virtual-key numbers (letters 65..90, main-row digits 49..57, Space 32, Esc 27, Tab 9,
// PgUp 33, PgDn 34, arrows 37..40, F2..F10 113..121, comma 188, period 190); the modifier mask is 1 Shift, 2 Ctrl,
// 4 Alt, added. Keys that repeat while held (paging, arrows) act on key-down, every other key once on key-up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "specbench/files/edition.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

namespace vk {
inline constexpr int Tab = 9, Esc = 27, Space = 32, PgUp = 33, PgDn = 34, Left = 37, Up = 38, Right = 39, Down = 40;
inline constexpr int F2 = 113, F3 = 114, F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119, F9 = 120, F10 = 121;
inline constexpr int Comma = 188, Period = 190;
inline constexpr int Digit1 = 49, Digit9 = 57;
}  // namespace vk
inline constexpr int kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;
// The modifiers of the drag that draws a continuum line under a line to measure its equivalent width: Alt, or Ctrl
// and Shift together. Linux desktops take Alt+drag to move windows, so there the Alt-drag may never arrive.
inline bool DrawsContinuumLine(int modifiers) {
  return (modifiers & kAltMask) != 0 || (modifiers & (kShiftMask | kCtrlMask)) == (kShiftMask | kCtrlMask);
}

enum class KeyPhase { Down, Up };

enum class KeyCommand {
  None,
  // Every mode and plain viewing.
  Escape, ZoomToggle, Pan, MovePointer, Help, RemoveSpikes, CentreOfGravity, ZapPixel, PreviousLineMark,
  NextLineMark, SetBottom, SetTop, Deblending, FillContinuum, SmoothThree, SmoothSeven, ShowBorrowedCurve2,
  ShowRefspec, ReplotSynthetic, ReplotIdentifications, ShowPreSpikeCopy, NextOrder, PreviousOrder,
  DivideByConstant, StartCleaning, GoTo, RangeKey, CutLeft, CutRight,
  // Measurement modes.
  MoveCut, ProfileDepth, MoveSpeed, TelluricTune, PlaceKnot, KnotOnSpectrum, DeleteKnot, MoveKnot, NewKnots,
  ShowBorrowedCurve1, Approach, MirrorKnots, MirrorProfile, PlaceDispersionMark, WeightedDispersionMark,
  DeleteDispersionMark, DeleteTunedMark, ExactDispersionMode, LoadLineMarks, FitGauss, AutoMoveCut,
  GaussianEwMode, HandEwMode, SimpleMaskFit, SimpleMaskRecord, DeleteChunk, ZoomChunk,
};
const char* KeyCommandName(KeyCommand c);

// What a key starts: the command and its argument (-1/+1 direction of arrows and paging, the arrow code of
// MovePointer, TelluricTune and ProfileDepth, the digit's value of MoveSpeed and NewKnots).
struct KeyAction {
  KeyCommand command = KeyCommand::None;
  int argument = 0;
  bool operator==(const KeyAction&) const = default;
};

// KeyCommands - the command of a key. Only Esc acts while the write frame is shown.
// telk20t (Edition::Classic) has fewer keys: no key help box (H), no E, J, K, S, U, V, W or F6; X and Z act when
// pressed, not when released; F4 outside "CUTBAD" shows the REFSPEC (in "CUTBAD" it cuts as here); Shift+arrows
// only move the pointer (no telluric tuning) and Up and Down do nothing.
KeyAction KeyCommands(int key, int modifiers, const std::string& mode, KeyPhase phase, bool write_frame_shown,
                      Edition edition = Edition::Telk30);

// ModeOwnsKey - whether the key table gives the key, with these modifiers, a command in `mode` that it does not
// give it in plain viewing: a key of that mode's own, such as W (zoom in a chunk) in "MAKECCFMASK" or F (fit a
// Gaussian) in "CALCRVEXACT". A menu shortcut on the same key gives way to it in that mode only; keys that act
// alike in every mode (E, J, K, Z) do not hold a shortcut back.
bool ModeOwnsKey(int key, int modifiers, const std::string& mode, Edition edition = Edition::Telk30);

// The key help box of a mode: the mode word, CR LF, then each line followed by CR LF.
std::string KeyHelpText(const std::string& mode);

// --- The keys' own work on the spectrum. Every change marks the current order not saved (SavedFlags 0).

// Shift+1: the shown pixels (rounded) take the continuum level.
void FillShownRangeWithContinuum(SpectrumRecord& record);
// Z outside "CLEAN": pixel round(x) strictly inside the order becomes the mean of its neighbours; in "CLEAN" it
// takes its value back from WorkFlux, the orders as they were when cleaning began.
void ZapPixel(SpectrumRecord& record, double x);
// Shift+D: every pixel of the current order divided by y. Refused (false, nothing changes) for y = 0 or a
// non-finite y, whose quotient would be no sound spectrum.
bool DivideOrderByConstant(SpectrumRecord& record, double y);
// The second F2: pixels start .. end - 1 on the straight line between the fluxes at start and end (start and end
// already clamped and ordered). False when end - start <= 1 (nothing changes).
bool BridgeRange(SpectrumRecord& record, int32_t start, int32_t end);
// F4 (left) or F5 (right) at cursor x; `all_orders` for Shift. Returns the pixel cut at, nothing when x lies
// outside the order (F4 rounds before this test, F5 after it).
std::optional<int32_t> CutAtCursor(SpectrumRecord& record, double x, bool left, bool all_orders,
                                   const std::function<void(int order)>& progress = {});
// The fill level of F4/F5 for an order at pixel x.
double CutFillLevel(const SpectrumRecord& record, int16_t order, int32_t x);

// X: the centre of gravity of the shown range.
struct CentreOfGravity {
  double x = 0.0, lambda = 0.0, skew = 0.0;
  std::string label;  // Label1
};
CentreOfGravity ComputeCentreOfGravity(const SpectrumRecord& record);

// J (-1) and K (+1): the next line-mark position (wrapping round), or nothing while no marks are loaded
// (LineMarkIndex -1). The panel-2 text "#####0.000 : <pos>(<count>)" goes to `panel`.
std::optional<double> StepLineMark(SpectrumRecord& record, int direction, std::string& panel);

// --- Measurement-mode keys.

// The move speed of a digit 1..9: 2^(n - 1).
int MoveSpeedOfDigit(int digit);
// Shift+arrows in "RMTELLUR": R and S changed, the state word stored; the caption "R=<R> S=<S>" and, at the
// floor of R, the message "R=0.05 is a low-limit".
struct TelluricStep {
  std::string caption, message;
};
TelluricStep TuneTelluric(SpectrumRecord& record, int arrow);
// Up/Down in "CALCRVEXACT": every element a of the mirrored profile becomes 1 - (1 - a) x 0.99 or x 1.01.
void ChangeProfileDepth(std::vector<float>& mirrored_profile, int arrow);

// Marks lists of the window (element 0 unused, count in use).
struct KnotList {
  int16_t* count;
  std::vector<float>* x;
  std::vector<float>* y;
};
// The nearest knot (1..count) to x: the smallest |x_k - x|, the first of equal distances; 0 without knots.
int16_t NearestKnot(const KnotList& knots, double x);
// D: the nearest knot swapped with the last, the count lowered; returns the removed knot's place (x, y).
std::optional<std::pair<float, float>> DeleteNearestKnot(KnotList knots, double x);
// The N new knots of a digit: their positions in placing order; empty when N exceeds the cursor x.
std::vector<std::pair<float, float>> NewKnotPositions(KnotList knots, int n, float cursor_x, float cursor_y);
// U: the mirrored knots (2 i0 - x_k, y_k) for k = 2 .. count - 1 and the peak pixel i0; `profile` receives the
// spline through the knots at pixels 1..PixelCount (element p - 1). Nothing for at most 3 knots.
struct MirrorResult {
  int32_t peak = 0;
  std::vector<std::pair<float, float>> knots;
};
std::optional<MirrorResult> MirrorKnots(const SpectrumRecord& record, KnotList knots, int32_t hand_first,
                                        int32_t hand_last, std::vector<float>& profile);
// V: the hand profile mirrored about its peak onto the side with fewer knots; nothing for at most 2 knots.
std::optional<int32_t> MirrorHandProfile(const SpectrumRecord& record, KnotList knots, int32_t hand_first,
                                         int32_t hand_last, std::vector<float>& profile);
// The peak pixel of a profile over first..last: the largest |profile - level|, the first of equal values.
int32_t ProfilePeak(const std::vector<float>& profile, int32_t first, int32_t last, double level);

// CCF chunks (MaskLambda1 / MaskLambda2, 1-based, MaskEntryCount).
// The chunk of the current order nearest lambda (A) by its start or end; 0 when the order holds none.
int16_t NearestChunk(const SpectrumRecord& record, double lambda);
void RemoveChunk(SpectrumRecord& record, int16_t index);

}  // namespace telk::specbench
