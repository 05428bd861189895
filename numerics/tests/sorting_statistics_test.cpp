// Tests of the sorts, the clipped means, the running medians and the ratio cleaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "numerics/robust_statistics.hpp"
#include "numerics/sorting.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::numerics {
namespace {

std::vector<float> pseudo_random(std::size_t n, unsigned seed) {
  std::vector<float> v(n);
  unsigned s = seed;
  for (auto& x : v) {
    s = s * 1103515245u + 12345u;
    x = static_cast<float>((s >> 8) % 10007) / 7.0f;
  }
  return v;
}

// Every sort: ascending keys, and each companion element still beside its key.
TEST(Sorting, AllSortsOrderKeysAndKeepThePairs) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 10u, 257u, 1000u}) {
    SCOPED_TRACE(n);
    const auto keys0 = pseudo_random(n, static_cast<unsigned>(n) + 7u);
    std::vector<float> companion0(n);
    for (std::size_t i = 0; i < n; ++i) companion0[i] = keys0[i] * 3.0f + 1.0f;  // a pairing we can check
    auto sorted = keys0;
    std::sort(sorted.begin(), sorted.end());

    auto k1 = keys0, c1 = companion0;
    QuickSortPair(k1, c1);
    auto k2 = keys0, c2 = companion0;
    ShellSortPair(k2, c2);
    auto k3 = keys0;
    ShellSortValues(k3);
    std::vector<double> k4(keys0.begin(), keys0.end()), c4(companion0.begin(), companion0.end());
    ShellSortDoublePair(k4, c4);
    EXPECT_EQ(k1, sorted);
    EXPECT_EQ(k2, sorted);
    EXPECT_EQ(k3, sorted);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(c1[i], k1[i] * 3.0f + 1.0f);
      EXPECT_EQ(c2[i], k2[i] * 3.0f + 1.0f);
      EXPECT_EQ(k4[i], static_cast<double>(sorted[i]));
      EXPECT_EQ(c4[i], static_cast<double>(sorted[i] * 3.0f + 1.0f));
    }
  }
}

TEST(Sorting, EqualKeysAreNeverExchangedByTheExchangeSortButAreByTheQuicksort) {
  std::vector<float> keys(6, 4.0f), companion{1, 2, 3, 4, 5, 6};
  auto k = keys, c = companion;
  ShellSortPair(k, c);
  EXPECT_EQ(c, companion);
  // The quicksort stops on keys equal to the pivot and exchanges them: keys stay, the companion moves.
  k = keys;
  c = companion;
  QuickSortPair(k, c);
  EXPECT_EQ(k, keys);
  EXPECT_NE(c, companion);
  std::sort(c.begin(), c.end());
  EXPECT_EQ(c, companion);
  // An already sorted list stays as it is, companion included.
  std::vector<float> ks{1, 2, 3, 4, 5}, cs{9, 8, 7, 6, 5};
  ShellSortPair(ks, cs);
  EXPECT_EQ(cs, (std::vector<float>{9, 8, 7, 6, 5}));
}

TEST(QuickSortColumnPair, SortsOneColumnOnly) {
  Matrix<float> keys(5, 3), companion(5, 3);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 3; ++j) {
      keys(i, j) = static_cast<float>((7 * i + 3 * j) % 11);
      companion(i, j) = static_cast<float>(100 * j + i);
    }
  const auto keys0 = keys, companion0 = companion;
  ASSERT_TRUE(QuickSortColumnPair(4, keys, companion, 2).ok());
  // Column 2 had keys 2, 9, 5, 1, 8 (rows 1..5): the first four are sorted, row 5 stays.
  EXPECT_EQ((std::vector<float>{keys(1, 2), keys(2, 2), keys(3, 2), keys(4, 2), keys(5, 2)}),
            (std::vector<float>{1, 2, 5, 9, 8}));
  EXPECT_EQ((std::vector<float>{companion(1, 2), companion(2, 2), companion(3, 2), companion(4, 2)}),
            (std::vector<float>{204, 201, 203, 202}));
  for (int i = 1; i <= 5; ++i)
    for (int j : {1, 3}) {
      EXPECT_EQ(keys(i, j), keys0(i, j));
      EXPECT_EQ(companion(i, j), companion0(i, j));
    }
  EXPECT_FALSE(QuickSortColumnPair(4, keys, companion, 4).ok());
  EXPECT_FALSE(QuickSortColumnPair(6, keys, companion, 1).ok());
}

// A knot as the tilt map keeps it (the sort takes any record with an order and a column).
struct TiltKnot {
  std::int16_t order = 0;
  double column = 0.0;
  double tilt = 0.0;
};
using Knots = std::vector<TiltKnot>;

std::vector<std::pair<int, double>> order_x(const Knots& m) {
  std::vector<std::pair<int, double>> out;
  for (const auto& k : m) out.emplace_back(k.order, k.column);
  return out;
}

