// Header reading and keyword writing of the spectrum workbench: card numbers, the header summary, the length probe,
// the acceptance test and the three keyword writers.
#include "specbench/files/fits_header_access.hpp"

#include <gtest/gtest.h>

#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::card;
using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Exercises reading and rewriting FITS header cards, mostly on small files built in a scratch
// folder. The number reader runs on card text in memory through a table of cases; the other tests
// share a fixture that writes the files and collects reported messages. Flags follow one
// convention: -1 means yes or text, 0 means no or number. In the keyword writer test the steps
// build on each other, since later checks read cards that earlier calls changed in the same file.
struct NumberCase {
  const char* card;
  double value;
  int first;  // 0: untouched
  int last;
  const char* card_after;  // the card after GetNumber (apostrophes blanked), nullptr: unchanged
};

// Columns count from 1 and span the whole run of characters, not only the digits that make the
// value: '2012-03-15' gives 2012 but columns 18 to 27. Where no number starts, the value is 0,
// first stays 0 and last is the column before the first character found, so HD 1 starting at
// column 12 gives 11.
TEST(GetNumber, ReadsTheValueAndItsColumns) {
  const NumberCase cases[] = {
      {"NAXIS1  =                 1024 / length of the data axis", 1024, 27, 30, nullptr},
      {"BZERO   = +5", 0, 0, 10, nullptr},  // a plus sign does not start a number
      {"TELK-DATE-OBS = '2012-03-15'", 2012, 18, 27, "TELK-DATE-OBS =  2012-03-15 "},
      {"DATE-OBS= 2012-03-15", 2012, 11, 20, nullptr},
      {"GAIN    = '12.5'", 12.5, 12, 15, "GAIN    =  12.5 "},
      {"EXPTIME = 1.5E+03", 1500, 11, 17, nullptr},
      {"EXPTIME = 1.5D2 / D is an exponent", 150, 11, 15, nullptr},
      {"OBJECT  = 'HD 1'", 0, 0, 11, "OBJECT  =  HD 1 "},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.card);
    // GetNumber blanks the apostrophes in the text it is given, so it needs a copy it can change.
    std::string text = c.card;
    // No case expects -1, so a result of 0 shows that GetNumber stored it and did not just leave
    // the variable alone.
    double value = -1;
    int16_t first = 0, last = 0;
    GetNumber(value, text, first, last);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(text, c.card_after ? c.card_after : c.card);
  }
  // The integer form has to round: 2.5 lies midway between 2 and 3, which tells rounding to even
  // from rounding up.
  std::string half = "NAXIS2  = 2.5";
  int16_t n = 0, first = 0, last = 0;
  GetNumber(n, half, first, last);
  EXPECT_EQ(n, 2);  // halves to even
}

// The sink only appends to the message list, so a test that compares the list after earlier calls
// clears it first.
class HeaderFiles : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };

  // The header helper adds END and pads to a multiple of 2880 bytes, so the zero data bytes start
  // on a block boundary.
  std::filesystem::path file(const std::string& name, const std::vector<std::string>& cards, size_t data_bytes = 0) {
    const auto path = dir / name;
    write_file(path, header(cards) + std::string(data_bytes, '\0'));
    return path;
  }
};

