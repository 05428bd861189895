// ComputeRegionStatistics: the table line byte for byte (the numbers found independently with numpy), and the
// Part's special regions: flat, a blank pixel, equal maxima, one row, a total of 0.
#include "imagebench/image/region_statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace telk::imagebench {
namespace {

Matrix<float> frame_of(int n1, int n2, const std::vector<float>& values) {
  Matrix<float> m(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  std::copy(values.begin(), values.end(), m.begin());
  return m;
}

TEST(ComputeRegionStatistics, TheLineOfASmallRegion) {
  // Rows 10 20 30 / 40 50 0.5, inside a frame whose other pixels must not count.
  const Matrix<float> frame = frame_of(4, 3, {10, 20, 30, 999,  //
                                              40, 50, 0.5f, 999,  //
                                              999, 999, 999, 999});
  std::string text = "before\r\n";
  ComputeRegionStatistics(1, 3, 1, 2, frame, text);
  const std::string line =
      "         150.5       50.000      2:     2         25.0833         .500      3:     2      18.5753      "
      "14.9167         345.0417        .0127         -1.8056       1.87:      1.60";
  EXPECT_EQ(line.size(), 178u);
  EXPECT_EQ(text, "before\r\n" + line + "\r\n");
}

TEST(ComputeRegionStatistics, SpecialRegions) {
  // Flat: no spread, skewness and kurtosis -1000.
  const Matrix<float> flat(5, 4, 7.0f);
  const RegionStatistics f = MeasureRegion(flat, 2, 4, 1, 3);
  EXPECT_EQ(f.count, 9);
  EXPECT_EQ(f.variance, 0.0);
  EXPECT_EQ(f.std_dev, 0.0);
  EXPECT_EQ(f.skewness, -1000.0);
  EXPECT_EQ(f.kurtosis, -1000.0);
  EXPECT_EQ(RegionStatisticsLine(f).substr(128, 28), "  -1000.0000      -1000.0000");

  // A blank pixel is the maximum, with its place; equal maxima and minima report the first in scan order.
  const Matrix<float> blank = frame_of(3, 3, {1, 9, 1,  //
                                              9, 1e30f, 0,  //
                                              0, 9, 9});
  const RegionStatistics b = MeasureRegion(blank, 1, 3, 1, 3);
  EXPECT_EQ(b.max, static_cast<double>(1e30f));
  EXPECT_EQ(b.max_x, 2);
  EXPECT_EQ(b.max_y, 2);
  EXPECT_EQ(b.min, 0.0);
  EXPECT_EQ(b.min_x, 3);
  EXPECT_EQ(b.min_y, 2);
  const RegionStatistics ties = MeasureRegion(blank, 1, 3, 3, 3);  // one row: 0 9 9
  EXPECT_EQ(ties.max_x, 2);
  EXPECT_EQ(ties.count, 3);
  EXPECT_EQ(ties.total, 18.0);

  // A total of 0: no centre of mass, "n/a" in both of its fields rather than a division by zero.
  const Matrix<float> zero = frame_of(2, 1, {-3, 3});
  const RegionStatistics z = MeasureRegion(zero, 1, 2, 1, 1);
  EXPECT_FALSE(z.has_centre);
  const std::string line = RegionStatisticsLine(z);
  EXPECT_EQ(line.substr(line.size() - 21), "       n/a:       n/a");
  EXPECT_EQ(line.find("nan"), std::string::npos);
  EXPECT_EQ(line.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

TEST(MeasureRegion, TheNumbersDoNotDependOnTheThreads) {
  // Non-integer pixels (whose sums round), equal maxima and minima in several rows: every field
  // the same, to the last bit, on 1, 3 and 8 threads, and the extremes the first in scan order.
  const int n1 = 301, n2 = 203;
  Matrix<float> frame(n1, n2);
  unsigned state = 12345;
  for (std::size_t y = 1; y <= static_cast<std::size_t>(n2); ++y)
    for (std::size_t x = 1; x <= static_cast<std::size_t>(n1); ++x) {
      state = state * 1103515245u + 12345u;
      frame(x, y) = 1000.0f + static_cast<float>((state >> 8) % 100000) / 37.0f;
    }
  frame(17, 40) = frame(5, 90) = frame(200, 90) = 9000.5f;
  frame(33, 12) = frame(34, 12) = frame(1, 150) = -7.25f;
  const RegionStatistics one = MeasureRegion(frame, 3, 299, 2, 201, 1);
  EXPECT_EQ(one.max, 9000.5);
  EXPECT_EQ(one.max_x, 17);
  EXPECT_EQ(one.max_y, 40);
  EXPECT_EQ(one.min, -7.25);
  EXPECT_EQ(one.min_x, 33);
  EXPECT_EQ(one.min_y, 12);
  for (std::size_t threads : {3u, 8u}) {
    SCOPED_TRACE(threads);
    const RegionStatistics s = MeasureRegion(frame, 3, 299, 2, 201, threads);
    for (auto [a, b] : {std::pair{s.total, one.total}, std::pair{s.mean, one.mean}, std::pair{s.std_dev, one.std_dev},
                        std::pair{s.aver_dev, one.aver_dev}, std::pair{s.variance, one.variance},
                        std::pair{s.skewness, one.skewness}, std::pair{s.kurtosis, one.kurtosis},
                        std::pair{s.centre_x, one.centre_x}, std::pair{s.centre_y, one.centre_y},
                        std::pair{s.max, one.max}, std::pair{s.min, one.min}})
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
    EXPECT_EQ(std::tie(s.max_x, s.max_y, s.min_x, s.min_y, s.count), std::tie(one.max_x, one.max_y, one.min_x, one.min_y, one.count));
    EXPECT_EQ(RegionStatisticsLine(s), RegionStatisticsLine(one));
  }
}

}  // namespace
}  // namespace telk::imagebench

namespace telk::imagebench {
namespace {

// The extremes and their places as a plain scan of the region finds them: a strictly larger (smaller) pixel
// replaces the one kept, starting from the RegionStatistics values, so NaN never counts and ties keep the first.
// An infinity has no level either: it counts no more than NaN.
struct Scan {
  double max = RegionStatistics{}.max, min = RegionStatistics{}.min;
  int max_x = 0, max_y = 0, min_x = 0, min_y = 0;
};
Scan scan(const Matrix<float>& f, int x1, int x2, int y1, int y2) {
  Scan s;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      const double v = f(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
      if (std::isinf(v)) continue;
      if (v > s.max) s.max = v, s.max_x = x, s.max_y = y;
      if (v < s.min) s.min = v, s.min_x = x, s.min_y = y;
    }
  return s;
}

TEST(MeasureRegion, ExtremesAsAScanFindsThem) {
  // Rows of 70 pixels (blocks of 16 and 32 and a tail): NaN pixels, equal extremes in different places of a row,
  // +0 and -0 as the largest, infinities, a row of NaN only, and a row that never beats the starting values.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const int n1 = 70, n2 = 9;
  Matrix<float> f(n1, n2);
  for (int y = 1; y <= n2; ++y)
    for (int x = 1; x <= n1; ++x) f(x, y) = static_cast<float>((x * 37 + y * 11) % 23) - 40.0F;
  f(3, 1) = nan;                                     // NaN first in the row
  f(50, 1) = 7.0F, f(19, 1) = 7.0F, f(66, 1) = 7.0F;  // ties: the first one (column 19)
  f(69, 2) = -90.0F, f(33, 2) = -90.0F;              // ties in the block part and the tail
  for (int x = 1; x <= n1; ++x) f(x, 3) = -1.0F;
  f(40, 3) = -0.0F, f(12, 3) = 0.0F, f(61, 3) = -0.0F;  // +0 and -0 as the largest: the first, with its sign
  for (int x = 1; x <= n1; ++x) f(x, 4) = nan;
  f(5, 5) = inf, f(6, 5) = -inf;
  for (int x = 1; x <= n1; ++x) f(x, 6) = -2e38F;  // below the starting maximum, and -inf, never the largest
  f(70, 6) = -inf;
  for (const auto& [x1, x2, y1, y2] : {std::tuple{1, 70, 1, 1}, std::tuple{1, 70, 2, 2}, std::tuple{1, 70, 3, 3},
                                       std::tuple{2, 69, 3, 3}, std::tuple{1, 70, 4, 4}, std::tuple{1, 70, 6, 6},
                                       std::tuple{1, 70, 1, 9}, std::tuple{13, 45, 1, 4}, std::tuple{7, 7, 1, 9}}) {
    SCOPED_TRACE(::testing::Message() << x1 << ".." << x2 << " x " << y1 << ".." << y2);
    const RegionStatistics got = MeasureRegion(f, x1, x2, y1, y2, 2);
    const Scan want = scan(f, x1, x2, y1, y2);
    EXPECT_EQ(std::memcmp(&got.max, &want.max, sizeof got.max), 0) << got.max << " " << want.max;
    EXPECT_EQ(std::memcmp(&got.min, &want.min, sizeof got.min), 0) << got.min << " " << want.min;
    EXPECT_EQ(std::tie(got.max_x, got.max_y, got.min_x, got.min_y),
              std::tie(want.max_x, want.max_y, want.min_x, want.min_y));
  }
}

TEST(RegionMeasure, RowsTakenInAnyOrderAndBlockGiveTheNumbersOfMeasureRegion) {
  const int n1 = 157, n2 = 61;
  Matrix<float> frame(n1, n2);
  unsigned state = 99;
  for (float& v : frame) {
    state = state * 1103515245u + 12345u;
    v = 500.0F + static_cast<float>((state >> 8) % 10000) / 7.0F;
  }
  const RegionStatistics whole = MeasureRegion(frame, 4, 150, 3, 58, 1);
  // Rows handed over backwards in blocks of 5 (rows outside the region among them), from the frame's column 1.
  RegionMeasure measure(4, 150, 3, 58);
  for (int y = n2 - 4; y >= -3; y -= 5) {
    const int from = std::max(y, 1);
    measure.take_rows(frame.line(static_cast<std::size_t>(from)), frame.size1(), from, y + 5 - from);
  }
  const RegionStatistics got = measure.finish(frame, 3);
  EXPECT_EQ(RegionStatisticsLine(got), RegionStatisticsLine(whole));
  for (auto [a, b] : {std::pair{got.total, whole.total}, std::pair{got.variance, whole.variance},
                      std::pair{got.skewness, whole.skewness}, std::pair{got.kurtosis, whole.kurtosis},
                      std::pair{got.centre_x, whole.centre_x}, std::pair{got.centre_y, whole.centre_y}})
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
}

}  // namespace
}  // namespace telk::imagebench
