#include "numlib/include/running_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numlib/include/telk95.h"

namespace {

// Runs a row filter on row 2 of a 3-row matrix whose other rows hold a marker, and returns the whole destination.
using RowFilter = void (*)(const double*, double*, const int32_t*, const int16_t*, const int32_t*, const int16_t*);

std::vector<double> filter_row2(RowFilter f, const std::vector<double>& row, int16_t h) {
  const int32_t L = static_cast<int32_t>(row.size()), r = 2;
  const int16_t unused = 3;
  std::vector<double> src(3 * row.size(), -7.0), dst(3 * row.size(), 99.0);
  std::copy(row.begin(), row.end(), src.begin() + L);
  f(src.data(), dst.data(), &L, &unused, &r, &h);
  return dst;
}

TEST(RunningFilters, SmooMeansFullWindowsAndCopiesEdges) {
  auto dst = filter_row2(SMOO, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2);
  const std::vector<double> expected = {3, 3, 3, 4, 5, 6, 7, 8, 8, 8};
  for (int i = 0; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(dst[10 + i], expected[i]) << i;
    EXPECT_EQ(dst[i], 99.0);       // row 1 untouched
    EXPECT_EQ(dst[20 + i], 99.0);  // row 3 untouched
  }
}

TEST(RunningFilters, SmooSumsIn64Bits) {
  // 2e8 + 1 is no 32-bit float: a sum in 32 bits would lose the 1.
  auto dst = filter_row2(SMOO, {1e8, 1, 1e8, 3, 1e8}, 1);
  EXPECT_DOUBLE_EQ(dst[5 + 1], (1e8 + 1 + 1e8) / 3);
  EXPECT_DOUBLE_EQ(dst[5 + 2], (1 + 1e8 + 3) / 3);
}

TEST(RunningFilters, MedianFilterTakesWindowMedians) {
  const std::vector<double> row = {5, 1, 9, 2, 8};
  const int32_t L = 5, r = 1, unused2 = 0;
  const int16_t unused = 1, h = 1;
  std::vector<double> dst(5, 0), window(3);
  MEDIANFILTER(row.data(), dst.data(), &L, &unused, &r, &h, window.data(), &unused2);
  EXPECT_EQ(dst, (std::vector<double>{5, 5, 2, 8, 8}));
}

TEST(RunningFilters, MedianFilterMatchesSortOnRandomRows) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-100, 100);
  for (int16_t h : {2, 3, 7}) {
    SCOPED_TRACE(h);
    std::vector<double> row(60);
    for (auto& v : row) v = u(gen);
    const int32_t L = 60, r = 1, unused2 = 0;
    const int16_t unused = 1;
    std::vector<double> dst(60), window(2 * h + 1);
    MEDIANFILTER(row.data(), dst.data(), &L, &unused, &r, &h, window.data(), &unused2);
    for (int i = h; i < 60 - h; ++i) {
      std::vector<double> w(row.begin() + i - h, row.begin() + i + h + 1);
      std::sort(w.begin(), w.end());
      EXPECT_EQ(dst[i], w[h]) << i;
    }
  }
}

TEST(RunningFilters, SigmapDividesBy2hMinus2) {
  auto dst = filter_row2(SIGMAP, std::vector<double>(10, 2.0), 3);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(dst[10 + i], std::sqrt(7.0)) << i;
}

TEST(RunningFilters, GuardsRefuseWindowsThatCannotWork) {
  struct Case { RowFilter f; int16_t h; int length; };
  for (auto c : {Case{SIGMAP, 1, 10}, Case{SIGMAP, 0, 10}, Case{SMOO, 5, 10}, Case{SMOO, -1, 10}}) {
    SCOPED_TRACE(c.h);
    telk95_clear_failure();
    auto dst = filter_row2(c.f, std::vector<double>(c.length, 2.0), c.h);
    EXPECT_EQ(telk95_failed(), 1);
    for (double v : dst) EXPECT_EQ(v, 99.0);  // nothing written, no infinity
  }
  telk95_clear_failure();
}

// SMOO2 over a column of n rows (L = 2, column 2), source rows k -> k*k, reference rows k -> 1000 + k.
std::vector<double> smoo2(int32_t n, int16_t h) {
  const int32_t L = 2, p = 2;
  std::vector<double> src(2 * n), ref(2 * n), dst(2 * n, -5.0);
  for (int k = 1; k <= n; ++k) {
    src[(k - 1) * 2 + 1] = double(k) * k;
    src[(k - 1) * 2] = 1e9;  // column 1 must not leak into column 2
    ref[(k - 1) * 2 + 1] = 1000.0 + k;
  }
  SMOO2(src.data(), dst.data(), &p, &L, &n, &h, ref.data());
  std::vector<double> col(n);
  for (int k = 1; k <= n; ++k) {
    EXPECT_EQ(dst[(k - 1) * 2], -5.0);
    col[k - 1] = dst[(k - 1) * 2 + 1];
  }
  return col;
}

