// Number texts: see number_text.hpp for the rules.
#include "common/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace telk::text {
namespace {

// Turns numbers into text and text into numbers without regard to locale, and holds the rounding
// and text-fitting helpers that go with this. A number to be written is first narrowed by
// as_width, then to_decimal reduces it to 7 or 15 significant decimal digits, and general and
// format_pattern lay out their output from those digits, not from the binary value. A pattern is
// split by tokenize before its layout. In the other direction parse_leading_number reads a number
// at the start of a text, and settings_truth builds on it. Apart from PrintLine, which grows a
// line in text_, the functions keep no state between calls.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A finite non-zero magnitude as significant decimal digits D (no leading or trailing zeros) and the decimal
// exponent X of its first digit: |v| = D[0].D[1]D[2]... x 10^X. Zero gives an empty D.
struct Decimal {
  // For 0.00125 the digits are "125" and the exponent is -3; the place of digits[i] is therefore
  // exponent - i.
  std::string digits;
  int exponent = 0;
};

// Stopping at 15 digits hides the binary tail of a double: 0.1 + 0.2 comes out as .3, not as
// .30000000000000004.
int significant_digits(FloatWidth width) { return width == FloatWidth::Single ? 7 : 15; }

// The value as the given width holds it: a Single is first taken as a 32-bit float (beyond the float range it
// becomes an infinity, as the conversion of the original platform would overflow).
double as_width(double value, FloatWidth width) {
  if (width == FloatWidth::Double || !std::isfinite(value)) return value;
  // Tested before the cast because converting a double beyond the float range is undefined
  // behaviour in C++.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return value > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(static_cast<float>(value));
}

// |value| rounded to `precision` significant digits (round to nearest on the exact binary value).
Decimal to_decimal(double value, int precision) {
  Decimal d;
  value = std::fabs(value);
  // Zero and non-finite values share the empty result, so callers sort out infinities and NaN
  // before they come here.
  if (value == 0.0 || !std::isfinite(value)) return d;
  std::array<char, 64> buf{};
  // In scientific form the precision counts the digits after the point, hence precision - 1. The
  // longest result, 15 digits with point and exponent, fits well inside the 64 characters.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific, precision - 1);
  std::string_view s(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  // s looks like "d.ddddde+XX" or "de+XX".
  std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (is_digit(s[i])) d.digits.push_back(s[i]);
  }
  int exponent = 0;
  std::string_view exp_text = s.substr(e + 1);
  // from_chars does not accept a leading '+', and to_chars writes one for exponents of zero or
  // more.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.exponent = exponent;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// Keeps the digits whose place is 10^last_place or higher, rounding a half away from zero on the decimal digits.
void round_at_place(Decimal& d, int last_place) {
  if (d.digits.empty()) return;
  // With digits "2675" and exponent 0, rounding at place -2 keeps 0 + 2 + 1 = 3 digits; the
  // fourth, '5', then rounds 2.675 up to 2.68, although the binary value lies slightly below the
  // half.
  long keep = static_cast<long>(d.exponent) - last_place + 1;  // digits to keep
  if (keep >= static_cast<long>(d.digits.size())) return;
  // A negative count means that even the first digit lies more than one place below the rounding
  // place, so the value is under a tenth of a unit there and becomes zero: 0.04 rounded at place 0
  // gives keep = -1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  // keep may be 0 here: 0.5 at place 0 has exponent -1, its first digit '5' decides, and the carry
  // below turns the emptied digits into "1".
  bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      // The carry ran past the first digit, so the number gains a place: 9.96 at place -1 goes
      // from "99" to "00", then "100" with exponent 1, and the trimming below leaves "1", which is
      // 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// The digit at place 10^place of d ('0' outside the digits).
char digit_at(const Decimal& d, int place) {
  // A negative index is a place above the first digit, an index past the end one below the last;
  // both read as '0', which is how 1200, held as "12", gets its zeros back.
  long i = static_cast<long>(d.exponent) - place;
  if (i < 0 || i >= static_cast<long>(d.digits.size())) return '0';
  return d.digits[static_cast<std::size_t>(i)];
}

// The size of the exponent without its sign, which the callers write: 5 with at least two digits
// gives "05". An exponent of 0 with no required digits gives an empty text.
std::string exponent_digits(int exponent, std::size_t min_digits) {
  std::string s = integer_text(exponent < 0 ? -static_cast<std::int64_t>(exponent) : exponent);
  if (exponent == 0 && min_digits == 0) s.clear();
  if (s.size() < min_digits) s.insert(0, min_digits - s.size(), '0');
  return s;
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value > 0 ? "inf" : "-inf";
}

// Plain notation for exponents from -4 up to precision - 1, otherwise scientific. As a Double,
// 0.0001 gives ".0001", 0.00001 gives "1E-05" and 1e15 gives "1E+15"; as a Single the change comes
// already at 1e7.
std::string general(double value, FloatWidth width, bool leading_zero) {
  value = as_width(value, width);
  if (!std::isfinite(value)) return non_finite_text(value);
  const int precision = significant_digits(width);
  Decimal d = to_decimal(value, precision);
  // Also catches negative zero, which is thus written without a sign.
  if (d.digits.empty()) return "0";
  std::string out;
  if (value < 0) out.push_back('-');
  const int x = d.exponent;
  if (x < -4 || x >= precision) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back('.');
      out.append(d.digits, 1, std::string::npos);
    }
    out.push_back('E');
    out.push_back(x < 0 ? '-' : '+');
    out += exponent_digits(x, 2);
    return out;
  }
  if (x >= 0) {
    for (int p = x; p >= 0; --p) out.push_back(digit_at(d, p));
  } else if (leading_zero) {
    out.push_back('0');
  }
  // For 1234.5 the digits "12345" with x = 3 give last = -1, one decimal; for 1200 the digits "12"
  // give last = 2, so no point is written.
  const int last = x - static_cast<int>(d.digits.size()) + 1;  // place of the last significant digit
  if (last < 0) {
    out.push_back('.');
    for (int p = -1; p >= last; --p) out.push_back(digit_at(d, p));
  }
  return out;
}

// ---- format patterns ----

enum class TokenKind { Literal, IntDigit, Point, FracDigit, Exponent, Percent };

struct Token {
  TokenKind kind;  // Literal, IntDigit, Point, FracDigit, Exponent, Percent
  std::string text;         // Literal: the characters; IntDigit/FracDigit: "0" or "#"; Exponent: the letter
  bool always_sign = false; // Exponent: "E+" writes "+" too
  // Counts the '0' placeholders after the sign; a '#' there is consumed but asks for no digit.
  std::size_t exp_min = 0;  // Exponent: at least this many digits
};

// Splits a pattern in one pass from left to right. The meaning of a character depends on what came
// before: '0' and '#' are whole digits before the point, decimals after it and plain text once an
// exponent has been seen. The three reference arguments are reset here, so their earlier values do
// not matter.
std::vector<Token> tokenize(std::string_view pattern, bool& has_at, std::size_t& at_count, bool& grouping) {
  std::vector<Token> tokens;
  grouping = false;
  bool seen_point = false;
  bool seen_exponent = false;
  has_at = false;
  at_count = 0;
  // Joins neighbouring literal characters into one token, so that a run of plain text stays
  // together.
  auto literal = [&](std::string_view s) {
    if (!tokens.empty() && tokens.back().kind == TokenKind::Literal) {
      tokens.back().text.append(s);
    } else {
      tokens.push_back({TokenKind::Literal, std::string(s)});
    }
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      // The character after a backslash is taken as plain text; a backslash at the very end of the
      // pattern is dropped.
      if (i + 1 < pattern.size()) literal(pattern.substr(++i, 1));
      continue;
    }
    if (c == '"') {
      std::size_t close = pattern.find('"', i + 1);
      // A quote that is never closed takes the rest of the pattern as literal text.
      if (close == std::string_view::npos) close = pattern.size();
      literal(pattern.substr(i + 1, close - i - 1));
      i = close;
      continue;
    }
    if (c == '@') {
      has_at = true;
      ++at_count;
      tokens.push_back({TokenKind::Literal, "@"});  // position marker; replaced in text mode
      tokens.back().kind = TokenKind::Literal;
      continue;
    }
    if ((c == '0' || c == '#') && !seen_exponent) {
      tokens.push_back({seen_point ? TokenKind::FracDigit : TokenKind::IntDigit, std::string(1, c)});
      continue;
    }
    // A comma asks for grouping only directly between two whole-digit placeholders; elsewhere it
    // falls through and is written as it stands.
    if (c == ',' && !seen_point && !seen_exponent && !tokens.empty() && tokens.back().kind == TokenKind::IntDigit &&
        i + 1 < pattern.size() && (pattern[i + 1] == '0' || pattern[i + 1] == '#')) {
      grouping = true;  // "#,##0": thousands separated by ","
      continue;
    }
    if (c == '.' && !seen_point && !seen_exponent) {
      seen_point = true;
      tokens.push_back({TokenKind::Point, "."});
      continue;
    }
    if (c == '%') {
      tokens.push_back({TokenKind::Percent, "%"});
      continue;
    }
    // The letter counts as an exponent only with a sign and at least one placeholder after it, so
    // an 'E' in ordinary text stays literal.
    if ((c == 'E' || c == 'e') && !seen_exponent && i + 2 < pattern.size() &&
        (pattern[i + 1] == '+' || pattern[i + 1] == '-') && (pattern[i + 2] == '0' || pattern[i + 2] == '#')) {
      Token t{TokenKind::Exponent, std::string(1, c)};
      t.always_sign = pattern[i + 1] == '+';
      std::size_t j = i + 2;
      while (j < pattern.size() && (pattern[j] == '0' || pattern[j] == '#')) {
        if (pattern[j] == '0') ++t.exp_min;
        ++j;
      }
      tokens.push_back(t);
      seen_exponent = true;
      // Steps back by one because the loop's own increment moves on to the first character after
      // the exponent.
      i = j - 1;
      continue;
    }
    literal(std::string_view(&pattern[i], 1));
  }
  return tokens;
}

