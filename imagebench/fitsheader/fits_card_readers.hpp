// Card and keyword readers of the image workbench: one card's number or first word, a keyword within a byte
// range of a file, one keyword's number from a file, the EXTEND card of a converted file, and the Modified
// Julian Date of a date and a time as the header reader returns them.
//
// Keywords are found by the suite's whole-keyword rule (common/fits_card.hpp): "TFORM1" never finds "TFORM10".
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>

#include "common/fits_card.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::imagebench {

// ParseFitsCardNumber - the number after a card's "=" with the columns it occupies
// Given:    card       text     the card (callers usually pass its trimmed text); columns count from 1 in it
// Given/Returned:
//           start      int16    set to the column right after "=" when a number is there; kept otherwise
//           end        int16    column of the number's last character; the card's length when the number runs
//                               to the end; the column before the value when there is no number
// Returned: value      the number (digits, ".", "+", "-", exponent letters E, e, D, d; leading-number rule), 0
//                      when none. Integer variables get the nearest whole number, halves to even; a value beyond
//                      the variable's range is clamped to it.
template <typename T>
void ParseFitsCardNumber(T& value, const std::string& card, int16_t& start, int16_t& end);

// ParseFitsCardText - the first word of a card's value field, or the text between two columns
// Given/Returned: start, end  both non-zero: the result is the text strictly between them, columns unchanged.
//                             Otherwise start := column of the word's first character after any apostrophe,
//                             end := column before the first blank, TAB or NUL that ends the word.
// Returned: result     the first word with its apostrophes removed ('BINTABLE' gives BINTABLE).
void ParseFitsCardText(std::string& result, const std::string& card, int16_t& start, int16_t& end);

// FindCardValueInRange - a keyword's value among the cards of one byte range of a file
// Given:    path       the file (the caller's open file in the original; here named)
//           startOffset  bytes before the first card to read
//           endPosition  last byte position (from 1) at which a card may begin
//           keyword    whole-keyword match
//           quotedForm non-zero: the text between the card's first two apostrophes when it has them
// Returns:  the value (quoted text or first word of the value field), trimmed; empty when absent or unreadable.
std::string FindCardValueInRange(const std::filesystem::path& path, int32_t startOffset, int32_t endPosition,
                                 const std::string& keyword, int16_t quotedForm);

// ReadFitsKeywordValue - the number of one keyword of a FITS file's primary header
// Returned: found  1 when the keyword's card lies before END, else 0 (missing file, not FITS, no END, absent)
//           value  its number (0 when not found), with full 64-bit precision
void ReadFitsKeywordValue(int16_t& found, const std::filesystem::path& path, const std::string& keyword,
                          double& value);

// ClearExtendKeyword - turns the first EXTEND card within the first `length` bytes into
// "EXTEND  =                    F / FITS dataset may contain extensions", in place
// Given:    held     the PairRewrite of the file (or of the spectrum whose work copy it is), held by the caller
// Returned: changed  -1 when the card was rewritten, 0 otherwise (no such card, the file could not be written, or
//                    `held` is false or does not hold the file)
void ClearExtendKeyword(const PairRewrite& held, int16_t& changed, const std::filesystem::path& path, int32_t length);

// DateTimeToMjd - Modified Julian Date of a date text and a time text as ReadFitsHeaderInfo returns them
// Given:    date  year, month, day separated by any of "-", "/", " ", ":", "_", "T" (a time of day after the
//                 date is ignored); years 0-49 mean 2000-2049 and 50-99 mean 1950-1999
//           time  hours, minutes, seconds separated likewise
// Returned: result  the MJD [days]; 0 for an empty text, fewer than three fields, a field that is not a number,
//                   an invalid calendar date, or hours, minutes or seconds beyond 1e9 in size
void DateTimeToMjd(double& result, const std::string& date, const std::string& time);

// The keyword writer of the image workbench, in its two forms. Both set one keyword card of the file in place
// (common/fits_keyword_writer.hpp): an existing card's value is replaced, a missing keyword gets a new card
// (never NAXIS3), HISTORY and COMMENT always get a new card, a full header grows by one block through
// "<path>.tmp", renamed over the file only once the copy is complete.
// Given:    held      the PairRewrite of the file (or of the spectrum whose work copy it is), held by the caller
//                     from before it read what it changes to its last rename
//           keyword   the keyword without padding
//           value     the text, or a number already written as text
//           textFlag  non-zero: the value is written between apostrophes
//           path      the FITS file
// Returned: status    UpdateFitsKeyword: 1 on success; SetFitsKeyword: as passed on success. 0 when the file is
//                     missing or empty, does not begin with "SIMPLE", has no END card or could not be written.
//           headerLength  header length after the call (0 for a file not beginning with "SIMPLE"; unchanged when
//                     the file is missing, has no END or could not be written)
//           unused    accepted and ignored
// UpdateFitsKeyword first turns the apostrophes of a card whose number it replaces into blanks, so that a value
// once written as text is replaced as a number; SetFitsKeyword does not.
void UpdateFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                       int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t unused = 0);
void SetFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                    int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t unused = 0);

// ---------------------------------------------------------------------------------------------------------------

namespace detail {
struct ParsedNumber {
  double value;
  bool found;
  int16_t start;
  int16_t end;
};
ParsedNumber parse_card_number(const std::string& card);

template <typename T>
T to_variable(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    int64_t whole = text::round_half_even(value);
    if (whole < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (whole > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(whole);
  }
}
}  // namespace detail

template <typename T>
void ParseFitsCardNumber(T& value, const std::string& card, int16_t& start, int16_t& end) {
  detail::ParsedNumber parsed = detail::parse_card_number(card);
  if (parsed.found) start = parsed.start;
  end = parsed.end;
  value = detail::to_variable<T>(parsed.value);
}

}  // namespace telk::imagebench
