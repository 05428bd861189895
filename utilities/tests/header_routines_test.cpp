// Header routines of the utilities: card numbers and texts, keyword reading, and keyword writing in place or
// through the ".tmp" copy, checked on whole card images and on the data bytes behind the header.
#include "utilities/shared/header_routines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tu = telk::utilities;
namespace tt = telk::testing;
using tu::testing::card;
using tu::testing::cards_until_end;
using tu::testing::image16;

// Columns are counted from 1. In the first case "=" stands in column 9 and the digits in 25..30,
// yet the first column expected is 10: the range begins right behind "=" and takes in the blanks
// before the number, so a writer knows the whole room it has.
TEST(HeaderRoutines, GetNumberColumnsAndSigns) {
  struct Case {
    const char* card;
    bool found;
    double value;
    // A card without a number has first 0, but last need not be 0: "X       = +5" gives 10, the
    // blank before the "+", while a card without "=" gives 0 for both.
    int first, last;
  };
  const Case cases[] = {
      // "=" in column 9, 1.2345 in columns 25..30, comment from 32.
      {"VHELIO  =               1.2345 / km/s", true, 1.2345, 10, 30},
      {"X       = +5", false, 0, 0, 10},                       // "+" is not part of a number
      {"TELK-DATE-OBS= '20200229'", true, 20200229, 15, 24},  // apostrophes count as blanks
      {"EXPTIME =                 1.5D2", true, 150, 10, 31},  // runs to the end of the text
      {"NOVALUE", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    // get_number changes the string it is given, putting blanks in place of apostrophes, so each
    // case passes a copy that can be looked at afterwards.
    std::string stroke = c.card;
    auto n = tu::get_number(stroke);
    EXPECT_EQ(n.found, c.found);
    EXPECT_DOUBLE_EQ(n.value, c.value);
    EXPECT_EQ(n.first_of_sign, c.first);
    EXPECT_EQ(n.last_of_sign, c.last);
    EXPECT_EQ(stroke.find('\''), std::string::npos);
  }
}

// The result "-" means that the card has no usable value, and differs from an empty text: a quote
// never closed and a blank value field both give "-", while two apostrophes with nothing between
// them give "".
TEST(HeaderRoutines, CardStringValue) {
  EXPECT_EQ(tu::get_card_string_value("NAXIS1  =                 4096 / length of axis"), "4096");
  EXPECT_EQ(tu::get_card_string_value("OBJECT  = 'HD 12345'           / name"), "HD 12345");
  EXPECT_EQ(tu::get_card_string_value("OBJECT  = 'HD 12345           / broken"), "-");
  EXPECT_EQ(tu::get_card_string_value("OBJECT  =                     "), "-");
  EXPECT_EQ(tu::get_card_string_value("OBJECT  = ''"), "");
}

TEST(HeaderRoutines, ReadsKeywordsWhole) {
  tt::ScratchDir dir;
  const auto file = dir / "a.fits";
  // The longer names stand before the shorter ones they begin with (UTC and UT-START before UT,
  // TELK-DATE-OBS-MID before TELK-DATE-OBS), so a reader that compared only the first letters
  // would stop at the wrong card and return its value.
  tt::write_file(file, image16(2, 2,
                               {"UTC     =              36030.5", "UT-START= '01:02:03'", "UT      = '10:20:30'",
                                "TELK-DATE-OBS-MID= 20200101", "TELK-DATE-OBS= '20200229'", "EXPTIME =                 1200",
                                "BADNUM  = 'abc'"}));
  EXPECT_EQ(tu::get_header_keyword(file, "UT", true), "10:20:30");
  EXPECT_EQ(tu::get_header_keyword(file, "UTC", false), "36030.5");
  EXPECT_EQ(tu::get_header_keyword(file, "UT-START", true), "01:02:03");
  EXPECT_EQ(tu::get_header_keyword(file, "TELK-DATE-OBS", false), "20200229");
  EXPECT_EQ(tu::get_header_keyword(file, "TELK-DATE-OBS-MID", false), "20200101");
  EXPECT_EQ(tu::get_header_keyword(file, "EXPTIME", false), "1200");
  // DATE-OBS occurs only as the tail of other keywords, so it counts as absent; without a fourth
  // argument an absent keyword reads as an empty string.
  EXPECT_EQ(tu::get_header_keyword(file, "DATE-OBS", true), "");
  // With false as third argument the value must be a number. 'abc' is none, so the caller's
  // fallback comes back unchanged, as it does below for a file that is not FITS.
  EXPECT_EQ(tu::get_header_keyword(file, "BADNUM", false, "as passed"), "as passed");
  tt::write_file(dir / "text.fits", "not a FITS file at all");
  EXPECT_EQ(tu::get_header_keyword(dir / "text.fits", "UT", true, "x"), "x");
}

namespace {

// Each card gets a keyword of its own, KEY0, KEY1 and so on, so the cards only fill up the header
// and none is a duplicate of another.
std::vector<std::string> numbered_cards(int count) {
  std::vector<std::string> cards;
  for (int i = 0; i < count; ++i) {
    std::string key = "KEY" + std::to_string(i);
    cards.push_back(tu::testing::value_card(key, std::to_string(i)));
  }
  return cards;
}

// The caller gives the header length because it can differ before and after a write; a length
// beyond the end of the bytes makes substr throw.
std::string data_of(const std::string& bytes, size_t header_length) { return bytes.substr(header_length); }

}  // namespace

TEST(HeaderRoutines, NewKeywordInFullHeaderGrowsByOneBlockThroughACopy) {
  tt::ScratchDir dir;
  const auto file = dir / "full.fits";
  // SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 and 30 more cards: 35 cards plus END fill the block exactly.
  const std::string before = image16(3, 2, numbered_cards(30));
  // The test depends on this count: 36 cards of 80 bytes are 2880 bytes, so not one card is free.
  // The check is fatal because with a free card the file would not grow and the later offsets
  // would be wrong.
  ASSERT_EQ(cards_until_end(before).size(), 36u);
  tt::write_file(file, before);
  // The PairRewrite is a temporary that lives to the end of this statement, so it is gone again
  // before the file is read back below.
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "TELK-RVSHIFT", "0.0", false));
  const std::string after = tt::read_file(file);
  ASSERT_EQ(after.size(), before.size() + 2880);
  auto cards = cards_until_end(after);
  ASSERT_EQ(cards.size(), 37u);
  // The new card takes index 35, where END stood, and END moves on to index 36, the first card of
  // the added block.
  EXPECT_EQ(cards[35], card("TELK-RVSHIFT= 0.0"));
  EXPECT_EQ(cards[36], card("END"));
  // The 37 cards take 2960 bytes; the other 2800 bytes of the second block must be blanks, not
  // zeros or remains of the image data.
  EXPECT_EQ(after.substr(37 * 80, 5760 - 37 * 80), std::string(5760 - 37 * 80, ' '));
  // The data starts one block later than before, at 5760 instead of 2880, and must be the same
  // byte for byte, its padding included.
  EXPECT_EQ(data_of(after, 5760), data_of(before, 2880));
  EXPECT_FALSE(std::filesystem::exists(dir / "full.fits.tmp"));
}

