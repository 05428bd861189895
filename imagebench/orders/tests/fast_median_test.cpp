// The fast medians against numerics' own, to the bit: every size that takes another road (the network up to 16
// values, partitioning below 512, the digits from 512 on), values with ties, zeros, eighths, noise and a wide
// spread, and the values on which the fast roads give way (a NaN, a negative zero) or must hold (infinities).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "imagebench/orders/fast_median.hpp"
#include "numerics/robust_statistics.hpp"

namespace telk::orders {
namespace {

enum class FastMedianValues { Ties, Eighths, Noise, Wide, WithNegativeZero, WithNaN, WithInfinities };

std::vector<double> fast_median_values(FastMedianValues kind, std::size_t n, std::mt19937& g) {
  std::vector<double> v(n);
  std::normal_distribution<double> noise(0.0, 1e-3);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (double& x : v) {
    switch (kind) {
      case FastMedianValues::Ties: x = static_cast<double>(g() % 5) - 2.0; break;  // zeros among them, all +0
      case FastMedianValues::Eighths: x = std::ldexp(static_cast<double>(static_cast<int>(g() % 200) - 100), -3); break;
      case FastMedianValues::Noise: x = noise(g); break;
      default: x = wide(g); break;
    }
  }
  if (kind == FastMedianValues::WithNegativeZero) v[g() % n] = -0.0;
  if (kind == FastMedianValues::WithNaN) v[g() % n] = std::nan("");
  if (kind == FastMedianValues::WithInfinities) {
    v[g() % n] = INFINITY;
    v[g() % n] = -INFINITY;
  }
  return v;
}

TEST(FastMedian, TheBitsOfMedianInPlaceAndMedianAndScaledMad) {
  std::mt19937 g(20261217);
  std::vector<std::uint64_t> keys;
  std::vector<double> work;
  for (std::size_t n : {1, 2, 3, 4, 12, 15, 16, 17, 100, 511, 512, 513, 2048, 2049}) {
    for (FastMedianValues kind :
         {FastMedianValues::Ties, FastMedianValues::Eighths, FastMedianValues::Noise, FastMedianValues::Wide,
          FastMedianValues::WithNegativeZero, FastMedianValues::WithNaN, FastMedianValues::WithInfinities}) {
      for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("n " + std::to_string(n) + ", kind " + std::to_string(static_cast<int>(kind)) + ", trial " +
                     std::to_string(trial));
        const std::vector<double> values = fast_median_values(kind, n, g);
        std::vector<double> copy = values;
        const double expected = numerics::MedianInPlace(copy);
        const numerics::RobustLocation robust = numerics::MedianAndScaledMad(values, work);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(FastMedian(values, keys)), std::bit_cast<std::uint64_t>(expected));
        const numerics::RobustLocation fast = FastMedianAndScaledMad(values, work);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.median), std::bit_cast<std::uint64_t>(robust.median));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.sigma), std::bit_cast<std::uint64_t>(robust.sigma));
        if (n <= 16) {
          // The tracer's medians of single-precision pixels.
          const std::vector<float> pixels(values.begin(), values.end());
          std::vector<double> widened(pixels.begin(), pixels.end());
          const double of_floats = numerics::MedianInPlace(widened);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(SmallMedian(std::span<const float>(pixels))),
                    std::bit_cast<std::uint64_t>(of_floats));
        }
      }
    }
  }
}

}  // namespace
}  // namespace telk::orders
