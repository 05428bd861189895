// Tests of the aperture resize at the cross-cut and of the Chebyshev dispersion text (IRAF reads it back).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/extraction/aperture_resize.hpp"
#include "numerics/multispec_dispersion.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

orders::ApertureTable table_with(int columns, const std::vector<std::vector<float>>& limits_at_column) {
  orders::ApertureTable t;
  t.limits.resize(static_cast<std::size_t>(columns), limits_at_column.size(), 7);
  for (int o = 1; o <= static_cast<int>(limits_at_column.size()); ++o)
    for (int x = 1; x <= columns; ++x)
      for (int k = 1; k <= 7; ++k)  // every column a little higher, so a shift is told from a reset
        t.at(x, o, k) = limits_at_column[static_cast<std::size_t>(o - 1)][static_cast<std::size_t>(k - 1)] +
                        0.01f * static_cast<float>(x);
  return t;
}

TEST(ResizeAperturesAtCrossCut, GrowsFromTheCoreWhileRowsAddFlux) {
  std::vector<float> profile(200, 0.0f), background(200, 0.0f);
  const float peak[] = {0, 1, 10, 50, 100, 50, 10, 1, 0};  // rows 96..104
  for (int r = 96; r <= 104; ++r) profile[static_cast<std::size_t>(r - 1)] = peak[r - 96];
  auto t = table_with(5, {{90, 94, 98, 100, 102, 106, 110}});
  const int c = 3;
  const float before3 = t.at(1, 1, 3), before5 = t.at(1, 1, 5);
  // Limits at c are 98.03 and 102.03; they round to 98 and 102.
  ASSERT_TRUE(ResizeAperturesAtCrossCut(t, 1, c, 0.01f, profile, background).ok());
  EXPECT_FLOAT_EQ(t.at(c, 1, 3), 97.0f);
  EXPECT_FLOAT_EQ(t.at(c, 1, 5), 103.0f);
  EXPECT_FLOAT_EQ(t.at(1, 1, 3), before3 - 1.03f);  // the whole trace moved by the change at c
  EXPECT_FLOAT_EQ(t.at(1, 1, 5), before5 + 0.97f);
  const std::vector<float> kept{90, 94, 98, 100, 102, 106, 110};
  for (int k : {1, 2, 4, 6, 7}) EXPECT_FLOAT_EQ(t.at(2, 1, k), kept[static_cast<std::size_t>(k - 1)] + 0.02f);

  // f above 1: the first row of each walk stops it, leaving the core.
  auto big = table_with(5, {{90, 94, 98, 100, 102, 106, 110}});
  ASSERT_TRUE(ResizeAperturesAtCrossCut(big, 1, c, 1.5f, profile, background).ok());
  EXPECT_FLOAT_EQ(big.at(c, 1, 3), 99.0f);
  EXPECT_FLOAT_EQ(big.at(c, 1, 5), 101.0f);
}

// A pixel that is no number on the cut (row 98, on the peak's flank) is read as the mean of rows 97 and 99, 25.5:
// the apertures come out as on the untouched cut. (Infinite, it was the peak and stopped both walks at once, 97 and
// 99; NaN, it made the downward walk's sum no number, which ran out to row 0.)
TEST(ResizeAperturesAtCrossCut, APixelThatIsNoNumberIsReadFromTheRowsBesideIt) {
  for (const float flag : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(flag);
    std::vector<float> profile(200, 0.0f), background(200, 0.0f);
    const float peak[] = {0, 1, 10, 50, 100, 50, 10, 1, 0};  // rows 96..104
    for (int r = 96; r <= 104; ++r) profile[static_cast<std::size_t>(r - 1)] = peak[r - 96];
    profile[97] = flag;
    auto t = table_with(5, {{90, 94, 98, 100, 102, 106, 110}});
    ASSERT_TRUE(ResizeAperturesAtCrossCut(t, 1, 3, 0.01f, profile, background).ok());
    EXPECT_FLOAT_EQ(t.at(3, 1, 3), 97.0f);
    EXPECT_FLOAT_EQ(t.at(3, 1, 5), 103.0f);
  }
}