// Seven cards leave room in the block, so the file keeps its size: the new card goes to index 6,
// where END was, and END to index 7.
TEST(HeaderRoutines, NewKeywordTakesEndsPlaceOrTheFirstBlankCard) {
  tt::ScratchDir dir;
  const auto file = dir / "a.fits";
  const std::string before = image16(2, 2, {"OBJECT  = 'Vega'"});
  tt::write_file(file, before);
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "TELK-OBSERVAT", "SAO RAS  (Russia)", true));
  std::string after = tt::read_file(file);
  ASSERT_EQ(after.size(), before.size());
  auto cards = cards_until_end(after);
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[6], card("TELK-OBSERVAT= 'SAO RAS  (Russia)'"));
  EXPECT_EQ(cards[7], card("END"));
  EXPECT_EQ(data_of(after, 2880), data_of(before, 2880));

  // The empty text becomes a blank card at index 5, ahead of OBJECT. The new keyword uses it up,
  // so the count stays at 8 and neither OBJECT nor END moves.
  const std::string with_blank = image16(2, 2, {"", "OBJECT  = 'Vega'"});
  tt::write_file(file, with_blank);
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "VHELIO", "-3.5", false));
  cards = cards_until_end(tt::read_file(file));
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[5], card("VHELIO  = -3.5"));
  EXPECT_EQ(cards[6], card("OBJECT  = 'Vega'"));
  EXPECT_EQ(cards[7], card("END"));
}

