// Field splitters for lines of text: blank-separated words, the same with decimal commas read as points, date and
// time parts, and comma lists. All four share one rule: a run of separators ends one field, separators at the start
// or end make no field, no field is ever empty, and at most `limit` fields are taken (the rest of the line is
// ignored).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "specbench/files/edition.hpp"

namespace telk::specbench {

// Separators blank and TAB.
std::vector<std::string> SplitBlankFields(std::string_view line, int limit);
// Separators blank and TAB; every "," inside a field is stored as ".".
std::vector<std::string> SplitBlankFieldsCommaToDot(std::string_view line, int limit);
// Separators "/", "-", blank, ":" and upper-case "T" (a lower-case "t" is an ordinary character); telk20t's
// (Edition::Classic) does not split at "T".
std::vector<std::string> SplitDateTimeFields(std::string_view line, int limit, Edition edition = Edition::Telk30);
// Separators "," and ";".
std::vector<std::string> SplitCommaFields(std::string_view line, int limit);

}  // namespace telk::specbench