TEST(ResizeAperturesAtCrossCut, TiesNeighboursAndTheLowEdge) {
  std::vector<float> profile(60, 1.0f), background(60, 0.0f);
  // Two equal highest rows 20 and 22: the lower one is the peak.
  profile[19] = 9.0f;
  profile[21] = 9.0f;
  auto t = table_with(3, {{14, 16, 18, 20, 23, 25, 27}});
  ASSERT_TRUE(ResizeAperturesAtCrossCut(t, 1, 2, 2.0f, profile, background).ok());
  EXPECT_FLOAT_EQ(t.at(2, 1, 3), 19.0f);
  EXPECT_FLOAT_EQ(t.at(2, 1, 5), 21.0f);

  // The first order's downward walk without a stop ends one row below row 1: limit 3 becomes 0.
  std::vector<float> ramp(60);
  for (int r = 1; r <= 60; ++r) ramp[static_cast<std::size_t>(r - 1)] = r <= 10 ? 100.0f : 0.0f;
  auto low = table_with(3, {{1, 2, 3, 5, 7, 9, 10}});
  ASSERT_TRUE(ResizeAperturesAtCrossCut(low, 1, 2, 0.0001f, ramp, background).ok());
  EXPECT_FLOAT_EQ(low.at(2, 1, 3), 0.0f);

  // Order 1 (peak 10) grows up to order 2's limit 3 (row 14) and runs out there: its limit 5 becomes 15. Order 2
  // (peak 15, core 14..16) then walks down only to that moved limit 15, a bound above its core row 14: no row is
  // tested and limit 3 stays at the core's edge, 14.
  std::vector<float> two(60, 100.0f);
  two[9] = 200.0f;
  two[14] = 200.0f;
  auto pair = table_with(3, {{4, 6, 8, 10, 12, 13, 13}, {13, 13, 14, 16, 18, 20, 22}});
  ASSERT_TRUE(ResizeAperturesAtCrossCut(pair, 2, 2, 0.0001f, two, background).ok());
  EXPECT_FLOAT_EQ(pair.at(2, 1, 5), 15.0f);
  EXPECT_FLOAT_EQ(pair.at(2, 2, 3), 14.0f);
  EXPECT_FALSE(ResizeAperturesAtCrossCut(pair, 2, 4, 0.5f, two, background).ok());
  EXPECT_FALSE(ResizeAperturesAtCrossCut(pair, 3, 2, 0.5f, two, background).ok());
}

TEST(BuildMultispecDispersion, LinearWavelengthsAndTheDegreeLimit) {
  std::vector<float> x, y;
  for (int p = 1; p <= 101; ++p) {
    x.push_back(static_cast<float>(p));
    y.push_back(5000.0f + 0.0625f * static_cast<float>(p - 1));
  }
  int degree = 3;
  auto d = numerics::BuildMultispecDispersion(x, y, 101, degree, 7);
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->coefficients.size(), 4u);
  EXPECT_NEAR(d->coefficients[0], 5003.125, 1e-9);  // the centre wavelength
  EXPECT_NEAR(d->coefficients[1], 3.125, 1e-9);     // half the span
  EXPECT_NEAR(d->coefficients[2], 0.0, 1e-9);
  EXPECT_NEAR(d->coefficients[3], 0.0, 1e-9);
  for (std::size_t i = 0; i < 101; ++i) EXPECT_FLOAT_EQ(d->wavelengths[i], y[i]);
  const std::string prefix = " spec7 = \"1 120 2 5000 .0625 101 0. 10.05 15.05 1. 0. 1 4 1. 101.";
  EXPECT_EQ(d->text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(d->text.back(), '"');
  std::istringstream rest(d->text.substr(prefix.size(), d->text.size() - prefix.size() - 1));
  for (double expected : {5003.125, 3.125, 0.0, 0.0}) {
    double c = 0;
    ASSERT_TRUE(rest >> c);
    EXPECT_NEAR(c, expected, 1e-9);
  }

  std::vector<float> six_x{1, 2, 3, 4, 5, 6}, six_y{10, 11, 13, 16, 20, 25};
  int ten = 10;
  ASSERT_TRUE(numerics::BuildMultispecDispersion(six_x, six_y, 6, ten, 1).ok());
  EXPECT_EQ(ten, 5);

  // Four terms on points at two pixels only: no solution, and no text is made.
  std::vector<float> twice_x{3, 3, 3, 9, 9, 9}, twice_y{1, 2, 3, 4, 5, 6};
  int three = 3;
  auto refused = numerics::BuildMultispecDispersion(twice_x, twice_y, 10, three, 1);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "OverLSQ3: ERROR  Deg=  4");
  int one = 1;
  EXPECT_FALSE(numerics::BuildMultispecDispersion(std::vector<float>{1}, std::vector<float>{5}, 10, one, 1).ok());
}

