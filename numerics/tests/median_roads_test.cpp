// The medians (MedianInPlace, MedianAndScaledMad, UpperMedianInPlace) against a median computed here, to the bit,
// on every size that takes another road (a network up to 16 values, partitioning below 512, the values' digits
// from 512 on): values with ties, zeros, eighths, noise, a wide spread, subnormals, all equal, and values holding
// a NaN, a negative zero or infinities.
//
// The median as numerics defines it, written out:
// - no values: 0;
// - an odd count: the middle value in ascending order;
// - an even count: 0.5 x (the upper middle value + the lower middle value), in that order of the sum;
// - where a NaN or a negative zero is among the values, ascending order is not fixed by the values (a NaN compares
//   with nothing, -0 equals +0), and the median is what std::nth_element gives on the values in their given
//   order: the value it puts at rank n/2 and, for an even count, the largest value before that rank.
// UpperMedianInPlace is the value of rank n/2 alone, of single-precision values, under the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "numerics/robust_statistics.hpp"

namespace telk::numerics {
namespace median_roads_test {
namespace {

template <class T>
bool holds_nan_or_negative_zero(const std::vector<T>& v) {
  return std::any_of(v.begin(), v.end(), [](T x) { return std::isnan(x) || (x == T(0) && std::signbit(x)); });
}

// The reference median of `values`, as the rules above define it.
double reference_median(std::vector<double> v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  if (holds_nan_or_negative_zero(v)) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (n % 2 == 1) return *mid;
    return 0.5 * (*mid + *std::max_element(v.begin(), mid));
  }
  std::sort(v.begin(), v.end());
  if (n % 2 == 1) return v[n / 2];
  return 0.5 * (v[n / 2] + v[n / 2 - 1]);
}

float reference_upper_median(std::vector<float> v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0f;
  if (holds_nan_or_negative_zero(v))
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
  else
    std::sort(v.begin(), v.end());
  return v[n / 2];
}

// The values' bits in ascending order: equal for two vectors holding the same values in any order.
template <class T>
std::vector<std::uint64_t> sorted_bits(const std::vector<T>& v) {
  std::vector<std::uint64_t> bits;
  for (T x : v) bits.push_back(std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(x));
  std::sort(bits.begin(), bits.end());
  return bits;
}

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

enum class Kind { Ties, Eighths, Noise, Wide, Subnormal, AllEqual, NegativeZero, NaN, Infinities, TwoInfinities };

std::vector<double> values_of(Kind kind, std::size_t n, std::mt19937& g) {
  std::vector<double> v(n);
  std::normal_distribution<double> noise(0.0, 1e-3);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  const double equal = noise(g);
  for (double& x : v) {
    switch (kind) {
      case Kind::Ties: x = static_cast<double>(g() % 5) - 2.0; break;  // +0 among them
      case Kind::Eighths: x = std::ldexp(static_cast<double>(static_cast<int>(g() % 200) - 100), -3); break;
      case Kind::Noise: x = noise(g); break;
      case Kind::Subnormal: x = std::numeric_limits<double>::denorm_min() * (static_cast<double>(g() % 7) - 3.0); break;
      case Kind::AllEqual: x = equal; break;
      case Kind::NegativeZero:
      case Kind::NaN: x = static_cast<double>(g() % 3) - 1.0; break;  // ties and +0 beside the -0 or the NaN
      default: x = wide(g); break;
    }
  }
  if (n == 0) return v;
  if (kind == Kind::NegativeZero)
    for (std::size_t i = 0, m = 1 + g() % 3; i < m; ++i) v[g() % n] = -0.0;
  if (kind == Kind::NaN)
    for (std::size_t i = 0, m = 1 + g() % 2; i < m; ++i) v[g() % n] = std::numeric_limits<double>::quiet_NaN();
  if (kind == Kind::Infinities || kind == Kind::TwoInfinities) {
    v[g() % n] = std::numeric_limits<double>::infinity();
    v[g() % n] = -std::numeric_limits<double>::infinity();
  }
  if (kind == Kind::TwoInfinities && n % 2 == 0)  // the two middle values +-inf: a NaN median
    for (std::size_t i = 0; i < n; ++i) v[i] = i % 2 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  return v;
}

TEST(MedianRoads, EveryRoadGivesTheBitsOfTheMedian) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (std::size_t n : {100, 511, 512, 513, 2048, 2049, 5000}) sizes.push_back(n);
  std::mt19937 g(20261217);
  std::vector<double> work;
  for (std::size_t n : sizes) {
    for (Kind kind : {Kind::Ties, Kind::Eighths, Kind::Noise, Kind::Wide, Kind::Subnormal, Kind::AllEqual,
                      Kind::NegativeZero, Kind::NaN, Kind::Infinities, Kind::TwoInfinities}) {
      for (int trial = 0; trial < (n <= 40 ? 40 : 8); ++trial) {
        SCOPED_TRACE("n " + std::to_string(n) + ", kind " + std::to_string(static_cast<int>(kind)) + ", trial " +
                     std::to_string(trial));
        const std::vector<double> values = values_of(kind, n, g);
        const double expected = reference_median(values);
        std::vector<double> v = values;
        ASSERT_EQ(bits_of(MedianInPlace(v)), bits_of(expected));
        // Callers take further medians of the reordered values (the deviations from the first one).
        ASSERT_EQ(sorted_bits(v), sorted_bits(values));

        std::vector<double> deviations(n);
        for (std::size_t i = 0; i < n; ++i) deviations[i] = std::fabs(values[i] - expected);
        const RobustLocation robust = MedianAndScaledMad(values, work);
        ASSERT_EQ(bits_of(robust.median), bits_of(expected));
        ASSERT_EQ(bits_of(robust.sigma), bits_of(n == 0 ? 0.0 : 1.4826 * reference_median(deviations)));

        const std::vector<float> pixels(values.begin(), values.end());
        std::vector<float> p = pixels;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(UpperMedianInPlace(p)),
                  std::bit_cast<std::uint32_t>(reference_upper_median(pixels)));
        ASSERT_EQ(sorted_bits(p), sorted_bits(pixels));
      }
    }
  }
}

