// The help picture of the window "Statistical data": the formulas of the box statistics and two small plots of
// what skewness and kurtosis describe, drawn once from code (no picture file ships with the program).
#pragma once

#include "platform/gui/canvas.hpp"

namespace telk::imagebench {

// Size of the help picture of "Statistical data" [pixels].
inline constexpr int kStatisticsHelpWidth = 480;
inline constexpr int kStatisticsHelpHeight = 212;

// Draws the help picture of "Statistical data" onto `picture` (resized to 480 x 212): on a white ground the
// formulas of the report (Var, StdDev, mean, Skew, Kurt, ADev) and, at the lower right, two grey panels with black
// axes and red titles: SKEWNESS with a red curve whose long tail runs to the left (a red "-") and a blue one whose
// long tail runs to the right (a blue "+"); KURTOSIS with a sharply peaked blue curve ("+") and a flat-topped red
// one ("-").
void DrawStatisticsHelp(platform::Canvas& picture);

// Where the panels lie on the help picture (left, top, width, height).
inline constexpr platform::PixelRect kSkewnessPanel{258, 112, 108, 96};
inline constexpr platform::PixelRect kKurtosisPanel{369, 112, 108, 96};

}  // namespace telk::imagebench
