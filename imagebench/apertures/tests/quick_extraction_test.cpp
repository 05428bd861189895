// Tests of the quick extraction: the weights of the straight and the tilted sums (the tilted one against numpy),
// the tilt table checks and the workshop's own image buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "imagebench/apertures/quick_extraction.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

// Feeds a one-order record with constant limits, together with images of known pixels, to the
// straight and the tilted sum, so that the row weights can be worked out by hand. Varying limits
// and tilts are then compared with the same tilted sum written in numpy and run as a script. The
// last test reads a small FITS file into the workshop's buffer and deletes the file between reads,
// which shows when the disk is used and when the held pixels are. Orders, limits, columns and rows
// count from 1, the returned sums from 0.
WorkshopImageRecord one_order(int columns, float l3, float l4, float l5) {
  WorkshopImageRecord r;
  r.columns = columns;
  r.order_count = 1;
  r.limits.resize(1, 7, static_cast<std::size_t>(columns));
  for (int c = 1; c <= columns; ++c) {
    r.L(1, 3, c) = l3;
    r.L(1, 4, c) = l4;
    r.L(1, 5, c) = l5;
  }
  return r;
}

TEST(QuickExtraction, WeightsOfTheStraightAndTheZeroTiltSums) {
  Matrix<float> ones(6, 40, 1.0f);
  const auto rec = one_order(6, 10.25f, 15.5f, 20.75f);
  const auto straight = calcSimpleSum1local(rec, 1, ones);
  ASSERT_TRUE(straight.ok());
  // Limits 10.25 and 20.75 take rows 11 to 20 whole, and rows 10 and 21 at 0.75 each: 10 + 1.5 =
  // 11.5.
  for (float v : *straight) EXPECT_FLOAT_EQ(v, 11.5f);
  Matrix<std::int32_t> zero(6, 1, 0);
  const auto tilted = calcSimpleSum1dlocal_tilted(rec, 1, ones, zero);
  ASSERT_TRUE(tilted.ok());
  // Even at zero tilt this sum is one row larger than the straight one: rows 10 to 20 count whole,
  // and rows 9 and 21 at 0.75 each, so 11 + 1.5 = 12.5.
  for (float v : *tilted) EXPECT_FLOAT_EQ(v, 12.5f);
  // Rows weighted as stated: row y carries the value y.
  Matrix<float> rows(6, 40);
  for (int c = 1; c <= 6; ++c)
    for (int y = 1; y <= 40; ++y) rows(c, y) = float(y);
  // An image of ones cannot tell which rows are weighted, but this one can: the totals are 178.25
  // straight and 187.5 tilted.
  double expect_straight = 10 * 0.75 + 21 * 0.75, expect_tilted = 9 * 0.75 + 21 * 0.75;
  for (int y = 11; y <= 20; ++y) expect_straight += y;
  for (int y = 10; y <= 20; ++y) expect_tilted += y;
  EXPECT_FLOAT_EQ((*calcSimpleSum1local(rec, 1, rows))[2], float(expect_straight));
  EXPECT_FLOAT_EQ((*calcSimpleSum1dlocal_tilted(rec, 1, rows, zero))[2], float(expect_tilted));
  // Whole edges at the image's ends: no edge terms.
  const auto ends = one_order(6, 1.5f, 20, 45);
  // 39 is the number of rows from 2 to 40: row 1 adds no share for the limit 1.5, and the limit 45
  // adds nothing past the last row.
  EXPECT_FLOAT_EQ((*calcSimpleSum1local(ends, 1, ones))[0], 39.0f);
  // A tilt table of fewer columns, or without the order: refused; pixels of another image: refused.
  EXPECT_FALSE(calcSimpleSum1dlocal_tilted(rec, 1, ones, Matrix<std::int32_t>(5, 1, 0)).ok());
  EXPECT_FALSE(calcSimpleSum1dlocal_tilted(rec, 2, ones, zero).ok());
  EXPECT_FALSE(calcSimpleSum1local(rec, 1, Matrix<float>(7, 40, 1.0f)).ok());
}

