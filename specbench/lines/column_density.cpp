#include "specbench/lines/column_density.hpp"

#include "common/number_text.hpp"

namespace telk::specbench {

double ColumnDensityFromEw(double ew_A, double wavelength_A, double oscillator_strength) {
  if (wavelength_A * oscillator_strength == 0.0) return 0.0;
  return kColumnDensityFactor * ew_A / (wavelength_A * wavelength_A * oscillator_strength);
}

std::string ColumnDensityText(const std::string& ew, const std::string& wavelength, const std::string& f) {
  const double n = ColumnDensityFromEw(text::leading_number(ew), text::leading_number(wavelength),
                                       text::leading_number(f));
  if (n == 0.0) return "error";
  return std::string(text::trim_blanks(text::format_pattern(n, "0.0000E+000")));
}

}  // namespace telk::specbench
