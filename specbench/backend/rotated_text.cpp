/*
 * Prints text at the current position through a font built for this one call, so the canvas's own
 * font lends its weight and is not replaced.
 */
#include "specbench/backend/rotated_text.hpp"

#include "platform/gui/canvas.hpp"

namespace telk::specbench {

void PrintRotatedText(int angle, platform::Canvas& target, const std::string& face, double pointSize,
                      const std::string& text) {
  platform::CanvasFont font;
  font.face = face.substr(0, 31);
  font.size_pt = pointSize;
  font.bold = target.font().bold;
  target.draw_text(target.current_x(), target.current_y(), " " + text, font, static_cast<double>(angle));
}

}  // namespace telk::specbench
