// The FITS image reader: every BITPIX with and without byte swap and transposition read into exact floats,
// the header copy, the refusals (which change nothing), the data-only variant, and astropy as a judge.
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/fits_image_load.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;

// One header block of 80-character cards, padded with blanks to 2880 bytes.
std::string header_block(int bitpix, int naxis1, int naxis2) {
  // Builds one card: the key filled to 8 characters, "= ", then the value right-justified so that
  // it ends in column 30. For BITPIX 16 the value is 18 blanks and "16".
  auto card = [](const std::string& key, const std::string& value) {
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    std::string v = value;
    // The size test comes first because 20 - v.size() is unsigned: a value longer than 20
    // characters would wrap round to a huge count. Such a value is written at its full length
    // instead.
    if (v.size() < 20) v.insert(0, 20 - v.size(), ' ');
    c += v;
    c.resize(80, ' ');
    return c;
  };
  // These five cards fill bytes 0 to 399 exactly, so END begins at byte 400. Tests that add cards
  // of their own depend on it: they insert at 5 * 80 or keep just the first 400 characters.
  std::string h = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix)) + card("NAXIS", "2") +
                  card("NAXIS1", std::to_string(naxis1)) + card("NAXIS2", std::to_string(naxis2));
  std::string end = "END";
  end.resize(80, ' ');
  h += end;
  // Six cards make 480 bytes; the blanks bring the block to 2880, the header length and data
  // offset that the layouts below pass to the reader.
  h.resize(2880, ' ');
  return h;
}

// Takes int so that values from 0x80 to 0xFF can stand in a braced list; as char they would be a
// narrowing error where char is signed.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The bytes of doubles, big-endian or little-endian.
std::string double_bytes(std::initializer_list<double> values, bool big_endian) {
  // memcpy gives the bytes in the host's order, which is taken to be little-endian here; reversing
  // the eight bytes of each value then gives the big-endian form.
  std::string s;
  for (double d : values) {
    char b[8];
    std::memcpy(b, &d, 8);
    if (big_endian) std::reverse(b, b + 8);
    s.append(b, 8);
  }
  return s;
}

// Rounds an expected value, worked out in double, to float in a single step, so the comparison can
// ask for equality instead of a tolerance.
float f(double v) { return static_cast<float>(v); }

// One row of the table for ReadEveryBitpix: the raw bytes, how they are to be interpreted and the
// floats they must become.
struct ReadCase {
  const char* name;
  int bitpix;
  bool swap;
  std::string data;  // 2 x 2 pixels, row after row
  double bscale;
  double bzero;
  std::vector<float> want;  // pixels (1,1), (2,1), (1,2), (2,2)
};

// Each case can be worked by hand. Big-endian 0x80 0x00 is -32768 and with BZERO 32768 gives 0;
// read little-endian the same two bytes are 128 and give 32896. With BSCALE 0.5 and BZERO 100,
// 0xFF 0xFD is -3 and gives 98.5. Unscaled, the 32-bit 16777217 has no float of its own and
// becomes 16777216; scaled by 0.5 plus 3 it must start from the exact integer, 8388611.5, which
// rounds to 8388612, whereas starting from the float would give 8388611.
std::vector<ReadCase> read_cases() {
  // A NaN in a want list only marks the pixel as NaN; the test asks isnan there, because NaN
  // compares unequal even to itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // In the range guard cases raw 1, 4, 0 and -2 times 1e38 reach 4e38, beyond the float range, so
  // all are divided by about 4 and give 2.5e37, 1e38, 0 and -5e37. Doubles beyond 1e30 in
  // magnitude become 0 before scaling, so 1e300 with BSCALE 2 and BZERO 1 gives 1, while -1e30
  // itself is kept. A double is also rounded to float before it is scaled, hence the nested f().
  return {
      {"bytes_unsigned", 8, true, bytes({0, 1, 255, 128}), 1, 0, {0, 1, 255, 128}},
      {"bytes_scaled", 8, true, bytes({0, 1, 255, 128}), 1, -128, {-128, -127, 127, 0}},
      {"int16_big_endian_bzero", 16, true, bytes({0x80, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}), 1, 32768,
       {0, 32769, 65535, 32767}},
      {"int16_little_endian_bzero", 16, false, bytes({0x80, 0, 1, 0, 0xFF, 0x7F, 0xFF, 0xFF}), 1, 32768,
       {32896, 32769, 65535, 32767}},
      {"int16_big_endian_plain", 16, true, bytes({0x80, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFE}), 1, 0,
       {-32768, 1, 32767, -2}},
      {"int16_big_endian_bscale", 16, true, bytes({0, 3, 0xFF, 0xFD, 0, 0, 0x10, 0}), 0.5, 100,
       {101.5, 98.5, 100, 2148}},
      {"int32_big_endian", 32, true,
       bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1, 0x80, 0, 0, 0}), 1, 0,
       {1, -1, 16777216, -2147483648.0F}},
      {"int32_little_endian_scaled", 32, false,
       bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 0}), 2, 10, {12, 8, 522, 10}},
      // The unsigned 32-bit convention: raw 1000 - 2^31 and 77 - 2^31 plus 2^31 are 1000 and 77 exactly (scaled
      // from the integer, not from the float nearest to it, which would give 1024 and 128).
      {"int32_unsigned_convention", 32, true,
       bytes({0x80, 0, 0x03, 0xE8, 0x80, 0, 0, 0x4D, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 1, 2147483648.0,
       {1000, 77, 4294967296.0F, 2147483648.0F}},
      {"int32_exact_before_bscale", 32, true, bytes({1, 0, 0, 1, 0x80, 0, 0, 1, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}),
       0.5, 3, {f(16777217 * 0.5 + 3), f(-2147483647 * 0.5 + 3), 6.5, 2.5}},
      {"float_big_endian_bits_kept", -32, true,
       bytes({0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x7F, 0xC0, 0, 0, 0x7F, 0x80, 0, 0}), 1, 0, {1, -2, nan, inf}},
      // An infinite single stays infinite under BZERO and leaves the other pixels alone (the range guard must
      // not take it for a value beyond the float range and divide the whole frame by infinity).
      {"float_infinity_with_bzero", -32, true,
       bytes({0x3F, 0x80, 0, 0, 0x7F, 0x80, 0, 0, 0xFF, 0x80, 0, 0, 0x7F, 0xC0, 0, 0}), 1, 10, {11, inf, -inf, nan}},
      // The range guard still acts on the finite values: the largest, 4e38, gives the factor 4e38 / 1e38 (as a
      // float), by which every pixel is divided; the infinity stays infinite.
      {"int32_range_guard", 32, true, bytes({0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE}), 1e38, 0,
       {f(1e38 / (4e38 / static_cast<double>(1e38F))), f(4e38 / (4e38 / static_cast<double>(1e38F))), 0,
        f(-2e38 / (4e38 / static_cast<double>(1e38F)))}},
      {"float_range_guard_with_infinity", -32, true,
       bytes({0x3F, 0x80, 0, 0, 0x40, 0x80, 0, 0, 0x7F, 0x80, 0, 0, 0, 0, 0, 0}), 1e38, 0,
       {f(1e38 / (4e38 / static_cast<double>(1e38F))), f(4e38 / (4e38 / static_cast<double>(1e38F))), inf, 0}},
      {"float_little_endian", -32, false, bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x20, 0x41, 0, 0, 0, 0}),
       1, 0, {1, -2, 10, 0}},
      {"double_cleaned", -64, true,
       double_bytes({2e30, -1e40, std::numeric_limits<double>::quiet_NaN(), 1e30}, true), 1, 0, {0, 0, nan, f(1e30)}},
      {"double_minus_limit_kept_scaled", -64, true, double_bytes({-1e30, 0.5, 1e300, 3.25}, true), 2, 1,
       {f(f(-1e30) * 2.0 + 1.0), 2, 1, 7.5}},
      {"double_little_endian", -64, false, double_bytes({1.0 / 3.0, -7, 1e-3, 65536.5}, false), 1, 0,
       {f(1.0 / 3.0), -7, f(1e-3), 65536.5}},
  };
}

