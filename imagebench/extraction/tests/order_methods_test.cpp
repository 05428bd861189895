// The per-order steps of the batch extraction: windows, optimal and weighted extraction, finishing of the rows.
#include "imagebench/extraction/order_methods.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace telk::extraction {
namespace {

orders::ApertureTable table_of(int width, float l3, float l4, float l5) {
  orders::ApertureTable t;
  t.limits = Array3<float>(static_cast<std::size_t>(width), 1, 7, 0.0f);
  for (int c = 1; c <= width; ++c) {
    const float v[7] = {l3 - 4, l3 - 2, l3, l4, l5, l5 + 2, l5 + 4};
    for (int k = 1; k <= 7; ++k) t.at(c, 1, k) = v[k - 1];
  }
  t.mask_type = orders::kMaskTypeCentral;
  return t;
}

TEST(OrderWindow, OneRowBeyondTheLimitsRoundedHalfToEvenWithinTheImage) {
  struct Case {
    float l3, l5;
    int low, high, band_first, band_last;
  };
  const Case cases[] = {
      {10.5f, 20.5f, 10, 22, 5, 27},  // Round(9.5) = 10, Round(21.5) = 22
      {11.5f, 19.5f, 10, 20, 5, 25},  // Round(10.5) = 10, Round(20.5) = 20
      {1.2f, 4.0f, 1, 5, 1, 10},      // Round(0.2) = 0 raised to 1
      {35.0f, 39.6f, 34, 40, 29, 40}, // Round(40.6) = 41 lowered to NAXIS2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l3);
    OrderWindow w;
    ComputeOrderWindow(w, table_of(3, c.l3, (c.l3 + c.l5) / 2, c.l5), 1, 3, 40);
    EXPECT_EQ(w.low[1], c.low);
    EXPECT_EQ(w.high[1], c.high);
    EXPECT_EQ(w.band_first, c.band_first);
    EXPECT_EQ(w.band_last, c.band_last);
    EXPECT_EQ(w.longest, c.high - c.low + 1);
  }
}

// One column per case; the window is rows 10..12 (L3 = L5 = 11).
struct OptimalCase {
  const char* name;
  float d10, d11, d12;
  double adu, noise, expected;
};

class OptimalColumns : public ::testing::TestWithParam<OptimalCase> {};

TEST_P(OptimalColumns, EqualsAduTimesTheSumOfPixelsOfTheWindowSumsSign) {
  const OptimalCase& c = GetParam();
  Matrix<float> pixels(1, 20, 1000.0f);  // rows outside the window must not count
  pixels(1, 10) = c.d10;
  pixels(1, 11) = c.d11;
  pixels(1, 12) = c.d12;
  OrderWindow w;
  ComputeOrderWindow(w, table_of(1, 11, 11, 11), 1, 1, 20);
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  std::vector<double> flux(1, -5.0);
  OptimalExtraction(w, band, 1, c.adu, c.noise, flux);
  EXPECT_NEAR(flux[0], c.expected, 1e-9 * std::max(1.0, std::abs(c.expected)));
}

const OptimalCase kOptimalCases[] = {
    {"AllPositive", 1, 2, 3, 2, 0, 12},
    {"NegativePixelDropsOut", 5, -1, 5, 2, 0, 20},
    {"WindowSumsToZero", 2, -4, 2, 1, 0, 0},
    {"NoiseHasNoEffect", 1, 2, 3, 2, 100, 12},
    {"NegativeSumTakesTheNegativePixels", -5, 1, -5, 1.5, 3, -15},
};
INSTANTIATE_TEST_SUITE_P(Columns, OptimalColumns, ::testing::ValuesIn(kOptimalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FinishCase {
  const char* name;
  std::vector<double> in;
  FinishSettings settings;
  std::vector<double> out;
};

class FinishRows : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishRows, ClipFloorReverseClampInThisOrder) {
  const FinishCase& c = GetParam();
  std::vector<double> row = c.in;
  std::vector<double> second = c.in;
  FinishOrderRows(row, second, c.settings);
  ASSERT_EQ(row.size(), c.out.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row[i], c.out[i]);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const FinishCase kFinishCases[] = {
    {"LeftClip", {5, 6, 7, 8, 9, 10}, {3, 0, false, false}, {8, 8, 8, 8, 9, 10}},
    {"RightClipCoversOneMore", {5, 6, 7, 8, 9, 10}, {0, 2, false, false}, {5, 6, 7, 7, 7, 7}},
    {"Floor", {-5, 0, 3, kNaN}, {0, 0, false, false}, {0.0001, 0.0001, 3, 0.0001}},
    {"Reverse", {1, 2, 3, 4, 5}, {0, 0, true, false}, {5, 4, 3, 2, 1}},
    {"ClampAfterFloor", {2e30, -3, 1e30}, {0, 0, false, false}, {0, 0.0001, 1e30}},
    {"ClipThenReverse", {9, 1, 2, 3}, {1, 0, true, false}, {3, 2, 1, 1}},
};
INSTANTIATE_TEST_SUITE_P(Rows, FinishRows, ::testing::ValuesIn(kFinishCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinishRows, TheSecondBeamIsClippedFlooredAndReversedButNotClamped) {
  std::vector<double> first = {2e30, -1, 4, 5};
  std::vector<double> second = {2e30, -1, 4, 5};
  FinishOrderRows(first, second, FinishSettings{0, 0, true, true});
  EXPECT_EQ(first, (std::vector<double>{5, 4, 0.0001, 0}));
  EXPECT_EQ(second, (std::vector<double>{5, 4, 0.0001, 2e30}));
  // Without the two-beam flag the second row is not touched.
  std::vector<double> untouched = {-1, 2};
  std::vector<double> one = {-1, 2};
  FinishOrderRows(one, untouched, FinishSettings{0, 0, false, false});
  EXPECT_EQ(untouched, (std::vector<double>{-1, 2}));
}

TEST(FinishRows, ClipsMustLeaveAColumnToCopy) {
  EXPECT_TRUE(ClipsFit(5, 8, 10));
  EXPECT_FALSE(ClipsFit(10, 0, 10));
  EXPECT_FALSE(ClipsFit(0, 9, 10));
}

TEST(MethodText, OnlyTheExactNamesSelectTheFits) {
  EXPECT_EQ(MethodFromText("WEIGHTED"), ExtractionMethod::Weighted);
  EXPECT_EQ(MethodFromText("OPTIMAL"), ExtractionMethod::Optimal);
  EXPECT_EQ(MethodFromText("SIMPLE"), ExtractionMethod::Simple);
  EXPECT_EQ(MethodFromText("optimal"), ExtractionMethod::Simple);
  EXPECT_STREQ(MethodText(ExtractionMethod::Optimal), "OPTIMAL");
}

// Gaussians A exp(-ln2 ((row - c) / w)^2) sampled at whole rows, the same in every column.
constexpr double kAreaPerAw = 2.12893403886252;  // sqrt(pi / ln 2)

Matrix<float> gaussian_columns(int width, int height, std::vector<std::array<double, 3>> peaks) {
  Matrix<float> pixels(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 0.0f);
  for (int r = 1; r <= height; ++r)
    for (int c = 1; c <= width; ++c) {
      double v = 0;
      for (const auto& p : peaks) v += p[0] * std::exp(-std::log(2.0) * std::pow((r - p[1]) / p[2], 2));
      pixels(c, r) = static_cast<float>(v);
    }
  return pixels;
}

TEST(WeightedExtraction, OneBeamGivesTheGaussianAreaTimesTheGain) {
  const int width = 40;
  const Matrix<float> pixels = gaussian_columns(width, 40, {{1000.0, 20.3, 2.0}});
  OrderWindow w;
  ComputeOrderWindow(w, table_of(width, 14, 20, 26), 1, width, 40);
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  std::vector<double> flux(width), unused(width);
  std::vector<std::int16_t> split;
  EXPECT_EQ(WeightedExtraction(w, band, width, 1.0, false, flux, unused, split), 0);
  const double area = 1000.0 * 2.0 * kAreaPerAw;
  for (int i = 0; i < width; ++i) EXPECT_NEAR(flux[static_cast<std::size_t>(i)], area, 1e-3 * area) << i;
  std::vector<double> doubled(width);
  WeightedExtraction(w, band, width, 2.0, false, doubled, unused, split);
  EXPECT_NEAR(doubled[7], 2 * flux[7], 1e-9 * area);
  // An amplitude beyond 100000 data units gives 0, whatever the gain.
  const Matrix<float> bright = gaussian_columns(width, 40, {{200000.0, 20.3, 2.0}});
  FillOrderBand(band, bright, w.band_first, w.band_last);
  WeightedExtraction(w, band, width, 0.25, false, flux, unused, split);
  EXPECT_EQ(flux[3], 0.0);
}

// An order that bends across 60 rows of the frame, with a pixel that is no number inside a window: the profile
// fits from the order's cuts alone (FillOrderCuts, a window's rows per column) are those from its band, bit for
// bit, for both fits; the cuts hold the longest window's rows per column, far fewer than the rows the band spans.
TEST(WeightedExtraction, TheCutsOfTheWindowsFitAsTheBand) {
  const int width = 120, height = 100;
  Matrix<float> pixels(width, height, 0.0f);
  orders::ApertureTable table;
  table.limits = Array3<float>(width, 1, 7, 0.0f);
  std::uint32_t state = 3;
  for (int c = 1; c <= width; ++c) {
    const double x = (c - 60.5) / 60.0;
    const double mid = 50.0 + 30.0 * x * x * x + 10.0 * x;  // from 10 to 90: bent across 80 rows
    const float v[7] = {0, 0, static_cast<float>(mid - 6.5), static_cast<float>(mid), static_cast<float>(mid + 6.5),
                        0, 0};
    for (int j = 1; j <= 7; ++j) table.at(c, 1, j) = v[j - 1];
    for (int r = 1; r <= height; ++r) {
      state = state * 1664525U + 1013904223U;
      double p = static_cast<double>(state >> 24) / 16.0;
      p += 800.0 * std::exp(-std::log(2.0) * std::pow((r - mid + 2.5) / 1.5, 2));
      p += 500.0 * std::exp(-std::log(2.0) * std::pow((r - mid - 2.5) / 1.7, 2));
      pixels(c, r) = static_cast<float>(p);
    }
  }
  OrderWindow w;
  ComputeOrderWindow(w, table, 1, width, height);
  pixels(33, w.low[32] + 4) = std::numeric_limits<float>::quiet_NaN();
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  std::vector<double> cuts;
  FillOrderCuts(cuts, w, pixels, width);
  EXPECT_EQ(cuts.size(), static_cast<std::size_t>(w.longest) * width);
  EXPECT_LT(3 * cuts.size(), band.values.size());
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two beams" : "one beam");
    std::vector<double> a(width, 7.0), a_b(width, 7.0), b(width, 7.0), b_b(width, 7.0);
    std::vector<std::int16_t> split_a, split_b;
    const int failed_a = WeightedExtraction(w, band, width, 1.5, two, a, a_b, split_a);
    const int failed_b = WeightedExtraction(w, std::span<const double>(cuts), width, 1.5, two, b, b_b, split_b);
    EXPECT_EQ(failed_b, failed_a);
    EXPECT_EQ(split_b, split_a);
    for (int i = 0; i < width; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(b[i]), std::bit_cast<std::uint64_t>(a[i])) << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(b_b[i]), std::bit_cast<std::uint64_t>(a_b[i])) << i;
    }
    EXPECT_GT(b[60], 1000.0);  // the order's own area, not a missing value
  }
}

TEST(WeightedExtraction, TwoBeamsOnEitherSideOfTheValley) {
  const int width = 12;
  // Window rows 10..24 (15 rows): beams at rows 13 and 21, the valley near row 17.
  const Matrix<float> pixels = gaussian_columns(width, 40, {{800.0, 13.0, 1.5}, {500.0, 21.0, 1.8}});
  OrderWindow w;
  ComputeOrderWindow(w, table_of(width, 11, 17, 23), 1, width, 40);
  ASSERT_EQ(w.low[0], 10);
  ASSERT_EQ(w.high[0], 24);
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  std::vector<double> a(width), b(width);
  std::vector<std::int16_t> split;
  EXPECT_EQ(WeightedExtraction(w, band, width, 1.0, true, a, b, split), 0);
  EXPECT_NEAR(a[0], 800 * 1.5 * kAreaPerAw, 1.0);
  EXPECT_NEAR(b[0], 500 * 1.8 * kAreaPerAw, 1.0);
  ASSERT_EQ(split.size(), static_cast<std::size_t>(width));
  EXPECT_GE(split[0], 6);  // window rows 15..19
  EXPECT_LE(split[0], 10);
  // A column of negative values only gives 0 in both beams.
  Matrix<float> negative(width, 40, -3.0f);
  FillOrderBand(band, negative, w.band_first, w.band_last);
  WeightedExtraction(w, band, width, 1.0, true, a, b, split);
  EXPECT_EQ(a[2], 0.0);
  EXPECT_EQ(b[2], 0.0);
}

TEST(WeightedExtraction, AColumnWithoutAFitIsMissingAndCounted) {
  const int width = 6;
  // Windows of 5 rows are too short for two beams (six are needed): no column has a fit.
  const Matrix<float> pixels = gaussian_columns(width, 40, {{800.0, 19.0, 1.0}, {500.0, 21.0, 1.0}});
  OrderWindow w;
  ComputeOrderWindow(w, table_of(width, 19, 20, 21), 1, width, 40);
  ASSERT_EQ(w.high[0] - w.low[0] + 1, 5);
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  std::vector<double> a(width, 7.0), b(width, 7.0);
  std::vector<std::int16_t> split;
  EXPECT_EQ(WeightedExtraction(w, band, width, 1.0, true, a, b, split), width);
  EXPECT_EQ(a[0], -1e30);
  EXPECT_EQ(b[5], -1e30);
  // The finishing turns such a column into the floor value, never into a neighbour's flux.
  FinishOrderRows(a, b, FinishSettings{0, 0, false, true});
  EXPECT_EQ(a[0], 0.0001);
  EXPECT_EQ(b[0], 0.0001);
}

}  // namespace
}  // namespace telk::extraction

