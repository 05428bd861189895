/*
 * Checks the numeric and file side of the averaging: wavelengths worked out from header cards,
 * rows read from and written to spectrum files, and the mid-exposure time with the cards that
 * carry it. Helpers turn lists of cards into header text, so a wavelength case is just a header
 * form and a few pixels with known values. The row tests move from offsets and 16-bit scaling
 * through direct row access to the builder, whose target appears only at commit. The date tests
 * compare times to the hundredth of a second, since rounding there can carry into the next hour or
 * day.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/temporary_files.hpp"
#include "imagebench/averaging/iraf_wave.hpp"
#include "imagebench/averaging/mid_exposure.hpp"
#include "imagebench/averaging/spectrum_rows.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::card;
using telk::testing::value_card;

// The text stops right after the END card, without padding to a 2880-byte block. That is enough
// here because it goes straight to the wavelength reader and never into a file.
std::string cards_text(const std::vector<std::string>& cards) {
  std::string h;
  for (const std::string& c : cards) h += card(c);
  h += card("END");
  return h;
}

// The multispec string cut into WAT2 cards of 68 characters.
std::vector<std::string> wat2_cards(const std::string& text) {
  std::vector<std::string> cards;
  // Keys count from 001 and the last piece may be shorter: 150 characters give pieces of 68, 68
  // and 14. A cut can fall inside a number, so the reader has to join the pieces before it splits
  // them into words. Empty text gives no cards.
  for (std::size_t at = 0, k = 1; at < text.size(); at += 68, ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "WAT2_%03zu", k);
    cards.push_back(std::string(key) + "= '" + text.substr(at, 68) + "'");
  }
  return cards;
}

// Puts the cards naming the system and the first axis before the numbered WAT2 pieces, which stay
// in ascending order.
std::vector<std::string> multispec(const std::string& spec_text) {
  std::vector<std::string> c = {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec label=Wavelength units=angstroms'"};
  for (const std::string& w : wat2_cards(spec_text)) c.push_back(w);
  return c;
}

// Pixels count from 1, as in the header cards. The tolerance is added to a small allowance for
// float precision in the loop below.
struct WaveCase {
  const char* name;
  std::vector<std::string> cards;
  int order;
  std::vector<std::pair<int, double>> expected;  // pixel, wavelength
  double tolerance;
};

// Each header form must lead to its own scale, and a header without a usable one gives the pixel
// numbers themselves, as the cases "nothing" and "order beyond the strings" show.
TEST(IrafWave, TheScalesOfTheHeaderForms) {
  // The coefficients are 5000, 100, 1 and 0.1 over pixels 1 to 2047. Pixel 1 maps to x = -1,
  // giving 5000 - 100 + 1 - 0.1 = 4900.9. Pixel 1024 maps to x = 0, where the second-degree
  // Chebyshev term is -1, giving 4999.
  const std::string cheb = "wtype=multispec spec1 = \"1 1 2 1. .1 2047 0. 1. 2047. 1. 0. 1 4 1. 2047. 5000. 100. 1. 0.1\"";
  // Differs from the Chebyshev text only in the function type, 2 instead of 1. At x = 0 the
  // second-degree Legendre term is -0.5, so pixel 1024 gives 4999.5; at x = -1 both functions
  // agree, so the middle pixel is the one that tells them apart.
  const std::string leg = "wtype=multispec spec1 = \"1 1 2 1. .1 2047 0. 1. 2047. 1. 0. 2 4 1. 2047. 5000. 100. 1. 0.1\"";
  const std::string lin2 =
      "wtype=multispec spec1 = \"1 1 0 3000. 0.1 2048 0. 1. 2. \" spec2 = \"2 2 0 4000. 0.05 2048 0. 1. 2048.\"";
  const std::string comma = "wtype=multispec spec1 = \"1 1 0 4000,5 0,25 2048 0. 1. 2.\"";
  // The numbers stand in 18-column fields from columns 27, 43 and 63.
  auto poly_card = [](const std::string& mark, const char* a, const char* b, const char* c) {
    std::string t = "HISTORY";
    // resize pads up to the given length, so after resize(26) the next text starts in column 27.
    // It would also cut a longer text; "D1,2,3:" fills its seven columns exactly.
    t.resize(19, ' ');
    t += mark;
    t.resize(26, ' ');
    t += a;
    t.resize(42, ' ');
    t += b;
    t.resize(62, ' ');
    return t + c;
  };
  // Nine coefficients on three cards, of which only the first carries the mark, so the other two
  // have to be recognised by following it. Pixel 3 lies two steps from the start: 4000 + 2 * 0.05
  // = 4000.1.
  std::vector<std::string> history = {poly_card("D1,2,3:", " 4000.", "0.05", " 0."),
                                      poly_card("", "0.", "0.", "0."), poly_card("", "0.", "0.", "0.")};
  // The same polynomial with an APNUM1 card added: the polynomial is then ignored and the result
  // is the pixel numbers.
  std::vector<std::string> history_apnum = history;
  history_apnum.push_back("APNUM1  = '1 1 10.0 20.0'");
  // The Chebyshev strings stay in this header, yet the linear cards decide: pixel 2 is 6000 + 2.
  std::vector<std::string> crval_wins = multispec(cheb);
  crval_wins.push_back(value_card("CRVAL1", "6000."));
  crval_wins.push_back(value_card("CDELT1", "2."));
  crval_wins.push_back(value_card("CRPIX1", "1."));
  // The linear forms count from the reference pixel: with CRPIX1 = 11 and a step of 0.1, pixel 1
  // is 5000 - 10 * 0.1 = 4999. DC-FLAG 1 makes the scale logarithmic, so 3.6 becomes 10^3.6, about
  // 3981.07. W0 without WPC takes a step of 1.
  const WaveCase cases[] = {
      {"equispec unit", {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "1."), value_card("CRPIX1", "1."),
                         value_card("CD1_1", "1.")}, 1, {{1, 1}, {7, 7}}, 0},
      {"equispec log", {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "3.6"), value_card("CRPIX1", "1."),
                        value_card("CD1_1", "0.0001"), value_card("DC-FLAG", "1")},
       1, {{1, 3981.0717}, {2, std::pow(10.0, 3.6001)}}, 1e-3},
      // IRAF takes the step from CDELT1 when CD1_1 is absent.
      {"equispec without CD1_1", {"WAT0_001= 'system=equispec'", value_card("CRVAL1", "5.0"),
                                  value_card("CRPIX1", "1."), value_card("CDELT1", "2.0")},
       1, {{1, 5}, {9, 21}}, 0},
      {"W0 WPC", {value_card("W0", "4000."), value_card("WPC", "0.05")}, 1, {{1, 4000}, {3, 4000.1}}, 1e-3},
      {"W0 alone", {value_card("W0", "4000.")}, 1, {{1, 4000}, {3, 4002}}, 0},
      {"CRVAL1 CD1_1", {value_card("CRVAL1", "5000."), value_card("CRPIX1", "11."), value_card("CD1_1", "0.1")},
       1, {{1, 4999}, {11, 5000}}, 1e-3},
      {"multispec linear order 2", multispec(lin2), 2, {{1, 4000}, {101, 4005}}, 1e-3},
      {"chebyshev", multispec(cheb), 1, {{1, 4900.9}, {1024, 4999}}, 1e-3},
      {"legendre", multispec(leg), 1, {{1, 4900.9}, {1024, 4999.5}}, 1e-3},
      {"decimal commas", multispec(comma), 1, {{1, 4000.5}, {5, 4001.5}}, 1e-3},
      {"order beyond the strings", multispec(comma), 3, {{1, 1}, {5, 5}}, 0},
      {"CRVAL1 wins", crval_wins, 1, {{1, 6000}, {2, 6002}}, 0},
      {"HISTORY polynomial", history, 1, {{1, 4000}, {3, 4000.1}}, 1e-3},
      {"HISTORY with APNUM1", history_apnum, 1, {{1, 1}, {3, 3}}, 0},
      {"nothing", {value_card("OBJECT", "'x'")}, 1, {{1, 1}, {2048, 2048}}, 0},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects -1, so a pixel that the call leaves unwritten fails its check.
    std::vector<float> wl(2048, -1.0f);
    IRAF_WaveFromHeader(wl, cards_text(c.cards), c.order);
    for (auto [pixel, value] : c.expected) {
      // The wavelengths are floats, which hold about seven digits, so the allowance grows with the
      // value: about 0.0004 at 4000. Cases with tolerance 0 rely on it alone.
      EXPECT_NEAR(wl[static_cast<std::size_t>(pixel - 1)], value, c.tolerance + std::fabs(value) * 1e-7)
          << "pixel " << pixel;
    }
  }
}

// Words are split at blanks and tabs, decimal commas become dots, and the second argument caps the
// number of words. The first argument of `wave` counts pixels from 0: offset 2 gives 4000 + 2 * 2
// + 0.5 * 4 = 4006.
TEST(IrafWave, WordsAndPolynomial) {
  EXPECT_EQ(Comline_Comma_to_Dot(" 1\t2,5  x ", 10), (std::vector<std::string>{"1", "2.5", "x"}));
  EXPECT_EQ(Comline_Comma_to_Dot("a b c", 2), (std::vector<std::string>{"a", "b"}));
  const double D[9] = {4000, 2, 0.5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(wave(2, 10, std::span<const double, 9>(D)), 4000 + 4 + 2);
  // A zero constant term means that there is no polynomial. The answer is then the pixel number, 6
  // + 1 = 7, and not the 12 that the second coefficient would give.
  const double Z[9] = {0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(wave(6, 10, std::span<const double, 9>(Z)), 7);
}

// Rows count from 1 and follow the header without gaps. FITS values take 4 bytes, so row 3 of 2048
// starts at 2880 + 2 * 2048 * 4 = 19264; .100 values take 2 bytes, so row 3 of 100 starts at 14 +
// 2 * 100 * 2 = 414.
TEST(SpectrumRows, OffsetsAndTheSixteenBitScaling) {
  EXPECT_EQ(SpectrumRowOffset(SpectrumKind::Fits, 2880, 1, 2048), 2880);
  EXPECT_EQ(SpectrumRowOffset(SpectrumKind::Fits, 2880, 3, 2048), 19264);
  EXPECT_EQ(SpectrumRowOffset(SpectrumKind::Int100, 14, 3, 100), 414);
  struct Case {
    std::vector<std::int32_t> row;
    std::vector<std::int16_t> written;
  };
  // A row whose peak exceeds 32767 is scaled as a whole by 32767 / peak. For 40000 the factor is
  // 0.819175, so -20000 gives -16383.5, rounded to -16384, and 1 gives 0.82, rounded back to 1.
  // Rows that fit stay as they are, and so does the row of zeros.
  const Case cases[] = {
      {{40000, -20000, 1}, {32767, -16384, 1}},
      {{32767, -5}, {32767, -5}},
      {{32768, 0}, {32767, 0}},
      {{0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> out(c.row.size());
    ScaleRowTo16Bits(c.row, out);
    EXPECT_EQ(out, c.written);
  }
}

// Runs in one scratch directory from start to end, and a later check counts the files in it, so
// leftovers of an earlier step would break that check.
TEST(SpectrumRows, RowsInPlaceAndBuiltFiles) {
  telk::testing::ScratchDir dir;
  // .200: reading column j leaves the rest untouched; writing a row at the end extends the file.
  const auto f200 = dir / "s.200";
  telk::testing::write_file(f200, testing::int200_spectrum({{1, 2, 3}, {-4, 5, 70000}}));
  std::vector<std::int32_t> row(3, 9);
  ASSERT_TRUE(FileIO4(f200, 2880, 'R', row, 2));
  EXPECT_EQ(row, (std::vector<std::int32_t>{-4, 5, 70000}));
  // The file has two rows. Asking for a third fails and leaves the caller's row as it was.
  EXPECT_FALSE(FileIO4(f200, 2880, 'R', row, 3));
  EXPECT_EQ(row, (std::vector<std::int32_t>{-4, 5, 70000}));
  // Rows are written into a file under construction (a spectrum in place changes only with its pair).
  const auto built = telk::temporary_path_beside(f200, "part");
  telk::testing::write_file(built, telk::testing::read_file(f200));
  std::vector<std::int32_t> third = {7, 8, 9};
  ASSERT_TRUE(FileIO4(built, 2880, 'W', third, 3));
  // Three rows of three 4-byte values follow the header, so the file grew by exactly one row of 12
  // bytes.
  EXPECT_EQ(std::filesystem::file_size(built), 2880u + 3 * 12);
  EXPECT_EQ(telk::testing::read_file(built).substr(0, 2880 + 2 * 12), telk::testing::read_file(f200));
  // Must go before the directory is counted below, where only s.200 and s.100 may be left.
  std::filesystem::remove(built);
  // .100 rows: 16-bit little-endian, scaled on writing.
  const auto f100 = dir / "s.100";
  telk::testing::write_file(f100, std::string(14, '\0'));
  // The scaling factor is not kept in the file, so reading back gives the scaled values and not
  // the originals.
  std::vector<std::int32_t> wide = {40000, -20000, 1};
  ASSERT_TRUE(FileIO2(f100, 14, 'W', wide, 1));
  std::vector<std::int32_t> back(3);
  ASSERT_TRUE(FileIO2(f100, 14, 'R', back, 1));
  EXPECT_EQ(back, (std::vector<std::int32_t>{32767, -16384, 1}));
  // A FITS result: header and rows in a temporary file; the target appears only at commit, padded.
  const auto target = dir / "r.fits";
  const std::string header = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                                    value_card("NAXIS", "2"), value_card("NAXIS1", "3"),
                                                    value_card("NAXIS2", "2")});
  {
    // The inner scope destroys the builder without a commit, which must remove its temporary file
    // too.
    SpectrumFileBuilder b;
    ASSERT_TRUE(b.begin(target, header, SpectrumKind::Fits, 3, 2));
    std::vector<float> r1 = {1.5f, 2.5f, -3.0f};
    ASSERT_TRUE(b.write_row(1, r1));
    EXPECT_FALSE(std::filesystem::exists(target));
  }  // not committed: nothing stays
  EXPECT_FALSE(std::filesystem::exists(target));
  // Counts the two spectra made above; a third entry would be a temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  SpectrumFileBuilder b;
  ASSERT_TRUE(b.begin(target, header, SpectrumKind::Fits, 3, 2));
  std::vector<float> r2 = {4, 5, 6};
  // The header has no EXPTIME, so the card has to be added, and its value must stay as the text
  // ".5" without a leading zero.
  ASSERT_TRUE(b.set_keyword("EXPTIME", ".5", false));
  // Only row 2 is written, so row 1 must read back as zeros.
  ASSERT_TRUE(b.write_row(2, r2));
  ASSERT_TRUE(b.commit());
  const std::string bytes = telk::testing::read_file(target);
  // One header block of 2880 bytes, then 24 bytes of data filled up with zeros to a second block.
  ASSERT_EQ(bytes.size(), 5760u);
  EXPECT_EQ(testing::card_of(target, "EXPTIME"), card("EXPTIME = .5"));
  EXPECT_EQ(testing::fits_rows(target, 3, 2), (std::vector<std::vector<float>>{{0, 0, 0}, {4, 5, 6}}));
  EXPECT_EQ(bytes.substr(2880 + 24), std::string(2880 - 24, '\0'));

  // A result whose input took DISPAXIS = 2 from its raw frame says 1: its spectra run along the first axis. A
  // header without DISPAXIS gets none.
  for (const bool with : {true, false}) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                      value_card("NAXIS1", "3"), value_card("NAXIS2", "2")};
    if (with) cards.push_back(value_card("DISPAXIS", "2"));
    SpectrumFileBuilder d;
    // The target already exists here, and the commit replaces it completely, so the second pass
    // sees nothing of the DISPAXIS card from the first.
    ASSERT_TRUE(d.begin(target, telk::testing::header(cards), SpectrumKind::Fits, 3, 2));
    ASSERT_TRUE(d.write_row(1, r2));
    ASSERT_TRUE(d.commit());
    EXPECT_EQ(testing::card_of(target, "DISPAXIS"), with ? card(value_card("DISPAXIS", "1")) : std::string()) << with;
  }
}

struct DateCase {
  double mjd;
  const char* date;
  const char* time;
};

// Day 53000 begins at midnight of 2003-12-27, so a fraction of .5 is noon. Rounding to hundredths
// has to come before the split into day, hours, minutes and seconds, or 23:59:59.996 would show as
// 60 seconds instead of carrying.
TEST(MidExposure, Mjd2DateTexts) {
  const DateCase cases[] = {
      {53000.5, "20031227", "12:00:00.00"},
      {53000.0 + (7.25 / 86400), "20031227", "00:00:07.25"},
      // 23:59:59.996 carries into the next day, 10:59:59.996 into the hour.
      {53000.0 + (86399.996 / 86400), "20031228", "00:00:00.00"},
      {53000.0 + (39599.996 / 86400), "20031227", "11:00:00.00"},
      {51544.0 + (3723.41 / 86400), "20000101", "01:02:03.41"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.mjd);
    std::string date, time;
    MJD2DATE(8, c.mjd, date, time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  // Filled beforehand, so that the empty results prove the call clears both texts when the date is
  // not a number.
  std::string date = "x", time = "y";
  MJD2DATE(8, std::nan(""), date, time);
  EXPECT_EQ(date, "");
  EXPECT_EQ(time, "");
}

// The middle is the start plus half the exposure, turned from seconds into days: 600 s adds 300 /
// 86400.
TEST(MidExposure, StartsAndValueTexts) {
  EXPECT_DOUBLE_EQ(MidExposureMjd({53000.1, 600, "", ""}), 53000.1 + 300.0 / 86400);
  // MJD-OBS missing: the date and time texts (as the header reader returns them).
  EXPECT_DOUBLE_EQ(MidExposureMjd({0, 0, "2003-12-27", "12_00_00"}), 53000.5);
  // Am00's first input takes MJD-OBS only with an exposure time.
  EXPECT_DOUBLE_EQ(MidExposureMjd({53001, 0, "2003-12-27", "12_00_00"}, true), 53000.5);
  // Without MJD-OBS and without a date there is no start. The result 0 stands for "no
  // mid-exposure", the same value for which HeaderAtMidExposure leaves a header alone.
  EXPECT_EQ(MidExposureMjd({0, 600, "", "12_00_00"}), 0);
  // Whole sums carry no decimal point, and fractions below 1 drop the leading zero. The MJD text
  // has ten decimals.
  EXPECT_EQ(ExposureSumText(2100), "2100");
  EXPECT_EQ(ExposureSumText(0.5f), ".5");
  EXPECT_EQ(MidExposureMjdText(53000.2 + 350.0 / 86400), "53000.2040509259");
}


// The copied time of observation moved to the mid-exposure 53001.0125 (2003-12-28 00:18:00.00, 1080 s after 0 h),
// each card in its own form; cards are compared whole.
TEST(MidExposure, TheCopiedTimeOfObservationMovesToTheMidExposure) {
  // A moved card gets this comment in place of its old one, which spoke of the start of the
  // exposure and would no longer be true.
  const std::string kMid = " / mid-exposure of the combined exposures";
  struct HeaderCase {
    const char* name;
    std::vector<std::string> cards, expected;
  };
  // The old value decides the form of the new one: a date with "T" keeps date and time together,
  // and seconds stay seconds, quoted if they were quoted. Keywords must match in full, so UT-START
  // and DATE-OBSX keep their values.
  const HeaderCase cases[] = {
      {"date, UT text and MJD-OBS (a start before midnight)",
       {"DATE-OBS= '2003-12-27'           / UT date of the start of the exposure",
        "UT      = '23:50:00'             / UT of the start of the exposure",
        "MJD-OBS =     53000.9930555556 / MJD of the start of the exposure", "OBJECT  = 'SynStarA'"},
       {"DATE-OBS= '2003-12-28'" + kMid, "UT      = '00:18:00.00'" + kMid, "MJD-OBS = 53001.0125" + kMid,
        "OBJECT  = 'SynStarA'"}},
      {"date with its time, TIME-OBS, seconds as one number",
       {"DATE-OBS= '2003-12-27T23:50:00.0'", "TIME-OBS= '23:50:00'", "UTC     =              85800.0 / seconds"},
       {"DATE-OBS= '2003-12-28T00:18:00.00'" + kMid, "TIME-OBS= '00:18:00.00'" + kMid, "UTC     = 1080.00" + kMid}},
      {"seconds as a quoted number; keywords that only begin alike stay",
       {"UT      = '85800.0'", "UT-START= '23:50:00'", "DATE-OBSX= '2003-12-27'"},
       {"UT      = '1080.00'" + kMid, "UT-START= '23:50:00'", "DATE-OBSX= '2003-12-27'"}},
      {"an unquoted time and a quoted MJD are written in the standard forms",
       {"UT      = 23:50:00 / start", "MJD-OBS = '53000.9930555556'"},
       {"UT      = '00:18:00.00'" + kMid, "MJD-OBS = 53001.0125" + kMid}},
      {"absent cards are not added, valueless ones stay",
       {"OBJECT  = 'SynStarA'", "UT      = ''", "DATE-OBS="}, {"OBJECT  = 'SynStarA'", "UT      = ''", "DATE-OBS="}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = telk::testing::header(c.cards);
    const std::string out = HeaderAtMidExposure(in, 53001.0125);
    EXPECT_EQ(out, telk::testing::header(c.expected));
    // Without a mid-exposure nothing changes.
    EXPECT_EQ(HeaderAtMidExposure(in, 0), in);
  }
}

}  // namespace
}  // namespace telk::imagebench::averaging