// Carries no state; it exists so that TEST_P runs its body once for each row of read_cases().
class ReadEveryBitpix : public ::testing::TestWithParam<ReadCase> {};

// Writes the case as a small file, reads it back and compares pixel by pixel for equality, so a
// different order of rounding in the conversion shows up as a failure.
TEST_P(ReadEveryBitpix, ExactFloats) {
  const ReadCase& rc = GetParam();
  ScratchDir dir;
  const std::string header = header_block(rc.bitpix, 2, 2);
  // The 100 zero bytes after the pixels show that a file longer than its data unit is accepted and
  // that the surplus is not taken for pixels.
  telk::testing::write_file(dir / "a.fits", header + rc.data + std::string(100, '\0'));

  LoadedImage image;
  // The byte order travels in the image, not in the layout, so it has to be set before the read.
  // True means the file is big-endian.
  image.swap_bytes = rc.swap;
  FitsImageReader reader;
  // The layout is handed over ready-made: BSCALE and BZERO come from the case alone, as
  // header_block writes no cards for them.
  const Result r =
      reader.ReadFitsImage(dir / "a.fits", FitsDataLayout{2880, 2, 2, static_cast<std::int16_t>(rc.bitpix),
                                                          rc.bscale, rc.bzero},
                           image);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(image.naxis1, 2);
  EXPECT_EQ(image.naxis2, 2);
  EXPECT_EQ(image.bitpix, rc.bitpix);
  // The copy must be the 2880 header bytes exactly, blanks included and without any of the data
  // after them.
  EXPECT_EQ(image.header_copy, header);
  ASSERT_EQ(image.pixels.size1(), 2U);
  ASSERT_EQ(image.pixels.size2(), 2U);
  // Indices start at 1 with the column first, so this order is the order of the pixels in the file
  // and of want.
  const float got[4] = {image.pixels(1, 1), image.pixels(2, 1), image.pixels(1, 2), image.pixels(2, 2)};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    if (std::isnan(rc.want[k]))
      EXPECT_TRUE(std::isnan(got[k]));
    else
      EXPECT_EQ(got[k], rc.want[k]);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so the name of a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Bitpix, ReadEveryBitpix, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An integer pixel equal to the header's BLANK has no value: it becomes NaN (as astropy reads it), whatever the
// byte order, scaling or transposition; a floating-point image's BLANK card marks nothing.
TEST(ReadFitsImage, BlankPixelsBecomeNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Unlike ReadCase, this holds pixel values instead of bytes; the loop below encodes them for the
  // case's type and byte order.
  struct BlankCase {
    const char* name;
    int bitpix;
    const char* blank;
    bool swap;
    bool transpose;
    double bscale, bzero;
    std::vector<long long> raw;  // 3 x 2 pixels in file order
    std::vector<float> want;     // (column, row) of the file: (1,1), (2,1), (3,1), (1,2), (2,2), (3,2)
  };
  // BLANK is compared with the raw integer, before scaling: with BLANK 7 and BZERO 32768, raw 7
  // becomes NaN and raw 1 becomes 32769. In the 32-bit case raw 2 times 0.5 plus 10 is 11. A BLANK
  // of 40000 lies outside the signed 16-bit range and must leave the ordinary pixels as they are.
  const BlankCase cases[] = {
      {"bytes_scaled", 8, "255", true, false, 2, 1, {1, 255, 3, 4, 5, 255}, {3, nan, 7, 9, 11, nan}},
      {"int16_big_endian_transposed", 16, "-32768", true, true, 1, 0, {100, -32768, 300, -32768, 500, 600},
       {100, nan, 300, nan, 500, 600}},
      {"int16_little_endian_unsigned", 16, "7", false, false, 1, 32768, {7, 1, 2, 3, 4, 7},
       {nan, 32769, 32770, 32771, 32772, nan}},
      {"int32_scaled_transposed", 32, "-1", true, true, 0.5, 10, {-1, 2, 4, 6, -1, 8}, {nan, 11, 12, 13, nan, 14}},
      {"int16_blank_beyond_the_type", 16, "40000", true, false, 1, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"float_blank_marks_nothing", -32, "1", true, false, 1, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (const BlankCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    ScratchDir dir;
    std::string header = header_block(bc.bitpix, 3, 2);
    // Built by hand in the same columns as the cards of header_block: ten characters up to the "=
    // ", then the number right-justified in twenty.
    std::string blank = "BLANK   = " + std::string(20 - std::string(bc.blank).size(), ' ') + bc.blank;
    blank.resize(80, ' ');
    header.insert(5 * 80, blank);  // before END
    // The inserted card makes the header 2960 bytes long; cutting it back drops 80 trailing
    // blanks, so the data still begin at 2880.
    header.resize(2880, ' ');
    std::string data;
    for (long long v : bc.raw) {
      const int width = std::abs(bc.bitpix) / 8;
      std::uint32_t u = 0;
      if (bc.bitpix == -32) {
        const float f = static_cast<float>(v);
        std::memcpy(&u, &f, 4);
      } else {
        // The conversion to unsigned keeps the two's complement bits: -32768 becomes 0xFFFF8000,
        // whose low two bytes, 0x80 0x00, are the 16-bit pixel.
        u = static_cast<std::uint32_t>(v);
      }
      for (int b = 0; b < width; ++b) {
        // Big-endian sends the highest byte first: for a width of 2 the shifts are 8, then 0.
        // Little-endian takes them as 0, then 8.
        const int shift = 8 * (bc.swap ? width - 1 - b : b);
        data.push_back(static_cast<char>((u >> shift) & 0xFF));
      }
    }
    telk::testing::write_file(dir / "b.fits", header + data);
    LoadedImage image;
    image.swap_bytes = bc.swap;
    image.transpose = bc.transpose;
    FitsImageReader reader;
    const Result r = reader.ReadFitsImage(
        dir / "b.fits", FitsDataLayout{2880, 3, 2, static_cast<std::int16_t>(bc.bitpix), bc.bscale, bc.bzero}, image);
    ASSERT_TRUE(r.ok()) << r.message();
    for (int k = 0; k < 6; ++k) {
      // Turns the running number into the file's 1-based column and row: k = 4 is column 2, row 2.
      const std::size_t c = static_cast<std::size_t>(k % 3 + 1), row = static_cast<std::size_t>(k / 3 + 1);
      // want stays in file order for both kinds of case, so only the access changes: a transposed
      // image has the file's row as its first index.
      const float got = bc.transpose ? image.pixels(row, c) : image.pixels(c, row);
      if (std::isnan(bc.want[static_cast<std::size_t>(k)]))
        EXPECT_TRUE(std::isnan(got)) << "pixel " << k << ": " << got;
      else
        EXPECT_EQ(got, bc.want[static_cast<std::size_t>(k)]) << "pixel " << k;
    }
  }
}

// swap_bytes is not set here, so the bytes written high byte first also rely on the default of
// LoadedImage meaning big-endian.
TEST(ReadFitsImage, TransposeExchangesTheAxes) {
  // 100 x 50 pixels of 16 bits, value 300 r + c; read transposed, the file's pixel (7, 3) is at (3, 7).
  ScratchDir dir;
  std::string data;
  for (int r = 1; r <= 50; ++r)
    for (int c = 1; c <= 100; ++c) {
      // A row step of 300 is larger than the 100 columns, so no two pixels share a value and any
      // misplaced one is noticed. The largest value, 300 * 50 + 100 = 15100, still fits a signed
      // 16-bit integer.
      const int v = 300 * r + c;
      data.push_back(static_cast<char>(v >> 8));
      data.push_back(static_cast<char>(v & 0xFF));
    }
  telk::testing::write_file(dir / "t.fits", header_block(16, 100, 50) + data);
  LoadedImage image;
  image.transpose = true;
  FitsImageReader reader;
  // The layout gives the extents as they are in the file, 100 columns by 50 rows; exchanging them
  // is the reader's work.
  ASSERT_TRUE(reader.ReadFitsImage(dir / "t.fits", FitsDataLayout{2880, 100, 50, 16, 1, 0}, image).ok());
  EXPECT_EQ(image.naxis1, 50);
  EXPECT_EQ(image.naxis2, 100);
  EXPECT_EQ(image.pixels(3, 7), 907.0F);
  // ASSERT stops at the first wrong pixel instead of reporting up to 5000 of them.
  for (int r = 1; r <= 50; ++r)
    for (int c = 1; c <= 100; ++c) ASSERT_EQ(image.pixels(r, c), static_cast<float>(300 * r + c)) << c << "," << r;
}

TEST(ReadFitsImage, TransposeOfEveryTypeThenScale) {
  // Source rows (1 2 3) and (4 5 6) become rows (1 4), (2 5), (3 6); then BZERO 10 is added.
  struct Type {
    int bitpix;
    std::string data;
  };
  std::string d32f, d64;
  for (int v = 1; v <= 6; ++v) {
    // Takes the bit pattern of the float and sends it out from bits 24 to 31 downwards, which is
    // big-endian whatever the host's order.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int s = 24; s >= 0; s -= 8) d32f.push_back(static_cast<char>((bits >> s) & 0xFF));
  }
  d64 = double_bytes({1, 2, 3, 4, 5, 6}, true);
  // The same six numbers in each BITPIX, so one expected result serves all types and a difference
  // points to the transposition of one element size.
  const Type types[] = {{8, bytes({1, 2, 3, 4, 5, 6})},
                        {16, bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6})},
                        {32, bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6})},
                        {-32, d32f},
                        {-64, d64}};
  for (const Type& t : types) {
    SCOPED_TRACE(t.bitpix);
    ScratchDir dir;
    telk::testing::write_file(dir / "x.fits", header_block(t.bitpix, 3, 2) + t.data);
    LoadedImage image;
    image.transpose = true;
    FitsImageReader reader;
    ASSERT_TRUE(reader
                    .ReadFitsImage(dir / "x.fits",
                                   FitsDataLayout{2880, 3, 2, static_cast<std::int16_t>(t.bitpix), 1, 10}, image)
                    .ok());
    ASSERT_EQ(image.naxis1, 2);
    ASSERT_EQ(image.naxis2, 3);
    // The iterators run through storage with the first index fastest, so the result reads as lines
    // of two: 11 14, then 12 15, then 13 16.
    const std::vector<float> got(image.pixels.begin(), image.pixels.end());
    EXPECT_EQ(got, (std::vector<float>{11, 14, 12, 15, 13, 16}));
  }
}