// The number of '@' signs is a minimum width: the first one receives the whole text, right-aligned
// in that width, and the later ones write nothing. "@@@@" turns "12" into two blanks and "12"; a
// text longer than the width is not cut.
std::string format_at_pattern(std::string_view text, std::string_view pattern) {
  bool has_at = false;
  std::size_t at_count = 0;
  bool grouping = false;
  std::vector<Token> tokens = tokenize(pattern, has_at, at_count, grouping);
  std::string out;
  bool placed = false;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Literal) {
      for (char c : t.text) {
        if (c == '@') {
          if (!placed) out += right_align(text, at_count);
          placed = true;
        } else {
          out.push_back(c);
        }
      }
    } else {
      out += t.text;  // digit placeholders or other signs in a text pattern are copied
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

LeadingNumber parse_leading_number(std::string_view text) {
  // Returned unchanged when no digit is found, so a lone sign or point does not count as a number.
  LeadingNumber result;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string int_digits;
  std::string frac_digits;
  while (i < text.size() && is_digit(text[i])) int_digits.push_back(text[i++]);
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    while (j < text.size() && is_digit(text[j])) frac_digits.push_back(text[j++]);
    // The point belongs to the number when a digit stands on at least one side: "5." and ".5" are
    // read whole, while "." alone is not a number.
    if (!int_digits.empty() || !frac_digits.empty()) {
      point = true;
      i = j;
    }
  }
  (void)point;
  if (int_digits.empty() && frac_digits.empty()) return result;  // no number: 0
  std::string exponent;
  // Fortran's 'D' exponents are accepted too, so "1D3" reads as 1000.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string e;
    // Collected in a separate index and text, so that a letter without digits after it can be
    // given up: "1.5E" reads as 1.5 with length 3.
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) e.push_back(text[j++]);
    std::size_t digits_start = j;
    while (j < text.size() && is_digit(text[j])) e.push_back(text[j++]);
    if (j > digits_start) {  // a valid exponent; otherwise the number ends before the letter
      exponent = e;
      i = j;
    }
  }
  // Rebuilt in a form from_chars accepts: a digit on both sides of the point and 'e' as the
  // exponent letter. The sign is left out and applied at the end.
  std::string normal = (int_digits.empty() ? std::string("0") : int_digits) + "." +
                       (frac_digits.empty() ? std::string("0") : frac_digits);
  if (!exponent.empty()) {
    normal += 'e';
    normal += exponent;
  }
  double value = 0.0;
  auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value, std::chars_format::general);
  // from_chars reports overflow and underflow with the same error, and leaves value as it was.
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal exponent of the first non-zero digit.
    std::string all = int_digits + frac_digits;
    std::size_t first = all.find_first_not_of('0');
    long long exp_value = 0;
    std::string_view ev(exponent);
    if (!ev.empty() && ev.front() == '+') ev.remove_prefix(1);
    auto er = std::from_chars(ev.data(), ev.data() + ev.size(), exp_value);
    // An exponent too long even for a long long is replaced by a large one of the same sign; the
    // clamp below then keeps the sum for magnitude from overflowing.
    if (er.ec == std::errc::result_out_of_range) exp_value = (ev.front() == '-') ? -1000000 : 1000000;
    exp_value = std::clamp<long long>(exp_value, -1000000, 1000000);
    // For "1e400" this is 400 + 1 - 1 - 0 = 400, so the result is the largest double and not an
    // infinity; for "1e-400" it is -400 and the result is 0.
    long long magnitude = exp_value + static_cast<long long>(int_digits.size()) - 1 - static_cast<long long>(first);
    value = (first != std::string::npos && magnitude > 0) ? std::numeric_limits<double>::max() : 0.0;
  }
  result.value = negative ? -value : value;
  result.length = i;
  result.found = true;
  return result;
}

