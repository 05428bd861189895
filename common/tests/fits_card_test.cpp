/*
 * Pins down how one 80-column FITS card is read and written, and how a run of such cards is parsed
 * as a header. The earlier tests scan a card for its number, keyword, END mark or quoted text; the
 * later ones compose or update whole cards and look values up through parse_header. Larger sets of
 * cases sit in tables walked by a loop, where SCOPED_TRACE puts the failing row into the message.
 * Columns and card numbers count from 1, which leaves 0 free to mean that nothing was found.
 */
#include "common/fits_card.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"

namespace telk::fits {
namespace {

// A card image from the text of its first columns.
std::string card(const std::string& text) { return pad_card(text); }

struct NumberCase {
  const char* card;
  // Governs a plus sign in front of the number only: with NotTaken, "+5" gives no number, while
  // the plus inside "1.5E+03" is still read and gives 1500.
  PlusSign plus;
  double value;
  bool found;
  // Column of the number's first character, sign included, or 0 when there is no number.
  int first_column;
  // Last column of the run of number characters, itself included. The run can be longer than the
  // part that gives the value: "2012-03-15" yields 2012 but spans columns 11 to 20. Without a
  // number it is the column before the character that stopped the scan, so 29 for a T in column
  // 30.
  int end_column;
};

const NumberCase kNumberCases[] = {
    {"NAXIS1  =                 1024 / length of axis", PlusSign::Taken, 1024, true, 27, 30},
    {"EXPTIME =                300.0 / exposure", PlusSign::Taken, 300.0, true, 26, 30},
    {"X       =                1.5D3", PlusSign::Taken, 1500, true, 26, 30},
    // Lower-case exponent letters continue the number like the capitals.
    {"X       =                1.5e3", PlusSign::Taken, 1500, true, 26, 30},
    {"X       =                1.5d3 / c", PlusSign::Taken, 1500, true, 26, 30},
    {"JD      =           2450000.456", PlusSign::Taken, 2450000.456, true, 21, 31},
    {"SIMPLE  =                    T", PlusSign::Taken, 0, false, 0, 29},
    {"DATE-OBS= 2012-03-15", PlusSign::Taken, 2012, true, 11, 20},
    {"X       = +5 / c", PlusSign::Taken, 5, true, 11, 12},
    {"X       = +5 / c", PlusSign::NotTaken, 0, false, 0, 10},
    {"X       = 1.5E+03 / c", PlusSign::NotTaken, 1500, true, 11, 17},
    {"X       = 1.5d+03", PlusSign::Taken, 1500, true, 11, 17},
    {"TELK-RVSHIFT = 0.0                      / Shift in RV scale", PlusSign::Taken, 0.0, true, 16, 18},
    {"X       = 1.2.3", PlusSign::Taken, 1.2, true, 11, 15},
};

TEST(FitsCardNumber, ValueAndColumns) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.card);
    CardNumber n = scan_card_number(c.card, c.plus);
    // An exact comparison of doubles: the scan has to give the same double as the compiler makes
    // of the literal in the table, 2450000.456 included.
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.found, c.found);
    EXPECT_EQ(n.first_column, c.first_column);
    EXPECT_EQ(n.end_column, c.end_column);
  }
}

// Padding must not count as part of the number: on the padded card -32 ends in column 30, not 80.
// The unpadded text stops right behind the number, and the end is then its length, 13.
TEST(FitsCardNumber, EndColumnIsTheCardLengthWhenTheNumberRunsToTheEnd) {
  CardNumber n = scan_card_number(card("BITPIX  =                  -32"));
  EXPECT_EQ(n.value, -32);
  EXPECT_EQ(n.end_column, 30);
  n = scan_card_number("BITPIX  = -32");
  EXPECT_EQ(n.end_column, 13);
}

struct KeywordCase {
  const char* card;
  const char* keyword;
  bool matches;
};