TEST(ReadFitsImage, HeaderLengthZeroReadsFromTheFirstByte) {
  ScratchDir dir;
  telk::testing::write_file(dir / "raw.dat", bytes({0, 7, 0, 9}));
  // A raw file without a header: the first pixel lies at byte 0, and the two big-endian pairs are
  // 7 and 9.
  LoadedImage image;
  image.header_copy = "old header";
  FitsImageReader reader;
  ASSERT_TRUE(reader.ReadFitsImage(dir / "raw.dat", FitsDataLayout{0, 2, 1, 16, 1, 0}, image).ok());
  // A header of length 0 does not leave the old text in place, and the copy is not an empty string
  // either: it holds two zero characters.
  EXPECT_EQ(image.header_copy, std::string(2, '\0'));
  EXPECT_EQ(image.pixels(1, 1), 7.0F);
  EXPECT_EQ(image.pixels(2, 1), 9.0F);
}

TEST(ReadFitsImage, ReadingAgainReplacesEveryPixel) {
  // The second read reuses the pixel array of the same extents; the third needs a new one.
  ScratchDir dir;
  telk::testing::write_file(dir / "a.fits", header_block(8, 2, 2) + bytes({1, 2, 3, 4}));
  telk::testing::write_file(dir / "b.fits", header_block(8, 2, 2) + bytes({9, 8, 7, 6}));
  telk::testing::write_file(dir / "c.fits", header_block(8, 3, 1) + bytes({5, 5, 5}));
  LoadedImage image;
  FitsImageReader reader;
  // The same image object goes through all three reads, so pixels left over from an earlier file
  // would show in the comparisons.
  ASSERT_TRUE(reader.ReadFitsImage(dir / "a.fits", FitsDataLayout{2880, 2, 2, 8, 1, 0}, image).ok());
  ASSERT_TRUE(reader.ReadFitsImage(dir / "b.fits", FitsDataLayout{2880, 2, 2, 8, 1, 0}, image).ok());
  EXPECT_EQ(std::vector<float>(image.pixels.begin(), image.pixels.end()), (std::vector<float>{9, 8, 7, 6}));
  ASSERT_TRUE(reader.ReadFitsImage(dir / "c.fits", FitsDataLayout{2880, 3, 1, 8, 1, 0}, image).ok());
  // Three pixels instead of four: the extents must follow the new file, not the array that was
  // there before.
  EXPECT_EQ(image.pixels.size1(), 3U);
  EXPECT_EQ(std::vector<float>(image.pixels.begin(), image.pixels.end()), (std::vector<float>{5, 5, 5}));
}