namespace telk::extraction {
namespace {

// Twelve orders of two beams each, with noise and a short order at the top edge: the orders extracted all at once
// on the machine's cores are those of the per-order calls, bit for bit, with the same valleys and failed columns.
TEST(ExtractOrdersAtOnce, EveryOrderIsThatOfThePerOrderCall) {
  const int width = 64, height = 200, count = 12;
  Matrix<float> pixels(width, height, 0.0f);
  std::uint32_t state = 7;
  for (int r = 1; r <= height; ++r)
    for (int c = 1; c <= width; ++c) {
      state = state * 1664525U + 1013904223U;
      double v = static_cast<double>(state >> 24) / 16.0;
      for (int k = 0; k < count; ++k) {
        const double centre = 8.0 + 16.0 * k + 0.02 * c;
        v += (600.0 + 40 * k) * std::exp(-std::log(2.0) * std::pow((r - centre + 3) / 1.4, 2));
        v += (400.0 + 25 * k) * std::exp(-std::log(2.0) * std::pow((r - centre - 3) / 1.6, 2));
      }
      pixels(c, r) = static_cast<float>(v);
    }
  orders::ApertureTable table;
  table.limits = Array3<float>(width, count, 7, 0.0f);
  for (int k = 1; k <= count; ++k)
    for (int c = 1; c <= width; ++c) {
      const float mid = static_cast<float>(8.0 + 16.0 * (k - 1) + 0.02 * c);
      const float v[7] = {mid - 10, mid - 8, mid - 6.5f, mid, mid + 6.5f, mid + 8, mid + 10};
      for (int j = 1; j <= 7; ++j) table.at(c, k, j) = v[j - 1];
    }
  struct Case {
    const char* label;
    ExtractionMethod method;
    bool two_beams;
  };
  for (const Case& c : {Case{"one beam", ExtractionMethod::Weighted, false},
                        Case{"two beams", ExtractionMethod::Weighted, true},
                        Case{"optimal", ExtractionMethod::Optimal, false}}) {
    SCOPED_TRACE(c.label);
    std::vector<ExtractedOrder> all;
    ExtractOrdersAtOnce(all, c.method, pixels, table, 2, count, width, height, 1.5, 9.0, c.two_beams);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(count - 1));
    int failed_in_all = 0;
    for (int o = 2; o <= count; ++o) {
      SCOPED_TRACE(o);
      OrderWindow w;
      ComputeOrderWindow(w, table, o, width, height);
      OrderBand band;
      FillOrderBand(band, pixels, w.band_first, w.band_last);
      std::vector<double> flux(width, 0.0), flux_b(width, 0.0);
      std::vector<std::int16_t> split;
      int failed = 0;
      if (c.method == ExtractionMethod::Optimal)
        OptimalExtraction(w, band, width, 1.5, 9.0, flux);
      else
        failed = WeightedExtraction(w, band, width, 1.5, c.two_beams, flux, flux_b, split);
      const ExtractedOrder& e = all[static_cast<std::size_t>(o - 2)];
      ASSERT_EQ(e.flux.size(), flux.size());
      for (int i = 0; i < width; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(e.flux[i]), std::bit_cast<std::uint64_t>(flux[i])) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(e.flux_b[i]), std::bit_cast<std::uint64_t>(flux_b[i])) << i;
      }
      EXPECT_EQ(e.split, split);
      EXPECT_EQ(e.failed, failed);
      failed_in_all += failed;
      // The fluxes are the orders' own: the Gaussian areas of the beams, not zeros or a neighbour's.
      if (c.method == ExtractionMethod::Weighted && !c.two_beams) {
        EXPECT_GT(flux[10], 1000.0);
      }
    }
    if (c.two_beams) {
      EXPECT_EQ(failed_in_all, 0);
    }
  }
}

}  // namespace
}  // namespace telk::extraction

