// The decimal separator of the user's number settings, which both workbenches check at start: the programs
// always write and read numbers with a period (in the C locale), but users who see commas elsewhere on their
// desktop are warned once that typed numbers must use a period.
#pragma once

#include <string>

namespace telk::platform {

// The decimal separator of the user's number format: LC_ALL, LC_NUMERIC or LANG as the environment sets them
// (`locale_name` ""), or of a named locale. '.' when the locale cannot be opened. The programs' own number input
// and output never depend on it: they always use the C locale.
char user_decimal_separator(const char* locale_name = "");

// The warning shown when the user's decimal separator is not ".": five lines joined by CR LF.
std::string decimal_separator_warning();
inline constexpr const char* kDecimalWarningTitle = "TELK30: Warning";

}  // namespace telk::platform