// A frame of 512 x 512 singles (1 MB) is read into one whole huge page (one page fault, not 256), turned or not,
// with every pixel as the file holds it.
TEST(ReadFitsImage, MiddleSizedFrameLiesInOneHugePage) {
  if (!telk::detail::kKeepFreedArrays) GTEST_SKIP() << "AddressSanitizer build: arrays come from malloc";
  constexpr int n = 512;
  std::string data;
  for (int k = 0; k < n * n; ++k) {
    // The quarter is exact in a float, so equality holds. The pattern repeats every 1000 pixels,
    // not every 512, so rows differ and a missing turn is seen: file pixel (3, 400) is number
    // 204290 and holds 290.25, while (400, 3) holds 423.25.
    const float v = static_cast<float>(k % 1000) + 0.25f;
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int b = 3; b >= 0; --b) data.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
  }
  ScratchDir dir;
  telk::testing::write_file(dir / "m.fits", header_block(-32, n, n) + data);
  for (const bool transpose : {false, true}) {
    SCOPED_TRACE(transpose ? "turned" : "as stored");
    LoadedImage image;
    image.swap_bytes = true;
    image.transpose = transpose;
    FitsImageReader reader;
    ASSERT_TRUE(reader.ReadFitsImage(dir / "m.fits", FitsDataLayout{2880, n, n, -32, 1, 0}, image).ok());
    // What is checked is the start address, which must fall on a huge page boundary; the page
    // faults themselves are not counted.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.pixels.data()) % telk::BigArrayAllocator<float>::kHugePage, 0U);
    // Pixel (x, y) of the file: (x, y) as stored, (y, x) turned.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{512, 1}, std::pair{3, 400}, std::pair{512, 512}}) {
      // Recomputes the value from the pixel's place in the file, so the expectation is the same
      // for both directions and only the indices below are exchanged.
      const float want = static_cast<float>(((y - 1) * n + (x - 1)) % 1000) + 0.25f;
      EXPECT_EQ(transpose ? image.pixels(static_cast<std::size_t>(y), static_cast<std::size_t>(x))
                          : image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)),
                want)
          << x << ", " << y;
    }
  }
}

