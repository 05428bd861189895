// Values the line tools must not read by their leading part (the cells of the EW database at save time, the items
// of the flux and extinction files, the Lambda boxes and list lines of the mean profile).
#pragma once

#include <optional>
#include <string_view>

namespace telk::specbench {

// WholeTextNumber - the number that the whole text is (blanks and tabs around it allowed), by the suite's
// leading-number rule; nothing when the text holds anything else ("12x", "1 2", "").
std::optional<double> WholeTextNumber(std::string_view text);

}  // namespace telk::specbench
