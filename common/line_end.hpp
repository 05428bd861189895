// The line end of the suite's reports and text boxes: CR LF.
#pragma once

namespace telk::text {

inline constexpr const char* kCrLf = "\r\n";

}  // namespace telk::text
