#include "common/spectrum_header.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "common/wavelength_keywords.hpp"

namespace telk::fits {

bool DescribesSpectra(const HeaderCards& header) {
  if (!header.ok()) return false;
  const double naxis = header.number("NAXIS").value_or(0.0);
  const double naxis1 = header.number("NAXIS1").value_or(0.0);
  // A missing card counts as 0, and the negated form turns away NaN too.
  if (!(naxis >= 1.0) || !(naxis1 >= 1.0)) return false;
  if (naxis == 1.0) return true;
  const std::optional<std::string> fds = header.quoted("TELK-FDS-FILE");
  if (fds && fds->find_first_not_of(' ') != std::string::npos) return true;
  for (int n = 1; n < header.end_card && n <= static_cast<int>(header.cards.size()); ++n) {
    const std::string& card = header.card(n);
    if (card.compare(0, 5, "APNUM") != 0) continue;
    const std::size_t digits = card.find_first_not_of("0123456789", 5);
    // At least one digit must follow, then a blank or the end of the 8-column keyword: "APNUM1  "
    // stops at 6 and passes, "APNUM1A " does not.
    if (digits > 5 && (digits == std::string::npos || digits >= 8 || card[digits] == ' ')) return true;
  }
  // A scale of its own (a header without one reads as pixel numbers, the polynomial of a zero and a one), which
  // gives line 1 wavelengths.
  const WavelengthKeywords keywords = ReadWavelengthKeywords(header);
  if (!keywords.ok || !keywords.refusal.empty()) return false;
  const bool scale = keywords.system == WavelengthKeywords::System::equispec || keywords.multispec ||
                     keywords.crval1 != 0.0 ||
                     std::any_of(keywords.coef.begin(), keywords.coef.end(), [](double c) { return c != 0.0; });
  if (!scale) return false;
  std::vector<double> lambda(2, 0.0);
  int16_t function_order = 0;
  // Nonzero keywords alone don't settle it; the computed values are discarded.
  return LineWavelengths(lambda, keywords, 1, static_cast<long>(naxis1), 0, function_order).scale ==
         LineScale::wavelengths;
}

bool FileDescribesSpectra(const std::filesystem::path& path) {
  return DescribesSpectra(read_header(path, 0, {.require_simple = true, .end_ignore_case = true}));
}

}  // namespace telk::fits