TEST(HeaderRoutines, ReplacesValuesInPlace) {
  tt::ScratchDir dir;
  const auto file = dir / "a.fits";
  const std::string before =
      image16(2, 2, {"VHELIO  =               1.2345 / helio corr", "OBJECT  = 'Vega    '           / name",
                     "TELK-DATE-OBS-MID= 20200101", "NEXT    = 'unchanged'", "TEXTNUM = 'abc'"});
  tt::write_file(file, before);
  // The number is written from column 11, right after "= " (column 10 would touch the "="), the old number's
  // columns are blanked and the comment stays in its columns.
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "VHELIO", "-12.3456", false));
  // A longer text ends the card with the value; the next card is untouched.
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "OBJECT", "HD 123456789 and a much longer name", true));
  // TELK-DATE-OBS is a keyword of its own: TELK-DATE-OBS-MID keeps its value and a new card is added.
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "TELK-DATE-OBS", "20200229", false));
  // A numeric keyword whose card holds no number is not written.
  EXPECT_FALSE(tu::put_header_keyword(telk::PairRewrite(file), file, "TEXTNUM", "5", false));
  const std::string after = tt::read_file(file);
  auto cards = cards_until_end(after);
  // Five cards of the image, five extra ones and END make 11; only TELK-DATE-OBS adds a card, and
  // the refused TEXTNUM adds none.
  ASSERT_EQ(cards.size(), 12u);
  // The new number takes columns 11..18, and blanks follow up to column 31, so the "/" stays in
  // column 32 as before.
  EXPECT_EQ(cards[5], card("VHELIO  = -12.3456             / helio corr"));
  EXPECT_EQ(cards[6], card("OBJECT  = 'HD 123456789 and a much longer name'"));
  EXPECT_EQ(cards[7], card("TELK-DATE-OBS-MID= 20200101"));
  EXPECT_EQ(cards[8], card("NEXT    = 'unchanged'"));
  EXPECT_EQ(cards[9], card("TEXTNUM = 'abc'"));
  EXPECT_EQ(cards[10], card("TELK-DATE-OBS= 20200229"));
  EXPECT_EQ(data_of(after, 2880), data_of(before, 2880));

  // A shorter text keeps the closing apostrophe and the comment in their columns.
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "NEXT", "new", true));
  // The old text had nine characters, so "new" is filled up with six blanks before the apostrophe.
  EXPECT_EQ(cards_until_end(tt::read_file(file))[8], card("NEXT    = 'new      '"));

  // A long keyword of the suite takes the value right after its "="; a value that would reach the comment moves
  // the comment right instead of writing over its "/".
  tt::write_file(file, image16(2, 2, {"TELK-HELIOCORRECTION=   1.2345", "VLSR    = 1.5 / short"}));
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "TELK-HELIOCORRECTION", ".0000", false));
  ASSERT_TRUE(tu::put_header_keyword(telk::PairRewrite(file), file, "VLSR", "-123.4567", false));
  cards = cards_until_end(tt::read_file(file));
  EXPECT_EQ(cards[5], card("TELK-HELIOCORRECTION=.0000"));
  // The nine characters of the new value fill columns 11..19, past the old "/" in column 15, so
  // the comment now begins in column 21, one blank behind the value.
  EXPECT_EQ(cards[6], card("VLSR    = -123.4567 / short"));
}

TEST(HeaderRoutines, LeavesFilesThatAreNotFitsUnchanged) {
  tt::ScratchDir dir;
  // The 30 characters and 2850 blanks make exactly one block of 2880 bytes, so the refusal comes
  // from the first keyword and not from a short file.
  const std::string text = "SIMPLX  =                    T" + std::string(2850, ' ');
  tt::write_file(dir / "x.fits", text);
  EXPECT_FALSE(tu::put_header_keyword(telk::PairRewrite(dir / "x.fits"), dir / "x.fits", "VHELIO", "1", false));
  EXPECT_EQ(tt::read_file(dir / "x.fits"), text);
  std::string no_end = std::string("SIMPLE  =                    T").append(2850, ' ');
  tt::write_file(dir / "noend.fits", no_end);
  EXPECT_FALSE(tu::put_header_keyword(telk::PairRewrite(dir / "noend.fits"), dir / "noend.fits", "VHELIO", "1", false));
  EXPECT_EQ(tt::read_file(dir / "noend.fits"), no_end);
}

// The header holds doubtful cards on purpose: of two OBJECT cards the last one counts, a BSCALE of
// 0 is reported as 1, TELK-DATE-OBS-MID is not taken for TELK-DATE-OBS, and bands is 1 though
// there is no NAXIS3.
TEST(HeaderRoutines, HeaderSummary) {
  tt::ScratchDir dir;
  tt::write_file(dir / "a.fits", image16(2, 3, {"OBJECT  = 'HD 1'", "OBJECT  = 'HD 2'", "TELK-DATE-OBS-MID= 1",
                                                 "TELK-DATE-OBS= 20200229", "BSCALE  = 0", "RESVEL  = 12.5"}));
  auto info = tu::get_fits_header_info(dir / "a.fits");
  EXPECT_EQ(info.flag, 1);
  EXPECT_EQ(info.header_length, 2880);
  EXPECT_EQ(info.naxis1, 2);
  EXPECT_EQ(info.naxis2, 3);
  EXPECT_EQ(info.bands, 1);
  EXPECT_EQ(info.bitpix, 16);
  EXPECT_EQ(info.bscale, 1.0);
  EXPECT_EQ(info.resvel, 12.5);
  EXPECT_EQ(info.object_name, "HD 2");
  EXPECT_EQ(info.telk_date_obs, 20200229);
  EXPECT_EQ(tu::get_fits_header_length(dir / "a.fits"), 2880);
  tt::write_file(dir / "b.fits", "hello");
  EXPECT_EQ(tu::get_fits_header_info(dir / "b.fits").flag, 0);
  EXPECT_EQ(tu::get_fits_header_length(dir / "b.fits"), 0);
}