// A keyword ends at a blank or "=", so "UT= " is UT but "UT-TIME" and "UTSTART" are not. Blanks
// before the card's keyword and behind the wanted one are ignored, and case counts.
const KeywordCase kKeywordCases[] = {
    {"UT      = '01:02:03'", "UT", true},
    {"UT-TIME = '01:02:03'", "UT", false},
    {"UT= '01:02:03'", "UT", true},
    {"UTSTART = '01:02:03'", "UT", false},
    {"NAXIS1  =                 1024", "NAXIS", false},
    {"NAXIS   =                    2", "NAXIS", true},
    {"   OBJECT  = 'M31'", "OBJECT", true},
    {"TELK-DATE-OBS = '2004-05-06'", "TELK-DATE-OBS", true},
    {"TELK-DATE-OBS-MID = '2004-05-06'", "TELK-DATE-OBS", false},
    {"TELK-RADIUS = 3", "TELK-RA ", false},
    {"TELK-RA = 3", "TELK-RA ", true},
    {"TFORM10 = '1D      '", "TFORM1", false},
    {"HISTORY FILE WAS GENERATED", "HISTORY", true},
    {"COMMENT # Order = 3", "COMMENT", true},
    {"object  = 'M31'", "OBJECT", false},
    {"", "OBJECT", false},
};

TEST(FitsCardKeyword, MatchesWholeKeywords) {
  for (const KeywordCase& c : kKeywordCases) {
    SCOPED_TRACE(std::string(c.card) + " / " + c.keyword);
    EXPECT_EQ(card_has_keyword(card(c.card), c.keyword), c.matches);
  }
}

// Keywords of several words, matched from the card's first column.
const KeywordCase kLeadingKeywordCases[] = {
    {"HIERARCH ESO OBS NAME = 'Vega'", "HIERARCH ESO OBS NAME", true},
    {"HIERARCH ESO INS SLIT1 WID=  0.3 / slit", "HIERARCH ESO INS SLIT1 WID", true},
    {"HIERARCH ESO INS SLIT1 WID = 0.3", "HIERARCH ESO INS", false},
    {"DATE-OBS= '2024-01-02'", "DATE-OBS", true},
    {"DATE-OBS= '2024-01-02'", "DATE", false},
    {"OBJECTX = 'not me'", "OBJECT", false},
    {"HISTORY FILE WAS GENERATED", "HISTORY", true},
    {"   OBJECT  = 'M31'", "OBJECT", false},
    {"", "OBJECT", false},
};

// Stricter than card_has_keyword at the front: a card that starts with blanks does not match.
// Where the card has an "=", the wanted words must reach up to it, so "HIERARCH ESO INS" does not
// match a card that goes on with "SLIT1 WID =".
TEST(FitsCardKeyword, LeadingKeywordsOfSeveralWords) {
  for (const KeywordCase& c : kLeadingKeywordCases) {
    SCOPED_TRACE(std::string(c.card) + " / " + c.keyword);
    EXPECT_EQ(card_begins_with_keyword(card(c.card), c.keyword), c.matches);
  }
}

