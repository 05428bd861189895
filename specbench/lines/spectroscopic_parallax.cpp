/*
 * Turns the texts of the calculator's boxes into a distance in parsecs and holds the calibration
 * tables a click picks from. A click on a magnitude table fills Mv and goes straight to the
 * distance; a click on a colour table fills (B-V)0, from which the reddening and then the distance
 * follow. The CaII widths take a separate route that ignores those boxes. Both routes end in
 * show(), which writes one shared answer, so the latest successful calculation replaces the
 * other's result.
 */
#include "specbench/lines/spectroscopic_parallax.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/number_text.hpp"

namespace telk::specbench {

namespace {

// Cells are kept as text so that a click can copy one unchanged into a box; an empty text marks a
// combination without a value. The rows must be as long as the title row, because ClickCell checks
// the column against the title row alone.
const std::vector<std::vector<std::string>> kSchmidtKaler = {
    {"Sp\\L", "V", "IV", "III", "II", "Ib", "Iab", "Ia", "Ia-0"},
    {"O3", "-6.0", "", "", "", "", "", "-6.8", ""},
    {"O4", "-5.9", "-6.1", "-6.5", "", "", "", "-6.8", ""},
    {"O5", "-5.7", "-6.0", "-6.3", "", "", "", "-6.8", ""},
    {"O6", "-5.5", "-5.8", "-6.1", "", "", "-6.5", "-6.8", ""},
    {"O7", "-5.2", "-5.5", "-5.9", "-6.0", "-6.3", "-6.5", "-6.8", ""},
    {"O8", "-4.9", "-5.4", "-5.8", "-6.0", "-6.2", "-6.5", "-6.8", ""},
    {"O9", "-4.5", "-5.2", "-5.6", "-5.9", "-6.2", "-6.5", "-6.8", ""},
    {"B0", "-4.0", "-4.7", "-5.1", "-5.7", "-6.1", "-6.4", "-6.9", "-8.2"},
    {"B1", "-3.2", "-3.8", "-4.4", "-5.4", "-5.8", "-6.4", "-6.9", "-8.3"},
    {"B2", "-2.45", "-3.1", "-3.9", "-4.8", "-5.7", "-6.4", "-6.9", "-8.3"},
    {"B3", "-1.6", "-2.4", "-3.0", "-4.5", "-5.5", "-6.3", "-7.0", "-8.3"},
    {"B4", "-1.4", "-2.05", "-2.6", "-4.25", "-5.45", "-6.25", "-7.0", "-8.35"},
    {"B5", "-1.2", "-1.7", "-2.2", "-4.0", "-5.4", "-6.2", "-7.0", "-8.4"},
    {"B6", "-0.9", "-1.4", "-1.85", "-3.75", "-5.35", "-6.2", "-7.05", "-8.4"},
    {"B7", "-0.6", "-1.1", "-1.5", "-3.5", "-5.3", "-6.2", "-7.1", "-8.4"},
    {"B8", "-0.25", "-0.7", "-1.2", "-3.1", "-5.2", "-6.2", "-7.1", "-8.5"},
    {"B9", "0.2", "-0.2", "-0.6", "", "-5.2", "-6.2", "-7.1", "-8.5"},
};
const std::vector<std::vector<std::string>> kWegner = {
    {"Sp\\L", "IV-V", "III", "II-Iab-Ib", "Ia", "OeBe IV-V", "Be III"},
    {"O5", "-4.40", "", "-4.95", "-5.20", "", ""},
    {"O6", "-4.10", "-4.35", "-4.75", "-5.00", "-5.65", ""},
    {"O7", "-3.80", "-4.10", "-4.50", "-5.25", "-5.00", ""},
    {"O8", "-3.50", "-3.85", "-4.30", "-5.30", "-4.45", ""},
    {"O9", "-3.20", "-3.60", "-4.10", "-5.35", "-3.90", ""},
    {"O9.5", "-3.05", "", "-4.00", "-5.35", "-3.65", ""},
    {"B0", "-2.90", "-3.35", "-3.90", "-5.35", "-3.45", ""},
    {"B0.5", "-2.75", "-3.20", "-3.80", "-5.40", "-3.20", ""},
    {"B1", "-2.60", "-3.10", "-3.70", "-5.40", "-3.00", ""},
    {"B1.5", "-2.45", "-3.00", "-3.55", "-5.40", "-2.75", ""},
    {"B2", "-2.30", "-2.85", "-3.45", "-5.45", "-2.55", "-4.10"},
    {"B2.5", "-2.15", "-2.75", "-3.35", "-5.45", "-2.35", "-3.90"},
    {"B3", "-2.00", "-2.60", "-3.25", "-5.50", "-2.20", "-3.70"},
    {"B4", "-1.70", "-2.35", "-3.05", "-5.50", "-1.85", "-3.30"},
    {"B5", "-1.45", "-2.10", "-2.85", "-5.55", "-1.55", "-2.90"},
    {"B6", "-1.15", "-1.85", "-2.60", "-5.60", "-1.30", "-2.55"},
    {"B7", "-0.85", "-1.60", "-2.40", "-5.60", "-1.10", "-2.15"},
    {"B8", "-0.55", "-1.35", "-2.20", "-5.65", "-0.90", "-1.75"},
    {"B9", "-0.25", "-1.10", "-2.00", "-5.65", "-0.75", "-1.35"},
    {"B9.5", "-0.10", "-1.00", "-1.90", "-5.70", "-0.70", "-1.15"},
};
// Rows are found by index, not by spectral type, and the tables start and step differently: B0 is
// row 6 here, row 8 in kSchmidtKaler, row 7 in kWegner and row 4 in kPapajBV0. An index belongs to
// its own table.
const std::vector<std::vector<std::string>> kSchmidtKalerBV0 = {
    {"Sp\\L", "V", "III", "II", "Ib", "Iab", "Ia"},
    {"O5", "-0.33", "-0.32", "-0.32", "-0.32", "-0.31", "-0.31"},
    {"O6", "-0.33", "-0.32", "-0.32", "-0.32", "-0.31", "-0.31"},
    {"O7", "-0.32", "-0.32", "-0.32", "-0.31", "-0.31", "-0.31"},
    {"O8", "-0.32", "-0.31", "-0.31", "-0.29", "-0.29", "-0.29"},
    {"O9", "-0.31", "-0.31", "-0.31", "-0.28", "-0.27", "-0.27"},
    {"B0", "-0.30", "-0.29", "-0.29", "-0.24", "-0.23", "-0.23"},
    {"B1", "-0.26", "-0.26", "-0.26", "-0.20", "-0.19", "-0.19"},
    {"B2", "-0.24", "-0.24", "-0.23", "-0.18", "-0.17", "-0.16"},
    {"B3", "-0.20", "-0.20", "-0.20", "-0.14", "-0.13", "-0.12"},
    {"B5", "-0.17", "-0.17", "-0.16", "-0.10", "-0.10", "-0.08"},
    {"B6", "-0.15", "-0.15", "-0.14", "-0.08", "-0.08", "-0.06"},
    {"B7", "-0.13", "-0.13", "-0.12", "-0.06", "-0.05", "-0.04"},
    {"B8", "-0.11", "-0.11", "-0.10", "-0.04", "-0.03", "-0.02"},
    {"B9", "-0.07", "-0.07", "-0.07", "-0.03", "-0.02", "0.00"},
    {"A0", "-0.02", "-0.03", "-0.03", "-0.01", "-0.01", "0.02"},
    {"A1", "0.01", "0.01", "0.01", "0.03", "0.02", "0.02"},
    {"A2", "0.05", "0.05", "0.03", "0.04", "0.03", "0.03"},
    {"A3", "0.08", "0.08", "0.07", "0.06", "0.06", "0.05"},
    {"A5", "0.15", "0.15", "0.11", "0.09", "0.09", "0.09"},
    {"A7", "0.20", "0.22", "0.16", "0.13", "0.12", "0.12"},
    {"A8", "0.25", "0.25", "0.18", "0.14", "0.14", "0.14"},
    {"F0", "0.30", "0.30", "0.25", "0.19", "0.17", "0.17"},
    {"F2", "0.35", "0.35", "0.30", "0.23", "0.23", "0.22"},
    {"F5", "0.44", "0.43", "0.38", "0.33", "0.32", "0.31"},
    {"F8", "0.52", "0.54", "0.58", "0.56", "0.56", "0.56"},
    {"G0", "0.58", "0.65", "0.71", "0.76", "0.76", "0.75"},
    {"G2", "0.63", "0.77", "0.81", "0.86", "0.87", "0.87"},
    {"G5", "0.68", "0.86", "0.89", "1.00", "1.02", "1.03"},
    {"G8", "0.74", "0.94", "0.99", "1.14", "1.14", "1.17"},
    {"K0", "0.81", "1.00", "1.08", "1.20", "1.25", "1.25"},
    {"K1", "0.86", "1.07", "1.14", "1.24", "1.32", "1.32"},
    {"K2", "0.91", "1.16", "1.29", "1.33", "1.36", "1.36"},
    {"K3", "0.96", "1.27", "1.40", "1.46", "1.46", "1.46"},
    {"K5", "1.15", "1.50", "1.49", "1.59", "1.60", "1.60"},
    {"K7", "1.33", "1.53", "1.57", "1.61", "1.63", "1.63"},
    {"M0", "1.40", "1.56", "1.58", "1.64", "1.67", "1.67"},
    {"M1", "1.46", "1.58", "1.59", "1.68", "1.69", "1.69"},
    {"M2", "1.49", "1.60", "1.59", "1.68", "1.71", "1.71"},
    {"M3", "1.51", "1.61", "1.60", "1.69", "1.69", "1.69"},
    {"M4", "1.54", "1.62", "", "1.75", "1.76", "1.76"},
    {"M5", "1.64", "1.63", "", "", "1.80", ""},
    {"M6", "1.73", "1.52", "", "", "", ""},
    {"M7", "1.80", "1.50", "", "", "", ""},
    {"M8", "1.93", "1.50", "", "", "", ""},
};
const std::vector<std::vector<std::string>> kPapajBV0 = {
    {"Sp\\L", "V", "III", "I"},
    {"O7", "-0.29", "", ""},
    {"O9", "-0.28", "", ""},
    {"O9.5", "-0.27", "", ""},
    {"B0", "-0.26", "-0.23", "-0.22"},
    {"B0.5", "-0.24", "-0.22", "-0.20"},
    {"B1", "-0.23", "-0.21", "-0.19"},
    {"B1.5", "-0.22", "-0.20", "-0.17"},
    {"B2", "-0.21", "-0.19", "-0.16"},
    {"B2.5", "-0.19", "-0.18", "-0.14"},
    {"B3", "-0.18", "-0.16", "-0.13"},
    {"B4", "-0.16", "-0.15", "-0.10"},
    {"B5", "-0.15", "-0.15", "-0.08"},
    {"B6", "-0.14", "", "-0.06"},
    {"B7", "-0.13", "", "-0.04"},
    {"B8", "", "", "-0.03"},
    {"B9", "", "", "-0.01"},
};

}  // namespace

const std::array<ParallaxTable, 4>& ParallaxTables() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The flag decides which box ClickCell fills, so it has to match the quantity in the
  // cells beside it.
  static const std::array<ParallaxTable, 4> tables = {{
      {"1982 handbook calibration of absolute magnitudes (p. 17)", true, &kSchmidtKaler},
      {"2000 journal calibration of absolute magnitudes", true, &kWegner},
      {"1982 handbook calibration of intrinsic colours (p. 15)", false, &kSchmidtKalerBV0},
      {"1993 journal calibration of intrinsic colours", false, &kPapajBV0},
  }};
  return tables;
}

