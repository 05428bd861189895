// The medium and rest frame of a header's cards, and the keywords that look like a wavelength scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/spectral_frame.hpp"

namespace telk::fits {
namespace {

// Builds small FITS headers in memory and checks what the frame functions make of their cards,
// with no file on disk. A list of cards becomes a header image, parse_header turns that into
// HeaderCards, and ReadSpectralFrame draws the medium, its source card, any conflicting card and
// the rest frame from them. The medium tests go both ways: a table of cards is read, then
// SetMediumCards edits an image in place, which has to be parsed again before the change can be
// seen. The last test asks only for keyword names that resemble a wavelength scale.
std::string frame_image_of(const std::vector<std::string>& cards) {
  std::string bytes = pad_card("SIMPLE  =                    T") + pad_card("BITPIX  =                  -32") +
                      pad_card("NAXIS   =                    1") + pad_card("NAXIS1  =                  100");
  for (const std::string& c : cards) bytes += pad_card(c);
  bytes += pad_card("END");
  // FITS headers fill whole blocks of 2880 bytes, padded with blanks after END. One given card
  // makes six with the fixed ones and END: 480 bytes, rounded up to 2880.
  bytes.resize(static_cast<size_t>(round_up_to_block(static_cast<int64_t>(bytes.size()))), ' ');
  return bytes;
}

HeaderCards frame_header_of(const std::vector<std::string>& cards) { return parse_header(frame_image_of(cards)); }

struct MediumCase {
  const char* name;
  std::vector<std::string> cards;
  Medium medium;
  // The winning card as keyword and value, without its comment or the value's trailing blanks:
  // 'AWAV    ' is expected as CTYPE1 = 'AWAV'. Empty where no card says a medium.
  const char* source;
  // The card that says another medium than the winning one; empty where the cards agree or only
  // one speaks.
  const char* conflict;
};

// CTYPE1 outranks AIRORVAC, which outranks VACUUM, wherever the cards stand. In ctype_first,
// VACUUM = 'no' (air) comes before CTYPE1 = 'WAVE', yet the medium is vacuum and the VACUUM card
// is given as the conflict.
const MediumCase kMediumCases[] = {
    {"awav", {"CTYPE1  = 'AWAV    '           / Air wavelength"}, Medium::air, "CTYPE1 = 'AWAV'", ""},
    {"awav_log", {"CTYPE1  = 'AWAV-LOG'"}, Medium::air, "CTYPE1 = 'AWAV-LOG'", ""},
    {"wave", {"CTYPE1  = 'WAVE'"}, Medium::vacuum, "CTYPE1 = 'WAVE'", ""},
    // Another algorithm than linear or -LOG is no axis the suite reads: it says nothing of the medium here.
    {"wave_tab", {"CTYPE1  = 'WAVE-TAB'"}, Medium::unknown, "", ""},
    {"multispec", {"CTYPE1  = 'MULTISPE'"}, Medium::unknown, "", ""},
    // Values shorter than an axis type, or longer than one with an algorithm, name nothing (and are read safely).
    {"ctype_short", {"CTYPE1  = 'AB'"}, Medium::unknown, "", ""},
    {"ctype_empty", {"CTYPE1  = ''"}, Medium::unknown, "", ""},
    {"ctype_bare", {"CTYPE1  = W"}, Medium::unknown, "", ""},
    {"ctype_longer", {"CTYPE1  = 'WAVE-LOGX'"}, Medium::unknown, "", ""},
    {"airorvac_air", {"AIRORVAC= 'air     '"}, Medium::air, "AIRORVAC = 'air'", ""},
    {"airorvac_vac", {"AIRORVAC= 'VAC'"}, Medium::vacuum, "AIRORVAC = 'VAC'", ""},
    {"vacuum_no", {"VACUUM  = 'no           '               / AIR wavelength "}, Medium::air, "VACUUM = 'no'", ""},
    {"vacuum_yes", {"VACUUM  = 'yes'"}, Medium::vacuum, "VACUUM = 'yes'", ""},
    {"vacuum_logical", {"VACUUM  =                    T / vacuum"}, Medium::vacuum, "VACUUM = T", ""},
    {"vacuum_false", {"VACUUM  =                    F"}, Medium::air, "VACUUM = F", ""},
    {"vacuum_unknown_word", {"VACUUM  = 'maybe'"}, Medium::unknown, "", ""},
    {"ctype_first", {"VACUUM  = 'no'", "CTYPE1  = 'WAVE'"}, Medium::vacuum, "CTYPE1 = 'WAVE'", "VACUUM = 'no'"},
    {"airorvac_before_vacuum", {"VACUUM  = 'yes'", "AIRORVAC= 'air'"}, Medium::air, "AIRORVAC = 'air'",
     "VACUUM = 'yes'"},
    {"agreeing", {"CTYPE1  = 'AWAV'", "AIRORVAC= 'air'", "VACUUM  = 'no'"}, Medium::air, "CTYPE1 = 'AWAV'", ""},
    {"none", {"OBJECT  = 'x'"}, Medium::unknown, "", ""},
};

class MediumOfCards : public ::testing::TestWithParam<MediumCase> {};

TEST_P(MediumOfCards, IsReadInTheOrderOfTheCardsAuthority) {
  const MediumCase& c = GetParam();
  const SpectralFrame f = ReadSpectralFrame(frame_header_of(c.cards));
  EXPECT_EQ(f.medium, c.medium);
  EXPECT_EQ(f.medium_source, c.source);
  EXPECT_EQ(f.conflict, c.conflict);
  // rfind from position 0 is a test for a prefix, so the flag must be set exactly when the
  // expected source is the CTYPE1 card, and clear when there is no source.
  EXPECT_EQ(f.medium_from_ctype, std::string(c.source).rfind("CTYPE1", 0) == 0);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cards, MediumOfCards, ::testing::ValuesIn(kMediumCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RestFrame, SpecsysNamesAFrameAlreadyCorrectedOrNot) {
  struct Case {
    const char* specsys;
    bool corrected;
  } const cases[] = {{"'BARYCENT'", true}, {"'HELIOCEN'", true}, {"'LSRK    '", true}, {"'barycent'", true},
                     {"'TOPOCENT'", false}, {"'GEOCENTR'", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specsys);
    std::vector<std::string> cards;
    // A row with an empty value adds no card, so the header then lacks SPECSYS rather than holding
    // a blank one.
    if (*c.specsys) cards.push_back(std::string("SPECSYS = ") + c.specsys);
    EXPECT_EQ(AlreadyCorrectedFrame(ReadSpectralFrame(frame_header_of(cards))), c.corrected);
  }
  const SpectralFrame f = ReadSpectralFrame(frame_header_of({"SPECSYS = 'HELIOCEN'", "SSYSOBS = 'TOPOCENT'",
                                                       "VELOSYS =               -1234.5 / [m/s]"}));
  EXPECT_EQ(f.ssysobs, "TOPOCENT");
  ASSERT_TRUE(f.velosys_ms.has_value());
  EXPECT_EQ(*f.velosys_ms, -1234.5);
  EXPECT_EQ(CorrectedFrameText(f),
            "SPECSYS = 'HELIOCEN' (VELOSYS = -1234.5 m/s): its wavelengths are already in that rest frame");
  // An uncorrected frame gives no text, so a caller can take an empty answer as nothing to report.
  EXPECT_EQ(CorrectedFrameText(ReadSpectralFrame(frame_header_of({"SPECSYS = 'TOPOCENT'"}))), "");
}

// The cards a header says its medium in are made to say another one, each in its own form, and read back so;
// AIRORVAC is added only where no other card says the medium; orders of different media leave no card that says
// one, the header keeping its length and its other cards.
TEST(MediumCards, SetSaysTheMediumInTheCardsThatSayOne) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    Medium medium;
    const char* source;    // the card read back as the medium's
    // True only where the given cards hold none that says a medium, as with a lone MULTISPE axis
    // type.
    bool airorvac_added;
  } const cases[] = {
      {"ctype_log", {"CTYPE1  = 'WAVE-LOG'           / Vacuum wavelength"}, Medium::air, "CTYPE1 = 'AWAV-LOG'", false},
      {"ctype", {"CTYPE1  = 'AWAV'"}, Medium::vacuum, "CTYPE1 = 'WAVE'", false},
      {"vacuum_text", {"VACUUM  = 'yes          '               / VACUUM wavelength "}, Medium::air,
       "VACUUM = 'no'", false},
      {"vacuum_logical", {"VACUUM  =                    T"}, Medium::air, "VACUUM = F", false},
      {"multispec", {"CTYPE1  = 'MULTISPE'"}, Medium::vacuum, "AIRORVAC = 'vac'", true},
      {"all_three", {"CTYPE1  = 'MULTISPE'", "AIRORVAC= 'air     '", "VACUUM  = 'no'"}, Medium::vacuum,
       "AIRORVAC = 'vac'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = frame_image_of(c.cards);
    ASSERT_TRUE(SetMediumCards(image, c.medium));
    const HeaderCards h = parse_header(image);
    const SpectralFrame f = ReadSpectralFrame(h);
    EXPECT_EQ(f.medium, c.medium);
    EXPECT_EQ(f.medium_source, c.source);
    // No conflict means that no card was left saying the old medium: in all_three, changing
    // AIRORVAC alone would leave VACUUM = 'no' against it.
    EXPECT_EQ(f.conflict, "");
    // Counting the cards also catches a second AIRORVAC put beside an existing one: all_three
    // starts with one and must end with one.
    EXPECT_EQ(h.find_all("AIRORVAC").size(), c.airorvac_added || std::string(c.name) == "all_three" ? 1u : 0u);
  }
  std::string mixed = frame_image_of({"AIRORVAC= 'air'", "OBJECT  = 'x'", "VACUUM  = 'no'", "EXPTIME =  300"});
  const size_t length = mixed.size();
  ASSERT_TRUE(SetMediumCards(mixed, Medium::unknown));
  EXPECT_EQ(mixed.size(), length);
  const HeaderCards h = parse_header(mixed);
  EXPECT_EQ(ReadSpectralFrame(h).medium, Medium::unknown);
  // find gives 0 for a keyword that the header does not hold.
  EXPECT_EQ(h.find("AIRORVAC"), 0);
  EXPECT_EQ(h.find("VACUUM"), 0);
  EXPECT_EQ(h.quoted("OBJECT"), std::string("x"));
  EXPECT_EQ(h.number("EXPTIME"), 300.0);
}

TEST(ScaleLookalikes, FamiliesAreNamedOnceWithTheirCount) {
  const HeaderCards h = frame_header_of({
      "HIERARCH ESO DRS CAL TH COEFF LL0 = 1.0",
      "HIERARCH ESO DRS CAL TH COEFF LL1 = 2.0",
      "HIERARCH ESO DRS CAL TH COEFF LL10 = 3.0",
      "DISPAXIS=                    1",
      "HIERARCH ESO INS GRAT1 WLEN = 580.0",
      "EXPTIME =                  300",
      "WAT1_001= 'wtype=linear'",
      "HISTORY wavelength calibration done elsewhere",
      "CDELT1  =                 0.01",
      "HIERARCH ESO DRS CAL TH DEG LL = 3",
  });
  // Keywords that differ only in their closing number fold into one name: LL0, LL1 and LL10 become
  // LL* with 3 cards. A lone card keeps its full name, as WAT1_001 does. DISPAXIS, the HISTORY
  // text and the DEG LL card are not taken, and the names keep the header's order.
  const std::vector<std::string> expected = {"HIERARCH ESO DRS CAL TH COEFF LL* (3 cards)", "HIERARCH ESO INS GRAT1 WLEN",
                                             "WAT1_001", "CDELT1"};
  EXPECT_EQ(ScaleLookalikeKeywords(h), expected);
  // Only the keyword counts: 'wave' as the value of OBJECT names no scale.
  EXPECT_TRUE(ScaleLookalikeKeywords(frame_header_of({"OBJECT  = 'wave'", "DISPAXIS=                    1"})).empty());
}

}  // namespace
}  // namespace telk::fits
