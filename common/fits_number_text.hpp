// The few number-text rules the FITS card layer needs, gathered in one place so that the card code has a
// single dependency on the suite's number-text kernel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telk::fits {

// Longest leading decimal number of `text` (blanks before it skipped; sign, digits, one point, exponent
// introduced by E, e, D or d); 0 when the text does not begin with a number.
double leading_number(std::string_view text);

// Nearest whole number, halves to even (2.5 -> 2, 3.5 -> 4).
int64_t round_half_even(double value);

// Shortest decimal text with at most `significant_digits` significant digits (7 for 32-bit values, 15 for
// 64-bit ones), no blanks, no "0" in front of the point of a magnitude below 1 (0.5 -> ".5"), exponents as
// "E+20" / "E-05".
std::string general_text(double value, int significant_digits);

}  // namespace telk::fits