double leading_number(std::string_view text) { return parse_leading_number(text).value; }
bool has_leading_number(std::string_view text) { return parse_leading_number(text).found; }
std::size_t leading_number_length(std::string_view text) { return parse_leading_number(text).length; }

// ---------------------------------------------------------------------------------------------------------

namespace {
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

// Converts a whole-valued double to 64 bits, with NaN as 0 and values out of range held at the
// nearest limit, because a plain cast of those is undefined behaviour.
std::int64_t saturate(double r) {
  if (std::isnan(r)) return 0;
  // The test includes 2^63 itself, which no longer fits; -2^63 is the smallest value that does, so
  // the test below excludes it.
  if (r >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
  if (r < -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

double half_even(double x) {
  double r = std::round(x);  // halves away from zero
  // On an exact half, rounding x / 2 and doubling it gives the even neighbour: 2.5 becomes 1.25,
  // then 1, then 2, while 3.5 becomes 1.75, then 2, then 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}
}  // namespace

std::int64_t round_half_even(double x) {
  // Below 2^52 in size (every row and column of a frame) the whole part toward zero and the fraction are exact, so
  // the nearest whole number, halves to the even one, needs no library rounding: the finder rounds rows at every
  // column of every order.
  if (std::fabs(x) < 4503599627370496.0) {
    const auto whole = static_cast<std::int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    // The odd test decides exact halves: 2.5 has whole part 2 and stays, 3.5 has 3 and goes to 4,
    // and -3.5 in the line below goes to -4.
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) return whole + 1;
    if (fraction < -0.5 || (fraction == -0.5 && (whole & 1) != 0)) return whole - 1;
    return whole;
  }
  // Reached by large values and also by NaN, since its comparison above is false; saturate makes
  // NaN 0.
  return saturate(half_even(x));
}

std::int16_t round_to_int16(double x) {
  // Values out of range stop at the limits and do not wrap: 40000 gives 32767.
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(round_half_even(x), -32768, 32767));
}

int round_to_int(double x) {
  // Infinities give 0 here, whereas round_half_even takes them to the limits of its type.
  if (!std::isfinite(x)) return 0;
  // Clamping before the rounding keeps the result inside a 32-bit int.
  return static_cast<int>(round_half_even(std::clamp(x, -2e9, 2e9)));
}

// Halves move away from zero, unlike in round_half_even: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_half_away(double x) { return saturate(std::round(x)); }
std::int64_t truncate_toward_zero(double x) { return saturate(std::trunc(x)); }

// Defined for every pair of arguments: a zero divisor gives 0, and the smallest value divided by
// -1, whose true quotient does not fit, gives the largest.
std::int64_t divide_truncating(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  if (b == -1) return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
  return a / b;  // C++ division truncates toward zero
}

// Scales, rounds to a whole number and scales back: 0.125 to two decimals becomes 12.5, then 12,
// then 0.12. Whether a value is a half is judged on the scaled product, so the rounding error of
// the multiplication can decide it.
double round_to_decimals_half_even(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  decimals = std::clamp(decimals, 0, 15);
  double scale = 1.0;
  for (int i = 0; i < decimals; ++i) scale *= 10.0;
  double y = x * scale;
  // Also returns x unchanged when the scaling overflowed to an infinity.
  if (std::fabs(y) >= 4503599627370496.0) return x;  // 2^52: no fraction left to round
  return half_even(y) / scale;
}

// ---------------------------------------------------------------------------------------------------------

std::string general_text(double value, FloatWidth width) { return general(value, width, false); }
// Differs from general_text only for plain notation below 1 in size: "0.5" instead of ".5".
std::string general_text_leading_zero(double value, FloatWidth width) { return general(value, width, true); }

std::string integer_text(std::int64_t value) {
  std::array<char, 24> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), res.ptr);
}

