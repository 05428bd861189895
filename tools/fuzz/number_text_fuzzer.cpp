// Number texts: the leading-number rule every reader of numbers in texts follows, and the integer conversions
// callers apply to what it reads.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/number_text.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const text::LeadingNumber n = text::parse_leading_number(text);
  TELK_FUZZ_CHECK(n.length <= text.size());
  TELK_FUZZ_CHECK(n.found == (n.length > 0));
  TELK_FUZZ_CHECK(std::isfinite(n.value));
  TELK_FUZZ_CHECK(text::has_leading_number(text) == n.found);
  TELK_FUZZ_CHECK(text::leading_number_length(text) == n.length);
  TELK_FUZZ_CHECK(text::leading_number(text) == n.value);
  // The number read from its own text is the same number: nothing after it changes it.
  if (n.found) TELK_FUZZ_CHECK(text::leading_number(text.substr(0, n.length)) == n.value);
  (void)text::round_half_even(n.value);
  (void)text::round_half_away(n.value);
  (void)text::truncate_toward_zero(n.value);
  (void)text::trim_blanks_tabs(text);
  return 0;
}
