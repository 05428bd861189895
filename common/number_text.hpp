// Number texts of the suite: reading the leading number of a text, the integer conversions, the general number
// form, the print form of item-by-item text files with their 14-column print zones, and the format patterns
// ("#0.000", "0.0000E+000", "#00%", "@@@@@").
//
// Every function here works in the C locale whatever the user's locale is: the decimal separator is always ".",
// no digit grouping is ever written, and nothing here calls printf/iostreams with the global locale.
//
// General number form (general_text)
//   1. The value is rounded to P significant digits, P = 7 for FloatWidth::Single (the value is first converted
//      to a 32-bit float) and P = 15 for FloatWidth::Double. Rounding is on the exact binary value.
//   2. Let X be the decimal exponent of the rounded value (d.ddd x 10^X). The plain form is used when
//      -5 < X < P, i.e. when 1e-5 <= |v| < 10^P after rounding; otherwise the exponent form.
//      So 0.0001 gives ".0001", 0.00001 gives "1E-05", 1234567 (Single) gives "1234567", 12345678 (Single)
//      gives "1.234568E+07", 123456789012345 (Double) gives "123456789012345", 1e15 gives "1E+15".
//   3. Trailing zeros of the fraction and a trailing point are dropped; no leading blank; "-" for negatives;
//      0 (and -0) gives "0".
//   4. general_text: a magnitude below 1 has no zero before the point (".5", "-.25").
//      general_text_leading_zero: the same with the zero (0.5 gives "0.5", -0.25 gives "-0.25").
//      Which one: captions, labels, grid cells, print files and most keyword values of the workbenches take the
//      form without the zero; the plain decimal form of the batch extraction and averaging texts, INI values
//      outside [Misc] and the ASCII table exports that ask for "a 0 before the decimal point" take the other.
//   5. The exponent form is mantissa (the same digit rules, one digit before the point), "E", the sign "+" or
//      "-", and at least two exponent digits: "1E+30", "1.5E-07", "-2.5E+100".
//   6. Infinity gives "inf"/"-inf" and NaN gives "nan" (callers must not write them into files; see RULINGS 15).
//
// Print form (print_text, PrintLine)
//   A number is written as its signed text (a blank before a non-negative number, its minus sign otherwise, then
//   the general text) followed by one blank: 5 gives " 5 ", -0.5 gives "-.5 ". Items joined by ";" follow each
//   other directly; an item after "," starts at the next print zone. Zones are 14 columns wide and start at
//   columns 1, 15, 29, ...; the comma moves to the first zone start strictly after the current end of the line,
//   so an item that fills or overruns a zone pushes the next zoned item to the zone after, and two commas in a
//   row leave a zone empty.
//
// Format patterns (format_pattern) -- see the doc block of that function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace telk::text {

// The width of the floating value a number came from: Single (32-bit, 7 significant digits) or Double
// (64-bit, 15 significant digits).
enum class FloatWidth { Single, Double };

// ---------------------------------------------------------------------------------------------------------
// Reading numbers
// ---------------------------------------------------------------------------------------------------------

// Outcome of reading the leading number of a text.
struct LeadingNumber {
  double value = 0.0;       // 0 when no number was found
  std::size_t length = 0;   // characters consumed, counting the skipped leading blanks and tabs; 0 when none
  bool found = false;       // true when the text begins (after blanks) with a number
};

// The leading-number rule: leading blanks and tabs are skipped; then an optional sign "+" or "-", digits with at
// most one decimal point (at least one digit in all: "5", "5.", ".5"), and an optional exponent: "E", "e", "D" or
// "d", an optional sign and at least one digit. An exponent letter not followed by a valid exponent ends the
// number before the letter ("1e+" reads 1). The longest leading part that forms a number is taken; the rest is
// ignored ("1.2.3" reads 1.2, "12D2" reads 1200, "  -1.5e3xyz" reads -1500). A text without a leading number
// ("", "+", ".", "E5", "abc") reads 0.
// A magnitude beyond the double range reads as +-1.7976931348623157e308 (the largest finite double), never as
// infinity; one below the smallest denormal reads 0.
LeadingNumber parse_leading_number(std::string_view text);
double leading_number(std::string_view text);
bool has_leading_number(std::string_view text);
std::size_t leading_number_length(std::string_view text);