TEST(QuickExtraction, TiltedSumAgreesWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const int xs = 12, ys = 30;
  Matrix<float> image(xs, ys);
  std::ostringstream pix;
  // Nine significant digits carry a float through text unchanged, so numpy works on the same
  // pixels.
  pix.precision(9);
  // Rows must be the outer loop, because the script reshapes the list to (ys, xs) with the column
  // running fastest.
  for (int y = 1; y <= ys; ++y)
    for (int x = 1; x <= xs; ++x) {
      image(x, y) = float(100 + 7 * std::sin(0.9 * x + 0.4 * y) + 3 * x + 0.5 * y * y);
      pix << image(x, y) << " ";
    }
  WorkshopImageRecord rec = one_order(xs, 0, 0, 0);
  Matrix<std::int32_t> tilt(xs, 1);
  std::ostringstream lim;
  lim.precision(9);
  for (int x = 1; x <= xs; ++x) {
    rec.L(1, 3, x) = 8.3f + 0.37f * x;
    // The rounded centre is the row where the tilt shift is zero. Columns 5 and 10 give the exact
    // ties 16.5 and 18.5, which np.round takes to the even rows 16 and 18, so the tested code has
    // to round the same way.
    rec.L(1, 4, x) = 14.5f + 0.4f * x;
    rec.L(1, 5, x) = 19.6f + 0.41f * x;
    // The unit is 1/10000 column per row, from -0.16 at column 1 to 0.83 at column 12. There, row
    // 25 lies 6 rows above the centre row 19 and asks for column 16.98, which the script holds at
    // xs - 1 = 11.
    tilt(x, 1) = -2500 + 900 * x;  // shifts beyond both ends of the image at the outer rows
    lim << rec.L(1, 3, x) << " " << rec.L(1, 4, x) << " " << rec.L(1, 5, x) << " " << tilt(x, 1) << " ";
  }
  const auto got = calcSimpleSum1dlocal_tilted(rec, 1, image, tilt);
  ASSERT_TRUE(got.ok());
  const auto run = telk::testing::run_python(
      "import sys, numpy as np\n"
      "xs, ys = 12, 30\n"
      "P = np.array(sys.argv[1].split(), float).reshape(ys, xs)\n"
      "L = np.array(sys.argv[2].split(), float).reshape(xs, 4)\n"
      "out = []\n"
      "for x in range(1, xs + 1):\n"
      "    l3, l4, l5, t = L[x - 1]; t /= 10000\n"
      "    R = int(np.round(l4)); e3 = int(np.trunc(l3)); e5 = int(np.trunc(l5))\n"
      "    val = lambda r: np.interp(min(max(x + (r - R) * t, 1), xs - 1), np.arange(1, xs + 1), P[r - 1])\n"
      "    s = sum(val(r) for r in range(e3, e5 + 1))\n"
      "    s += val(e5 + 1) * (l5 - e5) + val(e3 - 1) * (1 - (l3 - e3))\n"
      "    out.append(s)\n"
      "print(' '.join(repr(float(v)) for v in out))\n",
      {pix.str(), lim.str()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream in(run.out);
  for (int x = 1; x <= xs; ++x) {
    double v = 0;
    in >> v;
    // The tolerance is relative, as the sums are floats and the reference is computed in doubles.
    EXPECT_NEAR((*got)[std::size_t(x - 1)], v, 1e-5 * std::fabs(v)) << x;
  }
}

TEST(WorkshopPixels, ReadsOnceIntoItsOwnBuffer) {
  telk::testing::ScratchDir dir;
  std::vector<float> data;
  for (int y = 1; y <= 4; ++y)
    for (int x = 1; x <= 6; ++x) data.push_back(float(10 * x + y));
  const auto path = dir / "img.fits";
  telk::testing::write_file(path, synth::fits_image_bytes({synth::card_logical("SIMPLE", true),
                                                           synth::card_integer("BITPIX", -32),
                                                           synth::card_integer("NAXIS", 2),
                                                           synth::card_integer("NAXIS1", 6),
                                                           synth::card_integer("NAXIS2", 4)},
                                                          -32, data));
  imagebench::ChosenFiles chosen;
  // The entry repeats the header by hand: 2880 is the single header block that the few cards fill,
  // followed by the sizes 6 x 4, zero 0, scale 1 and BITPIX.
  chosen.files.push_back({path.string(), "NoName", 2880, 6, 4, 0.0, 1.0, -32.0});
  WorkshopGroup group;
  WorkshopImageRecord rec;
  rec.rotated = true;
  rec.native_fits = true;
  group.images.push_back(rec);
  WorkshopPixels pixels;
  ASSERT_TRUE(pixels.ReadWholeImage(group, chosen, 1).ok());
  EXPECT_EQ(pixels.pixels_image(), 1);
  EXPECT_EQ(pixels.xs(), 4);  // rotated: the file's rows are the columns
  EXPECT_EQ(pixels.ys(), 6);
  // Column 3, row 5 of the turned image is x = 5, y = 3 in the file, hence 10 * 5 + 3 = 53;
  // swapped indices would show as another number.
  EXPECT_EQ(pixels.pixels()(3, 5), 53.0f);
  std::filesystem::remove(path);
  EXPECT_TRUE(pixels.ReadWholeImage(group, chosen, 1).ok());  // held already: not read again
  EXPECT_EQ(pixels.pixels()(3, 5), 53.0f);
  // Clearing drops the held image, so the same call has to go to the deleted file. It then fails
  // with the file's name in the message, and image number 0 stands for nothing held.
  pixels.clear();
  const Result r = pixels.ReadWholeImage(group, chosen, 1);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("img.fits"), std::string::npos);
  EXPECT_EQ(pixels.pixels_image(), 0);
}

}  // namespace
}  // namespace telk::apertures