TEST(ReadFitsImage, StreamedFramesAgreeWithTheWholeDataUnitConversion) {
  // Frames of many rows are read in chunks of whole rows and scaled after the last chunk, transposed ones too
  // (each chunk turned into a stripe of every line); the data-unit reader turns a frame read whole and converted
  // in one go. All must give the same bits for every type and scaling, the range guard (which looks at the whole
  // frame) included. Raw bytes are pseudo-random: every bit pattern, NaNs too.
  struct Case {
    int bitpix;
    bool swap;
    double bscale, bzero;
  };
  // BSCALE 1e36 is there for the range guard: 16-bit values reach about 3.3e40 after scaling, far
  // beyond the largest float, so the divisor depends on the extreme pixel of the whole frame,
  // wherever its chunk lies.
  const Case cases[] = {{8, true, 1, -128},  {16, true, 1, 32768},  {16, true, 0.25, 3},  {16, true, 1e36, 0},
                        {16, false, 2, 1},   {32, true, 1, 0},      {-32, true, 1, 0},    {-32, false, 3, -1},
                        {-64, true, 1e-3, 7}, {-64, false, 1, 0}};
  constexpr int kColumns = 300, kRows = 1000;  // 19 chunks of 64-bit rows, the last one short
  ScratchDir dir;
  // A fixed start value gives the same bytes in every run. It is not reset between the cases, so
  // each type gets a different stretch of the sequence.
  std::uint32_t state = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE("BITPIX " + std::to_string(c.bitpix) + (c.swap ? " big-endian" : " little-endian") + " BSCALE " +
                 std::to_string(c.bscale) + " BZERO " + std::to_string(c.bzero));
    std::string data(static_cast<size_t>(kColumns) * kRows * static_cast<size_t>(std::abs(c.bitpix) / 8), '\0');
    for (char& b : data) {
      // A linear congruential generator; unsigned arithmetic wraps at 2^32 by definition. The top
      // byte is taken because the low bits of such a generator repeat after short periods.
      state = state * 1664525U + 1013904223U;
      b = static_cast<char>(state >> 24);
    }
    telk::testing::write_file(dir / "f.fits", header_block(c.bitpix, kColumns, kRows) + data);
    const FitsDataLayout layout{2880, kColumns, kRows, static_cast<std::int16_t>(c.bitpix), c.bscale, c.bzero};
    FitsImageReader reader;
    // Both are read by the same reader and differ only in transposition, so whole has its axes
    // exchanged.
    LoadedImage streamed, whole;
    streamed.swap_bytes = whole.swap_bytes = c.swap;
    whole.transpose = true;
    ASSERT_TRUE(reader.ReadFitsImage(dir / "f.fits", layout, streamed).ok());
    ASSERT_TRUE(reader.ReadFitsImage(dir / "f.fits", layout, whole).ok());
    ASSERT_EQ(streamed.pixels.size1(), static_cast<size_t>(kColumns));
    ASSERT_EQ(whole.pixels.size1(), static_cast<size_t>(kRows));
    int differing = 0;
    for (int r = 0; r < kRows; ++r)
      for (int col = 0; col < kColumns; ++col) {
        // Plain 0-based offsets into storage: pixel (col, r) lies at r * 300 + col in streamed and
        // at col * 1000 + r in the turned image.
        const float a = streamed.pixels.data()[static_cast<size_t>(r) * kColumns + static_cast<size_t>(col)];
        const float b = whole.pixels.data()[static_cast<size_t>(col) * kRows + static_cast<size_t>(r)];
        // Compares bits, not values: as floats, equal NaNs would count as different, and 0 and -0
        // as equal. Counting gives one message for a case instead of one for each of 300000
        // pixels.
        differing += std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b);
      }
    EXPECT_EQ(differing, 0);
    // Restricted to the types that ReadFitsImageData converts; for BITPIX 8 and -64 it returns
    // success and leaves the array alone, so there would be nothing to compare.
    if (c.bitpix == 16 || c.bitpix == 32 || c.bitpix == -32) {
      Matrix<float> turned;
      // Variables of their own, because a transposed read exchanges the sizes it is given and the
      // constants are still needed.
      std::int32_t n1 = kColumns, n2 = kRows;
      ASSERT_TRUE(reader
                      .ReadFitsImageData(dir / "f.fits", 2880, turned, n1, n2, static_cast<std::int16_t>(c.bitpix),
                                         c.bscale, c.bzero, c.swap, true)
                      .ok());
      ASSERT_EQ(turned.size(), whole.pixels.size());
      EXPECT_TRUE(std::equal(turned.begin(), turned.end(), whole.pixels.begin(), [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
      }));
    }
    // Of the cases above, only the one with BZERO 32768 passes this test. It is checked by
    // arithmetic done here, since two reads that agree could still share an error.
    if (c.bitpix == 16 && c.swap && c.bscale == 1) {
      // And against the values themselves: the last pixel of the frame, from the last (short) chunk.
      const size_t last = data.size() - 2;
      // The cast to 16 bits restores the sign: bytes 0xFF 0xFF make 65535 as an int and -1
      // afterwards. The unsigned char casts keep a low byte of 0x80 or more from spreading its
      // sign over the high byte.
      const int raw = static_cast<std::int16_t>((static_cast<unsigned char>(data[last]) << 8) |
                                                static_cast<unsigned char>(data[last + 1]));
      EXPECT_EQ(streamed.pixels.data()[static_cast<size_t>(kColumns) * kRows - 1], f(raw + c.bzero));
    }
    // A re-read over the streamed image (its array reused as the reader's spare) gives the same pixels again.
    const std::vector<float> first(streamed.pixels.begin(), streamed.pixels.end());
    // The copy in first has to be taken before this call, which replaces the pixels of streamed.
    ASSERT_TRUE(reader.ReadFitsImage(dir / "f.fits", layout, streamed).ok());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), streamed.pixels.begin(), [](float x, float y) {
      return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    }));
  }
}

TEST(ReadFitsImage, RefusalsNameTheProblemAndChangeNothing) {
  ScratchDir dir;
  // 10 x 10 pixels of 16 bits need 200 bytes. This file is one byte short, the next one exact, so
  // the boundary of the length check is tested from both sides.
  telk::testing::write_file(dir / "short.fits", header_block(16, 10, 10) + std::string(199, '\0'));
  telk::testing::write_file(dir / "ok.fits", header_block(16, 10, 10) + std::string(200, '\0'));
  struct Refusal {
    const char* name;
    std::string file;
    FitsDataLayout layout;
    std::string message_part;
  };
  const std::string ok = (dir / "ok.fits").string();
  // The 10 x 40000 case would also run past the end of ok.fits, yet the message must name the
  // image size: the size has to be judged before the length of the file.
  const Refusal refusals[] = {
      {"bitpix 64", ok, {2880, 10, 10, 64, 1, 0},
       ok + ": BITPIX = 64 cannot be read; images of BITPIX 8, 16, 32, -32 and -64 are read"},
      {"short data unit", (dir / "short.fits").string(), {2880, 10, 10, 16, 1, 0}, "short.fits: the file ends"},
      {"naxis1 0", ok, {2880, 0, 10, 16, 1, 0}, "ok.fits: image size 0 x 10 is not supported"},
      {"naxis2 too big", ok, {2880, 10, 40000, 16, 1, 0}, "image size 10 x 40000"},
      {"negative header", ok, {-5, 10, 10, 16, 1, 0}, "header length -5"},
      {"missing file", (dir / "none.fits").string(), {2880, 10, 10, 16, 1, 0}, "Cannot read " + (dir / "none.fits").string()},
  };
  for (const Refusal& rf : refusals) {
    SCOPED_TRACE(rf.name);
    // Filled with recognisable values that none of the layouts would produce, so a field written
    // before the refusal is caught. A caller may thus go on showing its old image after a failed
    // read.
    LoadedImage image;
    image.naxis1 = 1;
    image.naxis2 = 1;
    image.bitpix = 8;
    image.pixels = Matrix<float>(1, 1, 42.0F);
    image.header_copy = "kept";
    FitsImageReader reader;
    const Result r = reader.ReadFitsImage(rf.file, rf.layout, image);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(rf.message_part), std::string::npos) << r.message();
    EXPECT_EQ(image.naxis1, 1);
    EXPECT_EQ(image.bitpix, 8);
    EXPECT_EQ(image.pixels, Matrix<float>(1, 1, 42.0F));
    EXPECT_EQ(image.header_copy, "kept");
  }
}

