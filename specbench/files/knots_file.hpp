// The dispersion knots file of telk20t: the dispersion marks of a spectrum as text for the global dispersion fit,
// one line per mark, "order,"x","y"" with CR LF, orders ascending and each order's marks in the marks file's order.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace telk::specbench {

// The knots file of a spectrum: its path up to the last "." of the file name and ".txt" (star.200 and star.fits
// both give star.txt); a name without "." gets ".txt" appended. Writing and showing the file use this one name.
std::filesystem::path KnotsFileName(const std::filesystem::path& spectrum);

// WriteKnotsFile - the marks of orders 1..orders of the marks file `marks` written whole into `knots`; x and y as
// the default rendering of their 32-bit floats. Returns the number of lines, or the marks file's failure.
ResultOf<int32_t> WriteKnotsFile(const std::filesystem::path& marks, const std::filesystem::path& knots,
                                 int16_t orders);

}  // namespace telk::specbench
