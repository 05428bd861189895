/*
 * Exercises the pixel routines that copy, transpose, byte-swap and scale images, passing extents
 * by pointer as the exported signatures demand. Results are checked against hand-written arrays,
 * an index formula, or a second computation of the same quantity. Sentinel values such as -9 mark
 * elements a routine must leave alone. Where NaN payloads, signed zeros or the last rounding bit
 * matter, floats are compared through their bit patterns. The last test chains the exported swap,
 * copy and scaling steps and requires the one-pass conversion to give identical bits.
 */
#include "numlib/include/pixel_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Float equality would reject equal NaNs and accept -0 for +0, so exact comparisons go through the
// raw 32 bits. memcpy reads them without breaking the aliasing rules.
uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST(PixelConversion, CopiesTakeRowsFirstAndConvertToNearestFloat) {
  // rows 2, columns 3: a swapped pair of extents would stop after 2 x 3 anyway, so give the destination a tail.
  const int16_t rows = 2, columns = 3;
  const std::vector<int16_t> s16 = {1, -2, 3, 32767, -32768, 0};
  std::vector<float> dst(8, -9.0f);
  CPI2TOR4I(&rows, &columns, dst.data(), s16.data());
  EXPECT_EQ(dst, (std::vector<float>{1, -2, 3, 32767, -32768, 0, -9, -9}));

  // A float holds 24 significant bits, so 16777217 lies halfway between 16777216 and 16777218 and
  // goes to the even significand, 16777216. In the same way -16777219 goes to -16777220, and
  // 2147483647 rounds up to 2^31.
  const std::vector<int32_t> s32 = {(1 << 24) + 1, -((1 << 24) + 3), 7, 0, 2147483647, -5};
  CPI4TOR4I(&rows, &columns, dst.data(), s32.data());
  EXPECT_EQ(dst[0], 16777216.0f);
  EXPECT_EQ(dst[1], -16777220.0f);  // halfway: ties to even
  EXPECT_EQ(dst[4], 2147483648.0f);
  EXPECT_EQ(dst[6], -9.0f);
}

TEST(PixelConversion, FloatCopiesKeepEveryBitPattern) {
  const int16_t rows = 1, columns = 4;
  // 0x7f800001 is a signalling NaN, which float arithmetic would turn quiet. The patterns are
  // therefore placed with memcpy, and a copy that passes values through arithmetic would show up
  // as changed bits.
  uint32_t snan = 0x7f800001u, qnan_payload = 0x7fc12345u;
  std::vector<float> src(4);
  std::memcpy(&src[0], &snan, 4);
  std::memcpy(&src[1], &qnan_payload, 4);
  src[2] = std::numeric_limits<float>::infinity();
  src[3] = -0.0f;
  std::vector<float> dst(4), tdst(4);
  CPR4TOR4I(&rows, &columns, dst.data(), src.data());
  // The extents go in as columns, rows here, the reverse of the copy routines. With a single row
  // the transpose keeps the linear order, so the same source serves as the expected result.
  TRAN32(&columns, &rows, tdst.data(), src.data());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bits(dst[k]), bits(src[k])) << k;
    EXPECT_EQ(bits(tdst[k]), bits(src[k])) << k;
  }
}