// ---------------------------------------------------------------------------------------------------------
// Integer conversions
// ---------------------------------------------------------------------------------------------------------
// All four saturate at the int64 range; NaN gives 0.

// Nearest integer, a half to the even neighbour: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2, -3.5 -> -4.
std::int64_t round_half_even(double x);
// Nearest integer, a half away from zero: 2.5 -> 3, -2.5 -> -3.
std::int64_t round_half_away(double x);
// The integer part, the fraction dropped toward zero: 2.7 -> 2, -2.7 -> -2.
std::int64_t truncate_toward_zero(double x);
// a \ b: the quotient truncated toward zero: 7 \ 2 = 3, -7 \ 2 = -3. b = 0 gives 0 (no trap; callers that must
// refuse a zero divisor check it themselves).
std::int64_t divide_truncating(std::int64_t a, std::int64_t b);
// x rounded to `decimals` decimals (0..15), a half to the even neighbour, computed on x * 10^decimals:
// (2.5, 0) -> 2, (0.125, 2) -> 0.12, (0.375, 2) -> 0.38. A negative `decimals` counts as 0.
double round_to_decimals_half_even(double x, int decimals);
// round_half_even for a caller that has checked |x| <= 2147483647 (and so that x is not NaN): the same integer,
// computed inline without a library call (a pixel loop rounds millions of values).
inline std::int32_t round_half_even_int32(double x) {
  const std::int32_t whole = static_cast<std::int32_t>(x);  // toward zero
  const double fraction = x - static_cast<double>(whole);  // exact
  std::int32_t r = whole + (fraction > 0.5) - (fraction < -0.5);
  if (fraction == 0.5 || fraction == -0.5) r += (whole & 1) * (fraction > 0.0 ? 1 : -1);  // a half: to the even one
  return r;
}
// x rounded half to even and held to the 16-bit range: 32767.6 -> 32767, -1e30 -> -32768; NaN gives 0. The rule of
// a setting or a typed number that fills a 16-bit field.
std::int16_t round_to_int16(double x);
// x rounded half to even after holding it to [-2e9, 2e9]; NaN and the infinities give 0 (a position computed from
// a failed fit lands at 0 rather than at a saturated edge).
int round_to_int(double x);

// ---------------------------------------------------------------------------------------------------------
// General number form and print form
// ---------------------------------------------------------------------------------------------------------

// General number form without the zero before the point: 0.5 -> ".5", 1e30 -> "1E+30" (see the top of this file).
std::string general_text(double value, FloatWidth width = FloatWidth::Double);
// General number form with the zero before the point: 0.5 -> "0.5", -0.25 -> "-0.25".
std::string general_text_leading_zero(double value, FloatWidth width = FloatWidth::Double);
// Plain digits of an integer: 42 -> "42", -7 -> "-7".
std::string integer_text(std::int64_t value);

// Signed text: a blank before a non-negative number, its minus sign otherwise, then the general text (without
// the zero before the point): 5 -> " 5", 0.5 -> " .5", -2 -> "-2". This is what a run of "@" aligns.
std::string signed_text(double value, FloatWidth width);
std::string signed_text(std::int64_t value);
// Print form: the signed text followed by one blank: 5 -> " 5 ", -0.25 -> "-.25 ".
std::string print_text(double value, FloatWidth width);
std::string print_text(std::int64_t value);
std::string print_text(int value);
std::string print_text_integer(std::int64_t value);

// Width of a print zone in columns.
inline constexpr std::size_t kPrintZoneWidth = 14;

// A line built item by item as the print statement of text files builds it.
//   PrintLine line;
//   line.add_zoned(print_text(3));            // " 3 "        column 1
//   line.add_zoned("1023.5000");              //              column 15
//   line.add_zoned("-0.0123");                //              column 29
//   line.text() == " 3            1023.5000     -0.0123"
class PrintLine {
 public:
  // Appends an item directly after the text so far (items joined by ";").
  PrintLine& add_joined(std::string_view item);
  // Appends an item at the next print zone (items separated by ","); the first item of an empty line starts at
  // column 1.
  PrintLine& add_zoned(std::string_view item);
  // Number items in print form (signed text and a trailing blank).
  PrintLine& add_joined(double value, FloatWidth width) { return add_joined(print_text(value, width)); }
  PrintLine& add_zoned(double value, FloatWidth width) { return add_zoned(print_text(value, width)); }
  PrintLine& add_joined_integer(std::int64_t value) { return add_joined(print_text(value)); }
  PrintLine& add_zoned_integer(std::int64_t value) { return add_zoned(print_text(value)); }
  // One ",": pads with blanks to the first zone start strictly after the current end (a leading comma or two
  // commas in a row leave a zone empty).
  PrintLine& next_zone();

