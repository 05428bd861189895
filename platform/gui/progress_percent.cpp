/*
 * Paints one frame of a progress picture from scratch: the label goes down first and the bar is
 * combined with it afterwards, so the order of the two drawing steps matters.
 */
#include "platform/gui/progress_percent.hpp"

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"

namespace telk::platform {

std::string DrawProgressPercent(Canvas& picture, int value) {
  const double width = picture.scale_width();
  const double height = picture.scale_height();
  const double done = value <= width ? value : width;
  // A width of 0 would divide by zero and counts as 0 %; 1 step of 8 is 12.5, which rounds to 12.
  const std::int64_t percent = width == 0 ? 0 : text::round_half_even(done / width * 100.0);
  const std::string label = text::integer_text(percent) + "%";
  picture.clear();
  const double x = (width - picture.text_width(label)) / 2.0;
  const double y = static_cast<double>(
      text::truncate_toward_zero(static_cast<double>(height - text::round_half_even(picture.text_height(label))) / 2.0));
  picture.move_to(picture.scale_left() + x, picture.scale_top() + y);
  picture.print(label);
  // The canvas belongs to the caller, so its draw mode is put back after the bar.
  const DrawMode mode = picture.draw_mode();
  picture.set_draw_mode(DrawMode::NotXorPen);
  picture.box(picture.scale_left(), picture.scale_top(), picture.scale_left() + done, picture.scale_top() + height, true);
  picture.set_draw_mode(mode);
  return label;
}

}  // namespace telk::platform
