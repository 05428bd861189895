// Number texts: leading numbers, integer conversions, general and print forms, print zones, format patterns.
// Expected texts are written out by hand, including the worked examples the file formats are known by.
#include "common/checked_integer.hpp"
#include "common/number_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/tests/float_width_letters.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::text {
namespace {

// ---------------------------------------------------------------------------------------------------------
// Leading number
// ---------------------------------------------------------------------------------------------------------

struct LeadingCase {
  // The text is read from its start, and whatever follows the number is left alone, so a row may
  // carry a unit or a comment behind it.
  const char* text;
  double value;
  // Counts from the start of the text, leading blanks and tabs included: in "  -1.5e3xyz" two
  // blanks and the six characters of -1.5e3 give 8. It is 0 when no number is found, even if
  // blanks were passed over, as in "   ".
  std::size_t length;
  // Tells a zero that was read from no number at all: "1e-400" and "abc" both give the value 0.0,
  // but only the first is found.
  bool found;
};

// An exponent counts only when digits follow its letter and sign, so "1e+" is the number 1 with
// length 1. The letter may be E or D in either case: "12d-1" is 1.2. A sign must touch its number,
// hence "- 3" has none. There is no hexadecimal form, so "0x10" stops after the 0.
const LeadingCase kLeadingCases[] = {
    {"  -1.5e3xyz", -1500.0, 8, true},
    {"12D2", 1200.0, 4, true},
    {"12d-1", 1.2, 5, true},
    {".5", 0.5, 2, true},
    {"5.", 5.0, 2, true},
    {"-.25", -0.25, 4, true},
    {"+3", 3.0, 2, true},
    {"1.2.3", 1.2, 3, true},
    {"1.5E3.2", 1500.0, 5, true},
    {"E5", 0.0, 0, false},
    {"+", 0.0, 0, false},
    {"-", 0.0, 0, false},
    {".", 0.0, 0, false},
    {"- 3", 0.0, 0, false},
    {"", 0.0, 0, false},
    {"   ", 0.0, 0, false},
    {"abc", 0.0, 0, false},
    {"1e", 1.0, 1, true},
    {"1e+", 1.0, 1, true},
    {"1E+05", 100000.0, 5, true},
    {"2.5e-3 m", 0.0025, 6, true},
    {"\t 7,5", 7.0, 3, true},
    {"0x10", 0.0, 1, true},
    {"00012", 12.0, 5, true},
    {"3.75 / comment", 3.75, 4, true},
    {"1e-400", 0.0, 6, true},
};

class LeadingNumberTable : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumberTable, ReadsTheLongestLeadingNumber) {
  const LeadingCase& c = GetParam();
  // One parse yields value, length and found together. The three single-purpose functions are then
  // held to the same row, so they cannot drift from the parse. Values are compared exactly,
  // without a tolerance.
  LeadingNumber n = parse_leading_number(c.text);
  EXPECT_EQ(n.value, c.value);
  EXPECT_EQ(n.length, c.length);
  EXPECT_EQ(n.found, c.found);
  EXPECT_EQ(leading_number(c.text), c.value);
  EXPECT_EQ(has_leading_number(c.text), c.found);
  EXPECT_EQ(leading_number_length(c.text), c.length);
}

INSTANTIATE_TEST_SUITE_P(Texts, LeadingNumberTable, ::testing::ValuesIn(kLeadingCases));

// The exponents of twenty digits do not fit a 64-bit integer themselves, so they cover the reading
// of the exponent as well as the range of the result. A zero mantissa stays zero however large its
// exponent: "0e99999" must not saturate.
TEST(LeadingNumber, OverflowSaturatesInsteadOfInfinity) {
  EXPECT_EQ(leading_number("1e400"), DBL_MAX);
  EXPECT_EQ(leading_number("-1e400"), -DBL_MAX);
  EXPECT_EQ(leading_number("123456789e99999999999999999999"), DBL_MAX);
  EXPECT_EQ(leading_number("1e-99999999999999999999"), 0.0);
  EXPECT_EQ(leading_number("0e99999"), 0.0);
}

TEST(LeadingNumber, ReadsExactlyAsTheCompiler) {
  // The decimal conversion is correctly rounded: the same doubles as the literals.
  EXPECT_EQ(leading_number("0.1"), 0.1);
  EXPECT_EQ(leading_number("2450000.456"), 2450000.456);
  EXPECT_EQ(leading_number("6562.817"), 6562.817);
  // This is -DBL_MAX written out, the last finite value, which is reached here by plain reading
  // and not by saturation.
  EXPECT_EQ(leading_number("-1.7976931348623157e308"), -1.7976931348623157e308);
}

// ---------------------------------------------------------------------------------------------------------
// Integer conversions
// ---------------------------------------------------------------------------------------------------------

struct RoundCase {
  double x;
  // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  std::int64_t half_even;
  // An exact half goes to the neighbour farther from zero: 2.5 gives 3 and -2.5 gives -3.
  std::int64_t half_away;
  std::int64_t truncated;
};