// A one-order spectrum carrying our text in a full multispec WCS: IRAF's listpixels gives our wavelengths.
TEST(BuildMultispecDispersion, IrafReadsTheTextAsOurWavelengths) {
  TELK_REQUIRE_PEER("irafcl");
  const int pixels = 300;
  std::vector<float> x, y;
  for (int p = 1; p <= pixels; p += 3) {
    const double u = (p - 150.5) / 149.5;
    x.push_back(static_cast<float>(p));
    y.push_back(static_cast<float>(6000.0 + 45.0 * u - 1.7 * u * u + 0.3 * u * u * u + 0.01 * std::sin(p)));
  }
  int degree = 4;
  auto d = numerics::BuildMultispecDispersion(x, y, pixels, degree, 1);
  ASSERT_TRUE(d.ok()) << d.message();

  telk::testing::ScratchDir dir;
  const auto path = dir / "spectrum.fits";
  imagebench::FitsModule module{[](std::string_view) {}};
  std::vector<float> data(static_cast<std::size_t>(pixels), 1.0f);
  int32_t header_bytes = 0;
  ASSERT_TRUE(module.WriteExtractedOrdersFits(telk::PairRewrite(path), path, header_bytes, pixels, 1, 10, data, "Vega", "CENTRAL", "NO",
                                              "SIMPLE", false, "", 0));
  int32_t pixel_count = 0;
  int16_t order_count = 0;
  module.WriteMultispecWcs(telk::PairRewrite(path), path, header_bytes, pixel_count, order_count);
  bool ok = false;
  module.WriteWat2Cards(telk::PairRewrite(path), ok, path, header_bytes, "wtype=multispec" + d->text);
  ASSERT_TRUE(ok);
  const std::vector<double> iraf = telk::testing::listpixels_world(dir.path(), "spectrum.fits");
  ASSERT_EQ(iraf.size(), static_cast<std::size_t>(pixels));
  for (int p = 1; p <= pixels; ++p)
    EXPECT_NEAR(iraf[static_cast<std::size_t>(p - 1)], d->wavelengths[static_cast<std::size_t>(p - 1)], 1e-3)
        << "pixel " << p;
}

TEST(SplineOnRegularGrid, ThroughTheKnotsAndLinearBeyond) {
  std::vector<float> x{1, 2, 3, 4}, y{2, 4, 6, 8};  // a straight line: the natural spline is the line
  const auto v = numerics::SplineOnRegularGrid(x, y, 1, 9, 0.0, 0.5);
  ASSERT_EQ(v.size(), 9u);
  for (int k = 1; k <= 9; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(k - 1)], 2.0 * (k - 1) * 0.5, 1e-5) << k;
}

}  // namespace
}  // namespace telk::extraction