  const std::string& text() const { return text_; }
  std::size_t column() const { return text_.size() + 1; }  // 1-based column where the next joined item starts
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// ---------------------------------------------------------------------------------------------------------
// Format patterns and alignment
// ---------------------------------------------------------------------------------------------------------

// Formats a number with a pattern:
//   "0"   a digit always written (leading zeros before the point, trailing zeros after it);
//   "#"   a digit written only when significant: before the point no leading zero is written ("#.000": 0.5 ->
//         ".500", "#0.0": 0.5 -> "0.5"); after the point trailing zeros in "#" places are dropped ("#0.#": 512.3 ->
//         "512.3", 512 -> "512."); a pattern of "#" only writes nothing for 0 ("######": 0 -> "");
//   "."   the decimal point, written even when no digit follows it ("#0.": 1024 -> "1024.");
//   "%"   multiplies the value by 100 and is written as "%" ("#00%": 0.85 -> "85%", 0.05 -> "05%");
//   "E+" / "E-" (or "e+" / "e-") followed by "0"/"#": exponent form. The mantissa has one digit before the point
//         (more integer placeholders add nothing), "E+" always writes the exponent's sign, "E-" only a minus;
//         the exponent has at least as many digits as "0"s follow the sign ("0.0000E+000": 1234.5 ->
//         "1.2345E+003", "0.0000000E+00": -0.00123 -> "-1.2300000E-03");
//   "@"   a run of n "@" right-aligns the signed text of the number (signed_text) in n characters and never cuts
//         a longer text ("@@@@@": 12 -> "   12", -3.5 -> " -3.5"; when the value came from a 32-bit float pass
//         FloatWidth::Single);
//   "\x"  the character x literally; "..." the quoted characters literally; any other character is copied.
// Digits are rounded with halves away from zero. The value is first reduced to its 15 (Double) or 7 (Single)
// significant decimal digits, as the general form would write it, so 2.675 with "0.00" gives "2.68" and
// 1.005 with "0.00" gives "1.01". A negative value gets "-" at the start of the text; a negative value that
// rounds to zero in all written digits is written without the sign ("0.00": -0.001 -> "0.00").
// No thousands separator is written unless the pattern asks for one with a "," between integer placeholders
// ("#,##0": 1234567 -> "1,234,567"); any other "," is copied as a literal character.
// Infinity and NaN give "inf", "-inf" and "nan".
std::string format_pattern(double value, std::string_view pattern, FloatWidth width = FloatWidth::Double);
// Formats a text with a pattern of "@": the text right-aligned in as many characters as the pattern has "@"
// characters (never cut); other pattern characters are copied around it.
std::string format_text_pattern(std::string_view text, std::string_view pattern);

// Pads on the left with blanks to `width` characters; a longer text is returned whole.
std::string right_align(std::string_view text, std::size_t width);
// Pads on the right with blanks to `width` characters; a longer text is returned whole.
std::string left_align(std::string_view text, std::size_t width);
// A fixed-width text field (Text(n)): filled from the left, padded with blanks to `width`, cut when longer.
std::string fixed_width(std::string_view text, std::size_t width);
// Leading and trailing blanks (spaces only) removed.
std::string_view trim_blanks(std::string_view text);
// Leading and trailing blanks and tabs removed.
std::string_view trim_blanks_tabs(std::string_view text);
// The text with the ASCII letters in upper case (other bytes unchanged; no locale).
std::string upper_ascii(std::string_view text);

// A true/false setting as the settings files store it: "True" or "False" in any letter case, else its leading
// number (non-zero is true); nothing when the text is neither (an empty text, a word). The text is taken as given:
// callers that allow blanks around the word trim it first.
std::optional<bool> settings_truth(std::string_view text);

}  // namespace telk::text