// A few medians known by hand, so that the reference above is itself pinned.
// Fifteen values at a time, four runs side by side: each run's median as UpperMedianInPlace gives it, whatever
// the runs beside it hold (a NaN or a negative zero in one run of four sends all four the single road).
TEST(MedianRoads, FifteenAtATimeGiveEachRunsOwnBits) {
  constexpr std::size_t kWidth = 40, kFirst = 3;  // runs of fifteen inside the rows of an image
  std::mt19937 g(20261218);
  const Kind kinds[] = {Kind::Ties, Kind::Eighths, Kind::Noise, Kind::Wide, Kind::Subnormal, Kind::AllEqual,
                        Kind::NegativeZero, Kind::NaN, Kind::Infinities, Kind::TwoInfinities};
  for (std::size_t count = 0; count <= 13; ++count) {
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE("runs " + std::to_string(count) + ", trial " + std::to_string(trial));
      std::vector<float> image(std::max<std::size_t>(count, 1) * kWidth);
      for (float& x : image) x = static_cast<float>(g() % 1000);
      std::vector<const float*> rows;
      // Mostly runs of one kind at a time (the common case, plain values), now and then a kind of its own each.
      const bool mixed = trial % 3 == 0;
      const Kind shared = kinds[static_cast<std::size_t>(trial) % std::size(kinds)];
      for (std::size_t k = 0; k < count; ++k) {
        const std::vector<double> run = values_of(mixed ? kinds[g() % std::size(kinds)] : shared, 15, g);
        std::copy(run.begin(), run.end(), image.begin() + static_cast<std::ptrdiff_t>(k * kWidth + kFirst));
        rows.push_back(&image[k * kWidth + kFirst]);
      }
      const std::vector<float> before = image;
      std::vector<float> medians(count, -1.0f);
      UpperMediansOf15(rows.data(), count, medians.data());
      for (std::size_t k = 0; k < count; ++k) {
        const std::vector<float> run(rows[k], rows[k] + 15);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(medians[k]), std::bit_cast<std::uint32_t>(reference_upper_median(run)))
            << "run " << k;
      }
      ASSERT_TRUE(std::equal(image.begin(), image.end(), before.begin(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
      }));
    }
  }
}

TEST(MedianRoads, ByHand) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{3}, 3},
      {{2, 1}, 1.5},
      {{5, -1, 4}, 4},
      {{7, 7, 1, 9}, 7},
      {{0.5, -inf, inf, 0.25, 1, 2}, 0.75},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 1},
      {{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 8.5},
  };
  for (const Case& c : cases) {
    std::vector<double> v = c.values;
    EXPECT_EQ(MedianInPlace(v), c.median);
    EXPECT_EQ(reference_median(c.values), c.median);
  }
  // 512 values, 255 of them 1, 2 of them 2 and the rest 3: both middle values are 2.
  std::vector<double> many(512, 3.0);
  std::fill(many.begin(), many.begin() + 255, 1.0);
  many[255] = many[256] = 2.0;
  std::shuffle(many.begin(), many.end(), std::mt19937(7));
  std::vector<double> copy = many;
  EXPECT_EQ(MedianInPlace(copy), 2.0);
  std::vector<float> floats{4, 1, 3, 2};
  EXPECT_EQ(UpperMedianInPlace(floats), 3.0f);
}

}  // namespace
}  // namespace median_roads_test
}  // namespace telk::numerics
