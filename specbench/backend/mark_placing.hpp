// Placing a mark at the cursor of a spectrum window: a continuum mark, a hand-EW continuum point, or a
// dispersion mark, whose laboratory wavelength is asked for (an input box, or the window's record-writer frame
// when a list with lines is loaded: then the placing waits for the frame's answer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

// A marks list: count and 1-based X (fractional pixel) and Y (flux, or laboratory wavelength [A] for dispersion
// marks); the arrays grow in blocks of 30 elements.
struct MarksList {
  int16_t count = 0;
  std::vector<float> x = std::vector<float>(1, 0.0f);
  std::vector<float> y = std::vector<float>(1, 0.0f);
};

// The large cross the window draws over the last mark (in invert mode, so drawing it again erases it).
struct CrossState {
  bool drawn = false;
  float x = 0.0f, y = 0.0f;
};

// What the window does while a dispersion mark waits for its wavelength in the record-writer frame.
struct MarkPending {
  int16_t index = 0;        // the mark waiting for its Y
  std::string frame_label;  // "ImportLambda" when a readout wavelength exists, else empty
  std::string write_caption = "ok";
  std::string label2, text1;  // the selected list line: the frame's line label and its wavelength box
  bool sort = false;
};

struct MarkPlacing {
  std::string mode;                        // the window's mode word: MAKECONTINUUM, CALCEWHAND, MAKEDISHAND, ...
  bool alien_tuning_visible = false;       // the alien-continuum tuning frame is shown: nothing is placed
  bool large_cross = false;                // the window's Large Cross option
  std::string last_rv_wavelength_text;     // the last velocity readout's wavelength, offered for dispersion marks
};

// PlaceMarkAtCursor - adds the mark (x clamped to 1..PixelCount and returned so, y) to `marks` and draws it on
// `canvas` (when given)
// A mark on the X of an existing one is refused with "Do not place two marks on the same position!". In mode
// MAKEDISHAND the Y becomes a laboratory wavelength: from the record-writer frame when a list of type RV, MAGNIT,
// DISPERS!, WIDTHNEW, WIDTH or SIMPLE is loaded and the order has a wavelength scale (the call then returns the
// pending state, SubState is "WAITING" and the list line nearest the mark is selected; FinishPlaceMarkAtCursor
// completes it), otherwise from the input box "Enter mark's Wavelength in range of 0.001-1000000.000" ("Creating
// DIS by hand"), asked until 0.001 < value < 1000000; Cancel withdraws the mark.
std::optional<MarkPending> PlaceMarkAtCursor(SpectrumRecord& record, platform::Canvas* canvas,
                                             platform::Dialogs& dialogs, const MarkPlacing& placing, CrossState& cross,
                                             float& x, float& y, MarksList& marks, bool sort);

// FinishPlaceMarkAtCursor - the frame's answer: the mark's Y becomes the number in the frame's text box; SubState
// is cleared, then the list is sorted and the mark drawn as PlaceMarkAtCursor does.
void FinishPlaceMarkAtCursor(SpectrumRecord& record, platform::Canvas* canvas, const MarkPlacing& placing,
                             CrossState& cross, const MarkPending& pending, const std::string& text_box,
                             MarksList& marks);

}  // namespace telk::specbench