// Keeps the place of the sign: a value without a minus gets a blank in front, so 5 and -5 take the
// same width.
std::string signed_text(double value, FloatWidth width) {
  std::string g = general_text(value, width);
  if (g.front() == '-') return g;
  return " " + g;
}

std::string signed_text(std::int64_t value) { return value < 0 ? integer_text(value) : " " + integer_text(value); }

// The sign place in front and one blank behind: 5 gives " 5 " and -5 gives "-5 ".
std::string print_text(double value, FloatWidth width) { return signed_text(value, width) + " "; }
std::string print_text(std::int64_t value) { return signed_text(value) + " "; }
std::string print_text(int value) { return print_text(static_cast<std::int64_t>(value)); }
std::string print_text_integer(std::int64_t value) { return print_text(value); }

// ---------------------------------------------------------------------------------------------------------

PrintLine& PrintLine::add_joined(std::string_view item) {
  text_.append(item);
  return *this;
}

PrintLine& PrintLine::add_zoned(std::string_view item) {
  // The first item starts at the beginning of the line; the later ones start at the next zone.
  if (!text_.empty()) next_zone();
  text_.append(item);
  return *this;
}

PrintLine& PrintLine::next_zone() {
  // Moves on by at least one blank: a text that ends exactly on a zone boundary is padded by a
  // whole further zone, so two zoned items never touch.
  std::size_t target = (text_.size() / kPrintZoneWidth + 1) * kPrintZoneWidth;
  text_.append(target - text_.size(), ' ');
  return *this;
}