TEST(RunningFilters, Smoo2FixedEndRulesOn75Rows) {
  auto d = smoo2(75, 1);
  auto mean3 = [](int k) { return (double(k - 1) * (k - 1) + double(k) * k + double(k + 1) * (k + 1)) / 3; };
  for (int k = 9; k <= 65; ++k) EXPECT_DOUBLE_EQ(d[k - 1], mean3(k)) << k;
  const double a = (mean3(64) + mean3(65)) / 2, b = (1074.0 + 1075.0) / 2;
  for (int k = 66; k <= 75; ++k) EXPECT_NEAR(d[k - 1], a + (k - 64.5) * (b - a) / 10, 1e-9) << k;
  const double c = (mean3(5) + mean3(6)) / 2, e = (mean3(7) + mean3(8)) / 2;
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(d[k - 1], c + (k - 5.5) * (e - c) / 2, 1e-9) << k;
  // Rows 5..8 keep their smoothed values.
  for (int k = 5; k <= 8; ++k) EXPECT_DOUBLE_EQ(d[k - 1], mean3(k)) << k;
}

TEST(RunningFilters, Smoo2FirstRowsLineHoldsForWiderWindows) {
  // h = 5 on 75 rows of k*k: a full window gives k*k + (sum of d*d, d = -5..5) / 11 = k*k + 10. Rows 1..5 take
  // row 6 (46) from the copy; rows 1..4 then lie on the line through (46 + 46) / 2 at 5.5 and (59 + 74) / 2 at
  // 7.5, i.e. 46 + (k - 5.5) x 10.25. The last ten rows run from (4106 + 4235) / 2 at 64.5 to (1074 + 1075) / 2
  // at 74.5.
  auto d = smoo2(75, 5);
  const std::vector<double> first = {-0.125, 10.125, 20.375, 30.625, 46};
  for (int k = 1; k <= 5; ++k) EXPECT_DOUBLE_EQ(d[k - 1], first[k - 1]) << k;
  for (int k = 6; k <= 65; ++k) EXPECT_DOUBLE_EQ(d[k - 1], double(k) * k + 10) << k;
  EXPECT_NEAR(d[65], 3706.1, 1e-9);  // row 66: 4170.5 + 1.5 x (1074.5 - 4170.5) / 10
  EXPECT_NEAR(d[74], 919.7, 1e-9);   // row 75: 4170.5 + 10.5 x (-309.6)
}

TEST(RunningFilters, Smoo2WithFewerThan66RowsCopiesTheEndRows) {
  // Rows 64 and 65 do not exist and n - 65 would be 0 or negative: the last h rows copy row n - h, the first h
  // rows row h + 1, and nothing is left stale.
  for (int32_t n : {65, 40, 3}) {
    SCOPED_TRACE(n);
    telk95_clear_failure();
    auto d = smoo2(n, 1);
    EXPECT_EQ(telk95_failed(), 0);
    auto mean3 = [](int k) { return (double(k - 1) * (k - 1) + double(k) * k + double(k + 1) * (k + 1)) / 3; };
    for (int k = 2; k <= n - 1; ++k) EXPECT_DOUBLE_EQ(d[k - 1], mean3(k)) << k;
    EXPECT_DOUBLE_EQ(d[0], mean3(2));
    EXPECT_DOUBLE_EQ(d[n - 1], mean3(n - 1));
  }
  telk95_clear_failure();
  auto d = smoo2(2, 1);  // no full window at all
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_EQ(d, (std::vector<double>{-5.0, -5.0}));
  telk95_clear_failure();
}

TEST(RunningFilters, MedianValueSortsAndTakesTheUpperMiddle) {
  struct Case { std::vector<float> v; float median; };
  for (const auto& c : {Case{{3, 1, 2}, 2}, Case{{4, 1, 3, 2}, 3}, Case{{7}, 7}, Case{{2, 2, 1, 1}, 2}}) {
    std::vector<float> v = c.v;
    std::vector<int16_t> left(v.size()), right(v.size());
    const auto n = static_cast<int16_t>(v.size());
    float median = -1;
    MEDIANVALUE(&n, v.data(), &median, left.data(), right.data());
    EXPECT_EQ(median, c.median);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  }
  telk95_clear_failure();
  const int16_t zero = 0;
  float median = -1;
  MEDIANVALUE(&zero, nullptr, &median, nullptr, nullptr);
  EXPECT_EQ(median, -1);
  EXPECT_EQ(telk95_failed(), 1);
  telk95_clear_failure();
}

TEST(RunningFilters, QuicksortSortsAdversarialVectors) {
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> u(0, 5);
  for (int n : {2, 3, 17, 1000, 16384, 32767}) {
    SCOPED_TRACE(n);
    std::vector<float> many(n), ascending(n), descending(n);
    for (int k = 0; k < n; ++k) {
      many[k] = float(u(gen));
      ascending[k] = float(k);
      descending[k] = float(n - k);
    }
    for (auto* v : {&many, &ascending, &descending}) {
      std::vector<float> expected = *v;
      std::sort(expected.begin(), expected.end());
      std::vector<int16_t> left(n), right(n);
      const auto nn = static_cast<int16_t>(n);
      float median = 0;
      MEDIANVALUE(&nn, v->data(), &median, left.data(), right.data());
      EXPECT_EQ(*v, expected);
      EXPECT_EQ(median, expected[n / 2]);
    }
  }
}

}  // namespace