// A const pointer at namespace scope has internal linkage by default; the extern declaration in
// the included header is what makes these two captions visible to other units.
const char* const kCaIIFrameCaption = " By interstellar CaII (distance from the K and H equivalent widths)";
const char* const kCaIIFrameCaptionClassic =
    " By interstellar CaII (distance from the K or the H equivalent width alone, earlier relation)";

const char* CaIIFrameCaption(Edition edition) {
  return edition == Edition::Classic ? kCaIIFrameCaptionClassic : kCaIIFrameCaption;
}

void SpectroscopicParallax::show(double d, const char* prefix) {
  if (!std::isfinite(d)) return;
  // The range test uses the rounded value: 2147483647.4 becomes 2147483647 and passes,
  // 2147483647.5 goes to the even 2147483648 and is refused. It must come before the cast, since
  // converting a double outside the range of int32_t is undefined.
  const double r = std::nearbyint(d);  // halves to even (default rounding mode)
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return;
  answer = prefix + std::to_string(static_cast<int32_t>(text::round_half_even(d)));
}

void SpectroscopicParallax::CalculateDistance() {
  using text::leading_number;
  // The start texts give 0 + 10 + 5 - 3.1 x 0 = 15, hence 10^3 = 1000 pc. With V = 10, Mv = -4.0
  // and E(B-V) = 0.5 the sum is 10 + 4 + 5 - 1.55 = 17.45, and 10^3.49 shows as 3090.
  const double m = leading_number(V) - leading_number(Mv) + 5.0 - leading_number(R) * leading_number(EBV);
  show(std::pow(10.0, m / 5.0), "d(pc) = ");
}

