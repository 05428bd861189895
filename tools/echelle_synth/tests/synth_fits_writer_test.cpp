// The generator's fixed-format cards and image bytes: whole card images, file layout and data bytes.
#include <gtest/gtest.h>

#include <string>

#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::synth {
namespace {

using telk::testing::card;

// Pins the writer's output byte for byte against literals written out by hand, so a mistake cannot
// cancel itself out by being read back with the same code. The card functions are checked first,
// one 80-column image at a time; the second test then feeds such cards and a few pixels to
// fits_image_bytes and cuts the result into header, padding and data.
TEST(SynthFitsWriter, CardImages) {
  struct Case {
    std::string card;
    const char* expected;  // columns 1.. up to the last non-blank; the rest must be blanks
  };
  const Case cases[] = {
      {card_logical("SIMPLE", true, "file conforms to FITS standard"),
       "SIMPLE  =                    T / file conforms to FITS standard"},
      {card_logical("SYNNOISE", false), "SYNNOISE=                    F"},
      {card_integer("BITPIX", -32), "BITPIX  =                  -32"},
      {card_integer("NAXIS1", 512, "columns"), "NAXIS1  =                  512 / columns"},
      {card_unsigned("SYNSEED", 18446744073709551615ULL), "SYNSEED = 18446744073709551615"},
      {card_real("EXPTIME", 900.0, "exposure time [s]"), "EXPTIME =                900.0 / exposure time [s]"},
      {card_real("MJD-OBS", 53131.04309027778), "MJD-OBS =    53131.04309027778"},
      {card_real("NEG", -0.125), "NEG     =               -0.125"},
      {card_real("TINY", 1e-20), "TINY    =              1.0E-20"},
      {card_real("SMALL", 2.5e-7), "SMALL   =              2.5E-07"},
      {card_string("OBJECT", "O'Neil"), "OBJECT  = 'O''Neil '"},
      {card_string("IMAGETYP", "object", "type of exposure"), "IMAGETYP= 'object  '           / type of exposure"},
      {card_string("ORIGIN", "echelle-synth", "synthetic"), "ORIGIN  = 'echelle-synth'      / synthetic"},
      {card_string("DATE-OBS", "2026-03-14"), "DATE-OBS= '2026-03-14'"},
      {card_string("LONG", std::string(66, 'a'), "no room"),
       "LONG    = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"},
      {card_integer("N", 1, "a comment that is far too long to fit on the card and is therefore cut at eighty"),
       "N       =                    1 / a comment that is far too long to fit on the card and is th"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_EQ(c.card.size(), 80u);
    EXPECT_EQ(c.card, card(c.expected));
  }
}

TEST(SynthFitsWriter, ImageBytesAreStandardAndBigEndian) {
  std::vector<std::string> cards = {card_logical("SIMPLE", true), card_integer("BITPIX", 16), card_integer("NAXIS", 2),
                                    card_integer("NAXIS1", 3), card_integer("NAXIS2", 2),
                                    card_integer("BZERO", 32768), card_integer("BSCALE", 1)};
  std::string bytes = fits_image_bytes(cards, 16, {0.0f, 65535.0f, 32768.0f, 1.4f, 70000.0f, -5.0f});
  // Two blocks of 2880 bytes: header and data are each filled up to a whole block, however little
  // they hold.
  ASSERT_EQ(bytes.size(), 5760u);
  EXPECT_EQ(bytes.substr(0, 80), cards[0]);
  // Seven cards were passed in, so END, which the writer adds itself, is the eighth.
  EXPECT_EQ(bytes.substr(7 * 80, 80), card("END"));
  EXPECT_EQ(bytes.substr(8 * 80, 2880 - 8 * 80), std::string(2880 - 8 * 80, ' '));
  // Each pixel is rounded, limited to 0..65535, lowered by 32768 and stored high byte first. Thus
  // 1.4 becomes 1, then -32767, bytes 80 01; 70000 is held at 65535 and gives 7f ff, and -5 is
  // held at 0 and gives 80 00.
  const unsigned char expected[] = {0x80, 0x00, 0x7f, 0xff, 0x00, 0x00, 0x80, 0x01, 0x7f, 0xff, 0x80, 0x00};
  for (std::size_t i = 0; i < sizeof expected; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2880 + i]), expected[i]);
  }
  // Six pixels of two bytes take 12 bytes; the rest of the data block is zero bytes, unlike the
  // header, which is filled with blanks.
  EXPECT_EQ(bytes.substr(2880 + 12), std::string(2880 - 12, '\0'));

  std::string floats = fits_image_bytes({card_integer("BITPIX", -32)}, -32, {1.5f, -2.0f});
  ASSERT_EQ(floats.size(), 5760u);
  // Floats are stored as their IEEE bits, high byte first: 1.5 is 3f c0 00 00. The length 8 is
  // needed because the literal contains zero bytes, at which the string would otherwise end.
  EXPECT_EQ(floats.substr(2880, 8), std::string("\x3f\xc0\x00\x00\xc0\x00\x00\x00", 8));
}

}  // namespace
}  // namespace telk::synth