TEST(LoadFitsImage, FreshImageWithItsFileFacts) {
  ScratchDir dir;
  telk::testing::write_file(dir / "night.fits", header_block(16, 3, 2) + bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
  FitsImageReader reader;
  const ResultOf<LoadedImage> loaded =
      LoadFitsImage(reader, dir / "night.fits", FitsDataLayout{2880, 3, 2, 16, 1, 0}, true, true);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(loaded->path, dir / "night.fits");
  EXPECT_EQ(loaded->file_name, "night.fits");
  EXPECT_EQ(loaded->header_length, 2880);
  // The header sizes stay as the file has them, 3 x 2, while naxis1 and naxis2 describe the turned
  // array, 2 x 3. Code that goes back to the file needs the former, code that indexes pixels the
  // latter.
  EXPECT_EQ(loaded->header_naxis1, 3);
  EXPECT_EQ(loaded->header_naxis2, 2);
  EXPECT_EQ(loaded->naxis1, 2);
  EXPECT_EQ(loaded->naxis2, 3);
  EXPECT_TRUE(loaded->header_read);
  EXPECT_TRUE(loaded->transpose);
  // The first index is now the file's row, so (2, 1) is row 2, column 1 of the file, the fourth
  // value.
  EXPECT_EQ(loaded->pixels(2, 1), 4.0F);

  // The loader passes the reader's refusal on as its own result, with the full path in the
  // message.
  const ResultOf<LoadedImage> refused =
      LoadFitsImage(reader, dir / "night.fits", FitsDataLayout{2880, 3, 2, 12, 1, 0}, true, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            (dir / "night.fits").string() + ": BITPIX = 12 cannot be read; images of BITPIX 8, 16, 32, -32 and -64 are read");
}

TEST(LoadFitsImage, ThroughTheHeaderReader) {
  ScratchDir dir;
  // A header with OBJECT, scaling and the summary values, then 2 x 2 big-endian 16-bit pixels.
  auto card = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  // Keeps the five cards and cuts off END, so that further cards can follow; END is added again as
  // the last one.
  std::string header = header_block(16, 2, 2).substr(0, 400);
  header += card("OBJECT  = 'Vega    '") + card("BZERO   =              32768.0") +
            card("BSCALE  =                  2.0") + card("EXPTIME =                300.5") +
            card("JD      =         2459000.25") + card("END");
  header.resize(2880, ' ');
  telk::testing::write_file(dir / "vega.fits", header + bytes({0x80, 0, 0x80, 1, 0, 0, 0xFF, 0xFF}));
  std::vector<std::string> messages;
  // The callback refers to messages, so the vector is declared before the module and outlives it.
  FitsModule fits([&](std::string_view text) { messages.emplace_back(text); });
  FitsImageReader reader;
  const ResultOf<LoadedImage> loaded = LoadFitsImage(fits, reader, dir / "vega.fits", true, false);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  // A good header must produce no message at all; the callback is for trouble only.
  EXPECT_TRUE(messages.empty());
  // The blanks that fill the quoted string up to eight characters are not part of the name.
  EXPECT_EQ(loaded->object, "Vega");
  EXPECT_EQ(loaded->header_length, 2880);
  EXPECT_EQ(loaded->bitpix, 16);
  EXPECT_EQ(loaded->bscale, 2.0);
  EXPECT_EQ(loaded->bzero, 32768.0);
  EXPECT_EQ(loaded->summary.naxis1, 2);
  EXPECT_EQ(loaded->summary.exptime_s, 300.5F);
  EXPECT_EQ(loaded->summary.jd, 2459000.25);
  EXPECT_EQ(loaded->header_copy, header);
  // raw -32768, -32767, 0, -1 -> x 2 + 32768
  EXPECT_EQ(std::vector<float>(loaded->pixels.begin(), loaded->pixels.end()),
            (std::vector<float>{-32768, -32766, 32768, 32766}));

  // A file without a FITS header is refused by its name.
  telk::testing::write_file(dir / "plain.dat", std::string(3000, 'x'));
  // The 3000 bytes are more than one header block, so the file is not merely too short: its
  // contents are what make it no FITS header.
  const ResultOf<LoadedImage> refused = LoadFitsImage(fits, reader, dir / "plain.dat", true, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), (dir / "plain.dat").string() + ": no FITS image header");
  // A file that is not there is named as such, not as one without a header.
  const ResultOf<LoadedImage> missing = LoadFitsImage(fits, reader, dir / "gone.fits", true, false);
  // A missing file and a file without a header both fail here, and only the message tells a caller
  // which of the two it was.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), (dir / "gone.fits").string() + " not found");
}

// The data-only variant works on a bare array and takes the sizes by reference, without a
// LoadedImage around them. The calls below share n1 and n2, so their order matters.
TEST(ReadFitsImageData, ConvertsIntegerAndSingleTypesOnly) {
  ScratchDir dir;
  telk::testing::write_file(dir / "d.fits", header_block(16, 3, 2) + bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
  FitsImageReader reader;

  // BITPIX 8 and -64 are left alone: the array keeps its contents and no failure is reported.
  for (std::int16_t bitpix : {std::int16_t{8}, std::int16_t{-64}}) {
    Matrix<float> untouched(3, 2, -1.0F);
    std::int32_t n1 = 3, n2 = 2;
    // Success here does not mean that pixels were read. A caller that may meet these types has to
    // look at BITPIX itself.
    EXPECT_TRUE(reader.ReadFitsImageData(dir / "d.fits", 2880, untouched, n1, n2, bitpix, 1, 0, true, false).ok());
    EXPECT_EQ(untouched, Matrix<float>(3, 2, -1.0F));
  }

  // Without transposition the caller dimensions the array; with it the reader does and exchanges the sizes.
  Matrix<float> straight(3, 2);
  std::int32_t n1 = 3, n2 = 2;
  ASSERT_TRUE(reader.ReadFitsImageData(dir / "d.fits", 2880, straight, n1, n2, 16, 2, 0, true, false).ok());
  // BSCALE 2 doubles the stored 1 to 6, in file order.
  EXPECT_EQ(std::vector<float>(straight.begin(), straight.end()), (std::vector<float>{2, 4, 6, 8, 10, 12}));

  Matrix<float> turned;
  ASSERT_TRUE(reader.ReadFitsImageData(dir / "d.fits", 2880, turned, n1, n2, 16, 1, 0, true, true).ok());
  // The sizes now describe the turned array, not the file; a second read of the same file with
  // them would use the wrong shape.
  EXPECT_EQ(n1, 2);
  EXPECT_EQ(n2, 3);
  EXPECT_EQ(std::vector<float>(turned.begin(), turned.end()), (std::vector<float>{1, 4, 2, 5, 3, 6}));

  // An array of other extents is refused rather than overrun.
  Matrix<float> wrong(2, 2, 5.0F);
  // The transposed read above left 2 and 3 here, so the file's own sizes are set again. Otherwise
  // the refusal could come from the sizes and not from the array.
  n1 = 3;
  n2 = 2;
  // Six pixels do not fit an array of four; the check on the extents has to come before the first
  // pixel is stored.
  EXPECT_FALSE(reader.ReadFitsImageData(dir / "d.fits", 2880, wrong, n1, n2, 16, 1, 0, true, false).ok());
  EXPECT_EQ(wrong, Matrix<float>(2, 2, 5.0F));
}

TEST(ReadFitsImageData, RefusalsLeaveTheArrayAndTheSizes) {
  // A truncated or hostile file is refused before anything changes: the caller's array and its sizes stay as
  // they were, with and without transposition (the sizes are not exchanged).
  ScratchDir dir;
  // 3 x 2 singles need 24 bytes, which would end the file at 2904; with 23 it ends at 2903. The
  // expected message quotes the needed length.
  telk::testing::write_file(dir / "short.fits", header_block(-32, 3, 2) + std::string(23, '\0'));
  struct Refusal {
    const char* name;
    std::string file;
    std::int32_t offset;
    std::int32_t n1;
    std::int32_t n2;
    std::string message_part;
  };
  const std::string shortf = (dir / "short.fits").string();
  // The offset 1 << 30 is a valid positive number, so it is refused for lying beyond the file, not
  // for its sign. 32768 rows are one more than a signed 16-bit size can hold.
  const Refusal refusals[] = {
      {"short data unit", shortf, 2880, 3, 2, "short.fits: the file ends before its data unit does (2904 bytes"},
      {"offset beyond the file", shortf, 1 << 30, 3, 2, "the file ends"},
      {"negative offset", shortf, -1, 3, 2, "data offset -1"},
      {"zero columns", shortf, 2880, 0, 2, "image size 0 x 2"},
      {"too many rows", shortf, 2880, 3, 32768, "image size 3 x 32768"},
      {"missing file", (dir / "none.fits").string(), 2880, 3, 2, "Cannot read"},
  };
  FitsImageReader reader;
  for (const Refusal& rf : refusals) {
    for (bool transpose : {false, true}) {
      SCOPED_TRACE(std::string(rf.name) + (transpose ? " transposed" : ""));
      Matrix<float> pixels(3, 2, 7.0F);
      // Fresh copies for every call, as the reader may exchange them; the checks below compare
      // them with the untouched values of the case.
      std::int32_t n1 = rf.n1, n2 = rf.n2;
      const Result r = reader.ReadFitsImageData(rf.file, rf.offset, pixels, n1, n2, -32, 2, 1, true, transpose);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.message().find(rf.message_part), std::string::npos) << r.message();
      EXPECT_EQ(pixels, Matrix<float>(3, 2, 7.0F));
      EXPECT_EQ(n1, rf.n1);
      EXPECT_EQ(n2, rf.n2);
    }
  }
}

