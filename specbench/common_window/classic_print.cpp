/*
 * Turns four box texts into a print layout in millimetres and draws a Common window on a picture
 * of that layout. ReadClassicPrintBoxes settles margins, size and picture size;
 * ClassicPictureScale converts them to a user scale, which DrawClassicPrintPicture hands to the
 * normal plotting routine, so the layout has to be read first.
 */
#include "specbench/common_window/classic_print.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

namespace {

// The limits are exclusive and tested before rounding: for width, "9.2" gives 9, but "9" gives the
// fallback 10.
int16_t boxed(const std::string& box, double above, double below, int16_t otherwise) {
  const double v = text::leading_number(box);
  return v > above && v < below ? text::round_to_int16(v) : otherwise;
}

// A millimetre as the picture measures it: 56.7 twips.
double picture_mm(double mm) { return mm * 56.7 / (1440.0 / 25.4); }

}  // namespace

ClassicPrintLayout ReadClassicPrintBoxes(const std::string& top, const std::string& left, const std::string& width,
                                         const std::string& height, double paper_width_mm, double paper_height_mm,
                                         platform::Dialogs& dialogs) {
  ClassicPrintLayout l;
  l.top = boxed(top, -1, 500, 0);
  l.left = boxed(left, -1, 200, 0);
  l.width = boxed(width, 9, 500, 10);
  l.height = boxed(height, 9, 500, 10);
  l.picture_width_mm = std::min(picture_mm(l.left + l.width + 15), paper_width_mm);
  l.picture_height_mm = std::min(picture_mm(l.top + l.height + 15), paper_height_mm);
  // On paper 210 mm wide, left 20 and width 250 exceed the picture's 210 and become left 10, width
  // 200.
  if (l.left + l.width > l.picture_width_mm) {
    dialogs.message("Left and Width values are too large. Reduced.");
    l.left = 10;
    l.width = static_cast<int16_t>(std::floor(l.picture_width_mm - 10));
  }
  if (l.top + l.height > l.picture_height_mm) {
    dialogs.message("Top and Height values are too large. Reduced.");
    l.top = 10;
    l.height = static_cast<int16_t>(std::floor(l.picture_height_mm - 10));
  }
  return l;
}

// With X from 4000 to 5000 over 100 mm and a left margin of 20 mm, one millimetre is 10 units and
// the picture starts at 3800.
std::array<double, 4> ClassicPictureScale(const CommonWindowRecord& w, const ClassicPrintLayout& l) {
  const double per_x = (w.ViewXMax - w.ViewXMin) / l.width;   // units per mm
  const double per_y = (w.ViewYMax - w.ViewYMin) / l.height;
  return {w.ViewXMin - l.left * per_x, w.ViewYMax + l.top * per_y,
          w.ViewXMin + (l.picture_width_mm - l.left) * per_x, w.ViewYMax - (l.picture_height_mm - l.top) * per_y};
}

CommonDrawing DrawClassicPrintPicture(platform::Canvas& picture, CommonWindowRecord& w, const ClassicPrintLayout& l,
                                      bool grid, bool labels, platform::Dialogs& dialogs) {
  CommonDrawOptions o;
  o.half_max_line = false;
  o.grid = grid;
  o.auto_replot_labels = labels;
  o.picture_scale = ClassicPictureScale(w, l);
  return PlotCommonWindow(picture, w, o, dialogs);
}

}  // namespace telk::specbench