TEST(PixelConversion, TransposeReflectsAboutTheDiagonal) {
  const int16_t columns = 3, rows = 2;
  const std::vector<int16_t> s16 = {1, 2, 3, 4, 5, 6};
  std::vector<float> dst(6);
  // The source is read as two rows, {1, 2, 3} and {4, 5, 6}. Element (column i, row j) moves from
  // j * 3 + i to i * 2 + j, so the 4 at index 3 lands at index 1.
  TRAN16(&columns, &rows, dst.data(), s16.data());
  EXPECT_EQ(dst, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  const std::vector<int32_t> s32 = {1, 2, 3, 4, 5, 6};
  TRAN32I(&columns, &rows, dst.data(), s32.data());
  EXPECT_EQ(dst, (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TEST(PixelConversion, TransposeOfALargeOddFrameMatchesIndexFormula) {
  // Larger than the cache blocks and not a multiple of them.
  const int16_t columns = 131, rows = 70;
  std::vector<int32_t> src(columns * rows);
  // Each pixel holds its own index, so a misplaced element reveals where it came from. The largest
  // index, 9169, is far below 2^24 and converts to float exactly, while the -1 fill occurs nowhere
  // in the source.
  for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<int32_t>(k);
  std::vector<float> dst(src.size(), -1);
  TRAN32I(&columns, &rows, dst.data(), src.data());
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) ASSERT_EQ(dst[i * rows + j], float(j * columns + i)) << i << "," << j;
}

TEST(PixelConversion, NonPositiveExtentsLeaveTheDestination) {
  const int16_t zero = 0, three = 3, minus = -2;
  const std::vector<int16_t> src = {1, 2, 3};
  std::vector<float> dst(3, -9.0f);
  CPI2TOR4I(&zero, &three, dst.data(), src.data());
  TRAN16(&three, &minus, dst.data(), src.data());
  float image[3] = {1, 2, 3};
  const double bzero = 10, bscale = 1;
  // With zero rows nothing may be scaled; a processed first pixel would become 1 * 1 + 10 = 11.
  BZRBSC(&three, &zero, image, &bzero, &bscale);
  EXPECT_EQ(dst, (std::vector<float>(3, -9.0f)));
  EXPECT_EQ(image[0], 1.0f);
}

TEST(PixelConversion, SwapsReverseGroupsRowByRow) {
  std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6, 7, 8};
  // The length counts bytes per row, not pixels: 4 bytes in each of 2 rows cover the 8-byte
  // buffer.
  int32_t len = 4, rows = 2;
  SWAP16BIT(&len, &rows, b.data());
  EXPECT_EQ(b, (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));

  std::vector<uint8_t> w = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int32_t len32 = 6, rows32 = 2;  // rows of 6 bytes: one 4-byte group each, the last 2 bytes kept
  SWAP32BIT(&len32, &rows32, w.data());
  EXPECT_EQ(w, (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 10, 9, 8, 7, 11, 12}));
  // Swapping twice must restore the input, including the two trailing bytes of each row that form
  // no full group.
  SWAP32BIT(&len32, &rows32, w.data());
  EXPECT_EQ(w, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  std::vector<uint8_t> d = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  int32_t len64 = 16, rows64 = 1;
  SWAP64BIT(&len64, &rows64, d.data());
  EXPECT_EQ(d, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}));
}

TEST(PixelConversion, BzrbscScalesAndGuardsTheFloatRange) {
  struct Case { std::vector<float> in; double bscale, bzero; std::vector<float> out; };
  const Case cases[] = {
      {{0, 1, 10}, 1e30, 0, {0, 1e30f, 1e31f}},       // within 1e38: no factor
      {{-32768, 0, 32767}, 1, 32768, {0, 32768, 65535}},  // unsigned 16-bit convention, exact
      {{2, 4}, 1, 0.5, {2.5f, 4.5f}},
  };
  for (const auto& c : cases) {
    std::vector<float> img = c.in;
    const int16_t columns = static_cast<int16_t>(img.size()), rows = 1;
    // BZRBSC takes bzero before bscale, whereas Case lists bscale first. Exchanging them would
    // still compile, since both are pointers to double.
    BZRBSC(&columns, &rows, img.data(), &c.bzero, &c.bscale);
    EXPECT_EQ(img, c.out);
  }
  // BSCALE 1e38 on 1 and 4: largest 4e38, factor 4e38 / 9.99999968e37; pixels about 2.5e37 and 1e38.
  std::vector<float> img = {1, 4, std::nanf("")};
  const int16_t columns = 3, rows = 1;
  const double bscale = 1e38, bzero = 0;
  BZRBSC(&columns, &rows, img.data(), &bzero, &bscale);
  // The divisor is the float nearest 1e38 widened to double, not the double 1e38, so the expected
  // values need the same constant to match exactly. Unscaled, 4e38 would exceed the float maximum
  // of about 3.4e38.
  const double f = 4e38 / static_cast<double>(1e38f);
  EXPECT_EQ(img[0], static_cast<float>(1e38 / f));
  EXPECT_EQ(img[1], static_cast<float>(4e38 / f));
  EXPECT_NEAR(img[0], 2.5e37, 1e31);
  EXPECT_TRUE(std::isnan(img[2]));  // ignored by the extremes, stays NaN
  // An infinite pixel takes no part in the guard either: the others are scaled as if it were not there.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> with_inf = {1, inf, -inf, 2};
  const int16_t four = 4;
  const double ten = 10, one = 1;
  BZRBSC(&four, &rows, with_inf.data(), &ten, &one);
  EXPECT_EQ(with_inf[0], 11.0f);
  EXPECT_EQ(with_inf[1], inf);
  EXPECT_EQ(with_inf[2], -inf);
  EXPECT_EQ(with_inf[3], 12.0f);
}