TEST(ReadFitsImageData, RowsHandedOverOnceWithTheirFinalValuesOnAnyNumberOfThreads) {
  // A frame of many chunks (rows of 6000 pixels: 10 or 5 rows a chunk), read on 1, 3 and 8 threads: the pixels
  // are those of the single-threaded read, and every row reaches the caller once, with the values it has in the
  // array at the end (scaled ones too: the 16-bit frame in one pass, the float frame after its scaling pass, the
  // transposed frame after its whole conversion).
  ScratchDir dir;
  // 97 rows are no multiple of 10 or 5, so the last chunk is short in both formats: 7 rows of the
  // 16-bit frame, 2 of the float frame.
  constexpr int kColumns = 6000, kRows = 97;
  std::string raw16, raw32;
  for (int k = 0; k < kColumns * kRows; ++k) {
    // The product grows to about 4.6e9, too large for a 32-bit int, so k is widened first. As 7919
    // is odd, any 65536 pixels in a row take every 16-bit value once.
    const std::uint16_t v = static_cast<std::uint16_t>((static_cast<long>(k) * 7919) % 65536);
    raw16.push_back(static_cast<char>(v >> 8));
    raw16.push_back(static_cast<char>(v & 0xff));
    // The values run from -100 to about 274 and are never NaN, so whole arrays can be compared
    // with ==.
    const float f = static_cast<float>(k % 1013) * 0.37F - 100.0F;
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    for (int shift : {24, 16, 8, 0}) raw32.push_back(static_cast<char>((u >> shift) & 0xff));
  }
  telk::testing::write_file(dir / "i16.fits", header_block(16, kColumns, kRows) + raw16);
  telk::testing::write_file(dir / "f32.fits", header_block(-32, kColumns, kRows) + raw32);
  struct Case {
    const char* name;
    const char* file;
    std::int16_t bitpix;
    double bscale, bzero;
    bool transpose;
  };
  const Case cases[] = {
      {"16-bit, BZERO 32768", "i16.fits", 16, 1.0, 32768.0, false},
      {"16-bit, BSCALE 0.5", "i16.fits", 16, 0.5, 3.0, false},
      {"-32, scaled after", "f32.fits", -32, 2.0, 1.0, false},
      {"-32, plain", "f32.fits", -32, 1.0, 0.0, false},
      {"16-bit transposed", "i16.fits", 16, 1.0, 32768.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference comes from a call without thread count and callback, so the threaded reads are
    // measured against the plain use of the same function.
    FitsImageReader single;
    // Follows the rule for who dimensions the array: the caller does for a straight read, while
    // for a transposed one it starts empty and the reader gives it its extents.
    Matrix<float> expected(c.transpose ? 0 : kColumns, c.transpose ? 0 : kRows);
    std::int32_t n1 = kColumns, n2 = kRows;
    ASSERT_TRUE(single.ReadFitsImageData(dir / c.file, 2880, expected, n1, n2, c.bitpix, c.bscale, c.bzero, true,
                                         c.transpose)
                    .ok());
    // Taken from the result, not from the constants: for the transposed case a row is 97 pixels
    // wide and there are 6000 of them.
    const std::size_t width = expected.size1(), height = expected.size2();
    for (std::size_t threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      FitsImageReader reader;
      Matrix<float> pixels(c.transpose ? 0 : kColumns, c.transpose ? 0 : kRows);
      std::int32_t m1 = kColumns, m2 = kRows;
      // times counts how often each row arrives and seen keeps the values it had on arrival. Both
      // are needed: a row handed over twice can still hold the right values.
      std::vector<int> times(height, 0);
      std::vector<float> seen(width * height, -1.0F);
      // The callback may run on several threads at once, and without the lock two increments of
      // one counter could be lost in each other.
      std::mutex lock;
      // rows points to the first of count rows lying one after another; first is the 0-based
      // number of that row in the finished array.
      const FitsImageReader::RowsReady ready = [&](const float* rows, std::size_t first, std::size_t count) {
        const std::lock_guard<std::mutex> hold(lock);
        // The bound on height keeps a wrong row number from writing outside times and seen, so it
        // would end as a failed expectation and not as a crash.
        for (std::size_t r = first; r < first + count && r < height; ++r) {
          ++times[r];
          // The values are copied at the moment of the call. Keeping the pointer would show the
          // array as it is at the end and hide rows that were handed over before their scaling.
          std::copy(rows + (r - first) * width, rows + (r - first + 1) * width, seen.begin() + r * width);
        }
      };
      ASSERT_TRUE(reader.ReadFitsImageData(dir / c.file, 2880, pixels, m1, m2, c.bitpix, c.bscale, c.bzero, true,
                                           c.transpose, threads, ready)
                      .ok());
      EXPECT_EQ(pixels, expected);
      // Rows that never came count 0 and repeated ones 2 or more, so the number of ones equals the
      // height only if each row came exactly once.
      EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<long>(height));
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expected.begin()));
    }
  }
}