TEST(SortTiltMapKnots, ByOrderThenByXWithinTheCountedOrders) {
  Knots m{{3, 500.0, 0.5}, {3, 100.0, 0.1}, {1, 300.0, 0.3}};
  SortTiltMapKnots(m, 3);
  EXPECT_EQ(order_x(m), (std::vector<std::pair<int, double>>{{1, 300.0}, {3, 100.0}, {3, 500.0}}));
  EXPECT_EQ(m[1].tilt, 0.1);
  EXPECT_EQ(m[2].tilt, 0.5);

  // Three knots of order 2 with X 5, 1, 9: the sort by order exchanges equal keys (giving 9, 1, 5); only when
  // order 2 is counted are they then sorted by X.
  Knots only_order{{2, 5.0, 0}, {2, 1.0, 0}, {2, 9.0, 0}};
  auto counted = only_order;
  SortTiltMapKnots(only_order, 1);
  EXPECT_EQ(order_x(only_order), (std::vector<std::pair<int, double>>{{2, 9.0}, {2, 1.0}, {2, 5.0}}));
  SortTiltMapKnots(counted, 2);
  EXPECT_EQ(order_x(counted), (std::vector<std::pair<int, double>>{{2, 1.0}, {2, 5.0}, {2, 9.0}}));
}

TEST(SigmaClippedMeanMarked, FlagsTheVerdictOfTheLastFlagging) {
  std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
  std::vector<std::int16_t> flags(10, 7);
  EXPECT_DOUBLE_EQ(SigmaClippedMeanMarked(2.0, v, flags), 5.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(flags[static_cast<std::size_t>(i)], -1);
  EXPECT_EQ(flags[9], 0);
  // 1, 2, 3, 4, 100: nothing rejected, mean 22.
  std::vector<std::int16_t> f5(5, 7);
  EXPECT_DOUBLE_EQ(SigmaClippedMeanMarked(2.0, std::vector<double>{1, 2, 3, 4, 100}, f5), 22.0);
  EXPECT_EQ(f5, std::vector<std::int16_t>(5, -1));
  // One value: that value, flags untouched.
  std::vector<std::int16_t> f1{7};
  EXPECT_DOUBLE_EQ(SigmaClippedMeanMarked(2.0, std::vector<double>{4.5}, f1), 4.5);
  EXPECT_EQ(f1[0], 7);
}

TEST(RunningMedian, CorrectsTheWindowAndFillsBothEndsFromTheNearestMedian) {
  std::vector<float> in(10);
  std::iota(in.begin(), in.end(), 1.0f);
  std::vector<float> out(10, -1.0f);
  int w = 3;
  ASSERT_TRUE(RunningMedian(in, out, w).ok());
  EXPECT_EQ(w, 3);
  // Position 9 keeps its own median 9 and position 10 copies it.
  EXPECT_EQ(out, (std::vector<float>{2, 2, 3, 4, 5, 6, 7, 8, 9, 9}));
  w = 4;
  ASSERT_TRUE(RunningMedian(in, out, w).ok());
  EXPECT_EQ(w, 5);
  EXPECT_EQ(out, (std::vector<float>{3, 3, 3, 4, 5, 6, 7, 8, 8, 8}));
  w = 1;
  ASSERT_TRUE(RunningMedian(in, out, w).ok());
  EXPECT_EQ(w, 3);
  // Too short a vector is refused and the output stays.
  std::vector<float> shorter{1, 2, 3, 4}, out4(4, -1.0f);
  int w5 = 5;
  EXPECT_FALSE(RunningMedian(shorter, out4, w5).ok());
  EXPECT_EQ(out4, std::vector<float>(4, -1.0f));
  EXPECT_FALSE(RunningMedianWithHalfWidth(in, out, 2, 3, 4).ok());
}

// The medians agree with numpy's median of every full window.
TEST(RunningMedian, AgreesWithNumpyOnNoisyData) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const auto in = pseudo_random(200, 11u);
  std::ostringstream text;
  text.precision(9);
  for (float v : in) text << v << ' ';
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "v = np.array(sys.argv[1].split(), dtype=np.float32)\n"
      "w = 9; h = w // 2\n"
      "print(' '.join(repr(float(np.median(v[i-h:i+h+1]))) for i in range(h, len(v) - h)))\n",
      {text.str()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream expect(r.out);
  std::vector<float> out(200);
  int w = 9;
  ASSERT_TRUE(RunningMedian(in, out, w).ok());
  for (int i = 5; i <= 196; ++i) {
    double m = 0;
    ASSERT_TRUE(expect >> m);
    EXPECT_EQ(out[static_cast<std::size_t>(i - 1)], static_cast<float>(m)) << "position " << i;
  }
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i - 1)], out[4]);
  for (int i = 197; i <= 200; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i - 1)], out[195]);
}