// ---------------------------------------------------------------------------------------------------------

std::string format_pattern(double value, std::string_view pattern, FloatWidth width) {
  // An empty pattern means the general form. A pattern with '@' is treated as a text pattern
  // below, filled with the signed text of the number.
  if (pattern.empty()) return general_text(value, width);
  bool has_at = false;
  std::size_t at_count = 0;
  bool grouping = false;
  std::vector<Token> tokens = tokenize(pattern, has_at, at_count, grouping);
  if (has_at) return format_at_pattern(signed_text(value, width), pattern);

  value = as_width(value, width);
  if (!std::isfinite(value)) return non_finite_text(value);

  std::size_t min_int = 0;
  bool seen_int_zero = false;
  std::size_t frac_count = 0;
  std::size_t frac_min = 0;
  const Token* exponent = nullptr;
  // Gathers what the layout needs before a digit is made. Whole-digit places are required from the
  // first '0' on ("#,##0" requires 1, "0##" requires 3), and decimals up to the last '0' (".0#"
  // keeps at least 1, ".#0" keeps 2).
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::IntDigit:
        if (t.text == "0") seen_int_zero = true;
        if (seen_int_zero) ++min_int;
        break;
      case TokenKind::FracDigit:
        ++frac_count;
        if (t.text == "0") frac_min = frac_count;
        break;
      case TokenKind::Percent:
        // Applied once per percent sign, and before the digits are taken, so that the rounding
        // works on the scaled number: 0.256 with "0%" gives "26%".
        value *= 100.0;
        break;
      case TokenKind::Exponent:
        exponent = &t;
        break;
      default:
        break;
    }
  }
  // Checked again because the factor 100 can push a very large value to an infinity.
  if (!std::isfinite(value)) return non_finite_text(value);

  Decimal d = to_decimal(value, significant_digits(width));
  std::string int_text;
  std::string frac_text;
  std::string exp_text;
  if (exponent != nullptr) {
    int x = 0;
    if (!d.digits.empty()) {
      round_at_place(d, d.exponent - static_cast<int>(frac_count));
      // Read only after the rounding, which may carry: 9.996 with "0.00E+00" rounds to 10 and is
      // written "1.00E+01".
      x = d.exponent;
      int_text.push_back(d.digits[0]);
    } else if (min_int > 0) {
      int_text = "0";
    }
    for (std::size_t k = 1; k <= frac_count; ++k) {
      frac_text.push_back(d.digits.empty() ? '0' : digit_at(d, x - static_cast<int>(k)));
    }
    exp_text = exponent->text;
    if (x < 0) {
      exp_text.push_back('-');
    } else if (exponent->always_sign) {
      exp_text.push_back('+');
    }
    exp_text += exponent_digits(x, exponent->exp_min);
  } else {
    round_at_place(d, -static_cast<int>(frac_count));
    // A value below 1 leaves the whole part empty, and only the required places fill it: 0.5 is
    // ".50" with "#.00" and "0.50" with "0.00".
    if (!d.digits.empty() && d.exponent >= 0) {
      for (int p = d.exponent; p >= 0; --p) int_text.push_back(digit_at(d, p));
    }
    for (std::size_t k = 1; k <= frac_count; ++k) frac_text.push_back(digit_at(d, -static_cast<int>(k)));
  }
  if (int_text.size() < min_int) int_text.insert(0, min_int - int_text.size(), '0');
  if (grouping && exponent == nullptr) {
    // Works from the right, so that an inserted comma does not shift the places still to come:
    // 1234567 becomes "1234,567", then "1,234,567".
    for (std::size_t k = int_text.size(); k > 3; k -= 3) int_text.insert(k - 3, 1, ',');
  }
  while (frac_text.size() > frac_min && frac_text.back() == '0') frac_text.pop_back();

  std::string out;
  // The sign is dropped when rounding left nothing, so -0.001 with "0.00" is "0.00". It stands
  // before any literal text: -5 with "(0)" gives "-(5)".
  if (value < 0 && !d.digits.empty()) out.push_back('-');
  bool int_done = false;
  bool frac_done = false;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Literal:
        out += t.text;
        break;
      case TokenKind::IntDigit:
        // The first placeholder writes the whole part in full and later ones add nothing, so
        // literal text between placeholders follows all the digits: 12 with "0-0" gives "12-".
        if (!int_done) out += int_text;
        int_done = true;
        break;
      case TokenKind::Point:
        // Writes the whole part even if the pattern has no placeholder before the point: 12.5 with
        // ".00" gives "12.50". The point itself stays when the optional decimals are trimmed away,
        // so 3 with "0.##" gives "3.".
        if (!int_done) out += int_text;
        int_done = true;
        out.push_back('.');
        break;
      case TokenKind::FracDigit:
        if (!frac_done) out += frac_text;
        frac_done = true;
        break;
      case TokenKind::Exponent:
        if (!int_done) out += int_text;
        int_done = true;
        out += exp_text;
        break;
      case TokenKind::Percent:
        out.push_back('%');
        break;
    }
  }
  return out;
}

std::string format_text_pattern(std::string_view text, std::string_view pattern) {
  return format_at_pattern(text, pattern);
}

std::string right_align(std::string_view text, std::size_t width) {
  // A longer text is returned uncut, so columns can run over; fixed_width is the one that cuts.
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string left_align(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string fixed_width(std::string_view text, std::size_t width) {
  // The cut comes first, so the padding count below cannot go under zero.
  std::string s(text.substr(0, width));
  s.append(width - s.size(), ' ');
  return s;
}

// Removes spaces only, tabs stay. The result is a view into the caller's characters and must not
// outlive them.
std::string_view trim_blanks(std::string_view text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

std::string_view trim_blanks_tabs(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<bool> settings_truth(std::string_view text) {
  // The word must be the whole text, in any case of letters; it is not trimmed, so " true" matches
  // neither word, holds no number and gives nullopt.
  const std::string word = upper_ascii(text);
  if (word == "TRUE") return true;
  if (word == "FALSE") return false;
  const LeadingNumber n = parse_leading_number(text);
  if (!n.found) return std::nullopt;
  // Any non-zero leading number is true, whatever follows it: "-1" and "1abc" are true, "0" is
  // false.
  return n.value != 0.0;
}

}  // namespace telk::text
