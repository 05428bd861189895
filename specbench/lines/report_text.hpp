#pragma once

#include <string>

#include "common/number_text.hpp"

namespace telk::specbench {

// The line end of the reports, listings and clipboard texts of the line and velocity tools (their text files are
// read by Windows programs too).
inline const std::string kReportLineEnd = "\r\n";

// TrimmedGeneralText - the general number text of v without its leading blank ("1.5", "-2"), as a box shows it.
inline std::string TrimmedGeneralText(double v) { return std::string(text::trim_blanks(text::general_text(v))); }

}  // namespace telk::specbench
