// The simple sums of orders: the edge weights row by row, the two-beam split, the tilted sums and the band copy.
#include "imagebench/extraction/order_sums.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace telk::extraction {
namespace {

orders::ApertureTable one_order_table(int width, float l3, float l4, float l5) {
  orders::ApertureTable t;
  t.limits = Array3<float>(static_cast<std::size_t>(width), 1, 7, 0.0f);
  for (int c = 1; c <= width; ++c) {
    t.at(c, 1, 1) = l3 - 4;
    t.at(c, 1, 2) = l3 - 2;
    t.at(c, 1, 3) = l3;
    t.at(c, 1, 4) = l4;
    t.at(c, 1, 5) = l5;
    t.at(c, 1, 6) = l5 + 2;
    t.at(c, 1, 7) = l5 + 4;
  }
  t.mask_type = orders::kMaskTypeCentral;
  return t;
}

struct WeightCase {
  const char* name;
  float l3, l5;
  std::map<int, double> weights;  // row -> weight; rows not listed weigh 0
};

// The weight of each row, found by summing an image that holds 1 in that row only; the light of a partly covered
// edge row is the part of the profile through it and its two neighbours that the aperture covers (see
// EdgeRowsTakeTheLightOfTheirProfile), so the weights of those rows and of the rows beside them are seen on flat
// images: together in the sum of an image of 1s.
class VerticalSumWeights : public ::testing::TestWithParam<WeightCase> {};

TEST_P(VerticalSumWeights, EveryRowCountsWithItsWeight) {
  const WeightCase& c = GetParam();
  const int naxis2 = 40;
  const orders::ApertureTable table = one_order_table(3, c.l3, (c.l3 + c.l5) / 2, c.l5);
  double total = 0;
  for (int row = 1; row <= naxis2; ++row) {
    SCOPED_TRACE(row);
    Matrix<float> pixels(3, naxis2, 0.0f);
    for (int col = 1; col <= 3; ++col) pixels(col, row) = 1.0f;
    const auto it = c.weights.find(row);
    const double expected = it == c.weights.end() ? 0.0 : it->second;
    total += expected;
    auto partial = [&](int r) {
      const auto w = c.weights.find(r);
      return w != c.weights.end() && w->second > 0.0 && w->second < 1.0;
    };
    if (partial(row - 1) || partial(row) || partial(row + 1)) continue;
    EXPECT_NEAR(ExtractOrderSimple(pixels, table, 1)[1], expected, 1e-6);
    OrderBand band;
    FillOrderBand(band, pixels, 1, naxis2);
    std::vector<double> flux(3, -7.0);
    SumBandVertical(flux, 1, 3, naxis2, band, table);
    EXPECT_NEAR(flux[2], expected, 1e-6);  // the limits are 32-bit floats
  }
  SCOPED_TRACE("total");
  Matrix<float> ones(3, naxis2, 1.0f);
  EXPECT_NEAR(ExtractOrderSimple(ones, table, 1)[0], total, 1e-5);
}

const WeightCase kWeightCases[] = {
    {"WholeLimits", 10.0f, 20.0f, {{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}}},
    {"QuarterEdges", 10.25f, 20.75f,
     {{10, 0.75}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 0.75}}},
    {"BothLimitsInOneRow", 10.2f, 10.6f, {{10, 0.8}, {11, 0.6}}},
    // Row 1 counts like any other row: with its part where the low limit lies in it, whole where the aperture
    // reaches below the frame (an order leaving the frame at the bottom), as the last row does at the top.
    {"LowEdgeAtRowOne", 1.5f, 5.0f, {{1, 0.5}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
    // (Apertures more than half off the frame have no data: ApertureCover below.)
    {"LowEdgeBelowTheImage", -1.5f, 3.25f, {{1, 1}, {2, 1}, {3, 1}, {4, 0.25}}},
    {"HighEdgeInRowOne", -0.2f, 1.5f, {{1, 1}, {2, 0.5}}},
    {"HighEdgeBeyondTheImage", 30.5f, 45.0f,
     {{30, 0.5}, {31, 1}, {32, 1}, {33, 1}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1}, {40, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Limits, VerticalSumWeights, ::testing::ValuesIn(kWeightCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An aperture that leaves the frame (it runs from L3 - 0.5 to L5 + 0.5, the frame from 0.5 to NAXIS2 + 0.5): with
// half of it or more on the frame the sums take the rows it covers there; with less, the line has no data, NaN in
// every batch kernel (vertical, tilted, both beams) and 0 for the interactive callers, which draw it. The share is
// worked out by hand for each case on a frame of 40 rows of 1s.
struct CoverCase {
  const char* name;
  float l3, l5;
  double share;  // of the aperture on the frame
  double sum;    // NaN: no data
};
const CoverCase kCoverCases[] = {
    {"Whole", 10.0f, 20.0f, 1.0, 11.0},
    {"HalfBelowRowOne", -1.5f, 3.25f, 3.25 / 5.75, 3.25},
    {"LessThanHalfBelowRowOne", -2.5f, 3.25f, 3.25 / 6.75, std::nan("")},
    {"HalfAboveTheLastRow", 36.0f, 45.0f, 0.5, 5.0},
    {"LessThanHalfAboveTheLastRow", 37.0f, 45.0f, 4.0 / 9.0, std::nan("")},
    {"WhollyBelowTheFrame", -3.0f, -0.5f, 0.0, std::nan("")},
};
class ApertureCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(ApertureCover, LinesWithLessThanHalfOfTheirApertureOnTheFrameHaveNoData) {
  const CoverCase& c = GetParam();
  const int naxis2 = 40;
  EXPECT_NEAR(ApertureCoverOf(c.l3, c.l5, naxis2), c.share, 1e-6);
  const orders::ApertureTable table = one_order_table(3, c.l3, (c.l3 + c.l5) / 2, c.l5);
  Matrix<float> ones(3, naxis2, 1.0f);
  OrderBand band;
  FillOrderBand(band, ones, 1, naxis2);
  std::vector<double> vertical(3, -7.0), tilted(3, -7.0), first(3, -7.0), second(3, -7.0);
  SumBandVertical(vertical, 1, 3, naxis2, band, table);
  const std::vector<std::int32_t> tilt(3, 1000);
  SumBandTilted(tilted, 1, 3, naxis2, band, table, tilt);
  SumBandTwoBeams(first, second, 1, 3, naxis2, band, table);
  const std::vector<float> interactive = ExtractOrderSimple(ones, table, 1);
  EXPECT_EQ(LinesWithoutData(table, 1, 3, naxis2), std::isnan(c.sum) ? 3 : 0);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    if (std::isnan(c.sum)) {
      EXPECT_TRUE(std::isnan(vertical[k]) && std::isnan(tilted[k]) && std::isnan(first[k]) && std::isnan(second[k]));
      EXPECT_EQ(interactive[k], 0.0f);
    } else {
      EXPECT_NEAR(vertical[k], c.sum, 1e-5);
      EXPECT_NEAR(tilted[k], c.sum, 1e-5);
      EXPECT_NEAR(first[k] + second[k], c.sum, 1e-5);
      EXPECT_NEAR(interactive[k], c.sum, 1e-5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cover, ApertureCover, ::testing::ValuesIn(kCoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The light of an edge row on an order's flank is not spread evenly over the row. On a tent profile (falling
// straight on both sides of its apex; each row holds the integral of the profile over r - 0.5 .. r + 0.5) the sum is
// the integral between L3 - 0.5 and L5 + 0.5 where no edge row lies within a row of the apex (the covered fractions
// fall short by a part of a row). On an undersampled Gaussian order (FWHM 2 px) the sum comes within 0.6 % of the
// Gaussian's integral between the aperture's edges, where the covered fractions lost 1.5 %; so does a FWHM 5 px
// order cut at +-4 px (0.5 % lost). The rule is the same on a pedestal: a constant under the order adds exactly its
// covered width (L5 - L3 + 1 rows).
TEST(VerticalSums, EdgeRowsTakeTheLightOfTheirProfile) {
  struct Case {
    float l3, l5;
  };
  for (const Case c : {Case{10.25f, 20.75f}, Case{10.2f, 10.6f}, Case{10.7f, 14.9f}, Case{12.0f, 15.5f},
                       Case{10.6f, 13.6f}, Case{11.1f, 14.1f}, Case{10.5f, 17.5f}, Case{10.8f, 17.6f}}) {
    SCOPED_TRACE(c.l3);
    const orders::ApertureTable table = one_order_table(3, c.l3, (c.l3 + c.l5) / 2, c.l5);
    const double lo = c.l3 - 0.5, hi = c.l5 + 0.5, apex = 0.5 * (c.l3 + c.l5) + 0.3;
    // The integral of the tent 100 - 7 |y - apex|.
    auto tent = [&](double y) {
      const double d = y - apex;
      return 100.0 * y - 3.5 * (d < 0.0 ? -1.0 : 1.0) * d * d;
    };
    Matrix<float> profile(3, 40, 0.0f), raised(3, 40, 0.0f);
    for (std::size_t r = 1; r <= 40; ++r)
      for (std::size_t col = 1; col <= 3; ++col) {
        const double y = static_cast<double>(r);
        profile(col, r) = static_cast<float>(tent(y + 0.5) - tent(y - 0.5));
        raised(col, r) = profile(col, r) + 100.0f;
      }
    const double sum = ExtractOrderSimple(profile, table, 1)[1];
    const long a = static_cast<long>(std::trunc(c.l3)), b = static_cast<long>(std::trunc(c.l5)) + 1;
    if (std::fabs(static_cast<double>(a) - apex) > 2.0 && std::fabs(static_cast<double>(b) - apex) > 2.0) {
      EXPECT_NEAR(sum, tent(hi) - tent(lo), 1e-3);
    }
    EXPECT_NEAR(ExtractOrderSimple(raised, table, 1)[1] - sum, 100.0 * (hi - lo), 1e-3);
    // Gaussian orders centred between the limits, total 1000 per column: 2 px wide at half maximum through an
    // aperture of twice that width or more, and 5 px wide cut at +-4 px.
    if (hi - lo < 4.0) continue;
    for (const double fwhm : {2.0, 5.0}) {
      if (fwhm == 5.0 && (hi - lo < 7.5 || hi - lo > 9.0)) continue;
      SCOPED_TRACE(fwhm);
      const double centre = 0.5 * (c.l3 + c.l5) + 0.23, sigma = fwhm / 2.3548;
      auto cdf = [&](double y) { return 0.5 * std::erfc(-(y - centre) / (sigma * std::sqrt(2.0))); };
      Matrix<float> order(3, 40, 0.0f);
      for (std::size_t r = 1; r <= 40; ++r)
        for (std::size_t col = 1; col <= 3; ++col)
          order(col, r) =
              static_cast<float>(1000.0 * (cdf(static_cast<double>(r) + 0.5) - cdf(static_cast<double>(r) - 0.5)));
      const double analytic = 1000.0 * (cdf(hi) - cdf(lo));
      const float gauss = ExtractOrderSimple(order, table, 1)[1];
      EXPECT_NEAR(gauss / analytic, 1.0, 0.006) << analytic;
    }
  }
}

// A hit in the row beyond an edge row lies outside the aperture: on Gaussian orders (1000 per column, FWHM 2 and
// 5 px) it moves the column's sum by less than 2 % (the column's photon noise is 3 %), below the lower edge or
// above the upper one, whatever part of the edge row the aperture covers. (The parabola through the hit took about
// a sixteenth of it off the edge row's share: 6000 of a hit of 1e5.)
TEST(VerticalSums, AHitBeyondAnEdgeRowHardlyMovesTheSum) {
  struct Case {
    float l3, l5;
    double fwhm;
  };
  for (const Case c : {Case{12.25f, 16.25f, 2.0}, Case{11.9f, 15.9f, 2.0}, Case{12.5f, 16.5f, 2.0},
                       Case{12.05f, 15.95f, 2.0}, Case{10.3f, 18.3f, 5.0}, Case{10.8f, 17.6f, 5.0}}) {
    SCOPED_TRACE(::testing::Message() << c.l3 << ".." << c.l5 << ", FWHM " << c.fwhm);
    const orders::ApertureTable table = one_order_table(3, c.l3, (c.l3 + c.l5) / 2, c.l5);
    const double centre = 0.5 * (c.l3 + c.l5) + 0.17, sigma = c.fwhm / 2.3548;
    auto cdf = [&](double y) { return 0.5 * std::erfc(-(y - centre) / (sigma * std::sqrt(2.0))); };
    Matrix<float> order(3, 40, 0.0f);
    for (std::size_t r = 1; r <= 40; ++r)
      for (std::size_t col = 1; col <= 3; ++col)
        order(col, r) = static_cast<float>(1000.0 * (cdf(static_cast<double>(r) + 0.5) - cdf(static_cast<double>(r) - 0.5)));
    const double clean = ExtractOrderSimple(order, table, 1)[1];
    const long below = static_cast<long>(std::trunc(c.l3)) - 1, above = static_cast<long>(std::trunc(c.l5)) + 2;
    for (const long row : {below, above}) {
      SCOPED_TRACE(row);
      Matrix<float> hit = order;
      hit(2, static_cast<std::size_t>(row)) += 1.0e5f;
      EXPECT_NEAR(ExtractOrderSimple(hit, table, 1)[1] / clean, 1.0, 0.02) << clean;
      OrderBand band;
      FillOrderBand(band, hit, 1, 40);
      std::vector<double> flux(3);
      SumBandVertical(flux, 1, 3, 40, band, table);
      EXPECT_NEAR(flux[1] / clean, 1.0, 0.02);
    }
  }
}

// A column of 10s with the three rows around the centre (row 15) set to given values.
Matrix<float> two_beam_column(float below, float centre, float above) {
  Matrix<float> pixels(1, 40, 10.0f);
  pixels(1, 14) = below;
  pixels(1, 15) = centre;
  pixels(1, 16) = above;
  return pixels;
}

TEST(TwoBeamSums, TheDarkestRowNearTheCentreIsSharedHalfAndHalf) {
  struct Case {
    float below, centre, above;
    double first, second;
  };
  // L3 = 10.25, L4 = 15, L5 = 20.75: 0.75 x row 10 ... 0.75 x row 21.
  const Case cases[] = {
      {5, 3, 3, 7.5 + 30 + 5 + 1.5, 1.5 + 3 + 40 + 7.5},  // equal values: the first met (row 15) wins
      {5, 4, 3, 7.5 + 30 + 5 + 4 + 1.5, 1.5 + 40 + 7.5},  // the split moves up to row 16
      {2, 4, 3, 7.5 + 30 + 1, 1 + 4 + 3 + 40 + 7.5},      // ... or down to row 14
  };
  const orders::ApertureTable table = one_order_table(1, 10.25f, 15.0f, 20.75f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    const Matrix<float> pixels = two_beam_column(c.below, c.centre, c.above);
    const TwoBeamSums sums = ExtractOrderSimpleTwoBeams(pixels, table, 1);
    EXPECT_FLOAT_EQ(sums.first[0], static_cast<float>(c.first));
    EXPECT_FLOAT_EQ(sums.second[0], static_cast<float>(c.second));
    OrderBand band;
    FillOrderBand(band, pixels, 5, 30);
    std::vector<double> a(1), b(1);
    SumBandTwoBeams(a, b, 1, 1, 40, band, table);
    EXPECT_DOUBLE_EQ(a[0], c.first);
    EXPECT_DOUBLE_EQ(b[0], c.second);
  }
}

// Pixel value = column squared, so that the interpolation along the slit shows in the sums.
Matrix<float> column_squares(int width, int height) {
  Matrix<float> pixels(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  for (int r = 1; r <= height; ++r)
    for (int c = 1; c <= width; ++c) pixels(c, r) = static_cast<float>(c * c);
  return pixels;
}

TEST(TiltedSums, ValuesAreTakenAlongTheSlitAndHeldWithinTheImage) {
  const Matrix<float> pixels = column_squares(30, 40);
  const orders::ApertureTable table = one_order_table(30, 13.0f, 15.0f, 17.0f);
  // Rows 13..17 at full weight, read at columns 19.8, 19.9, 20, 20.1, 20.2 (tilt 0.1 about row 15).
  EXPECT_NEAR(SumOrderTiltedSlit(20, 20, 1, pixels, table, 2, 2, 0.1)[0],
              (0.2 * 361 + 0.8 * 400) + (0.1 * 361 + 0.9 * 400) + 400 + (0.9 * 400 + 0.1 * 441) +
                  (0.8 * 400 + 0.2 * 441),
              1e-3);
  // At the last column the slit's upper half is held at column 30, which itself counts.
  EXPECT_NEAR(SumOrderTiltedSlit(30, 30, 1, pixels, table, 2, 2, 0.1)[0],
              (0.2 * 841 + 0.8 * 900) + (0.1 * 841 + 0.9 * 900) + 3 * 900, 1e-3);
  // The batch kernel reads the tilt solution in units of 1e-4 columns per row.
  OrderBand band;
  FillOrderBand(band, pixels, 8, 22);
  std::vector<std::int32_t> tilt(30, 1000);
  std::vector<double> flux(30);
  SumBandTilted(flux, 1, 30, 40, band, table, tilt);
  EXPECT_NEAR(flux[19], 2000.6, 1e-9);
  EXPECT_NEAR(flux[29], 4482.3, 1e-9);
}

TEST(TiltedSums, TiltZeroEqualsTheVerticalSumAtEveryColumn) {
  Matrix<float> pixels(12, 30);
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 12; ++c) pixels(c, r) = static_cast<float>((r * 37 + c * 11) % 23) - 4.0f;
  orders::ApertureTable table = one_order_table(12, 8.3f, 12.0f, 16.6f);
  for (int c = 1; c <= 12; ++c) table.at(c, 1, 3) = 8.3f + 0.1f * c;  // fractions change along the order
  OrderBand band;
  FillOrderBand(band, pixels, 2, 24);
  std::vector<double> vertical(12), tilted(12);
  SumBandVertical(vertical, 1, 12, 30, band, table);
  SumBandTilted(tilted, 1, 12, 30, band, table, std::vector<std::int32_t>(12, 0));
  for (int c = 1; c <= 12; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(tilted[static_cast<std::size_t>(c - 1)], vertical[static_cast<std::size_t>(c - 1)]);
  }
  // The slit sums of the tilt-map check agree with each other at tilt 0 as well.
  const std::vector<float> v = SumOrderVerticalSlit(1, 12, 1, pixels, table, 3, 2);
  const std::vector<float> t = SumOrderTiltedSlit(1, 12, 1, pixels, table, 3, 2, 0.0);
  EXPECT_EQ(v, t);
}

TEST(SlitSums, TheSlitRunsFromCentreMinusSpanUpToCentrePlusSpanDown) {
  Matrix<float> pixels(5, 40, 0.0f);
  for (int r = 1; r <= 40; ++r) pixels(3, r) = static_cast<float>(r);
  const orders::ApertureTable table = one_order_table(5, 10.0f, 15.5f, 20.0f);
  // L4 = 15.5, up 5 and down 2: L3 = 10.5 (row 10 half), rows 11..17 whole, row 18 half.
  const std::vector<float> s = SumOrderVerticalSlit(2, 4, 1, pixels, table, 5, 2);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[1], 5.0f + (11 + 12 + 13 + 14 + 15 + 16 + 17) + 9.0f);
  EXPECT_FLOAT_EQ(s[0], 0.0f);
  // Columns outside the image give 0.
  const std::vector<float> outside = SumOrderVerticalSlit(5, 7, 1, pixels, table, 5, 2);
  EXPECT_EQ(outside, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(OrderBand, CopiesTheRowsInsideTheImageColumnFastest) {
  Matrix<float> pixels(4, 10);
  for (int r = 1; r <= 10; ++r)
    for (int c = 1; c <= 4; ++c) pixels(c, r) = static_cast<float>(100 * r + c);
  OrderBand band;
  FillOrderBand(band, pixels, -2, 3);
  EXPECT_EQ(band.first_row, 1);
  EXPECT_EQ(band.last_row, 3);
  ASSERT_EQ(band.values.size(), 12u);
  EXPECT_EQ(band.values[5], 202.0);  // (column 2, row 2)
  EXPECT_EQ(band.at(4, 3), 304.0);
  EXPECT_EQ(band.at(4, 4), 0.0);  // outside the band
  FillOrderBand(band, pixels, 9, 12);
  EXPECT_EQ(band.rows(), 2);
  EXPECT_EQ(band.at(1, 9), 901.0);
}

}  // namespace
}  // namespace telk::extraction
