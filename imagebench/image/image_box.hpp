// The image box of a selection: the rectangle of image pixels that the user's box on the picture covers. "&Replot",
// the box statistics, the table export and the surface plot all derive it the same way and then apply their own
// minimum size.
#pragma once

#include "imagebench/image/image_view.hpp"
#include "imagebench/image/image_view_state.hpp"

namespace telk::imagebench {

// The selection (view pixels) times the steps, each product rounded to the nearest 16-bit integer (halves to
// even); the corners ordered (x1 <= x2, y1 <= y2); every value below 1 becomes 1, columns above NAXIS1 become
// NAXIS1 and rows above NAXIS2 become NAXIS2. No minimum size: a box may be a single pixel.
// With steps of 2, a selection from view pixel 10 to 20 covers image columns 20 to 40.
ImageBox ImageBoxFromSelection(const SelectionBox& selection, double step_x, double step_y, int naxis1, int naxis2);

// Columns and rows of a box (x2 - x1 + 1, y2 - y1 + 1).
inline int box_columns(const ImageBox& b) { return b.x2 - b.x1 + 1; }
inline int box_rows(const ImageBox& b) { return b.y2 - b.y1 + 1; }

}  // namespace telk::imagebench
