// telk20t's printing of a Common window: the four layout boxes (millimetres) read into the [Print] settings, a
// hidden picture as large as the plot needs (never larger than the page), and on it the window drawn as on the
// screen with its shown range placed at the chosen margins and size. That picture is what goes onto the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "specbench/common_window/common_plot.hpp"

namespace telk::platform {
class Canvas;
class Dialogs;
}  // namespace telk::platform

namespace telk::specbench {

struct ClassicPrintLayout {
  int16_t top = 0, left = 0, width = 10, height = 10;  // mm; the values the [Print] settings keep
  double picture_width_mm = 0, picture_height_mm = 0;
};

// The boxes as "OK" reads them: top rounded when above -1 and below 500, else 0; left likewise below 200, else 0;
// width and height rounded when above 9 and below 500, else 10. The picture is (left + width + 15) x (top + height
// + 15) mm, held to the paper; a plot that does not fit it is reduced with "Left and Width values are too large.
// Reduced." (left 10, width = picture width - 10) or "Top and Height values are too large. Reduced." (likewise).
ClassicPrintLayout ReadClassicPrintBoxes(const std::string& top, const std::string& left, const std::string& width,
                                         const std::string& height, double paper_width_mm, double paper_height_mm,
                                         platform::Dialogs& dialogs);

// The picture's user scale (left, top, right, bottom): ViewXMin at `left` mm and ViewXMax at left + width mm from
// the left edge, ViewYMax at `top` mm and ViewYMin at top + height mm from the top edge.
std::array<double, 4> ClassicPictureScale(const CommonWindowRecord& w, const ClassicPrintLayout& layout);

// Draws window `w` on `picture` (sized to the layout's picture) as on the screen: light-grey frame, datasets with
// their numbers, axes (grid when `grid`), identification labels when `labels`. A failure shows "ERROR: PlotFree2
// module crashed..." and returns a drawing with `failed` set.
CommonDrawing DrawClassicPrintPicture(platform::Canvas& picture, CommonWindowRecord& w, const ClassicPrintLayout& layout,
                                      bool grid, bool labels, platform::Dialogs& dialogs);

}  // namespace telk::specbench
