#include "common/fits_long_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fits_card.hpp"

namespace telk::fits {
namespace {

std::vector<std::string> cards_of(const std::vector<std::string>& texts) {
  std::vector<std::string> cards;
  for (const std::string& t : texts) cards.push_back(pad_card(t));
  return cards;
}

// The pieces joined as the FITS standard joins them (and astropy reads them): the "&" that ends a piece (trailing
// blanks aside) is dropped when a CONTINUE card follows, the blanks in front of it stay, doubled apostrophes are
// one; an "&" with no CONTINUE card behind it, or one inside a piece, is part of the text.
TEST(LongStringValue, PiecesJoinedOverContinueCards) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    std::size_t index;
    std::optional<std::string> text;
    int cards_read;
  } const cases[] = {
      {"one card", {"OBJECT  = 'HD 12345'           / name", "EXPTIME =                300.0"}, 0, "HD 12345", 1},
      {"two cards", {"OBJECT  = 'HD 12345 observed through &'", "CONTINUE  'thin cirrus'", "END"}, 0,
       "HD 12345 observed through thin cirrus", 2},
      {"three cards, comments and blanks after the &",
       {"OBSERVER= 'O''Brien & &'   / who", "CONTINUE  ' Smith&  '  / more", "CONTINUE  'and Jones' / last"}, 0,
       "O'Brien &  Smithand Jones", 3},
      {"an & with no CONTINUE behind it", {"OBJECT  = 'a & b &'", "EXPTIME =                300.0"}, 0, "a & b &", 1},
      {"a CONTINUE card without a quoted text ends the value", {"OBJECT  = 'a &'", "CONTINUE  no quotes"}, 0, "a &",
       1},
      {"a CONTINUE card with = is no continuation", {"OBJECT  = 'a &'", "CONTINUE= 'b'"}, 0, "a &", 1},
      {"a CONTINUE card without a string, an apostrophe in its comment, ends the value",
       {"OBJECT  = 'abc&'", "CONTINUE  / it's a comment 'x'"}, 0, "abc&", 1},
      {"a string that does not begin after blanks is none", {"OBJECT  = 'a&'", "CONTINUE  b 'c'"}, 0, "a&", 1},
      {"blanks before the string", {"OBJECT  = 'a&'", "CONTINUE       'b' / c"}, 0, "ab", 2},
      {"the value of a later card", {"SIMPLE  =                    T", "OBJECT  = 'x&'", "CONTINUE  'y'"}, 1, "xy", 2},
      {"a long HIERARCH keyword", {"HIERARCH ESO OBS NAME = 'star &'", "CONTINUE  'one'"}, 0, "star one", 2},
      {"no quoted value", {"NAXIS1  =                   40"}, 0, std::nullopt, 0},
      {"no closing apostrophe", {"OBJECT  = 'HD 1"}, 0, std::nullopt, 0},
      {"past the cards", {"OBJECT  = 'a'"}, 1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = long_string_value(cards_of(c.cards), c.index);
    ASSERT_EQ(got.has_value(), c.text.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, *c.text);
    EXPECT_EQ(got->cards, c.cards_read);
  }
}

}  // namespace
}  // namespace telk::fits