TEST_F(HeaderFiles, SummaryReadsTheTwentyValues) {
  const auto path = file("a.fits", {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                    value_card("NAXIS1", "100"), value_card("NAXIS2", "3"), value_card("BSCALE", "0."),
                                    "OBJECT  = 'HD 1234'", "TELK-DATE-OBS = 20120315", "TELK-TIME-OBS = '23:59:07'",
                                    "telk-autoreplot-lin =          true", "TELK-RVSHIFT = -12.5",
                                    "TELK-REFRVSHIFT = 0", "TELK-LSR-CORR = 3.25", "TELK-HJD-OBS = 2456001.5",
                                    "RESVEL  = 7", "TELK-FDS-FILE = 'a.fds'"});
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, path, sink);
  EXPECT_EQ(info.ok, 1);
  EXPECT_EQ(info.header_length, 2880);
  EXPECT_EQ(info.naxis1, 100);
  EXPECT_EQ(info.naxis2, 3);
  EXPECT_EQ(info.naxis3, 1);
  EXPECT_EQ(info.bitpix, -32);
  EXPECT_EQ(info.bscale, 1.0);  // 0 becomes 1
  EXPECT_EQ(info.bzero, 0.0);
  EXPECT_EQ(info.object, "HD 1234");
  EXPECT_EQ(info.date_obs, 20120315);
  EXPECT_EQ(info.time_obs, "23:59:07");
  EXPECT_EQ(info.autoreplot_lin, -1);  // found in any case, "TRUE" after column 20
  EXPECT_EQ(info.rv_shift_kms, -12.5);
  // This shift is kept as text, unlike rv_shift_kms, so the card's 0 comes back as a string.
  EXPECT_EQ(info.ref_rv_shift, "0");
  EXPECT_EQ(info.lsr_correction_kms, 3.25);
  EXPECT_EQ(info.hjd_obs, 2456001.5);
  EXPECT_EQ(info.jd_obs, 0.0);
  EXPECT_EQ(info.resvel, 7.0);
  EXPECT_EQ(info.fds_file, "a.fds");
  EXPECT_TRUE(messages.empty());

  // A false flag reads 0; a one-dimensional file keeps the caller's NAXIS3.
  const auto b = file("b.fits", {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                                 value_card("NAXIS1", "100"), "TELK-AUTOREPLOT-LIN =                F", "TELK-TIME-OBS = 5"});
  fits::FitsHeaderInfo one;
  // A marker value: the empty result below proves that the unquoted card overwrote the field.
  one.time_obs = "caller";
  fits::getFitsHeaderInfo(one, b, sink);
  EXPECT_EQ(one.ok, 1);
  EXPECT_EQ(one.naxis2, 1);
  EXPECT_EQ(one.naxis3, 0);
  EXPECT_EQ(one.autoreplot_lin, 0);
  EXPECT_EQ(one.time_obs, "");  // unquoted: empty
  // With no RESVEL card the field is -1, not 0 as jd_obs is without its card.
  EXPECT_EQ(one.resvel, -1.0);
}

TEST_F(HeaderFiles, LengthProbeAndCardPosition) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T")};
  // SIMPLE and KEY2 to KEY35 are 35 cards; with END that is 36 x 80 = 2880 bytes, exactly one
  // block. One card more makes 2960 bytes, which rounds up to 5760.
  for (int k = 2; k <= 35; ++k) cards.push_back(value_card("KEY" + std::to_string(k), std::to_string(k)));
  EXPECT_EQ(FitsHeaderLength(file("36.fits", cards)), 2880);  // 35 cards + END
  cards.push_back(value_card("KEY36", "36"));
  EXPECT_EQ(FitsHeaderLength(file("37.fits", cards)), 5760);
  // END followed by NUL bytes instead of blanks still ends the header, and the length is the full
  // block although the file has only 160 bytes.
  write_file(dir / "nul.fits", card(value_card("SIMPLE", "T")) + "END" + std::string(77, '\0'));
  EXPECT_EQ(FitsHeaderLength(dir / "nul.fits"), 2880);
  write_file(dir / "noend.fits", card(value_card("SIMPLE", "T")));
  EXPECT_EQ(FitsHeaderLength(dir / "noend.fits"), 0);

  const auto p = file("pos.fits", {value_card("SIMPLE", "T"), value_card("TELK-RADIUS", "1"),
                                   value_card("TELK-RA", "2")});
  // The position is that of the card's first byte, counted from 1: 2 x 80 + 1 = 161. A match on
  // the leading characters alone would stop at TELK-RADIUS, at 81.
  EXPECT_EQ(FindFitsCardPosition(p, 2880, "TELK-RA"), 161);  // the third card, not TELK-RADIUS
  EXPECT_EQ(FindFitsCardPosition(p, 2880, "NOPE"), 0);
}