namespace telk::extraction {
namespace {

// The optimal extraction from the image (four columns at once) against the per-column one over the band, bit for
// bit: windows of different heights side by side, a window cut off at the image's top and bottom rows, columns
// without a window, NaN, infinite, negative and zero pixels, windows that sum to 0, and a width that leaves a
// tail of columns after the groups of four.
TEST(OptimalExtraction, FromTheImageBitForBitAsFromTheBand) {
  const int width = 26, height = 40;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Matrix<float> pixels(width, height, 0.0f);
  std::uint32_t state = 3;
  for (int r = 1; r <= height; ++r)
    for (int c = 1; c <= width; ++c) {
      state = state * 1664525U + 1013904223U;
      pixels(c, r) = static_cast<float>(static_cast<int>(state >> 22) - 200) / 3.0f;
    }
  pixels(5, 20) = nan;
  pixels(9, 21) = inf;
  for (int r = 1; r <= height; ++r) pixels(13, r) = 0.0f;  // F0 = 0
  pixels(14, 19) = 4.0f, pixels(14, 20) = -4.0f, pixels(14, 21) = 0.0f;
  for (int r = 18; r <= 22; ++r) pixels(15, r) = -1.0f;  // negative window: every P set to 0
  orders::ApertureTable table;
  table.limits = Array3<float>(width, 1, 7, 0.0f);
  for (int c = 1; c <= width; ++c) {
    // Heights from 3 to 9 rows, centres wandering by whole rows; columns 3 and 4 off the table (no window),
    // columns 21..24 reaching past the first and last rows (a group of four), 25 and 26 after the groups.
    float mid = 20.0f + static_cast<float>(c % 5) - 2.0f, half = 1.0f + static_cast<float>(c % 4);
    if (c >= 21 && c <= 24) mid = c % 2 == 0 ? 2.0f : 38.5f, half = 4.0f;
    const float nowhere = std::numeric_limits<float>::quiet_NaN();
    const float v[7] = {mid - half - 2, mid - half - 1, mid - half, mid, mid + half, mid + half + 1, mid + half + 2};
    for (int k = 1; k <= 7; ++k) table.at(c, 1, k) = (c == 3 || c == 4) ? nowhere : v[k - 1];
  }
  OrderWindow w;
  ComputeOrderWindow(w, table, 1, width, height);
  OrderBand band;
  FillOrderBand(band, pixels, w.band_first, w.band_last);
  for (const auto& [adu, noise] : {std::pair{1.5, 9.0}, std::pair{2.0, 0.0}}) {
    std::vector<double> from_band(width, -7.0), from_image(width, -7.0);
    OptimalExtraction(w, band, width, adu, noise, from_band);
    OptimalExtraction(w, pixels, width, adu, noise, from_image);
    for (int i = 0; i < width; ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(from_image[i]), std::bit_cast<std::uint64_t>(from_band[i]))
          << "column " << i + 1 << ": " << from_image[i] << " " << from_band[i];
  }
}

}  // namespace
}  // namespace telk::extraction
