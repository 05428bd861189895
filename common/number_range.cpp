// The range check of a typed number: see number_range.hpp.
#include "common/number_range.hpp"

#include "common/number_text.hpp"

namespace telk::text {

std::string OutOfRange(std::string_view what, double value, double low, double high) {
  if (value >= low && value <= high) return {};
  return std::string(what) + " must be in range " + general_text_leading_zero(low) + "-" +
         general_text_leading_zero(high);
}

}  // namespace telk::text