// The rows at 2.4999 and 2.5001 show that only an exact half is a tie; next to it both roundings
// agree. The last row is 2^52 - 1, an integer that the conversions must hand back unchanged,
// without passing through a narrower type.
const RoundCase kRoundCases[] = {
    {2.5, 2, 3, 2},      // 2.5 gives 2
    {3.5, 4, 4, 3},      // 3.5 gives 4
    {-2.5, -2, -3, -2},
    {-3.5, -4, -4, -3},
    {0.5, 0, 1, 0},
    {-0.5, 0, -1, 0},
    {1.5, 2, 2, 1},
    {2.4999, 2, 2, 2},
    {2.5001, 3, 3, 2},
    {-2.7, -3, -3, -2},
    {2.7, 3, 3, 2},
    {0.0, 0, 0, 0},
    {1023.5, 1024, 1024, 1023},
    {1022.5, 1022, 1023, 1022},
    {4503599627370495.0, 4503599627370495, 4503599627370495, 4503599627370495},
};

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTable, AllThreeConversions) {
  const RoundCase& c = GetParam();
  SCOPED_TRACE(c.x);
  EXPECT_EQ(round_half_even(c.x), c.half_even);
  EXPECT_EQ(round_half_away(c.x), c.half_away);
  EXPECT_EQ(truncate_toward_zero(c.x), c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTable, ::testing::ValuesIn(kRoundCases));

// The inline form for the 32-bit range gives round_half_even's integer: the table's values that fit, every half
// and its two neighbouring doubles at small and large magnitudes, the ends of the range, and a random sweep.
TEST(IntegerConversion, ThirtyTwoBitFormAgreesWithRoundHalfEven) {
  // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it rounds up to 1.0,
  // so a conversion that adds a half and takes the floor would give 1 where 0 is right.
  // 2147483646.5 is a tie that goes down to the even 2147483646, while its upper neighbour must
  // reach 2147483647, the largest 32-bit integer.
  std::vector<double> xs = {0.0, -0.0, 1e-300, -1e-300, 0.49999999999999994, -0.49999999999999994, 2147483647.0,
                            -2147483647.0, 2147483646.5, -2147483646.5, 2147483646.4999998, 2147483646.5000002};
  // The filter drops the row of 2^52 - 1, whose result does not fit in 32 bits.
  for (const RoundCase& c : kRoundCases)
    if (std::fabs(c.x) <= 2147483647.0) xs.push_back(c.x);
  // Even and odd bases are mixed so that ties go both ways: 2.5 goes down to 2 and 7.5 goes up to
  // 8.
  for (double base : {0.0, 1.0, 2.0, 7.0, 4.0e4, 45001.0, 1.0e6, 6.5e7, 2147483640.0}) {
    for (double half : {base + 0.5, -(base + 0.5)}) {
      xs.push_back(half);
      xs.push_back(std::nextafter(half, 0.0));
      // Doubling gives a target farther from zero for either sign, so this is the neighbour on the
      // outer side: beyond 2.5 upwards and beyond -2.5 downwards. The line before takes the inner
      // one.
      xs.push_back(std::nextafter(half, half * 2.0));
    }
  }
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(76);
  std::uniform_real_distribution<double> wide(-2147483647.0, 2147483647.0), narrow(-1.0e5, 1.0e5);
  for (int k = 0; k < 200000; ++k) {
    xs.push_back(wide(random));
    xs.push_back(narrow(random));
    // A number drawn at random is hardly ever an exact half, so the sweep makes its own: 10.13 * 4
    // is 40.52, rounds to 41 and gives 10.25. Quarters are exact in binary, and about one in four
    // of these values is a tie.
    xs.push_back(std::round(narrow(random) * 4.0) / 4.0);  // quarters and halves
  }
  int wrong = 0;
  for (double x : xs) {
    // The increment runs only on a mismatch, because && stops at an equal pair. So each mismatch
    // is counted, but only the first five are printed; the check after the loop reports the total.
    // Seventeen digits are enough to identify the double.
    if (round_half_even_int32(x) != round_half_even(x) && ++wrong <= 5)
      ADD_FAILURE() << std::setprecision(17) << x << ": " << round_half_even_int32(x) << " against "
                    << round_half_even(x);
  }
  EXPECT_EQ(wrong, 0);
}

// 1e20 lies beyond 2^63, about 9.22e18, where a plain cast to a 64-bit integer is undefined
// behaviour. Infinity is treated like any other value that is too large, and only NaN becomes 0.
TEST(IntegerConversion, SaturatesAndMapsNanToZero) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(round_half_even(1e20), max);
  EXPECT_EQ(round_half_even(-1e20), min);
  EXPECT_EQ(round_half_away(1e300), max);
  EXPECT_EQ(truncate_toward_zero(-1e300), min);
  EXPECT_EQ(round_half_even(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(round_half_even(std::nan("")), 0);
  EXPECT_EQ(round_half_away(std::nan("")), 0);
  EXPECT_EQ(truncate_toward_zero(std::nan("")), 0);
}

// Both functions round halves to even and then hold the result within limits: 32767.6 rounds to
// 32768 and is held at 32767. The limits of round_to_int are plus and minus 2000000000, narrower
// than the 32-bit range.
TEST(IntegerConversion, RoundIntoSixteenBitsAndScreenRange) {
  EXPECT_EQ(round_to_int16(2.5), 2);
  EXPECT_EQ(round_to_int16(-3.5), -4);
  EXPECT_EQ(round_to_int16(32767.4), 32767);
  EXPECT_EQ(round_to_int16(32767.6), 32767);
  EXPECT_EQ(round_to_int16(-32768.6), -32768);
  EXPECT_EQ(round_to_int16(5e9), 32767);  // beyond 32 bits: held, not wrapped
  EXPECT_EQ(round_to_int16(-1e300), -32768);
  EXPECT_EQ(round_to_int16(std::nan("")), 0);
  EXPECT_EQ(round_to_int(10.5), 10);
  EXPECT_EQ(round_to_int(-11.5), -12);
  EXPECT_EQ(round_to_int(3e9), 2000000000);
  EXPECT_EQ(round_to_int(-3e9), -2000000000);
  // Unlike round_half_even and its 64-bit relatives, round_to_int turns an infinity into 0 and not
  // into its limit.
  EXPECT_EQ(round_to_int(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(round_to_int(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(round_to_int(std::nan("")), 0);
}

TEST(IntegerConversion, CheckedIntegerRefusesWhatDoesNotFit) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Both bounds are inclusive, and an empty optional in want means that the value is refused.
  struct Case { double x; std::int64_t lo, hi; ToInteger how; std::optional<std::int64_t> want; };
  const Case cases[] = {
      {2.5, -10, 10, ToInteger::HalfEven, 2},          {3.5, -10, 10, ToInteger::HalfEven, 4},
      {-2.5, -10, 10, ToInteger::HalfEven, -2},        {-2.7, -10, 10, ToInteger::TowardZero, -2},
      {2.7, -10, 10, ToInteger::TowardZero, 2},        {10.4, -10, 10, ToInteger::HalfEven, 10},
      {10.6, -10, 10, ToInteger::HalfEven, std::nullopt}, {10.9, -10, 10, ToInteger::TowardZero, 10},
      {-10.6, -10, 10, ToInteger::HalfEven, std::nullopt}, {1e30, 0, 100, ToInteger::HalfEven, std::nullopt},
      {-1e30, INT64_MIN, INT64_MAX, ToInteger::HalfEven, std::nullopt},
      {9223372036854775808.0, INT64_MIN, INT64_MAX, ToInteger::HalfEven, std::nullopt},
      {-9223372036854775808.0, INT64_MIN, INT64_MAX, ToInteger::HalfEven, INT64_MIN},
      {inf, INT64_MIN, INT64_MAX, ToInteger::HalfEven, std::nullopt},
      {-inf, INT64_MIN, INT64_MAX, ToInteger::TowardZero, std::nullopt},
      {std::nan(""), INT64_MIN, INT64_MAX, ToInteger::HalfEven, std::nullopt},
  };
  // The conversion comes before the range check, so the same bound can accept or refuse by mode:
  // against an upper bound of 10, 10.6 rounds to 11 and is refused, while 10.9 truncates to 10 and
  // passes. The row 9223372036854775808.0 is 2^63. INT64_MAX converted to double becomes that same
  // number, so a comparison in double with <= would let it through, although it is one too large.
  // -2^63 is exact and fits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(checked_integer(c.x, c.lo, c.hi, c.how), c.want);
  }
  // With a type argument the bounds are those of the type, and rounding is the default. 32767.6 is
  // refused here, where round_to_int16 holds it at 32767.
  EXPECT_EQ(checked_integer<int>(-2147483648.0), std::optional<int>(INT32_MIN));
  EXPECT_EQ(checked_integer<int>(2147483648.0), std::nullopt);
  EXPECT_EQ(checked_integer<std::int16_t>(32767.4), std::optional<std::int16_t>(32767));
  EXPECT_EQ(checked_integer<std::int16_t>(32767.6), std::nullopt);
}

// A word must be the whole text, in any letter case: a blank before or after "True" or a further
// letter spoils it. Otherwise the leading number decides, zero being false and anything else true,
// so " 7" and "2.5e0x" are true. A text with neither gives an empty optional, which a caller can
// tell from false.
TEST(SettingsTruth, WordsNumbersAndNothing) {
  struct Case { const char* text; std::optional<bool> truth; };
  const Case cases[] = {
      {"True", true},   {"TRUE", true},   {"tRuE", true},  {"False", false}, {"false", false},
      {"1", true},      {"-1", true},     {"0", false},    {"0.0", false},   {"2.5e0x", true},
      {" 7", true},     {"", std::nullopt}, {"yes", std::nullopt}, {" True", std::nullopt},
      {"True ", std::nullopt}, {"Truest", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(settings_truth(c.text), c.truth);
  }
}

TEST(IntegerConversion, DivisionTruncatesTowardZero) {
  EXPECT_EQ(divide_truncating(7, 2), 3);
  EXPECT_EQ(divide_truncating(-7, 2), -3);
  EXPECT_EQ(divide_truncating(7, -2), -3);
  EXPECT_EQ(divide_truncating(-7, -2), 3);
  EXPECT_EQ(divide_truncating(2048, 2), 1024);  // NAXIS1 \ 2
  // Both this quotient and the next are undefined for the built-in operator. A zero divisor gives
  // 0. The smallest integer divided by -1 would be 2^63, one more than the type holds, and so
  // gives the largest.
  EXPECT_EQ(divide_truncating(5, 0), 0);
  EXPECT_EQ(divide_truncating(std::numeric_limits<std::int64_t>::min(), -1), std::numeric_limits<std::int64_t>::max());
}

TEST(IntegerConversion, RoundToDecimalsHalfEven) {
  EXPECT_EQ(round_to_decimals_half_even(2.5, 0), 2.0);
  EXPECT_EQ(round_to_decimals_half_even(3.5, 0), 4.0);
  // 0.125 and 0.375 are exact in binary, so these are true ties: 12.5 hundredths go to the even 12
  // and 37.5 to the even 38.
  EXPECT_EQ(round_to_decimals_half_even(0.125, 2), 0.12);
  EXPECT_EQ(round_to_decimals_half_even(0.375, 2), 0.38);
  EXPECT_EQ(round_to_decimals_half_even(-0.125, 2), -0.12);
  EXPECT_EQ(round_to_decimals_half_even(6562.81749, 3), 6562.817);
  // A negative number of decimals acts like 0 here: the result is 1023 and not 1020.
  EXPECT_EQ(round_to_decimals_half_even(1023.456, -1), 1023.0);
  // The value comes back as it is, and is not cut to the limits of a 64-bit integer on the way.
  EXPECT_EQ(round_to_decimals_half_even(1e300, 3), 1e300);
}

// ---------------------------------------------------------------------------------------------------------
// General number form
// ---------------------------------------------------------------------------------------------------------

struct GeneralCase {
  // Held as a double in S rows too; the width argument alone says how many digits count.
  double value;
  FloatWidth width;
  const char* text;          // general_text
  const char* leading_zero;  // general_text_leading_zero
};

using width_letters::D;
using width_letters::S;

// D texts carry up to 15 significant digits and S texts up to 7. A number is written plainly while
// its integer part fits in those digits: 1e14 has 15 and stays plain, 1e15 turns to the exponent
// form, and for S the change comes between 1234567 and 12345678. On the small side .0001 is still
// plain and 1E-05 is not. The float 0.1f gives .1 as S, but as D its conversion error shows:
// .100000001490116.
const GeneralCase kGeneralCases[] = {
    {0.0, D, "0", "0"},
    {-0.0, D, "0", "0"},
    {0.0, S, "0", "0"},
    {1.0, D, "1", "1"},
    {-1.0, S, "-1", "-1"},
    {0.5, D, ".5", "0.5"},      // 0.5 gives .5
    {-0.25, D, "-.25", "-0.25"},  // -0.25 is written -.25
    {0.05, D, ".05", "0.05"},     // 0.05 is written .05
    {1e30, D, "1E+30", "1E+30"},  // 1E+30
    {1e30, S, "1E+30", "1E+30"},
    {-1e30, S, "-1E+30", "-1E+30"},
    {1e-30, D, "1E-30", "1E-30"},
    {1e-5, D, "1E-05", "1E-05"},  // 1E-05
    {1.5e20, D, "1.5E+20", "1.5E+20"},  // 1.5E+20
    {1.5e-7, D, "1.5E-07", "1.5E-07"},
    {1.5e-5, D, "1.5E-05", "1.5E-05"},
    {0.0001, D, ".0001", "0.0001"},
    {-2.5e100, D, "-2.5E+100", "-2.5E+100"},
    {123456789.0, S, "1.234568E+08", "1.234568E+08"},
    {123456789.0, D, "123456789", "123456789"},
    {1234567.0, S, "1234567", "1234567"},
    {12345678.0, S, "1.234568E+07", "1.234568E+07"},
    {123456789012345.0, D, "123456789012345", "123456789012345"},
    {1e15, D, "1E+15", "1E+15"},
    {1e14, D, "100000000000000", "100000000000000"},
    {1234567890123456.0, D, "1.23456789012346E+15", "1.23456789012346E+15"},
    {0.1, S, ".1", "0.1"},
    {0.1, D, ".1", "0.1"},
    {static_cast<double>(0.1f), S, ".1", "0.1"},
    {static_cast<double>(0.1f), D, ".100000001490116", "0.100000001490116"},
    {2450000.456, D, "2450000.456", "2450000.456"},
    {1.0 / 3.0, D, ".333333333333333", "0.333333333333333"},
    {1.0 / 3.0, S, ".3333333", "0.3333333"},
    {2.0 / 3.0, D, ".666666666666667", "0.666666666666667"},
    {-2.0 / 3.0, S, "-.6666667", "-0.6666667"},
    {3.14159265358979, S, "3.141593", "3.141593"},
    {6562.817, S, "6562.817", "6562.817"},
    {100.0, D, "100", "100"},
    {-1024.0, S, "-1024", "-1024"},
    {0.999999999999999999, D, "1", "1"},
    {9.9999999e-5, D, "9.9999999E-05", "9.9999999E-05"},
    // Rounded to 7 digits first, the value is .0001 and so plain.
    {9.9999999e-5, S, ".0001", "0.0001"},
    {1e40, S, "inf", "inf"},  // beyond the 32-bit range
};

class GeneralTable : public ::testing::TestWithParam<GeneralCase> {};

// The two forms differ only by the zero before the point in plain numbers below 1 in magnitude.
// Exponent forms are the same in both.
TEST_P(GeneralTable, ShortestText) {
  const GeneralCase& c = GetParam();
  SCOPED_TRACE(c.text);
  EXPECT_EQ(general_text(c.value, c.width), c.text);
  EXPECT_EQ(general_text_leading_zero(c.value, c.width), c.leading_zero);
}

INSTANTIATE_TEST_SUITE_P(Values, GeneralTable, ::testing::ValuesIn(kGeneralCases));

TEST(GeneralText, DefaultWidthIsDouble) {
  EXPECT_EQ(general_text(2450000.456), "2450000.456");
  EXPECT_EQ(general_text(std::nan("")), "nan");
  EXPECT_EQ(general_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(GeneralText, IntegersAndSignedForms) {
  EXPECT_EQ(integer_text(0), "0");
  EXPECT_EQ(integer_text(-32768), "-32768");
  // The magnitude of this number does not fit a signed 64-bit integer, so negating it first to get
  // its digits would overflow.
  EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // A blank stands where a minus sign would, so numbers of either sign keep their digits in the
  // same column. Negative zero counts as non-negative and gets the blank.
  EXPECT_EQ(signed_text(5.0, D), " 5");
  EXPECT_EQ(signed_text(0.0, D), " 0");
  EXPECT_EQ(signed_text(-0.0, D), " 0");
  EXPECT_EQ(signed_text(0.5, S), " .5");
  EXPECT_EQ(signed_text(-2.0, S), "-2");
  EXPECT_EQ(signed_text(std::int64_t{12}), " 12");
  EXPECT_EQ(signed_text(std::int64_t{-12}), "-12");
}

// ---------------------------------------------------------------------------------------------------------
// Print form and print zones
// ---------------------------------------------------------------------------------------------------------

TEST(PrintText, BlankBeforeNonNegativeAndOneAfter) {
  // The print form is the signed text with one blank after it. The trailing blank is part of the
  // item and takes up a column when items are joined or placed in zones.
  EXPECT_EQ(print_text(5), " 5 ");
  EXPECT_EQ(print_text(-5), "-5 ");
  EXPECT_EQ(print_text(0), " 0 ");
  EXPECT_EQ(print_text(std::int64_t{2048}), " 2048 ");
  EXPECT_EQ(print_text_integer(-1), "-1 ");
  EXPECT_EQ(print_text(0.5, S), " .5 ");
  EXPECT_EQ(print_text(-0.25, D), "-.25 ");
  EXPECT_EQ(print_text(1e30, S), " 1E+30 ");
  EXPECT_EQ(print_text(-1e-30, D), "-1E-30 ");
  EXPECT_EQ(print_text(1023.5, S), " 1023.5 ");
  EXPECT_EQ(print_text(123456789.0, S), " 1.234568E+08 ");
}

TEST(PrintLine, TiltKnotLineInThreeZones) {
  // The tilt map: order 3, X 1023.5, tilt -0.0123 give " 3 " in the first zone, 1023.5000 from column 15 and -0.0123 from
  // column 29.
  PrintLine line;
  // " 3 " fills columns 1 to 3, and the next item moves on to column 15. The pattern results have
  // no blank for the sign, so their first character stands right at the zone start.
  line.add_zoned(print_text(3));
  line.add_zoned(format_pattern(1023.5, "#0.0000"));
  line.add_zoned(format_pattern(-0.0123, "#0.0000"));
  EXPECT_EQ(line.text(), " 3            1023.5000     -0.0123");
  // find counts from 0, so position 14 is column 15, and 28 below is column 29.
  EXPECT_EQ(line.text().find("1023.5000"), 14u);
  EXPECT_EQ(line.text().find("-0.0123"), 28u);
}

TEST(PrintLine, ChunkHeaderWithTextItemsInZones) {
  // "Aperture=" i "Width=" w, the four items in 14-character print zones.
  PrintLine line;
  // The number items bring their own leading blank: the zone starts at column 15, but the digit 3
  // stands in column 16. "Width=" starts at column 29 and " 12 " at column 43.
  line.add_zoned("Aperture=").add_zoned_integer(3).add_zoned("Width=").add_zoned_integer(12);
  EXPECT_EQ(line.text(), "Aperture=      3            Width=         12 ");
}

TEST(PrintLine, ZoneRules) {
  struct Case {
    const char* name;
    PrintLine line;
    const char* text;
  };
  // add_zoned first moves to the next zone start beyond the current column, then writes; on an
  // empty line it writes at column 1. In the mixed row " 1.5 " ends in column 5, "-.5 " starts at
  // column 15, and the joined 7 follows with no move.
  Case cases[] = {
      // An item longer than a zone pushes the next one to the following zone start (column 29).
      {"overrun", PrintLine().add_zoned("123456789012345").add_zoned("x"), "123456789012345             x"},
      // An item that fills its zone exactly: the comma moves past the column it ends at.
      {"exact", PrintLine().add_zoned("12345678901234").add_zoned("x"), "12345678901234              x"},
      // Two commas in a row leave a zone empty.
      {"empty zone", PrintLine().add_zoned(print_text(1)).next_zone().add_zoned(print_text(2)),
       " 1                           2 "},
      // A leading comma starts the first item at column 15.
      {"leading comma", PrintLine().next_zone().add_joined("x"), "              x"},
      // Items joined by ";" follow each other directly.
      {"joined", PrintLine().add_joined(print_text(1)).add_joined(print_text(-2)).add_joined("ab"), " 1 -2 ab"},
      {"mixed", PrintLine().add_joined(1.5, S).add_zoned(-0.5, D).add_joined_integer(7), " 1.5          -.5  7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line.text(), c.text);
  }
}

TEST(PrintLine, ColumnAndClear) {
  PrintLine line;
  // Columns count from 1 and name the place of the next character, so three characters leave the
  // line at column 4.
  EXPECT_EQ(line.column(), 1u);
  line.add_joined("abc");
  EXPECT_EQ(line.column(), 4u);
  line.next_zone();
  EXPECT_EQ(line.column(), 15u);
  line.clear();
  EXPECT_EQ(line.text(), "");
}

// ---------------------------------------------------------------------------------------------------------
// Format patterns
// ---------------------------------------------------------------------------------------------------------

struct PatternCase {
  // "0" writes a digit in any case, "#" only one that is needed. Integer digits beyond the
  // placeholders are kept: "00" gives "07" for 7 but "123" for 123.
  const char* pattern;
  double value;
  // Rounding starts from the decimal text of this width. The float 2.675f is slightly below 2.675:
  // its 7 digits read 2.675 and give 2.68, while its 15 digits read 2.67499995231628 and give
  // 2.67.
  FloatWidth width;
  // The minus sign goes before the whole pattern, literals included, so -2.25 in "(0.0)" becomes
  // "-(2.3)".
  const char* text;
};

// Percent multiplies by 100 before rounding: 0.005 becomes 0.5 and gives "01%", while 0.004 gives
// "00%". In exponent patterns a carry moves the exponent: 9.99995 rounds to 10.0000 and is written
// 1.0000E+001. "E+" writes the exponent's sign in both directions, "E-" only when it is negative.
// The zeros after the letter are a least width, so E-100 keeps its three digits under "E+00".
const PatternCase kPatternCases[] = {
    // "0" and "#" before and after the point
    {"#0.0000", 1023.5, D, "1023.5000"},
    {"#0.0000", -0.0123, D, "-0.0123"},
    {"#0.#", 512.0, D, "512."},
    {"#0.#", 512.3, D, "512.3"},
    {"#0.#", 1024.0, D, "1024."},
    {"#0.", 1024.0, D, "1024."},
    {"#0.", 1.0 - 1024.0, D, "-1023."},
    {"#0.", 1023.5, D, "1024."},
    {"#0.", -1023.5, D, "-1024."},
    {"########.000", 0.5, D, ".500"},
    {"########.000", 1234.5678, D, "1234.568"},
    {"######", 1234.5, D, "1235"},
    {"######", 0.0, D, ""},
    {"#.0000", 0.5, D, ".5000"},
    {"#.0000", -0.5, D, "-.5000"},
    {"#.0000", 0.0, D, ".0000"},
    {"#.000", 0.5, D, ".500"},
    {"#0.0000", 0.5, D, "0.5000"},
    {"00", 7.0, D, "07"},                  // at least two digits
    {"00", 123.0, D, "123"},
    {"000", 7.0, D, "007"},
    {"00.00", 7.5, D, "07.50"},
    {"00.0000", 3.14159, D, "03.1416"},
    {"0.0", 99.96, D, "100.0"},
    {"0.0", 1e30, D, "1000000000000000000000000000000.0"},
    {"#0000.000", 12.5, D, "0012.500"},
    {"#0000.000", 5123.4567, D, "5123.457"},
    {"#0000.000", 12345.6, D, "12345.600"},
    {"########0", 0.0, D, "0"},
    {"##0", 42.0, D, "42"},
    {"0.0#", 1.5, D, "1.5"},
    {"0.0#", 1.25, D, "1.25"},
    {"0.0#", 1.0, D, "1.0"},
    // statistics report: "#" patterns with four "#" decimals, no leading zero, the point always written
    {"#######.####", 0.25, D, ".25"},
    {"#######.####", 1000.0, D, "1000."},
    {"#######.#### ", -0.25, D, "-.25 "},   // the pattern's trailing blank
    {"##########.####", 12.34567, D, "12.3457"},
    {"#######.00", 0.5, D, ".50"},
    {"#######.00", 1234.567, D, "1234.57"},
    // halves away from zero, on the 15 (or 7) digit decimal text of the value
    {"0", 2.5, D, "3"},
    {"0", -2.5, D, "-3"},
    {"0", 0.4, D, "0"},
    {"0.00", 2.675, D, "2.68"},
    {"0.00", 1.005, D, "1.01"},
    {"0.00", 0.125, D, "0.13"},
    {"0.00", -0.125, D, "-0.13"},
    {"0.00", static_cast<double>(2.675f), S, "2.68"},
    {"0.00", static_cast<double>(2.675f), D, "2.67"},
    {"####0.000", 6562.8175, D, "6562.818"},
    // a value that rounds to zero is written without a sign
    {"0.00", -0.001, D, "0.00"},
    {"#.00", -0.001, D, ".00"},
    // percent
    {"#00%", 0.85, D, "85%"},
    {"#00%", 0.05, D, "05%"},
    {"#00%", 1.0, D, "100%"},
    {"#00%", 0.005, D, "01%"},
    {"#00%", 0.004, D, "00%"},
    {"0%", -0.5, D, "-50%"},
    // exponent forms
    {"0.0000E+000", 1234.5, D, "1.2345E+003"},
    {"0.0000E+000", 0.0, D, "0.0000E+000"},
    {"0.0000E+000", -0.00123, D, "-1.2300E-003"},
    {"0.0000E+000", 9.99995, D, "1.0000E+001"},
    {"0.0000E+00", 0.5, D, "5.0000E-01"},
    {"0.0000000E+00", -0.00123, D, "-1.2300000E-03"},
    {"0.0000000E+00", 1.5e-100, D, "1.5000000E-100"},
    {"#0.000000E+000", 1234.5, D, "1.234500E+003"},
    {"0.########E+000", 12345.678, D, "1.2345678E+004"},
    {"0.########E+000", 1e30, D, "1.E+030"},
    {"0.000E+00", 1234.5, D, "1.235E+03"},
    {"0.000E-00", 1234.5, D, "1.235E03"},
    {"0.000E-00", 0.012345, D, "1.235E-02"},
    {"0.000e+00", 1234.5, D, "1.235e+03"},
    // literals
    {"#0.00 km/s", 12.345, D, "12.35 km/s"},
    {"\\#0", 5.0, D, "#5"},
    {"\"R=\"0.0", 1.25, D, "R=1.3"},
    {"(0.0)", -2.25, D, "-(2.3)"},
    {"###: ", 3.0, D, "3: "},
    {"#####0.000 A", 6562.817, D, "6562.817 A"},
    {" (#####0.000 cm^-1)", 15237.4, D, " (15237.400 cm^-1)"},
    {"0.##### A", 0.5, D, "0.5 A"},
    {"#.0000E+000", 12345.0, D, "1.2345E+004"},
    {"#.0000E+000", 0.0, D, ".0000E+000"},
    // thousands separator only when asked for
    {"#,##0", 1234567.0, D, "1,234,567"},
    {"#,##0.00", 999.999, D, "1,000.00"},
    {"#,##0", 12.0, D, "12"},
    // "@" runs: the signed text right-aligned, never cut
    {"@@@@@", 12.0, D, "   12"},
    {"@@@@@", -3.5, D, " -3.5"},
    {"@@@@@", 123456.5, D, " 123456.5"},
    {"@@@", 0.5, S, " .5"},
    {"@@@@@@@@@@@@@@", 1e30, S, "         1E+30"},
    {"@@@@@@@@", 6562.817, S, " 6562.817"},
};

class PatternTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTable, FormatsWholeText) {
  const PatternCase& c = GetParam();
  // The pattern is needed to find the row: std::to_string writes six decimals, so 1.5e-100 shows
  // as 0.000000.
  SCOPED_TRACE(std::string(c.pattern) + " <- " + std::to_string(c.value));
  EXPECT_EQ(format_pattern(c.value, c.pattern, c.width), c.text);
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternTable, ::testing::ValuesIn(kPatternCases));

TEST(FormatPattern, RangeLineOfTheStatisticsReport) {
  // The statistics report: for x1 = 12 and x2 = 40 the first line is " X= from ", three blanks and 12, " to ", three blanks and 40,
  // " deltaX=" and 29 (F5 fields: the signed text right-aligned in 5).
  std::string line = " X= from " + format_pattern(12, "@@@@@") + " to " + format_pattern(40, "@@@@@") + " deltaX=" +
                     general_text(29);
  // The field pads the signed text " 12" to five characters. general_text has no sign blank, so 29
  // follows the equals sign directly.
  EXPECT_EQ(line, " X= from    12 to    40 deltaX=29");
  // A 16-bit value never cut: F5 of -32768 is six characters.
  EXPECT_EQ(format_pattern(-32768, "@@@@@"), "-32768");
}

// The width still applies without a pattern, hence the 7 digits in the second case.
TEST(FormatPattern, EmptyPatternIsTheGeneralForm) {
  EXPECT_EQ(format_pattern(0.5, ""), ".5");
  EXPECT_EQ(format_pattern(123456789.0, "", S), "1.234568E+08");
}

TEST(FormatPattern, NonFiniteValues) {
  // A pattern has no effect on values without digits: the text is the word that general_text
  // gives, with no decimals added.
  EXPECT_EQ(format_pattern(std::nan(""), "0.00"), "nan");
  EXPECT_EQ(format_pattern(-std::numeric_limits<double>::infinity(), "0.00"), "-inf");
}

TEST(FormatPattern, FixedWidthFieldsOfReports) {
  // The column number in 4, then a parabola coefficient "#0.000000E+000" right-aligned in 14.
  EXPECT_EQ(right_align(integer_text(17), 4) + " " + right_align(format_pattern(-1234.5, "#0.000000E+000"), 14),
            "  17 -1.234500E+003");
  // A shift "#0.00000" right-aligned in 13, a chunk order "000".
  EXPECT_EQ(right_align(format_pattern(-0.123456, "#0.00000"), 13) + " " + format_pattern(7, "000"),
            "     -0.12346 007");
}

// The two align functions only pad and return a longer text whole; fixed_width also cuts, so its
// result has exactly the width asked for. An "@" run pads on the left like right_align and keeps
// the literals around it. trim_blanks takes blanks off both ends but stops at a tab, which only
// trim_blanks_tabs removes.
TEST(TextAlignment, PadAndCut) {
  EXPECT_EQ(right_align("abc", 5), "  abc");
  EXPECT_EQ(right_align("abcdef", 3), "abcdef");
  EXPECT_EQ(right_align("", 2), "  ");
  EXPECT_EQ(left_align("ab", 4), "ab  ");
  EXPECT_EQ(left_align("abcdef", 4), "abcdef");
  EXPECT_EQ(fixed_width("Fe 1", 8), "Fe 1    ");
  EXPECT_EQ(fixed_width("Fe 1 long name", 8), "Fe 1 lon");
  EXPECT_EQ(fixed_width("x", 0), "");
  EXPECT_EQ(format_text_pattern("abc", "@@@@@"), "  abc");
  EXPECT_EQ(format_text_pattern("abcdef", "@@@"), "abcdef");
  EXPECT_EQ(format_text_pattern("7", "(@@@)"), "(  7)");
  EXPECT_EQ(trim_blanks("  a b  "), "a b");
  EXPECT_EQ(trim_blanks("\ta "), "\ta");
  EXPECT_EQ(trim_blanks_tabs("\t a b \t"), "a b");
  EXPECT_EQ(trim_blanks("   "), "");
}

// ---------------------------------------------------------------------------------------------------------
// Locale independence
// ---------------------------------------------------------------------------------------------------------

void expect_c_locale_results() {
  EXPECT_EQ(general_text(0.5), ".5");
  EXPECT_EQ(general_text(1234567.5), "1234567.5");
  EXPECT_EQ(general_text_leading_zero(-1.25, S), "-1.25");
  EXPECT_EQ(print_text(1.5e20, D), " 1.5E+20 ");
  EXPECT_EQ(format_pattern(1234.5, "0.00"), "1234.50");
  EXPECT_EQ(format_pattern(1234.5, "0.0000E+000"), "1.2345E+003");
  EXPECT_EQ(leading_number("1.5"), 1.5);
  // A comma ends the number even while the locale in force uses it as the decimal point.
  EXPECT_EQ(leading_number("1,5"), 1.0);
  EXPECT_EQ(integer_text(1234567), "1234567");
}

// Grouping "\3" means groups of three digits. A stream that picked up this locale would write
// 1234567 as 1.234.567, which the integer_text check would catch.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Locale, GermanCLocaleDoesNotChangeResults) {
  // A null name only asks for the current locale. The answer is copied because a later setlocale
  // call may overwrite the string it points to.
  std::string old = std::setlocale(LC_ALL, nullptr);
  TELK_REQUIRE(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE.utf8") != nullptr,
               "missing here: the locale de_DE.UTF-8");
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  // Without this check the results below could pass under the old locale and prove nothing. It is
  // an EXPECT, so a failure does not return early and the locale is still restored.
  EXPECT_STREQ(buf, "1,5") << "the German locale did not take effect";
  expect_c_locale_results();
  // The C locale belongs to the whole process, so tests that run later would otherwise inherit the
  // German one.
  std::setlocale(LC_ALL, old.c_str());
}

TEST(Locale, GlobalCppLocaleWithCommaDoesNotChangeResults) {
  // The new locale owns the facet and deletes it, so there is no delete here. A locale built from
  // such a facet has no name, and making it global leaves the C locale as it was; this test
  // therefore covers the C++ side alone.
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  expect_c_locale_results();
  std::locale::global(old);
}

}  // namespace
}  // namespace telk::text