TEST(HeaderRoutines, WhyAFileIsNoFitsFile) {
  tt::ScratchDir dir;
  // Only the header block is kept, and three blanks replace the letters of END, so the length
  // stays 2880 and the missing card is the one thing wrong.
  std::string no_end = image16(2, 2).substr(0, 2880);
  no_end.replace(no_end.find("END     "), 3, "   ");
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {{"good.fits", image16(2, 2), ""},
               {"empty.fits", "", "is empty, not a FITS file"},
               {"text.fits", "hello, world\n", "is not a FITS file (it does not begin with SIMPLE)"},
               {"noend.fits", no_end, "is not a FITS file (its header has no END card)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tt::write_file(dir / c.name, c.bytes);
    EXPECT_EQ(tu::why_not_a_fits_file(dir / c.name), c.reason);
  }
  // No file of this name was written, and the reason differs from that for an empty file. The
  // texts have no subject, so a caller can put the file's name in front.
  EXPECT_EQ(tu::why_not_a_fits_file(dir / "missing.fits"), "does not exist");
}

#include "utilities/shared/file_moves.hpp"
#include "utilities/shared/header_cards.hpp"

TEST(HeaderRoutines, KeywordsMatchWholeAndFolderNamesStayInside) {
  EXPECT_TRUE(tu::card_matches_keyword("HIERARCH ESO INS SLIT1 WID = 0.4 / slit", "HIERARCH ESO INS SLIT1 WID"));
  // The keyword must reach up to the "=": here " WID" is left over, so a shorter HIERARCH name
  // does not match the longer one.
  EXPECT_FALSE(tu::card_matches_keyword("HIERARCH ESO INS SLIT1 WID = 0.4 / slit", "HIERARCH ESO INS SLIT1"));
  EXPECT_FALSE(tu::card_matches_keyword("HIERARCH ESO INS SLIT1 WIDTH = 0.4", "HIERARCH ESO INS SLIT1 WID"));
  EXPECT_FALSE(tu::card_matches_keyword("UT-START= '01:02:03'", "UT"));
  EXPECT_FALSE(tu::card_matches_keyword("TELK-DATE-OBS-MID= 20200101", "TELK-DATE-OBS"));
  // Blanks before the card's keyword and behind the keyword asked for do not count, but upper and
  // lower case do, as the next check shows.
  EXPECT_TRUE(tu::card_matches_keyword("  TELK-RA = '01:08:16.3947'", "TELK-RA "));
  EXPECT_FALSE(tu::card_matches_keyword("object  = 'x'", "OBJECT"));

  // Blanks, "*", "#" and "/" are dropped, while letters, digits, "_" and "." stay. A result of
  // nothing, "." or ".." becomes empty, which tells the caller that the value gives no folder
  // name.
  EXPECT_EQ(tu::folder_name_from_value("HD 1234"), "HD1234");
  EXPECT_EQ(tu::folder_name_from_value("0.4 HER_5 SHP700 CD#3 390"), "0.4HER_5SHP700CD3390");
  EXPECT_EQ(tu::folder_name_from_value("*** ***"), "");
  EXPECT_EQ(tu::folder_name_from_value(".."), "");
  EXPECT_EQ(tu::folder_name_from_value(" . "), "");
  // Dropping the slashes leaves "....etc", and the leading dot then becomes "_". A leading "-" is
  // replaced in the same way, so no name begins like a hidden file or a command option.
  EXPECT_EQ(tu::folder_name_from_value("../../etc"), "_...etc");
  EXPECT_EQ(tu::folder_name_from_value("..EVIL"), "_.EVIL");
  EXPECT_EQ(tu::folder_name_from_value("..."), "_..");
  EXPECT_EQ(tu::folder_name_from_value("-RF"), "_RF");
  EXPECT_EQ(tu::folder_name_from_value(".hidden"), "_hidden");
  EXPECT_EQ(tu::folder_name_from_value("/abs/path"), "abspath");
}
