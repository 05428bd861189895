// String values longer than one card: the text goes on over CONTINUE cards (the long-string convention of the
// FITS standard). A piece whose text, trailing blanks removed, ends with "&" goes on with the quoted text of the
// next card when that card is a CONTINUE card whose string begins in column 11 after blanks (a CONTINUE card
// without one, a comment with an apostrophe for instance, ends the value); the "&" is no part of the value. Every program that shows or uses
// such a value reads it here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::fits {

struct LongString {
  std::string text;  // the whole value: doubled apostrophes undone, the "&" of each continued piece left out,
                     // trailing blanks removed (those inside the value, before an "&", kept)
  int cards = 1;     // the cards it was read from, the first one included
};

// The string value that begins on card `index` (0-based) of `cards`, with the CONTINUE cards behind it; nothing
// when that card holds no quoted value (no opening or no closing apostrophe).
std::optional<LongString> long_string_value(const std::vector<std::string>& cards, std::size_t index);

}  // namespace telk::fits
