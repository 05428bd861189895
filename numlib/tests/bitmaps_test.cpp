/*
 * Checks how READDIB1 and READDIB2 turn float pixels into bitmap bytes, the first through a 16-bit
 * lookup table, the second by a linear stretch. The table's entries reveal which index was used,
 * so expected bytes follow from index arithmetic alone. The last test runs both routines on one
 * image to compare their row layout.
 */
#include "numlib/include/bitmaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A table whose entry k (1-based) has low byte k mod 256 and a high byte that must never show.
std::vector<int16_t> table() {
  // 32767 entries let the largest int16_t index, the upper clamp, be read in bounds.
  std::vector<int16_t> t(32767);
  for (int k = 1; k <= 32767; ++k) t[k - 1] = static_cast<int16_t>(0x5A00 | (k & 0xff));
  return t;
}

// Entry k of the table above as the byte it gives.
uint8_t entry(int k) { return static_cast<uint8_t>(k & 0xff); }

uint8_t dib1_byte(float v, int16_t offset) {
  static const std::vector<int16_t> t = table();
  const int16_t one = 1, stride = 8;
  uint8_t bits[8] = {};
  READDIB1(&one, &one, &offset, &v, &stride, &one, bits, t.data());
  return bits[0];
}

TEST(Bitmaps, Readdib1RoundsHalvesAwayAndClampsTheTableIndex) {
  struct Case { float v; int16_t offset; int k; };
  // 2.5 must give 3, where rounding halves to even would give 2; 1500.2 with offset -1000 gives
  // 500.
  for (auto c : {Case{0.4f, 0, 1}, Case{1.5f, 0, 2}, Case{2.5f, 0, 3}, Case{2.49f, 0, 2}, Case{40000.0f, 0, 32767},
                 Case{-5.0f, 0, 1}, Case{1500.2f, -1000, 500}, Case{1000.5f, -1000, 1}, Case{300.0f, 10, 310},
                 Case{std::nanf(""), 0, 1}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(dib1_byte(c.v, c.offset), entry(c.k));
  }
}

TEST(Bitmaps, Readdib2StretchesTruncatesAndSaturates) {
  const std::vector<float> v = {99, 100, 101.9f, 102, 611, 612, std::nanf(""), 356.5f};
  // The byte is (v - 100) / 2, truncated and held to 0..255: 101.9 gives 0.95, so 0; 612 gives
  // 256, so 255.
  const std::vector<uint8_t> expected = {0, 0, 0, 1, 255, 255, 0, 128};
  const int16_t height = 1, width = static_cast<int16_t>(v.size()), stride = 8;
  const double low = 100, step = 2;
  std::vector<uint8_t> bits(8, 77);
  READDIB2(&height, &width, &stride, &height, bits.data(), v.data(), &low, &step);
  EXPECT_EQ(bits, expected);
}

TEST(Bitmaps, RowsAreStoredBottomUpAndPaddingIsNotWritten) {
  // 3 x 2 image, stride 8: image row 1 lands in bytes 9..11, image row 2 in bytes 1..3.
  const std::vector<float> image = {10, 11, 12, 20, 21, 22};
  const int16_t height = 2, width = 3, stride = 8, offset = 0;
  std::vector<uint8_t> bits(16, 0xEE);
  const auto t = table();
  READDIB1(&height, &width, &offset, image.data(), &stride, &height, bits.data(), t.data());
  EXPECT_EQ(bits, (std::vector<uint8_t>{20, 21, 22, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                        10, 11, 12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  std::vector<uint8_t> bits2(16, 0xEE);
  // With low 0 and step 1 each value maps to itself, as it does through the table, so both buffers
  // must match.
  const double low = 0, step = 1;
  READDIB2(&height, &width, &stride, &height, bits2.data(), image.data(), &low, &step);
  EXPECT_EQ(bits2, bits);
}

}  // namespace
