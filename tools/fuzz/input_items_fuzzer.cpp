// Item-by-item reading of text files (the ".msk" files, print-form lists): numbers and texts in any order.
// Input: a byte choosing number or text for each of the first eight items, then the text.
#include <cmath>
#include <cstdint>
#include <string>

#include "common/input_items.hpp"
#include "tools/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telk::fuzz::Input in(data, size);
  const uint8_t choice = in.byte();
  const std::string text(in.rest());
  telk::text::InputItemReader reader(text);
  // Every item takes at least one character, or a comma: a reader that hands out more items than that is stuck.
  size_t items = 0;
  for (int k = 0;; ++k) {
    const bool as_number = ((choice >> (k % 8)) & 1) != 0;
    if (as_number) {
      auto v = reader.next_number();
      if (!v) break;
      TELK_FUZZ_CHECK(std::isfinite(*v));
    } else {
      if (!reader.next_text()) break;
    }
    TELK_FUZZ_CHECK(++items <= text.size() + 1);
    TELK_FUZZ_CHECK(reader.line_number() >= 1);
  }
  TELK_FUZZ_CHECK(reader.at_end());
  return 0;
}
