// FITS header cards: the 80-column card image and the values in it.
//
// Every program of the suite reads and writes header cards through these functions, so that there is one rule
// for what a keyword is, where a card's number sits, how a quoted text is read and how a new card is laid out.
// Columns are counted from 1, as in the FITS standard; a "card text" may be shorter than 80 characters (callers
// often work on a trimmed card) and columns then refer to that text.
//
// Keyword rule: the keyword of a card is its first word, that is the characters from its first non-blank one up
// to the first blank or "=". A card has keyword K when that word equals K exactly (case-sensitive). So "UT" never
// finds "UT-TIME", "NAXIS" never finds "NAXIS1", and the suite's long keywords ("TELK-DATE-OBS = ...") are matched
// up to their "=" ("TELK-DATE-OBS" does not find "TELK-DATE-OBS-MID").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace telk::fits {

inline constexpr int kCardLength = 80;
inline constexpr int kBlockLength = 2880;
inline constexpr int kCardsPerBlock = kBlockLength / kCardLength;

// The text with leading and trailing blanks (code 32) removed.
std::string trim_blanks(std::string_view text);

// The text blank-padded, or cut, to exactly 80 characters.
std::string pad_card(std::string_view text);

// The byte count rounded up to the next multiple of 2880 (unchanged when it already is one).
int64_t round_up_to_block(int64_t bytes);

// True when the card is the END card: the first four characters of its trimmed text, with blanks and NUL bytes
// removed, read "END" ("END", "END  x" and "END" + NUL do; "ENDX" does not). `ignore_case` also accepts "end".
bool is_end_card(std::string_view card, bool ignore_case = false);

// True when the card holds only blanks (or nothing).
bool is_blank_card(std::string_view card);

// The card's keyword by the keyword rule above; empty for a blank card.
std::string card_keyword(std::string_view card);

// True when the card's keyword equals `keyword` with its own surrounding blanks removed ("TELK-RA " is "TELK-RA").
bool card_has_keyword(std::string_view card, std::string_view keyword);

// True when the card begins, in its first column, with `keyword` (its own surrounding blanks removed) as a whole
// keyword: followed by the end of the card, by "=", or by blanks up to "=" (or by blanks on a card without "=").
// Unlike card_has_keyword, which compares the card's first word, this also finds keywords of several words
// ("HIERARCH ESO OBS NAME = ..."), and "HIERARCH ESO INS" never finds "HIERARCH ESO INS SLIT1 WID = ...".
bool card_begins_with_keyword(std::string_view card, std::string_view keyword);

// True for the keywords whose cards are commentary: every HISTORY or COMMENT is a card of its own, never an
// update of an earlier one.
bool is_commentary_keyword(std::string_view keyword);

// A quoted text value: the characters after the first apostrophe up to the next single apostrophe, a doubled
// apostrophe inside standing for one apostrophe.
struct QuotedValue {
  int open_column = 0;   // column of the opening apostrophe
  int close_column = 0;  // column of the closing apostrophe
  std::string text;      // the text between them, doubled apostrophes undone, leading and trailing blanks removed
  std::string raw;       // the same text with every blank kept (the pieces of a long string are joined so)
};
// The card's quoted value; nothing when the card lacks an opening or a closing apostrophe.
std::optional<QuotedValue> find_quoted_value(std::string_view card);

// True when every character of `text` may stand in a header card: the printable ASCII characters, codes 32 to 126.
// A header holds nothing else; a byte beyond them (a letter of UTF-8 such as "ü", a TAB) makes the card invalid,
// and readers read another text from it.
bool is_header_text(std::string_view text);

// The refusal of a text that is no header text: "<what> 'text' cannot stand in a FITS header, which holds ASCII
// text only (codes 32 to 126)".
Result not_header_text(std::string_view what, std::string_view text);

// A text as a FITS string value: apostrophe, the text with every apostrophe doubled, apostrophe. A text that is no
// header text is refused (not_header_text): no card holding it is ever made.
ResultOf<std::string> quote_text(std::string_view text);

// quote_text cut to at most `width` characters (at least 2): the text is shortened, never the closing
// apostrophe, and a doubled apostrophe is never split. Refused as quote_text refuses.
ResultOf<std::string> quote_text_fitting(std::string_view text, int width);

// Which characters may continue the number after a card's "=".
enum class PlusSign { Taken, NotTaken };

// The number after a card's "=" and where it stands.
//   The value field is the text after the first "=" (the whole card when there is none), at most 80 minus the
//   column of "=" characters; its leading blanks are skipped. The number's characters are the run of digits,
//   ".", "-", "E", "e", "D", "d" (and "+" with PlusSign::Taken; with NotTaken only right after an exponent
//   letter, so "+5" reads 0 but "1.5E+03" reads 1500) at the start of what remains; value is the
//   leading number of that run (0 when the run is empty or does not form a number).
struct CardNumber {
  double value = 0.0;
  bool found = false;        // the run was not empty
  int equals_column = 0;     // column of the first "=", 0 when none
  int leading_blanks = 0;    // blanks between "=" and the value
  int first_column = 0;      // column of the run's first character (0 when not found)
  int end_column = 0;        // column of its last character; the card's length when the run reaches the end;
                             // the column before the value when the run is empty
};
CardNumber scan_card_number(std::string_view card, PlusSign plus = PlusSign::Taken);

// The first word of a card's value field (up to a blank, TAB or NUL), apostrophes left out:
// "'BINTABLE'" gives BINTABLE, "'two words'" gives two.
std::string first_value_word(std::string_view card);

// A new card: the keyword blank-padded to 8 characters (a longer one kept whole), "= ", then the value, quoted
// with quote_text when `is_text`, else exactly as given; blank-padded or cut to 80 columns. Refused (naming it) when
// the keyword or the value is no header text.
ResultOf<std::string> compose_card(std::string_view keyword, std::string_view value, bool is_text);

// The END card: "END" and 77 blanks.
std::string end_card();

}  // namespace telk::fits
