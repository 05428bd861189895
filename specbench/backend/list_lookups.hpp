// Searches of a wavelength in a wavelength scale or in the window's line list, the fractional pixel of a
// wavelength, and the writing of the list lines between two marked positions into the text window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "specbench/files/order_utilities.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// FindPixelOfWavelength - the pixel (1..PixelCount) of `order` whose wavelength is nearest w (units of 0.0001 A).
int32_t FindPixelOfWavelength(const SpectrumRecord& record, int16_t order, int32_t w);

// WavelengthToPixel - the fractional pixel of lambda [A] in `order` (an ascending scale), searched outwards from
// the whole part of `pixel`, which it replaces: between pixels n and n + 1 it is n + (lambda - W(n)) / (W(n + 1) -
// W(n)); beyond the scale's ends 1 or PixelCount. A start pixel outside 1..PixelCount changes nothing.
void WavelengthToPixel(const SpectrumRecord& record, int16_t order, double lambda, double& pixel);

// FindNearestListIndex - the number (from 1) of a list line next to `wavelength` (the nearest-index search over
// ListWavelengths); 0 when the list is empty.
int32_t FindNearestListIndex(const SpectrumRecord& record, double wavelength);

// What a list-line selection shows in the window: the line label (Label2) and, in the velocity and
// dispersion-mark modes, the wavelength for the wavelength box (Text1). `selected` is false when nothing changed.
struct ListLineShown {
  bool selected = false;
  std::string label;
  std::optional<std::string> wavelength_box;
};

// SelectListLineNearWavelength - makes the list line nearest `wavelength` current (CurrentListLine,
// CurrentListWavelength rounded to 0.001 A, CurrentListName, CurrentListName8, CurrentListPlo, CurrentListLande)
// and replaces `wavelength` by its exact wavelength. In-memory lists (IDENTIFY, SIMPLE, VALD, TAKEDA) are scanned
// from line 1, file-backed ones (WIDTH, WIDTHNEW, ERMAK1, RV, MAGNIT, DISPERS!) from record ListSearchStart (at
// least the first data record) onwards, while the distance does not grow (the later line wins a tie). The label
// depends on the record's Mode. An empty list, a start beyond the file's last record or an unreadable file selects
// nothing.
ListLineShown SelectListLineNearWavelength(SpectrumRecord& record, double& wavelength);

// SelectListLineByIndex - makes line (in-memory lists; below 1 it becomes 1) or record `line` (file-backed lists)
// current; a number beyond the list or the file changes nothing. The label is given only while the wavelength box
// is visible.
ListLineShown SelectListLineByIndex(SpectrumRecord& record, int32_t& line, bool wavelength_box_visible);

// PlotLineIdentifications - labels the list lines between the shown pixels x1 and x2 of the current order on
// `canvas` (in the window's user scale): a dotted light-green line from y1 to y2 at each line's pixel and its name,
// wavelength and label printed rotated by 90 degrees (yellow; light magenta for lines labelled "@"), skipping names
// that do not contain ListFilter. With `make_marks` the lines become dispersion marks instead (MarkCount, MarkX,
// MarkY: mark k at element k, element 0 unused, the arrays growing by 30 elements when full). `drawing` is set
// while it runs; `yield` is called after each line (the window processes its events there) and a StopLabelDrawing
// set meanwhile ends the drawing. Returns the pixel of every line labelled or marked. Nothing happens for an order
// without a wavelength scale, an empty list or a range of one pixel.
std::vector<double> PlotLineIdentifications(SpectrumRecord& record, platform::Canvas* canvas, double x1, double x2,
                                            double y1, double y2, bool make_marks, bool& drawing,
                                            const std::function<void()>& yield = {});

// Writing the list lines between two marks into the text window is a wait on the user's "write" / "skip":
// BeginPickListLinesInRange draws the two marks and finds the lines; when there are some it returns what the
// window keeps while its answer frame ("write" / "skip") is shown; FinishPickListLinesInRange takes the answer.
struct PickRangePending {
  int16_t order = 0;
  double x1 = 0.0, x2 = 0.0;            // the marks, whole pixels
  double lambda1 = 0.0, lambda2 = 0.0;  // their wavelengths [A]
  int32_t first_line = 0, last_line = 0;  // list lines (from 1) inside (lambda1, lambda2]
};

// Draws light-green vertical lines at x1 and x2 from PlotYMin to PlotYMax on `canvas` (when given), rounds both
// positions to whole pixels in place and finds the run of list lines above lambda1 and not above lambda2 (the
// list's last line included). No pending answer (nothing to ask) when the marks fall on one pixel or outside the
// order, or when no list line lies in the range.
std::optional<PickRangePending> BeginPickListLinesInRange(const SpectrumRecord& record, platform::Canvas* canvas,
                                                          double& x1, double& x2);

// The text block for the text window when the answer is "YES" and the list is a VALD list (a header line with
// count, order, wavelengths and pixels, then one line per list line, each ending in CR LF); every line written
// gets "@" as its label. Otherwise the empty text and nothing changes.
std::string FinishPickListLinesInRange(SpectrumRecord& record, const PickRangePending& pending,
                                       const std::string& answer);

}  // namespace telk::specbench