// astropy writes images of every BITPIX with BSCALE and BZERO and reads them back scaled; our reader must give
// the same floats.
TEST(ReadFitsImage, AgreesWithAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  // Writes eight files of 23 rows by 37 columns. The scaling cards are changed afterwards with
  // do_not_scale_image_data, so the stored integers stay as they were and only their meaning
  // changes. For each file astropy's scaled pixels go to a .f32 file as little-endian floats, and
  // one line with name, data offset, BITPIX, BSCALE and BZERO is printed; repr gives the doubles
  // in a form that reads back exactly.
  const char* script = R"PY(
import sys, numpy as np
from astropy.io import fits
out = sys.argv[1]
rng = np.random.default_rng(7)
cases = [('u8', np.uint8, 1.0, 0.0), ('i16', np.int16, 1.0, 32768.0), ('i16s', np.int16, 0.25, -3.0),
         ('i32', np.int32, 2.0, 5.0), ('f32', np.float32, 1.0, 0.0), ('f64', np.float64, 1.0, 0.0),
         ('u32', np.uint32, 1.0, 0.0), ('f32z', np.float32, 1.0, 10.0)]
for name, dtype, bscale, bzero in cases:
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        lo, hi = max(info.min, -1000000), min(info.max, 1000000)
        if dtype == np.uint32:
            # the whole range, with small values that the unsigned convention (BZERO 2^31) must keep exact
            lo, hi = 0, int(info.max)
        raw = rng.integers(lo, hi, size=(23, 37), endpoint=True).astype(dtype)
        if dtype == np.uint32:
            raw[0, :6] = [0, 1, 77, 1000, 65535, info.max]
    else:
        raw = (rng.standard_normal((23, 37)) * 1000).astype(dtype)
        if name == 'f32z':
            raw[3, 4], raw[5, 6], raw[11, 12] = np.inf, -np.inf, np.nan
    path = f'{out}/{name}.fits'
    hdu = fits.PrimaryHDU(raw)
    hdu.writeto(path, overwrite=True)
    if bscale != 1.0 or bzero != 0.0:
        with fits.open(path, mode='update', do_not_scale_image_data=True) as h:
            h[0].header['BSCALE'] = bscale
            h[0].header['BZERO'] = bzero
    with fits.open(path) as h:
        data = np.asarray(h[0].data, dtype=np.float64)
        loc = h.fileinfo(0)['datLoc']
    header = fits.getheader(path)
    data.astype('<f4').tofile(f'{out}/{name}.f32')
    print(name, loc, header['BITPIX'], repr(float(header.get('BSCALE', 1.0))), repr(float(header.get('BZERO', 0.0))))
)PY";
  const auto run = telk::testing::run_python(script, {dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string name;
  long loc = 0;
  int bitpix = 0;
  double bscale = 0, bzero = 0;
  int files = 0;
  // Any message from the header reader fails the test, as the headers astropy writes are all
  // valid.
  FitsModule fits([](std::string_view text) { ADD_FAILURE() << "header reader message: " << text; });
  // Takes one line of the script's output at a time; the order of the fields must match the print
  // call at its end.
  while (lines >> name >> loc >> bitpix >> bscale >> bzero) {
    SCOPED_TRACE(name);
    ++files;
    // The header reader finds the same data offset and scaling as astropy; loading by path gives the same image.
    FitsImageReader by_path_reader;
    // Here the offset and scaling come from our own header reader; the reads below take them from
    // astropy's line. If only one of the two fails, it shows whether the header or the pixels are
    // at fault.
    const ResultOf<LoadedImage> by_path = LoadFitsImage(fits, by_path_reader, dir / (name + ".fits"), true, false);
    ASSERT_TRUE(by_path.ok()) << by_path.message();
    EXPECT_EQ(by_path->header_length, loc);
    EXPECT_EQ(by_path->bitpix, bitpix);
    EXPECT_EQ(by_path->bscale, bscale);
    EXPECT_EQ(by_path->bzero, bzero);
    for (bool transpose : {false, true}) {
      LoadedImage image;
      image.transpose = transpose;
      FitsImageReader reader;
      const Result r = reader.ReadFitsImage(
          dir / (name + ".fits"),
          FitsDataLayout{static_cast<std::int32_t>(loc), 37, 23, static_cast<std::int16_t>(bitpix), bscale, bzero},
          image);
      ASSERT_TRUE(r.ok()) << r.message();
      const std::string expected = telk::testing::read_file(dir / (name + ".f32"));
      // Checked before the loop because memcpy reads at computed offsets: 37 * 23 floats are 3404
      // bytes, and a shorter file would be overrun.
      ASSERT_EQ(expected.size(), 37U * 23U * 4U);
      for (int row = 1; row <= 23; ++row)
        for (int col = 1; col <= 37; ++col) {
          float want;
          // The expected file is always in file order: column 2 of row 2 is float number 38, at
          // byte 152. memcpy is used because a string's bytes need not be aligned for a float.
          std::memcpy(&want, expected.data() + 4 * ((row - 1) * 37 + (col - 1)), 4);
          const float got = transpose ? image.pixels(row, col) : image.pixels(col, row);
          // Only the f32z file has a NaN, in row 12, column 13. It has to be handled first, since
          // the equality check would fail for it even when the reader is right.
          if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(got)) << "column " << col << ", row " << row;
            continue;
          }
          ASSERT_EQ(got, want) << "column " << col << ", row " << row << (transpose ? ", transposed" : "");
          // by_path was loaded without transposition and does not change between the two passes,
          // so it is compared in the straight one only.
          if (!transpose) {
            ASSERT_EQ(by_path->pixels(col, row), want) << "loaded by path";
          }
        }
    }
  }
  // A line that cannot be parsed ends the loop without a failure; the count makes sure that all
  // eight files were really compared.
  EXPECT_EQ(files, 8);
}

}  // namespace
}  // namespace telk::imagebench
