/*
 * Builds small FITS files in a scratch directory, runs the module's header writers on them and
 * compares the result card by card and byte by byte. The fixture shares one file path, one module
 * and the list of messages the module emits, so a quiet run is checked by that list being empty.
 * The longer tests follow the working order: write the extracted orders, write the multispec
 * cards, then add the WAT2 text, with the header length handed from call to call. Wavelengths are
 * recomputed here from the series definitions and then compared with what IRAF lists for the same
 * file. The tests of aperture and entry numbering work on plain strings and need no file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/tests/fits_test_files.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using namespace telk::imagebench::testing;

// Member order matters: path is built from dir, and the callback given to module appends to
// messages through the captured this. Messages is therefore declared before module, so that it
// exists before the callback can run and outlives the module on destruction.
class Multispec : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::filesystem::path path = dir / "spectrum.fits";
  std::vector<std::string> messages;
  FitsModule module{[this](std::string_view text) { messages.emplace_back(text); }};
};

// The module's writers of the multispec cards take the held transaction of the spectrum's pair: a call without
// it does not compile (asked both ways, so that the check cannot pass because the call is wrong otherwise).
template <typename... A>
concept module_wcs_writer = requires(FitsModule& m, A&&... a) { m.WriteMultispecWcs(std::forward<A>(a)...); };
// These checks are concepts because a requires-expression yields false for an ill-formed call only
// when it depends on template parameters; written with concrete types outside a template, the bad
// call would be a compile error.
template <typename... A>
concept module_compactor = requires(FitsModule& m, A&&... a) { m.CompactFitsHeader(std::forward<A>(a)...); };
template <typename... A>
concept module_wat2_writer = requires(FitsModule& m, A&&... a) { m.WriteWat2Cards(std::forward<A>(a)...); };
using HeldPair = const PairRewrite&;
using FilePath = const std::filesystem::path&;
// The counts are passed as lvalue references so that std::forward hands them on as lvalues, which
// the writers' output parameters can bind to. Each negative check below drops just the leading
// HeldPair from the list of the positive check before it.
static_assert(module_wcs_writer<HeldPair, FilePath, int32_t&, int32_t&, int16_t&>);
static_assert(!module_wcs_writer<FilePath, int32_t&, int32_t&, int16_t&>);
static_assert(module_compactor<HeldPair, FilePath, int32_t&, int32_t&, int16_t&, bool>);
static_assert(!module_compactor<FilePath, int32_t&, int32_t&, int16_t&, bool>);
static_assert(module_wat2_writer<HeldPair, bool&, FilePath, int32_t&, const std::string&>);
static_assert(!module_wat2_writer<bool&, FilePath, int32_t&, const std::string&>);

// Byte i is 13 * i modulo 256, so byte 20 is 260 - 256 = 4. As 13 is odd, the pattern repeats only
// after 256 bytes, and data shifted by a few bytes or by one 80-byte card no longer compares
// equal.
std::string data_of(size_t bytes) {
  std::string data;
  for (size_t i = 0; i < bytes; ++i) data += static_cast<char>(i * 13 % 256);
  return data;
}

// Covers which cards removal takes and what happens to the bytes behind the header. CRVAL1 goes
// while CRVAL10 stays, so keywords have to be compared whole and not by their beginning; CTYPE1
// stays too. The OBJECT card, written with three leading blanks, comes back starting in column 1.
TEST_F(Multispec, CompactRemovesCoordinateAndBlankCards) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                  -32",
                                    "NAXIS   =                    2", "NAXIS1  =                   10",
                                    "NAXIS2  =                    3", "", "   OBJECT  = 'Vega'",
                                    "WCSDIM  = 2", "CRVAL1  = 1.", "CRVAL10 = 7", "CTYPE1  = 'PIXEL    '"};
  // WAT2_001 to WAT2_012 run past nine, so that removal is tried on numbers with two significant
  // digits as well.
  for (int k = 1; k <= 12; ++k) {
    char keyword[16];
    std::snprintf(keyword, sizeof keyword, "WAT2_%03d", k);
    cards.push_back(std::string(keyword) + "= 'old'");
  }
  // The header now has 29 cards and END, 30 in all, and so fits in one block of 36. Its second
  // blank card stands between cards, not in the padding after END.
  cards.insert(cards.end(), {"WAT0_001= 'system=equispec'", "APNUM1  = '1 1'", "APNUM2  = '2 2'",
                             "TELK-FDS-FILE = 'old.fds'", "", "EXPTIME = 300"});
  // Ten pixels by three rows at 4 bytes each, the size that NAXIS1, NAXIS2 and BITPIX = -32
  // announce: 120 bytes.
  const std::string data = data_of(10 * 3 * 4);
  // Padding and an extension after the data unit: the data unit is padded anew and the extension carried over
  // unchanged (a rewrite never drops a file's extensions).
  const std::string extension = fits_image({"XTENSION= 'IMAGE   '"});
  write_file(path, fits_image(cards, data + std::string(2880 - 120, '\0') + extension));

  int32_t header_bytes = 0, pixels = 0;
  int16_t orders = 0;
  // The temporary PairRewrite lives to the end of this statement, so it is held for the whole call
  // and is gone before the file is read back. The final true asks for the coordinate cards to be
  // removed as well as the blank ones.
  module.CompactFitsHeader(telk::PairRewrite(path), path, header_bytes, pixels, orders, true);
  EXPECT_EQ(header_bytes, 2880);  // the length found before compaction
  EXPECT_EQ(pixels, 10);
  EXPECT_EQ(orders, 3);
  std::string bytes = read_file(path);
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
      "NAXIS1  =                   10", "NAXIS2  =                    3", "OBJECT  = 'Vega'",
      "CRVAL10 = 7",                    "CTYPE1  = 'PIXEL    '",          "EXPTIME = 300",
      "END"};
  std::vector<std::string> got = header_cards(bytes);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], card(expected[i])) << i;
  // One header block, one data block, then the extension. The ten cards left still need a whole
  // block, so the extension starts at byte 5760 as it did before.
  ASSERT_EQ(bytes.size(), 2880u * 2 + extension.size());
  EXPECT_EQ(bytes.substr(2880, 120), data);
  EXPECT_EQ(bytes.substr(3000, 2880 - 120), std::string(2880 - 120, '\0'));
  EXPECT_EQ(bytes.substr(2880 * 2), extension);

  // Without removal only blanks go.
  write_file(path, fits_image(cards, data));
  // This second file ends right after its 120 data bytes, without padding, and still has to be
  // accepted.
  module.CompactFitsHeader(telk::PairRewrite(path), path, header_bytes, pixels, orders, false);
  // Of the 29 cards the two blank ones go and END is counted in addition: 29 - 2 + 1 = 28.
  EXPECT_EQ(header_cards(read_file(path)).size(), cards.size() - 2 + 1);
  EXPECT_TRUE(messages.empty());
}

// The multispec cards written over a header whose END is card 36, 37, 72 or 73 after compaction, with the linear
// cards of axis 2 that go (CRVAL2, CRPIX2, LTV2): the header ends with the block of its new END card, and the
// data unit follows it unchanged, as astropy reads it.
TEST_F(Multispec, HeaderEndsWithTheBlockOfItsEndCard) {
  // Steps of 1.5 from 1000 are exact in single precision, so the values astropy returns can be
  // compared with these without rounding.
  std::vector<float> values;
  std::string data;
  for (int i = 0; i < 30; ++i) {
    values.push_back(1000.0F + 1.5F * static_cast<float>(i));
    // FITS stores numbers with the most significant byte first, so the shift runs 24, 16, 8, 0
    // whatever the byte order of the machine.
    const std::uint32_t u = std::bit_cast<std::uint32_t>(values.back());
    for (int b = 3; b >= 0; --b) data += static_cast<char>(u >> (8 * b));
  }
  // A block holds 36 cards. END as card 36 or 72 fills its block exactly, while 37 or 73 opens a
  // new block for END alone; these are the places where a rounding error of one card changes the
  // length by 2880 bytes.
  for (const int end_card : {36, 37, 72, 73}) {
    SCOPED_TRACE(end_card);
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                  -32",
                                      "NAXIS   =                    2", "NAXIS1  =                   10",
                                      "NAXIS2  =                    3", "OBJECT  = 'Vega'",
                                      "CRVAL2  =                   1.", "CRPIX2  =                   1.",
                                      "LTV2    =                   0."};
    // Stops one card short of end_card because fits_image adds END itself: for 36 the nine cards
    // above get 26 fillers, making 35.
    for (int k = 1; static_cast<int>(cards.size()) + 1 < end_card; ++k)
      cards.push_back("FILL" + std::to_string(k) + "   =                    " + std::to_string(k));
    write_file(path, fits_image(cards, data + std::string(2880 - data.size(), '\0')));
    // Guards the setup: if the fillers were miscounted, the cases would no longer sit on the block
    // boundaries.
    ASSERT_EQ(header_cards(read_file(path)).size(), static_cast<size_t>(end_card));
    int32_t header_bytes = 0, pixels = 0;
    int16_t orders = 0;
    module.WriteMultispecWcs(telk::PairRewrite(path), path, header_bytes, pixels, orders);
    const std::string bytes = read_file(path);
    const std::vector<std::string> written = header_cards(bytes);
    // The expected length comes from the cards actually found up to END. For example, 37 cards
    // take 2960 bytes, which round up to 5760.
    EXPECT_EQ(header_bytes, fits::round_up_to_block(static_cast<int64_t>(written.size()) * 80));
    // The 120 data bytes fill one padded block, so a surplus blank header block or a lost one
    // shows in the file size.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(header_bytes) + 2880u);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(header_bytes), data.size()), data);
    // The blank after each keyword ends the match, so a longer keyword with the same beginning
    // would not count. Comparing rfind at position 0 with 0 tests whether the card starts with the
    // text.
    for (const std::string& c : written)
      for (const char* gone : {"CRVAL2 ", "CRPIX2 ", "LTV2 "}) EXPECT_NE(c.rfind(gone, 0), 0u) << c;
    TELK_REQUIRE_PYTHON_MODULE("astropy");
    expect_astropy_reads(path, 10, 3, values);
  }
  EXPECT_TRUE(messages.empty());
}

// Two inputs that compaction has to refuse: a file that is no FITS file, and one whose data unit
// is cut short. In both cases the file must stay byte for byte the same and one message must
// explain why.
TEST_F(Multispec, CompactLeavesUnreadableAndShortFilesAlone) {
  write_file(path, "not a FITS file");
  int32_t header_bytes = -1, pixels = -1;
  int16_t orders = -1;
  module.CompactFitsHeader(telk::PairRewrite(path), path, header_bytes, pixels, orders, true);
  EXPECT_EQ(read_file(path), "not a FITS file");
  EXPECT_EQ(messages, std::vector<std::string>{path.string() +
                                               ": SIMPLE keyword ? (the file does not begin with a FITS header)"});

  // The fixture's list keeps growing within a test, so it is emptied before the second case counts
  // its messages.
  messages.clear();
  // The header announces 1000 * 1000 * 4 = 4,000,000 data bytes, but only 100 follow. Rewriting
  // such a file would pass off a truncated image as a complete one.
  const std::string short_file = fits_image({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                             "NAXIS   =                    2", "NAXIS1  =                 1000",
                                             "NAXIS2  =                 1000"},
                                            std::string(100, '\0'));
  write_file(path, short_file);
  module.CompactFitsHeader(telk::PairRewrite(path), path, header_bytes, pixels, orders, true);
  EXPECT_EQ(read_file(path), short_file);
  ASSERT_EQ(messages.size(), 1u);
  // Only the path and the line break after it are fixed here; the wording that follows may change
  // without breaking the test.
  EXPECT_EQ(messages[0].rfind(path.string() + "\r\n", 0), 0u);
}

// A card has 80 characters: "WAT2_001= '" takes 11 and the closing quote one, which leaves 68 for
// text. The cases put the text just at that limit, one character over it, and in a header with no
// room left in its block.
TEST_F(Multispec, Wat2CardsSplitTheTextIn68Characters) {
  // Neighbouring letters differ, so a character lost or doubled where the text is split changes
  // the comparison.
  std::string text68;
  for (int i = 0; i < 68; ++i) text68 += static_cast<char>('a' + i % 26);
  struct {
    const char* name;
    int cards_before_end;
    std::string text;
    std::vector<std::string> wat2;
    // Counts the card places in the padded header, blanks included. In the last case 35 cards and
    // END fill a block; one WAT2 card makes 37, and the header grows to 72 places.
    size_t header_cards;
  } cases[] = {
      {"68 characters", 10, text68, {"WAT2_001= '" + text68 + "'"}, 36},
      {"69 characters", 10, text68 + "Z", {"WAT2_001= '" + text68 + "'", "WAT2_002= 'Z'"}, 36},
      {"grows to two blocks", 35, text68, {"WAT2_001= '" + text68 + "'"}, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                  -32",
                                      "NAXIS   =                    2", "NAXIS1  =                    4",
                                      "NAXIS2  =                    1"};
    while (static_cast<int>(cards.size()) < c.cards_before_end) cards.push_back("COMMENT " + std::to_string(cards.size()));
    const std::string data = data_of(16) + std::string(2880 - 16, '\0');
    write_file(path, fits_image(cards, data));
    bool ok = false;
    // Goes in as the length of the header before the call, one block in every case, and must come
    // back as the length after it.
    int32_t header_bytes = 2880;
    module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, c.text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(header_bytes, static_cast<int32_t>(c.header_cards * 80));
    std::string bytes = read_file(path);
    // New cards go in behind the existing ones, which keep their places and their text.
    for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(card_at(bytes, static_cast<int>(i) + 1), card(cards[i]));
    for (size_t j = 0; j < c.wat2.size(); ++j) {
      EXPECT_EQ(card_at(bytes, static_cast<int>(cards.size() + j) + 1), card(c.wat2[j]));
    }
    // END has to follow the last WAT2 card directly, since readers stop at END and would miss a
    // card placed after it.
    EXPECT_EQ(card_at(bytes, static_cast<int>(cards.size() + c.wat2.size()) + 1), fits::end_card());
    // For the first case 10 + 1 + 1 = 12 cards use 960 bytes, and the other 1920 bytes of the
    // block must be blanks, the fill FITS prescribes for headers.
    size_t used = (cards.size() + c.wat2.size() + 1) * 80;
    EXPECT_EQ(bytes.substr(used, c.header_cards * 80 - used), std::string(c.header_cards * 80 - used, ' '));
    // When the header grows by a block, the data has to move back by the same 2880 bytes without
    // changing.
    EXPECT_EQ(bytes.substr(c.header_cards * 80), data);
  }
  EXPECT_TRUE(messages.empty());
}

// Separates a failure from nothing to do. Without END there is no place for the cards, so ok turns
// false, a message is given and the file stays as it was; an empty text leaves the file alone too,
// but ok remains true.
TEST_F(Multispec, Wat2CardsNeedAnEndCardAndAText) {
  const std::string no_end = fits_image({"SIMPLE  =                    T", "NAXIS   =                    0"}, "", false);
  write_file(path, no_end);
  // Starts as true so that the check below proves the call itself cleared it.
  bool ok = true;
  int32_t header_bytes = 2880;
  module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, "wtype=multispec");
  EXPECT_FALSE(ok);
  EXPECT_EQ(messages, std::vector<std::string>{path.string() + "\r\nWrite WAT1: Wrong FITS header"});
  EXPECT_EQ(read_file(path), no_end);

  const std::string good = fits_image({"SIMPLE  =                    T", "NAXIS   =                    0"});
  write_file(path, good);
  ok = true;
  module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_file(path), good);
}

// IRAF finds a spectrum by its aperture: apertures that repeat are numbered by row (or, where a kept one has that
// number, by the lowest number free), an aperture no other entry has is kept.
TEST(MultispecEntries, AperturesMadeDistinct) {
  using fits::DistinctMultispecApertures;
  // Traced for the third case: aperture 2 stands in rows 1 and 3, while 1 and 3 are kept from rows
  // 2 and 4. Row 1 cannot take 1 and gets 2, the lowest free number; row 3 cannot take 3 and gets
  // 4. In the second case rows 1 and 3 are free, so both 101 entries take their row number and 87
  // stays. The rest of an entry, including its second number, is not touched.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"wtype=multispec spec1 = \"1 120 2 5000. .1 5\" spec2 = \"1 120 2 6000. .1 5\"",
       "wtype=multispec spec1 = \"1 120 2 5000. .1 5\" spec2 = \"2 120 2 6000. .1 5\""},
      {"wtype=multispec spec1 = \"101 1 0 5000. .1 5\" spec2 = \"87 1 0 6000. .1 5\" spec3 = \"101 1 0 1. 1. 5\"",
       "wtype=multispec spec1 = \"1 1 0 5000. .1 5\" spec2 = \"87 1 0 6000. .1 5\" spec3 = \"3 1 0 1. 1. 5\""},
      // The clashing entries' places are taken by kept apertures: they get the lowest numbers free.
      {"wtype=multispec spec1 = \"2 1 0 1. 1. 5\" spec2 = \"1 1 0 1. 1. 5\" spec3 = \"2 1 0 1. 1. 5\" "
       "spec4 = \"3 1 0 1. 1. 5\"",
       "wtype=multispec spec1 = \"2 1 0 1. 1. 5\" spec2 = \"1 1 0 1. 1. 5\" spec3 = \"4 1 0 1. 1. 5\" "
       "spec4 = \"3 1 0 1. 1. 5\""},
      // An echelle numbered downwards (40, 39, ...) keeps its numbers beside a clash of two others.
      {"wtype=multispec spec1 = \"40 132 0 1. 1. 5\" spec2 = \"39 131 0 1. 1. 5\" spec3 = \"7 1 0 1. 1. 5\" "
       "spec4 = \"7 1 0 1. 1. 5\"",
       "wtype=multispec spec1 = \"40 132 0 1. 1. 5\" spec2 = \"39 131 0 1. 1. 5\" spec3 = \"3 1 0 1. 1. 5\" "
       "spec4 = \"4 1 0 1. 1. 5\""},
      // Distinct apertures, as IRAF's extractions number them, stay.
      {"wtype=multispec spec1 = \"101 1 0 5000. .1 5\" spec2 = \"102 1 0 6000. .1 5\"",
       "wtype=multispec spec1 = \"101 1 0 5000. .1 5\" spec2 = \"102 1 0 6000. .1 5\""},
      {"wtype=multispec spec1 = \"7 1 0 5000. .1 5\"", "wtype=multispec spec1 = \"7 1 0 5000. .1 5\""},
      {"wtype=linear spec1 = \"1 1\" spec2 = \"1 1\"", "wtype=linear spec1 = \"1 1\" spec2 = \"1 1\""},
      {"wtype=multispec", "wtype=multispec"},
  };
  // Texts of another wtype, or without entries, must come back unchanged even where their first
  // numbers repeat.
  for (const auto& c : cases) EXPECT_EQ(DistinctMultispecApertures(c.text), c.expected) << c.text;
}

// Entry names are replaced by their position whatever number they had, so spec1, spec1, spec7
// become 1, 2, 3. Things that merely look like entries use up no number: in the third check spec44
// becomes spec1.
TEST(MultispecEntries, NumberedByRow) {
  EXPECT_EQ(NumberMultispecEntries("wtype=multispec spec1 = \"a\" spec1 = \"b\" spec7 = \"c\""),
            "wtype=multispec spec1 = \"a\" spec2 = \"b\" spec3 = \"c\"");
  // The text has to begin with wtype=multispec; the word multispec further on is not enough.
  EXPECT_EQ(NumberMultispecEntries("not multispec spec1 = \"a\" spec1 = \"b\""),
            "not multispec spec1 = \"a\" spec1 = \"b\"");
  // Entries need a digit and " = "; a run of 40,000 digits is scanned, not recursed into.
  EXPECT_EQ(NumberMultispecEntries("wtype=multispec spec = 1 spec12= 2 spec 3 = x spec44 =  spec9 = y"),
            "wtype=multispec spec = 1 spec12= 2 spec 3 = x spec1 =  spec2 = y");
  const std::string digits(40000, '7');
  // The first run of digits is followed by " = " and becomes spec1. The second ends the text
  // without it and must be kept in full, which also tries the scan at the very end of the string.
  EXPECT_EQ(NumberMultispecEntries("wtype=multispec spec" + digits + " = \"a\" spec" + digits),
            "wtype=multispec spec1 = \"a\" spec" + digits);
}

// One order's entry as the converters build it: Chebyshev series in the pixel number over 1..n.
std::string spec_entry(const std::vector<double>& coefficients, int pixels) {
  // Maps pixel 1 to -1 and the last pixel to +1, then sums with the recurrence T2 = 2 * s * T1 -
  // T0. It needs at least two coefficients, since the first two are read unconditionally, and more
  // than one pixel, since it divides by pixels - 1.
  auto at = [&](double p) {
    double s = (2 * p - (pixels + 1)) / (pixels - 1), t0 = 1, t1 = s, sum = coefficients[0] + coefficients[1] * s;
    for (size_t k = 2; k < coefficients.size(); ++k) {
      double t2 = 2 * s * t1 - t0;
      sum += coefficients[k] * t2;
      t0 = t1;
      t1 = t2;
    }
    return sum;
  };
  // The fourth and fifth words are the wavelength of pixel 1 and the mean step per pixel. The
  // count of coefficients and the pixel range 1 to n come just before the coefficients, where
  // evaluate_wat2 looks for them by position; adding or dropping a word here shifts its indices.
  std::string entry = " spec1 = \"1 120 2 " + text::general_text(at(1), text::FloatWidth::Single) + " " +
                      text::general_text((at(pixels) - at(1)) / (pixels - 1), text::FloatWidth::Double) + " " + std::to_string(pixels) +
                      " 0. 10.05 15.05 1. 0. 1 " + std::to_string(coefficients.size()) + " 1. " +
                      std::to_string(pixels) + ".";
  // Written with double width, because the tests compare the series evaluated from this text with
  // the original numbers to 1e-9.
  for (double c : coefficients) entry += " " + text::general_text(c, text::FloatWidth::Double);
  return entry + "\"";
}

// Our own evaluation of the WAT2 cards of a file: the text joined from column 12 of every WAT2 card, the entry of
// order p between its (2p - 1)-th and 2p-th double quote, Chebyshev series over pmin..pmax.
std::vector<double> evaluate_wat2(const std::string& bytes, int order, int pixels) {
  // Joins raw columns instead of parsed card values, so blanks at the end of a card's text
  // survive. The quote and padding of a shorter last card are joined too, but they lie behind the
  // last double quote and are not read.
  std::string text;
  for (const std::string& c : header_cards(bytes)) {
    if (c.rfind("WAT2_", 0) == 0) text += c.substr(11, 68);
  }
  size_t open = std::string::npos, pos = 0;
  // Each step moves just past the next double quote. For order 2 it takes three: the opening and
  // closing quotes of the first entry, then the opening quote of the second.
  for (int quote = 1; quote <= 2 * order - 1; ++quote) open = pos = text.find('"', pos) + 1;
  std::string entry = text.substr(open, text.find('"', open) - open);
  std::istringstream words(entry);
  std::vector<double> w;
  for (std::string word; words >> word;) w.push_back(text::leading_number(word));
  // Counting words from 0, word 12 is the number of terms, 13 and 14 the pixel range, and the
  // coefficients start at 15.
  const int terms = static_cast<int>(w[12]);
  const double pmin = w[13], pmax = w[14];
  std::vector<double> wavelengths;
  for (int l = 1; l <= pixels; ++l) {
    // Subtracts the middle of the range and divides by half its width: for 1 to 200 these are
    // 100.5 and 99.5, so pixel 1 gives -1 and pixel 200 gives +1.
    double x = (l - (pmax + pmin) / 2) / ((pmax - pmin) / 2);
    double t0 = 1, t1 = x, sum = w[15] + (terms > 1 ? w[16] * x : 0);
    for (int k = 2; k < terms; ++k) {
      double t2 = 2 * x * t1 - t0;
      sum += w[15 + static_cast<size_t>(k)] * t2;
      t0 = t1;
      t1 = t2;
    }
    wavelengths.push_back(sum);
  }
  return wavelengths;
}

// Runs the three writers in their working order on one file, then checks the cards, the series and
// finally how outside programs read the file.
TEST_F(Multispec, WholeChainAndPeers) {
  const int pixels = 200, orders = 3;
  // The source header has another size and pixel type than the extracted file, and carries old
  // cards, among them WAT2_012 with a gap before it, that must not reach the result.
  LoadedImageFitsFields image;
  image.header_copy = fits_image({"SIMPLE  =                    T", "BITPIX  =                   16",
                                  "NAXIS   =                    2", "NAXIS1  =                  200",
                                  "NAXIS2  =                  100", "OBJECT  = 'HD 1'",
                                  "TELK-FDS-FILE = 'old.fds'", "WAT2_001= 'old text'", "WAT2_012= 'old text'"});
  // The module is given a bare pointer, so image has to stay alive through the calls below.
  module.extraction.loaded_image = &image;
  std::vector<float> data(static_cast<size_t>(pixels * orders));
  // Every pixel gets its own value, exact in single precision, so swapped rows or shifted pixels
  // cannot go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(1000 + i);
  int32_t header_bytes = 2880;
  ASSERT_TRUE(module.WriteExtractedOrdersFits(telk::PairRewrite(path), path, header_bytes, pixels, orders, 10, data, "HD 1", "CENTRAL", "NO",
                                              "SIMPLE", false, "", 0));

  // These start at 0 so that the checks after the call show they were filled in from the file.
  int32_t pixel_count = 0;
  int16_t order_count = 0;
  module.WriteMultispecWcs(telk::PairRewrite(path), path, header_bytes, pixel_count, order_count);
  EXPECT_EQ(pixel_count, pixels);
  EXPECT_EQ(order_count, orders);
  // Every converter names every entry "spec1"; the cards number them by row.
  std::string text = "wtype=multispec";
  // Four, five and three terms give entries of different length, so reading an entry with the term
  // count of another would show.
  const std::vector<std::vector<double>> coefficients = {
      {5100.25, 40.5, -0.75, 0.012}, {5180.5, 41.25, -0.5, 0.01, 0.001}, {5262.125, 42.0, -0.25}};
  for (const auto& c : coefficients) text += spec_entry(c, pixels);
  bool ok = false;
  module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, text);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(messages.empty());

  std::string bytes = read_file(path);
  std::vector<std::string> cards = header_cards(bytes);
  auto count_prefix = [&](const std::string& prefix) {
    return std::count_if(cards.begin(), cards.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count_prefix("APNUM"), 0);
  // IRAF needs the dimension of the world system stated: the old WCSDIM goes, WCSDIM = 2 is written.
  EXPECT_EQ(count_prefix("WCSDIM"), 1);
  // card() pads to 80 characters, so this prefix test compares the whole card.
  EXPECT_EQ(count_prefix(card("WCSDIM  = 2")), 1);
  EXPECT_EQ(count_prefix("CRVAL1 "), 0);
  EXPECT_EQ(count_prefix("TELK-FDS-FILE"), 0);
  // Rounds up to whole cards: 68 characters give 135 / 68 = 1 card, 69 give 136 / 68 = 2. The
  // length is taken after numbering, which can change the number of digits.
  EXPECT_EQ(count_prefix("WAT2_"), static_cast<long>((NumberMultispecEntries(text).size() + 67) / 68));
  EXPECT_EQ(count_prefix("HISTORY = 'TELK30 wavelength applied "), 1);
  // A card whose 68 characters end in a blank: FITS readers drop trailing blanks of a text, IRAF must not.
  EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [](const std::string& c) {
    // Index 79 is the closing quote in column 80 and index 78 the last of the 68 text characters.
    // The check depends on a blank of this text falling there, so changing the coefficients or the
    // entry layout can make it fail with the writer unchanged.
    return c.rfind("WAT2_", 0) == 0 && c[78] == ' ' && c[79] == '\'';
  }));
  for (const char* expected : {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec label=Wavelength units=angstroms'",
                               "CTYPE1  = 'MULTISPE '", "CTYPE2  = 'MULTISPE '", "CRPIX1  = 0.", "LTV1    = 0.",
                               "BANDID1 = 'spectrum - '", "CD1_1   = 1.", "LTM2_2  = 1."}) {
    EXPECT_EQ(count_prefix(card(expected)), 1) << expected;
  }
  EXPECT_EQ(header_bytes, static_cast<int32_t>(fits::round_up_to_block(static_cast<int64_t>(cards.size()) * 80)));

  // Our own evaluation against the coefficients themselves.
  for (int order = 1; order <= orders; ++order) {
    std::vector<double> ours = evaluate_wat2(bytes, order, pixels);
    const auto& c = coefficients[static_cast<size_t>(order - 1)];
    // At pixel 1 the argument is -1, where the terms are 1, -1, 1, -1, 1. The first order gives
    // 5100.25 - 40.5 - 0.75 - 0.012 = 5058.988.
    EXPECT_NEAR(ours.front(), c[0] - c[1] + (c.size() > 2 ? c[2] : 0) - (c.size() > 3 ? c[3] : 0) +
                                  (c.size() > 4 ? c[4] : 0),
                1e-9);
    // At the last pixel the argument is +1 and every Chebyshev term is 1, so the wavelength is the
    // plain sum, 5140.012 for the first order.
    double sum = 0;
    for (double v : c) sum += v;
    EXPECT_NEAR(ours.back(), sum, 1e-9);
  }

  TELK_REQUIRE_PEER("fitsverify");
  // The multispec card set, like IRAF's own, has no CRPIX2 and CRVAL2.
  expect_fitsverify_clean(path, {missing_wcs_warning("CRPIX", 2), missing_wcs_warning("CRVAL", 2)});
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  expect_astropy_reads(path, pixels, orders, data);
  TELK_REQUIRE_PEER("irafcl");
  const std::vector<double> iraf = telk::testing::listpixels_world(dir.path(), "spectrum.fits");
  ASSERT_EQ(iraf.size(), static_cast<size_t>(pixels * orders));
  for (int order = 1; order <= orders; ++order) {
    SCOPED_TRACE(order);
    std::vector<double> ours = evaluate_wat2(bytes, order, pixels);
    for (int l = 1; l <= pixels; ++l) {
      // The listing runs row by row: with 200 pixels, pixel 1 of order 2 is at index 200.
      ASSERT_NEAR(iraf[static_cast<size_t>((order - 1) * pixels + l - 1)], ours[static_cast<size_t>(l - 1)], 1e-6)
          << "pixel " << l;
    }
  }
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// IRAF reads our multispec cards with the wavelength of pixel 1 at pixel 1 for every kind of dispersion: linear
// and log-linear scales rising and falling, Legendre series and linear splines; the expected wavelengths are
// computed here from the function definitions alone.
TEST_F(Multispec, DispersionKindsAsIrafReadsThem) {
  const int pixels = 50, orders = 6;
  // The pixel values play no part here, as only the wavelengths are compared.
  std::vector<float> data(static_cast<size_t>(pixels * orders), 1.0f);
  int32_t header_bytes = 0;
  ASSERT_TRUE(module.WriteExtractedOrdersFits(telk::PairRewrite(path), path, header_bytes, pixels, orders, 10, data, "Vega", "CENTRAL", "NO",
                                              "SIMPLE", false, "", 0));
  int32_t pixel_count = 0;
  int16_t order_count = 0;
  module.WriteMultispecWcs(telk::PairRewrite(path), path, header_bytes, pixel_count, order_count);
  // The text below has six entries, one for each row, so the file must have exactly six.
  ASSERT_EQ(order_count, orders);

  // Uses the recurrence k * Pk = (2k - 1) * x * P(k-1) - (k - 1) * P(k-2), with the pixel range
  // mapped to -1 to +1. At least two coefficients are needed.
  auto legendre = [](const std::vector<double>& c, double p, double pmin, double pmax) {
    double x = (2 * p - (pmax + pmin)) / (pmax - pmin), p0 = 1, p1 = x, sum = c[0] + c[1] * x;
    for (size_t k = 2; k < c.size(); ++k) {
      double p2 = ((2.0 * static_cast<double>(k) - 1) * x * p1 - (static_cast<double>(k) - 1) * p0) /
                  static_cast<double>(k);
      sum += c[k] * p2;
      p0 = p1;
      p1 = p2;
    }
    return sum;
  };
  // The coefficients are the values at evenly spaced knots, one more than there are pieces;
  // between two knots the value is their weighted mean.
  auto linear_spline = [](const std::vector<double>& c, double p, double pmin, double pmax) {
    const double pieces = static_cast<double>(c.size() - 1);
    double s = (p - pmin) / (pmax - pmin) * pieces;
    // At the last pixel s equals the number of pieces, 3 for four knots. Without the limit j would
    // be 3 and the next knot would lie past the end; with it j is 2, b is 1 and the result is the
    // last knot.
    int j = std::min(static_cast<int>(s), static_cast<int>(pieces) - 1);
    double b = s - j;
    return (1 - b) * c[static_cast<size_t>(j)] + b * c[static_cast<size_t>(j) + 1];
  };
  // The large negative second coefficient makes the second series fall with the pixel number.
  const std::vector<double> up = {6000.5, 30.25, -1.5, 0.125}, down = {6400.25, -28.5, 0.75};
  // Steps of 10, 15 and 20 give each piece its own slope, so a piece chosen wrongly changes the
  // wavelengths.
  const std::vector<double> knots = {7000.0, 7010.0, 7025.0, 7045.0};
  std::string text = "wtype=multispec";
  // Start and step in the units of the result: pixel 50 lies at 5000.25 + 49 * 0.125 = 5006.375.
  text += " spec1 = \"1 1 0 5000.25 0.125 50 0. 1. 2.\"";
  text += " spec1 = \"2 2 0 5500.75 -0.25 50 0. 1. 2.\"";
  // Start and step are base-10 logarithms here, so pixel 1 is at 10^3.7, about 5011.87.
  text += " spec1 = \"3 3 1 3.7 0.0001 50 0. 1. 2.\"";
  auto coefficients = [](const std::vector<double>& c) {
    std::string s;
    for (double v : c) s += " " + text::general_text(v, text::FloatWidth::Double);
    return s;
  };
  // The start 6000. and step 1. are only round figures. The series itself gives 6000.5 - 30.25 -
  // 1.5 - 0.125 = 5968.625 at pixel 1, so a reader that used them instead would fail the
  // comparison.
  text += " spec1 = \"4 4 2 6000. 1. 50 0. 1. 2. 1. 0. 2 4 1. 50." + coefficients(up) + "\"";
  text += " spec1 = \"5 5 2 6400. -1. 50 0. 1. 2. 1. 0. 2 3 1. 50." + coefficients(down) + "\"";
  // For the spline the count before the range is the number of pieces, 3, and four knot values
  // follow; for the series above it equals the number of coefficients.
  text += " spec1 = \"6 6 2 7000. 1. 50 0. 1. 2. 1. 0. 4 3 1. 50." + coefficients(knots) + "\"";
  bool ok = false;
  module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, text);
  ASSERT_TRUE(ok);
  std::vector<std::vector<double>> expected(orders);
  for (int l = 1; l <= pixels; ++l) {
    expected[0].push_back(5000.25 + 0.125 * (l - 1));
    expected[1].push_back(5500.75 - 0.25 * (l - 1));
    expected[2].push_back(std::pow(10.0, 3.7 + 0.0001 * (l - 1)));
    expected[3].push_back(legendre(up, l, 1, 50));
    expected[4].push_back(legendre(down, l, 1, 50));
    expected[5].push_back(linear_spline(knots, l, 1, 50));
  }
  // Checks the local spline at its end point, where the limit on j matters, before it serves as
  // the reference for IRAF.
  EXPECT_NEAR(expected[5].back(), 7045.0, 1e-9);

  TELK_REQUIRE_PEER("irafcl");
  const std::vector<double> iraf = telk::testing::listpixels_world(dir.path(), "spectrum.fits");
  ASSERT_EQ(iraf.size(), static_cast<size_t>(pixels * orders));
  for (int order = 1; order <= orders; ++order) {
    SCOPED_TRACE(order);
    for (int l = 1; l <= pixels; ++l) {
      ASSERT_NEAR(iraf[static_cast<size_t>((order - 1) * pixels + l - 1)],
                  expected[static_cast<size_t>(order - 1)][static_cast<size_t>(l - 1)], 1e-6)
          << "pixel " << l;
    }
  }
}

}  // namespace
}  // namespace telk::imagebench