// The two passes of the range guard written out plainly, as the reference for the library's vectorised form.
std::vector<float> reference_bzrbsc(std::vector<float> v, double bzero, double bscale) {
  // If no scaled value is finite, these starting extremes remain and the factor becomes about
  // 1e262. That is harmless: dividing NaN or infinity by it changes neither.
  double largest = -1e300, smallest = 1e300;
  for (float x : v) {
    const double s = static_cast<double>(x) * bscale + bzero;
    if (!std::isfinite(s)) continue;
    if (s > largest) largest = s;
    if (s < smallest) smallest = s;
  }
  // Both extremes count by magnitude, because a negative bscale can put the largest excursion on
  // the negative side.
  const double f = std::max(std::fabs(smallest / static_cast<double>(1e38f)), std::fabs(largest / static_cast<double>(1e38f)));
  for (float& x : v)
    x = f > 1 ? static_cast<float>((static_cast<double>(x) * bscale + bzero) / f)
              : static_cast<float>(static_cast<double>(x) * bscale + bzero);
  return v;
}

TEST(PixelConversion, BzrbscEqualsThePlainTwoPassGuard) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<float> u(-3e4f, 3e4f);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct Scale { double bscale, bzero; };
  // The scales cover no factor, a factor from either sign, a constant result, and scaled values
  // that are all non-finite. For example, a pixel of 30000 at bscale 1e36 gives 3e40 and a factor
  // near 300.
  const Scale scales[] = {{1, 32768}, {-2.5, 7}, {1e36, 0}, {-1e36, 5e37}, {0, 3}, {1e300, 0}, {NAN, 0}, {1, INFINITY}};
  const std::vector<std::vector<float>> specials = {{}, {nan, nan}, {inf}, {-inf, 1}, {nan, 2, -3}, {0.0f, -0.0f}};
  for (const auto& sc : scales) {
    // The loop runs one past the special images; that extra turn uses 1037 random pixels with one
    // NaN inside. The odd length also leaves a remainder after any even-sized vector step.
    for (size_t t = 0; t <= specials.size(); ++t) {
      SCOPED_TRACE(sc.bscale);
      SCOPED_TRACE(sc.bzero);
      SCOPED_TRACE(t);
      std::vector<float> img(t < specials.size() ? 0 : 1037);
      for (auto& x : img) x = u(gen);
      if (t < specials.size()) img = specials[t];
      else img[500] = nan;
      // The reference must be computed first, since BZRBSC overwrites the image in place.
      const auto expected = reference_bzrbsc(img, sc.bzero, sc.bscale);
      const int16_t columns = static_cast<int16_t>(img.size()), rows = 1;
      BZRBSC(&columns, &rows, img.data(), &sc.bzero, &sc.bscale);
      for (size_t k = 0; k < img.size(); ++k) ASSERT_EQ(bits(img[k]), bits(expected[k])) << k;
    }
  }
}

TEST(PixelConversion, FusedBigEndianInt16MatchesSwapCopyAndBzrbsc) {
  // The reader's one-pass path must equal the exported routines one after another, for every scaling kind.
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> u(-32768, 32767);
  std::vector<int16_t> values(4096);
  for (auto& v : values) v = static_cast<int16_t>(u(gen));
  values[0] = -32768;
  values[1] = 32767;
  std::vector<uint8_t> be(values.size() * 2);
  for (size_t k = 0; k < values.size(); ++k) {
    // The cast to unsigned keeps the sign from entering the shift: -32768 is 0x8000 and is stored
    // as 0x80, 0x00.
    be[2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(values[k]) >> 8);
    be[2 * k + 1] = static_cast<uint8_t>(values[k] & 0xff);
  }
  struct Scale { double bscale, bzero; };
  for (auto s : {Scale{1, 0}, Scale{1, 32768}, Scale{1, -1e9}, Scale{0.1, 3.25}, Scale{2.5e36, 0}, Scale{1, 0.5}}) {
    SCOPED_TRACE(s.bscale);
    SCOPED_TRACE(s.bzero);
    std::vector<uint8_t> raw = be;
    int32_t len = 2 * 64, nrows = 64;
    SWAP16BIT(&len, &nrows, raw.data());
    std::vector<int16_t> native(values.size());
    std::memcpy(native.data(), raw.data(), raw.size());
    std::vector<float> expected(values.size());
    const int16_t rows = 64, columns = 64;
    CPI2TOR4I(&rows, &columns, expected.data(), native.data());
    if (s.bscale != 1 || s.bzero != 0) BZRBSC(&columns, &rows, expected.data(), &s.bzero, &s.bscale);
    std::vector<float> fused(values.size());
    // The input is the untouched big-endian buffer, as only the copy in raw was swapped. The
    // scaling arguments come as bscale, bzero, the opposite order to BZRBSC.
    telk95::convert_be_int16(be.data(), fused, s.bscale, s.bzero);
    for (size_t k = 0; k < fused.size(); ++k) ASSERT_EQ(bits(fused[k]), bits(expected[k])) << k;
  }
}

}  // namespace
