// Rotated labels of the spectrum workbench's plots, drawn on the canvas.
#pragma once

#include <string>

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// PrintRotatedText - prints " " + text at the canvas's current position, rotated counter-clockwise by `angle`
// whole degrees, in the face (at most 31 characters) and point size given, bold when the canvas font is bold.
// The canvas keeps its own font and current position.
void PrintRotatedText(int angle, platform::Canvas& target, const std::string& face, double pointSize,
                      const std::string& text);

}  // namespace telk::specbench