TEST(FitsCardKeyword, EndCard) {
  struct {
    // A std::string because one case has NUL bytes behind END, kept by giving the length 6; a
    // plain C string would end before them.
    std::string card;
    bool is_end;
    bool is_end_ignoring_case;
  } cases[] = {
      {card("END"), true, true},          {card("   END"), true, true},
      {card("END x"), true, true},        {std::string("END\0\0\0", 6), true, true},
      {card("ENDX"), false, false},       {card("end"), false, true},
      {card("EN"), false, false},         {card("XEND"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(is_end_card(c.card), c.is_end);
    // Ignoring case only adds matches such as "end"; it does not loosen the rule that END must be
    // a whole word, so "ENDX" stays refused.
    EXPECT_EQ(is_end_card(c.card, true), c.is_end_ignoring_case);
  }
}

TEST(FitsCardText, QuotedValuesUndoDoubledApostrophes) {
  auto v = find_quoted_value(card("OBJECT  = 'O''Brien  '         / name"));
  ASSERT_TRUE(v.has_value());
  // The blanks before the closing apostrophe are dropped as well, and the doubled apostrophe
  // becomes one.
  EXPECT_EQ(v->text, "O'Brien");
  EXPECT_EQ(v->open_column, 11);
  // Columns refer to the card as it stands, not to the decoded text: the opening apostrophe is in
  // 11, the doubled pair in 13 and 14, two blanks in 20 and 21, and the closing one in 22.
  EXPECT_EQ(v->close_column, 22);
  v = find_quoted_value(card("DATE-OBS= '  2004-05-06T01:02:03 '"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->text, "2004-05-06T01:02:03");
  // An opening apostrophe that is never closed gives no value at all, rather than the rest of the
  // card.
  EXPECT_FALSE(find_quoted_value(card("OBJECT  = 'M31")).has_value());
  EXPECT_FALSE(find_quoted_value(card("OBJECT  = M31")).has_value());
  EXPECT_EQ(quote_text("O'Brien").value(), "'O''Brien'");
  EXPECT_EQ(first_value_word(card("XTENSION= 'BINTABLE'           / binary table")), "BINTABLE");
  // Only the part of the quoted text up to its first blank is returned.
  EXPECT_EQ(first_value_word(card("OBJECT  = 'two words'")), "two");
  EXPECT_EQ(first_value_word(card("EXTEND  =                    T")), "T");
}

TEST(FitsCardCompose, WholeCards) {
  EXPECT_EQ(compose_card("EXPTIME", "300.0", false).value(),
            "EXPTIME = 300.0                                                                 ");
  EXPECT_EQ(compose_card("DATE-OBS", "2004-05-06", true).value(),
            "DATE-OBS= '2004-05-06'                                                          ");
  // Short keywords are padded so that "=" stands in column 9; a keyword longer than eight
  // characters has it directly behind.
  EXPECT_EQ(compose_card("TELK-HELIOCORRECTION", "0.0", false).value(),
            "TELK-HELIOCORRECTION= 0.0                                                       ");
  EXPECT_EQ(compose_card("OBJECT", "O'Brien", true).value(),
            "OBJECT  = 'O''Brien'                                                            ");
  // A text too long for the card keeps its closing apostrophe in column 80.
  std::string long_card = compose_card("OBJECT", std::string(100, 'x'), true).value();
  EXPECT_EQ(long_card.size(), 80u);
  // The keyword field, "= " and the opening apostrophe take 11 columns and the closing one takes
  // the last, which leaves 68 of the 100 characters.
  EXPECT_EQ(long_card, "OBJECT  = '" + std::string(68, 'x') + "'");
  // ...and a doubled apostrophe is never split by the cut.
  long_card = compose_card("OBJECT", std::string(67, 'x') + "'y", true).value();
  // After 67 characters one column is left, but the doubled apostrophe needs two. The pair is
  // dropped whole, the text closes in column 79 and column 80 stays blank.
  EXPECT_EQ(long_card, "OBJECT  = '" + std::string(67, 'x') + "' ");
  EXPECT_EQ(end_card(), "END" + std::string(77, ' '));
}

// A header holds the ASCII characters 32 to 126 only: every card maker refuses anything else, naming the text, and
// never makes a card of it (a UTF-8 name such as "my star ü.fds" would give a card that fitsverify calls invalid
// and that readers read as another name).
TEST(FitsCardCompose, RefusesWhatAHeaderCannotHold) {
  struct Case {
    const char* keyword;
    // A std::string so that the row with an embedded NUL keeps it.
    std::string value;
    bool is_text;
    bool made;
  };
  const Case cases[] = {
      {"TELK-FDS-FILE", "my star \xc3\xbc.fds", true, false},  // UTF-8 u-umlaut
      {"OBJECT", "caf\xe9", true, false},                       // Latin-1 e-acute
      {"OBJECT", "tab\there", true, false},
      {"OBJECT", std::string("nul") + '\0', true, false},
      {"OBJECT", "del\x7f", true, false},
      {"EXPTIME", "300\xc2\xb7", false, false},
      {"K\xc3\x9cRZ", "1", false, false},
      {"OBJECT", " !~ all printable '", true, true},
      {"TELK-FDS-FILE", "my star u.fds", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ResultOf<std::string> composed = compose_card(c.keyword, c.value, c.is_text);
    const ResultOf<std::string> updated = updated_card(pad_card("OBJECT  = 'M31'"), c.keyword, c.value, c.is_text);
    EXPECT_EQ(composed.ok(), c.made);
    EXPECT_EQ(updated.ok(), c.made);
    // Ties the expected outcome to is_header_text: a card is made exactly when both keyword and
    // value pass it.
    EXPECT_EQ(is_header_text(c.value) && is_header_text(c.keyword), c.made);
    if (c.is_text) {
      EXPECT_EQ(quote_text(c.value).ok(), is_header_text(c.value));
    }
    if (!c.made) {
      // Each refused row has one bad part, and the message must name that one, the keyword or the
      // value.
      const std::string named = is_header_text(c.keyword) ? c.value : std::string(c.keyword);
      EXPECT_NE(composed.message().find("'" + named + "' cannot stand in a FITS header"), std::string::npos)
          << composed.message();
      EXPECT_NE(updated.message().find("'" + named + "' cannot stand in a FITS header"), std::string::npos);
    } else {
      EXPECT_TRUE(is_header_text(composed.value()));
    }
  }
}

TEST(FitsHeaderCards, LengthFindAndValues) {
  std::string bytes = card("SIMPLE  =                    T") + card("BITPIX  =                  -32") +
                      card("NAXIS   =                    2") + card("NAXIS1  =                   10") +
                      card("NAXIS2  =                    3") + card("") + card("OBJECT  = 'M31     '") +
                      card("END") + card("OBJECT  = 'after END'");
  HeaderCards h = parse_header(bytes);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.end_card, 8);
  EXPECT_EQ(h.first_blank_card, 6);
  // Eight cards are 640 bytes, rounded up to a whole 2880-byte block, even though the bytes passed
  // in are shorter than that.
  EXPECT_EQ(h.header_length(), 2880);
  EXPECT_EQ(h.find("NAXIS"), 3);
  EXPECT_EQ(h.find("NAXIS2"), 5);
  EXPECT_EQ(h.number("NAXIS1").value_or(-1), 10);
  EXPECT_EQ(h.quoted("OBJECT").value_or("?"), "M31");
  // The OBJECT card behind END is not part of the header and must not be listed.
  EXPECT_EQ(h.find_all("OBJECT"), std::vector<int>{7});
  EXPECT_EQ(h.find("EXPTIME"), 0);

  struct {
    int cards;  // END included
    int64_t length;
  } lengths[] = {{36, 2880}, {37, 5760}, {72, 5760}, {2, 2880}};
  for (const auto& l : lengths) {
    SCOPED_TRACE(l.cards);
    std::string header = card("SIMPLE  =                    T");
    // Starts at 2 because SIMPLE is card 1, and stops one short to leave the last place to END.
    // With 36 cards the header fills its block exactly; a 37th makes 2960 bytes and needs a second
    // block.
    for (int n = 2; n < l.cards; ++n) header += card("COMMENT filler");
    header += card("END");
    EXPECT_EQ(parse_header(header).header_length(), l.length);
  }
  EXPECT_EQ(parse_header(card("SIMPLE") + card("NAXIS = 0")).status, HeaderStatus::NoEnd);
  // Two cards, plus the read that met the end of the bytes.
  EXPECT_EQ(parse_header(card("SIMPLE") + card("NAXIS = 0")).reads, 3);
  EXPECT_EQ(parse_header(card("XIMPLE") + card("END")).status, HeaderStatus::NotSimple);
  EXPECT_EQ(parse_header("").status, HeaderStatus::Empty);
}

}  // namespace
}  // namespace telk::fits
