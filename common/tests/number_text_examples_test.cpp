// The number texts that the suite's file formats, reports, captions and keywords are known by, gathered in one
// table: every example that the format descriptions of the programs give for a number text (patterns with "0",
// "#", ".", "%", "E+000" and "@" runs, the general form, the print form and its zones, the rounding rules and the
// leading-number rule), with the text written out by hand as those descriptions state it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/number_text.hpp"
#include "common/tests/float_width_letters.hpp"

namespace telk::text {
namespace {

using width_letters::D;
using width_letters::S;

struct TextExample {
  const char* where;  // which text uses it
  std::function<std::string()> actual;
  const char* expected;
};

const TextExample kTextExamples[] = {
    // Statistics report and its table (Fn fields, "#" patterns with a trailing blank, "#######.00").
    {"range line: 12 in @@@@@", [] { return format_pattern(12, "@@@@@", S); }, "   12"},
    {"range line: 40 in @@@@@", [] { return format_pattern(40, "@@@@@", S); }, "   40"},
    {"range line: deltaX 29", [] { return general_text(29, S); }, "29"},
    {"Fn: 1E+30 never cut", [] { return format_pattern(1e30, "@@@@@", S); }, " 1E+30"},
    {"Fn: negative", [] { return format_pattern(-3.5, "@@@@@@", S); }, "  -3.5"},
    {"skewness 0.25", [] { return format_pattern(0.25, "#######.#### "); }, ".25 "},
    {"skewness 1000", [] { return format_pattern(1000, "#######.#### "); }, "1000. "},
    {"kurtosis -0.25", [] { return format_pattern(-0.25, "##########.####"); }, "-.25"},
    {"centre of mass 0.5", [] { return format_pattern(0.5, "#######.00"); }, ".50"},
    // INI values: the plain form with and without the zero before the point.
    {"INI 1", [] { return general_text_leading_zero(1); }, "1"},
    {"INI 2.5", [] { return general_text_leading_zero(2.5); }, "2.5"},
    {"INI -1", [] { return general_text_leading_zero(-1); }, "-1"},
    {"INI 40000", [] { return general_text_leading_zero(40000); }, "40000"},
    {"INI [Misc] step 0.5", [] { return general_text(0.5); }, ".5"},
    {"spline settings 0.5 without zero", [] { return general_text(0.5); }, ".5"},
    {"spline settings 0.5 with zero", [] { return general_text_leading_zero(0.5); }, "0.5"},
    // Header values in the short general form.
    {"card value 0.5", [] { return general_text(0.5); }, ".5"},
    {"general -0.25", [] { return general_text(-0.25); }, "-.25"},
    {"general 0.05", [] { return general_text(0.05); }, ".05"},
    {"general 1E-05", [] { return general_text(0.00001); }, "1E-05"},
    {"general 1.5E+20", [] { return general_text(1.5e20); }, "1.5E+20"},
    {"general 1E+30", [] { return general_text(1e30, S); }, "1E+30"},
    {"first tick label 0", [] { return general_text(0); }, "0"},
    {"Single 3600", [] { return general_text(3600, S); }, "3600"},
    {"Single one half", [] { return general_text(0.5, S); }, ".5"},
    // Aperture database lines: integer and real items, "#0." and "#0.#", "#0.00000".
    {"integer item order 3", [] { return print_text(3); }, " 3 "},
    {"real item -5.5", [] { return print_text(-5.5, S); }, "-5.5 "},
    {"real item 0.25", [] { return print_text(0.25, S); }, " .25 "},
    {"real item offset -0.5", [] { return print_text(-0.5, S); }, "-.5 "},
    {"#0. 1024", [] { return format_pattern(1024, "#0."); }, "1024."},
    {"#0.# 1024", [] { return format_pattern(1024, "#0.#"); }, "1024."},
    {"#0. 1 - 1024", [] { return format_pattern(1 - 1024, "#0."); }, "-1023."},
    {"#0. middle of 2049 columns", [] { return format_pattern(static_cast<double>(divide_truncating(2049, 2)), "#0."); },
     "1024."},
    {"#0.# column 512", [] { return format_pattern(512, "#0.#"); }, "512."},
    {"#0.# B = 1 - 512", [] { return format_pattern(1 - 512, "#0.#"); }, "-511."},
    {"#0.00000 offset -0.5", [] { return format_pattern(-0.5, "#0.00000"); }, "-0.50000"},
    {"reference centre general form", [] { return general_text(512.3456); }, "512.3456"},
    // Tables of the image workbench: "########.000", "#######.000", "######".
    {"########.000 0.5", [] { return format_pattern(0.5, "########.000"); }, ".500"},
    {"#######.000 0.85", [] { return format_pattern(0.85, "#######.000"); }, ".850"},
    {"######", [] { return format_pattern(2048, "######"); }, "2048"},
    {"#.000 0.5", [] { return format_pattern(0.5, "#.000"); }, ".500"},
    // Aperture workshop plot: widths, relative widths and the sum change.
    {"width #.0 0.5", [] { return format_pattern(0.5, "#.0"); }, ".5"},
    {"relative width 0.85", [] { return format_pattern(0.85, "#00%"); }, "85%"},
    {"relative width 0.05", [] { return format_pattern(0.05, "#00%"); }, "05%"},
    {"relative width 1", [] { return format_pattern(1, "#00%"); }, "100%"},
    {"sum change 0.0123", [] { return format_pattern(0.0123, "#0.0 %"); }, "1.2 %"},
    {"sum change -0.05", [] { return format_pattern(-0.05, "#0.0 %"); }, "-5.0 %"},
    // Line lists and EW files.
    {"#0000.000 812.5", [] { return format_pattern(812.5, "#0000.000"); }, "0812.500"},
    {"####.00 EW below 1", [] { return format_pattern(0.5, "####.00"); }, ".50"},
    // Exponent patterns of the profile exports and reports.
    {"0.########E+000 6563.28", [] { return format_pattern(6563.28, "0.########E+000"); }, "6.56328E+003"},
    {"0.########E+000 0.00123", [] { return format_pattern(0.00123, "0.########E+000"); }, "1.23E-003"},
    {"0.########E+000 1", [] { return format_pattern(1, "0.########E+000"); }, "1.E+000"},
    {"0.########E+000 -0.5", [] { return format_pattern(-0.5, "0.########E+000"); }, "-5.E-001"},
    {"column density EW 0", [] { return format_pattern(0, "0.0000E+000"); }, "0.0000E+000"},
    // Time and coordinate keywords, slot names, section names.
    {"TELK-TIME-OBS-MID hours", [] { return format_pattern(3, "00"); }, "03"},
    {"TELK-TIME-OBS-MID minutes", [] { return format_pattern(4, "00"); }, "04"},
    {"TELK-TIME-OBS-MID seconds", [] { return format_pattern(5.5, "00.00"); }, "05.50"},
    {"TELK-RA hours", [] { return format_pattern(5, "00"); }, "05"},
    {"TELK-RA minutes", [] { return format_pattern(14, "00"); }, "14"},
    {"TELK-RA seconds", [] { return format_pattern(32.2721, "00.0000"); }, "32.2721"},
    {"slot 3", [] { return format_pattern(3, "00"); }, "03"},
    {"slot 12", [] { return format_pattern(12, "00"); }, "12"},
    {"section 100", [] { return format_pattern(100, "00"); }, "100"},
    {"keyword #.0000 0.5", [] { return format_pattern(0.5, "#.0000"); }, ".5000"},
    {"keyword #.0000 -0.5", [] { return format_pattern(-0.5, "#.0000"); }, "-.5000"},
    {"keyword #.0000 0", [] { return format_pattern(0, "#.0000"); }, ".0000"},
    {"keyword #0.0000 0.5", [] { return format_pattern(0.5, "#0.0000"); }, "0.5000"},
    {"phase ##0.0000", [] { return format_pattern(-0.25, "##0.0000"); }, "-0.2500"},
    // Tilt-map knots in three print zones: order 3, X 1023.5, tilt -0.0123.
    {"tilt knot line",
     [] {
       PrintLine line;
       line.add_zoned_integer(3);
       line.add_zoned(format_pattern(1023.5, "#0.0000"));
       line.add_zoned(format_pattern(-0.0123, "#0.0000"));
       return line.text();
     },
     " 3            1023.5000     -0.0123"},
};

class TextExamples : public ::testing::TestWithParam<TextExample> {};

TEST_P(TextExamples, WrittenAsDescribed) {
  const TextExample& e = GetParam();
  SCOPED_TRACE(e.where);
  EXPECT_EQ(e.actual(), e.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, TextExamples, ::testing::ValuesIn(kTextExamples));

// Numbers read from texts and the rounding rules, with their values written out by hand.
struct NumberExample {
  const char* where;
  std::function<double()> actual;
  double expected;
};

const NumberExample kNumberExamples[] = {
    {"1.2.3 reads 1.2", [] { return leading_number("1.2.3"); }, 1.2},
    {"5-3 reads 5", [] { return leading_number("5-3"); }, 5.0},
    {"no characters read 0", [] { return leading_number(""); }, 0.0},
    {"a box beginning with blanks", [] { return leading_number("   42.5 km/s"); }, 42.5},
    {"a box without a number", [] { return leading_number("abc"); }, 0.0},
    {"D serves as an exponent letter", [] { return leading_number("1.5D3"); }, 1500.0},
    {"Hdrpeek (2.5)", [] { return static_cast<double>(round_half_away(2.5)); }, 3.0},
    {"Hdrpeek (-2.5)", [] { return static_cast<double>(round_half_away(-2.5)); }, -3.0},
    {"Hdrpeek 2^24 + 1 read in single precision",
     [] { return static_cast<double>(round_half_away(static_cast<float>(16777217.0))); }, 16777216.0},
    {"whole number halves to even 2.5", [] { return static_cast<double>(round_half_even(2.5)); }, 2.0},
    {"whole number halves to even 3.5", [] { return static_cast<double>(round_half_even(3.5)); }, 4.0},
    {"WIW datasets 5 / 2", [] { return static_cast<double>(round_half_even(5 / 2.0)); }, 2.0},
    {"phase of a negative epoch", [] { return -2.25 - static_cast<double>(truncate_toward_zero(-2.25)); }, -0.25},
    {"NAXIS1 \\ 2 of 2049", [] { return static_cast<double>(divide_truncating(2049, 2)); }, 1024.0},
    {"log gf -0.004 to hundredths", [] { return round_to_decimals_half_even(-0.004, 2); }, 0.0},
    {"log gf -0.005 to hundredths", [] { return round_to_decimals_half_even(-0.005, 2); }, 0.0},
    {"log gf -0.006 to hundredths", [] { return round_to_decimals_half_even(-0.006, 2); }, -0.01},
};

class NumberExamples : public ::testing::TestWithParam<NumberExample> {};

TEST_P(NumberExamples, ReadAndRoundedAsDescribed) {
  const NumberExample& e = GetParam();
  SCOPED_TRACE(e.where);
  EXPECT_EQ(e.actual(), e.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, NumberExamples, ::testing::ValuesIn(kNumberExamples));

}  // namespace
}  // namespace telk::text
