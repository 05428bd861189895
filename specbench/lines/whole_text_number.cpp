/*
 * Trims the text, parses a leading number and accepts it only when that number used up every
 * character left.
 */
#include "specbench/lines/whole_text_number.hpp"

#include "common/number_text.hpp"

namespace telk::specbench {

std::optional<double> WholeTextNumber(std::string_view text) {
  const std::string_view t = text::trim_blanks_tabs(text);
  const text::LeadingNumber n = text::parse_leading_number(t);
  if (!n.found || n.length != t.size()) return std::nullopt;
  return n.value;
}

}  // namespace telk::specbench
