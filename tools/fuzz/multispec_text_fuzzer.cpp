// Texts from outside that were once matched by patterns: the multispec text of WAT2 cards, renumbered entry by
// entry (NumberMultispecEntries), and what is typed into a number box of the options dialog (IsUnfinishedNumber).
// Renumbering keeps the count of entries and numbers them 1, 2, ... in order; no text of any length exhausts
// the stack.
// Input: a kind byte (even: multispec text, odd: typed text), then the text.
#include <cstdint>
#include <string>

#include "common/multispec_wcs.hpp"
#include "specbench/shell/options_dialog.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

namespace {

// The entries " spec<digits> = " of a text, as the numbering finds them, left to right.
int entries(const std::string& text) {
  int n = 0;
  for (size_t at = 0; (at = text.find(" spec", at)) != std::string::npos;) {
    size_t end = at + 5;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + 5 && text.compare(end, 3, " = ") == 0) {
      ++n;
      at = end + 3;
    } else {
      ++at;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte();
  const std::string text(in.rest());
  if ((kind & 1) == 0) {
    const std::string numbered = fits::NumberMultispecEntries("wtype=multispec" + text);
    const int n = entries("wtype=multispec" + text);
    TELK_FUZZ_CHECK(entries(numbered) == n);
    if (n > 0) TELK_FUZZ_CHECK(numbered.find(" spec1 = ") != std::string::npos);
    TELK_FUZZ_CHECK(fits::NumberMultispecEntries(text) == text || text.rfind("wtype=multispec", 0) == 0);
  } else {
    (void)specbench::IsUnfinishedNumber(text);
  }
  return 0;
}