// Levels worked out by hand (k = 1): the passes drop values lying the level above the mean, never below it.
TEST(RatioClipLevel, RefinesThePopulationLevelPassByPass) {
  // Above 1: 1.1, 1.2, 1.3, 5 -> level 1.647; then 1.1, 1.2, 1.3 about 1.2 -> 0.0816; then 1.1, 1.2 about 1.15
  // -> 0.05, and the kept count fell, so it stops.
  std::vector<float> above{0.5f, 1.1f, 1.2f, 1.3f, 5.0f, 1.0f};
  double level = 0.0;
  RatioClipLevelAboveOne(1, 6, above, level, 1.0);
  EXPECT_NEAR(level, 0.05, 1e-6);
  // Below 1: 0.5, 0.6, 0.65, 0.95 -> 0.1677; 0.5, 0.6, 0.65 about 0.5833 -> 0.0624; 0.5, 0.6 about 0.55 -> 0.05.
  std::vector<float> below{0.5f, 0.6f, 0.65f, 0.95f, 2.0f, 1.0f};
  level = 0.0;
  RatioClipLevelBelowOne(1, 6, below, level, 1.0);
  EXPECT_NEAR(level, 0.05, 1e-6);
  // Nothing on the measured side: the level is left alone. A range leaves out what lies outside it.
  level = 42.0;
  RatioClipLevelAboveOne(1, 2, std::vector<float>{0.5f, 1.0f}, level, 3.0);
  EXPECT_EQ(level, 42.0);
  std::vector<float> framed{9.0f, 1.1f, 1.2f, 1.3f, 5.0f, 7.0f};
  level = 0.0;
  RatioClipLevelAboveOne(2, 5, framed, level, 1.0);  // the 9 and the 7 lie outside the range
  EXPECT_NEAR(level, 0.05, 1e-6);
  level = 0.0;
  RatioClipLevelAboveOne(1, 6, framed, level, 1.0);
  EXPECT_GT(std::fabs(level - 0.05), 0.01);  // with them the passes end elsewhere
}

TEST(CleanSpectrumPairByRatio, ReplacesTheSpectrumThatSticksOut) {
  std::vector<float> a(60), b(60);
  for (int i = 0; i < 60; ++i) {
    a[static_cast<std::size_t>(i)] = 100.0f * (1.0f + 0.01f * std::sin(1.0f * static_cast<float>(i)));
    b[static_cast<std::size_t>(i)] = 100.0f * (1.0f + 0.01f * std::cos(1.7f * static_cast<float>(i)));
  }
  const auto a0 = a, b0 = b;
  a[19] = 1000.0f;  // a hit in A
  b[39] = 1000.0f;  // a hit in B
  a[50] = -5.0f;    // a dead pixel in A
  ASSERT_TRUE(CleanSpectrumPairByRatio(a, b, 7, 3.0).ok());
  EXPECT_NEAR(a[19], 100.0f, 4.0f);
  EXPECT_NEAR(b[39], 100.0f, 4.0f);
  EXPECT_EQ(b[19], b0[19]);
  EXPECT_EQ(a[39], a0[39]);
  for (std::size_t i = 0; i < 60; ++i) {
    if (i == 19 || i == 39 || i == 50) continue;
    EXPECT_NEAR(a[i], a0[i], 4.0f) << i;
    EXPECT_NEAR(b[i], b0[i], 4.0f) << i;
  }
  // The dead pixel became 1; a ratio far below the local one reads as B sticking out, so A keeps its 1.
  EXPECT_EQ(a[50], 1.0f);
}

TEST(CleanSpectrumPairByRatio, EqualSpectraStayAndBadInputIsRefusedUnchanged) {
  std::vector<float> a{5, 6, 7, 8, 9, 10, 11}, b = a;
  ASSERT_TRUE(CleanSpectrumPairByRatio(a, b, 3, 3.0).ok());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (std::vector<float>{5, 6, 7, 8, 9, 10, 11}));
  // Non-positive values become 1 in the caller's vectors even when nothing else changes.
  std::vector<float> c{0, 6, 7, -8, 9}, d{0, 6, 7, -8, 9};
  ASSERT_TRUE(CleanSpectrumPairByRatio(c, d, 3, 3.0).ok());
  EXPECT_EQ(c, (std::vector<float>{1, 6, 7, 1, 9}));
  EXPECT_EQ(d, (std::vector<float>{1, 6, 7, 1, 9}));
  // A scaled ratio beyond the float range, a window longer than the spectra, lengths that differ.
  std::vector<float> e{1e35f, 1, 1, 1, 1}, f{1, 1, 1, 1, 1};
  EXPECT_FALSE(CleanSpectrumPairByRatio(e, f, 3, 3.0).ok());
  EXPECT_EQ(e[0], 1e35f);
  std::vector<float> g{-1, 2, 3}, h{1, 2, 3};
  EXPECT_FALSE(CleanSpectrumPairByRatio(g, h, 5, 3.0).ok());
  EXPECT_EQ(g[0], -1.0f);
  std::vector<float> shorter{1, 2};
  EXPECT_FALSE(CleanSpectrumPairByRatio(h, shorter, 3, 3.0).ok());
}

}  // namespace
}  // namespace telk::numerics
