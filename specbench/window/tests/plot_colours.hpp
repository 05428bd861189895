// The colours of the spectrum plot that its drawing tests look for: black and the standard palette's entries.
#pragma once

#include "platform/gui/colours.hpp"

namespace telk::specbench::plot_colours {

inline constexpr platform::Rgb kBlack{0, 0, 0};
inline constexpr platform::Rgb kGrey = platform::kStandardPalette[7];
inline constexpr platform::Rgb kBlue = platform::kStandardPalette[9];
inline constexpr platform::Rgb kGreen = platform::kStandardPalette[10];
inline constexpr platform::Rgb kCyan = platform::kStandardPalette[11];
inline constexpr platform::Rgb kRed = platform::kStandardPalette[12];
inline constexpr platform::Rgb kMagenta = platform::kStandardPalette[13];
inline constexpr platform::Rgb kYellow = platform::kStandardPalette[14];
inline constexpr platform::Rgb kWhite = platform::kStandardPalette[15];

}  // namespace telk::specbench::plot_colours