void SpectroscopicParallax::CalculateReddening() {
  // The box has to be filled first, because CalculateDistance reads E(B-V) back from its text. A
  // value typed there is overwritten: B-V = 0.20 with (B-V)0 = -0.30 puts 0.5 in its place.
  EBV = text::general_text(text::leading_number(BV) - text::leading_number(BV0));
  CalculateDistance();
}

void SpectroscopicParallax::ClickCell(int table, int row, int col) {
  if (table < 0 || table > 3) return;
  const ParallaxTable& t = ParallaxTables()[static_cast<std::size_t>(table)];
  const auto& cells = *t.cells;
  if (row < 1 || col < 1 || row >= static_cast<int>(cells.size()) ||
      col >= static_cast<int>(cells[0].size()))
    return;
  const std::string& value = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  if (t.mv) {
    Mv = value;
    // Row 8, column 1 of table 0 sets Mv to -4.0 and the caption to "Spectral parallax: B0V"; with
    // the other start texts the distance is 10^(9/5), shown as 63. A colour click leaves the
    // caption alone.
    caption = "Spectral parallax: " + cells[static_cast<std::size_t>(row)][0] + cells[0][static_cast<std::size_t>(col)];
    CalculateDistance();
  } else {
    BV0 = value;
    CalculateReddening();
  }
}

void SpectroscopicParallax::CaIIChanged() {
  const double h = text::leading_number(H);
  if (h == 0.0) return;
  const double ratio = text::leading_number(K) / h;
  // This also keeps the divisor ratio - 0.932 above 0.368, away from zero. K = 300 and H = 200
  // pass with a ratio of 1.5: 2.6 / 0.568 = 4.577, plus 2.78 is 7.357, times 200 plus 77 gives
  // 1548. A refused ratio leaves the earlier answer standing.
  if (ratio <= 1.3) return;
  show(77.0 + (2.78 + 2.6 / (ratio - 0.932)) * h, "d(pc)=");
}

void SpectroscopicParallax::KChanged() {
  if (edition != Edition::Classic) return CaIIChanged();
  show(95.0 + 2.78 * std::fabs(text::leading_number(K)), "d(pc)=");
}

void SpectroscopicParallax::HChanged() {
  if (edition != Edition::Classic) return CaIIChanged();
  // K and H write the same answer, so the box changed last decides what is shown: H = 100 gives
  // 102 + 458 = 560 and replaces a distance found from K.
  show(102.0 + 4.58 * std::fabs(text::leading_number(H)), "d(pc)=");
}

}  // namespace telk::specbench
