// ComputeRegionStatistics: the table line byte for byte (the numbers found independently with numpy), and the
// Part's special regions: flat, a blank pixel, equal maxima, one row, a total of 0.
#include "imagebench/image/region_statistics.hpp"

#include <gtest/gtest.h>

#include <cstring>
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
