/*
 * Computes the column density that belongs to an equivalent width, either with the precomputed
 * factor or, in the classic edition, from the constants written out, and gives it as a number or
 * as display text.
 */
#include "specbench/lines/column_density.hpp"

#include "common/number_text.hpp"

namespace telk::specbench {

double ColumnDensityFromEw(double ew_A, double wavelength_A, double oscillator_strength) {
  // One product catches a zero in either factor before the division. With W 0.1, lambda 5000 and f
  // 0.5 the next line gives about 9.0365e11.
  if (wavelength_A * oscillator_strength == 0.0) return 0.0;
  return kColumnDensityFactor * ew_A / (wavelength_A * wavelength_A * oscillator_strength);
}

std::string ColumnDensityText(const std::string& ew, const std::string& wavelength, const std::string& f,
                              Edition edition) {
  const double w = text::leading_number(ew), l = text::leading_number(wavelength), o = text::leading_number(f);
  double n = 0.0;
  if (edition == Edition::Classic) {
    if (l * l * o == 0.0) return "error";
    const double me = 9.10938188e-28, c = 2.99792458e10, pi = 3.1415926536, e = 4.803242e-10;
    n = me * c * c / (pi * e * e) / 1e-8 * w / (l * l * o);
  } else {
    n = ColumnDensityFromEw(w, l, o);
    // A zero width ends here as well as a zero divisor, since both come back as 0.
    if (n == 0.0) return "error";
  }
  return std::string(text::trim_blanks(text::format_pattern(n, "0.0000E+000")));
}

}  // namespace telk::specbench