TEST_F(HeaderFiles, Check100FileAcceptsSpectraByNameAndSize) {
  const std::vector<std::string> good = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                         value_card("NAXIS", "2"), value_card("NAXIS1", "100"),
                                         value_card("NAXIS2", "3"), "OBJECT  = 'star'"};
  struct Case {
    std::string name;
    std::vector<std::string> cards;
    // -1 accepts the file as a spectrum, 0 turns it down.
    int16_t verdict;
  };
  std::vector<std::string> one_pixel = good;
  one_pixel[3] = value_card("NAXIS1", "1");
  std::vector<std::string> no_orders = good;
  no_orders[4] = value_card("NAXIS2", "0");
  // A file that starts like FITS is read whatever its name; one named otherwise that does not is not read.
  // telk20t takes only names ending in "200" and does not test NAXIS2.
  const Case cases[] = {{"a.fits", good, -1},     {"a.FITS", good, -1},    {"a.200", good, -1},
                        {"afits", good, -1},      {"a.fit", good, -1},     {"a.fts", good, -1},
                        {"b.fits", one_pixel, 0}, {"c.200", no_orders, 0}, {"star200", good, -1},
                        {"a.fz", good, -1},       {"t.fit", {"SIMPLE = T", value_card("NAXIS", "0")}, 0}};
  const Case classic[] = {{"a.fits", good, 0},      {"a.200", good, -1},     {"star200", good, -1},
                          {"d.200", one_pixel, 0},  {"c.200", no_orders, -1}};
  auto check = [&](const Case& c, Edition e) {
    SCOPED_TRACE(c.name + (e == Edition::Classic ? " (telk20t)" : ""));
    // The 2880 data bytes cover the 100 x 3 x 4 = 1200 that the good header declares, so a refusal
    // here does not come from a short file.
    const auto path = file(c.name, c.cards, 2880);
    int32_t length = 0, n1 = 0, n2 = 0;
    std::string object;
    // 5 is neither verdict, so the check fails if the call leaves it unset.
    int16_t verdict = 5;
    Check100File(path, length, object, n2, n1, verdict, sink, e);
    EXPECT_EQ(verdict, c.verdict);
    if (c.name == "t.fit") {
      EXPECT_EQ(length, 0);  // "SIMPLE =" in columns 1-8 is no FITS start: not read
    }
  };
  for (const Case& c : cases) check(c, Edition::Telk30);
  for (const Case& c : classic) check(c, Edition::Classic);
}

