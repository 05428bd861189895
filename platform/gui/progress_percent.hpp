// The percentage picture of the "Processing..." progress window, shared by both workbenches.
#pragma once

#include <string>

namespace telk::platform {

class Canvas;

// DrawProgressPercent (ShowProgressPercent) - draws the progress of a loop of `picture.scale_width()` steps of
// which `value` are done: the picture is cleared, the percentage (rounded halves to even, followed by "%")
// printed in its middle, and a box from the left edge to the done part filled in the fore colour in not-xor-pen
// mode, so that the text under the bar shows in the background colour. Returns the text printed. A value beyond
// the scale counts as the whole.
std::string DrawProgressPercent(Canvas& picture, int value);

}  // namespace telk::platform