TEST_F(HeaderFiles, KeywordWritersChangeCardsInPlaceOrGrowTheHeader) {
  auto image = [&](const std::string& name) {
    return file(name, {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                       value_card("NAXIS1", "1024") + " / length", value_card("NAXIS2", "1"),
                       "OBJECT  = 'star    '           / the object"},
                8);
  };
  const auto path = image("k.fits");
  uint8_t status = 1;
  int32_t length = 0;
  // The argument after the value gives its kind: 0 writes a bare number, -1 a quoted text.
  SetFitsKeyword(telk::PairRewrite(path), status, "NAXIS1", "512", 0, path, length);
  SetFitsKeyword(telk::PairRewrite(path), status, "OBJECT", "Vega", -1, path, length);
  std::string bytes = read_file(path);
  // The shorter number still ends at column 30, and the comment after the slash keeps its place.
  EXPECT_EQ(bytes.substr(3 * 80, 80), card("NAXIS1  =                  512 / length"));
  // Short text is padded with blanks to eight characters inside the quotes, as 'star    ' was.
  EXPECT_EQ(bytes.substr(5 * 80, 80), card("OBJECT  = 'Vega    '           / the object"));
  SetFitsKeyword(telk::PairRewrite(path), status, "OBJECT", "a much longer object name", -1, path, length);
  // The 25 characters and two quotes fill columns 11 to 37, past the slash at column 32, so the
  // comment is dropped.
  EXPECT_EQ(read_file(path).substr(5 * 80, 80), card("OBJECT  = 'a much longer object name'"));
  SetFitsKeyword(telk::PairRewrite(path), status, "NAXIS3", "4", 0, path, length);  // never added
  EXPECT_EQ(read_file(path).find("NAXIS3"), std::string::npos);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(length, 2880);

  // A full header grows by one block; the data follow unchanged.
  std::vector<std::string> full = {value_card("SIMPLE", "T")};
  // These 35 cards and END fill the block, leaving no blank card for a new keyword.
  for (int k = 2; k <= 35; ++k) full.push_back(value_card("KEY" + std::to_string(k), std::to_string(k)));
  const auto grow = dir / "grow.fits";
  write_file(grow, header(full) + "DATA1234");
  SetFitsKeyword(telk::PairRewrite(grow), status, "NEWKEY", "1", 0, grow, length);
  const std::string grown = read_file(grow);
  EXPECT_EQ(length, 5760);
  EXPECT_EQ(grown.size(), 5760u + 8u);
  // The new card takes the place of END, which moves to offset 36 x 80 = 2880, the first card of
  // the added block.
  EXPECT_EQ(grown.substr(35 * 80, 80), card("NEWKEY  = 1"));
  EXPECT_EQ(grown.substr(36 * 80, 80), card("END"));
  EXPECT_EQ(grown.substr(5760), "DATA1234");

  // The record's writer keeps its header length; a numeric keyword over a text card is refused.
  SpectrumSlots slots;
  const int16_t slot = slots.append_slot();
  slots.record(slot).FilePath = grow.string();
  slots.record(slot).HeaderBytes = 5760;
  write_file(grow, header(full) + "DATA1234");
  // The file was just rewritten with its one-block header, so the record must say 2880 again
  // before the writer grows it.
  slots.record(slot).HeaderBytes = 2880;
  SetSpectrumFitsKeyword(telk::PairRewrite(slots.record(slot).FilePath), status, slots, slot, " TELK-RVSHIFT ", " 1.5 ", 0, sink);
  EXPECT_EQ(slots.record(slot).HeaderBytes, 5760);
  SetSpectrumFitsKeyword(telk::PairRewrite(slots.record(slot).FilePath), status, slots, slot, "OBJECT", "5", 0, sink);  // absent: added as a number
  // Drops whatever the calls above reported, so the comparison below sees only the refusal.
  messages.clear();
  const auto t = file("t.fits", {value_card("SIMPLE", "T"), "GAIN    = 'high'"});
  slots.record(slot).FilePath = t.string();
  SetSpectrumFitsKeyword(telk::PairRewrite(slots.record(slot).FilePath), status, slots, slot, "GAIN", "2", 0, sink);
  // The message quotes the whole offending card, padded to 80 columns.
  EXPECT_EQ(messages, std::vector<std::string>{"Error in FITS header \r\n" + card("GAIN    = 'high'")});
  EXPECT_NE(read_file(t).find("'high'"), std::string::npos);

  // Reading through GetFitsKeyword.
  messages.clear();
  // A marker: asking for a number where the card holds text reports the card and leaves the
  // caller's value alone.
  std::string value = "kept";
  GetFitsKeyword(t, status, "GAIN", value, 0, sink);
  EXPECT_EQ(messages, std::vector<std::string>{"Error in FITS header \r\n" + card("GAIN    = 'high'")});
  EXPECT_EQ(value, "kept");
  GetFitsKeyword(t, status, "GAIN", value, -1, sink);
  EXPECT_EQ(value, "high");
  // Expects the 512 written near the start of this test, so that call must come before this one.
  GetFitsKeyword(path, status, "NAXIS1", value, 0, sink);
  EXPECT_EQ(value, "512");
  value = "absent";
  GetFitsKeyword(path, status, "NAXIS", value, 0, sink);
  EXPECT_EQ(value, "2");  // whole keyword: NAXIS, not NAXIS1
}

}  // namespace
}  // namespace telk::specbench
