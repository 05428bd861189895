// The generator's random numbers: reference sequences and the moments of the deviates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tools/echelle_synth/synth_random.hpp"

namespace telk::synth {
namespace {

TEST(SynthRandom, Pcg32ReproducesTheReferenceSequence) {
  // pcg32-demo of the reference implementation, seeded pcg32_srandom_r(&rng, 42u, 54u).
  Pcg32 rng(42u, 54u);
  const std::uint32_t expected[] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
  for (std::uint32_t e : expected) EXPECT_EQ(rng.next_u32(), e);
}

TEST(SynthRandom, SplitMix64ReproducesTheReferenceSequence) {
  // Outputs of the reference splitmix64.c for the state 0.
  std::uint64_t state = 0;
  EXPECT_EQ(splitmix64_next(state), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(splitmix64_next(state), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(splitmix64_next(state), 0x06c45d188009454fULL);
}

TEST(SynthRandom, DeviatesHaveTheirMoments) {
  struct Case {
    const char* name;
    double mean;       // of the distribution
    double variance;   // of the distribution
    int kind;          // 0 uniform, 1 normal, 2 Poisson
    double parameter;  // Poisson mean
  };
  const Case cases[] = {
      {"uniform", 0.5, 1.0 / 12.0, 0, 0},   {"normal", 0.0, 1.0, 1, 0},
      {"poisson 0.7", 0.7, 0.7, 2, 0.7},    {"poisson 12", 12.0, 12.0, 2, 12.0},
      {"poisson 1e4", 1e4, 1e4, 2, 1e4},
  };
  const int n = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pcg32 rng(20260314u);
    double sum = 0, sum2 = 0, minimum = 1e300;
    for (int i = 0; i < n; ++i) {
      double v = c.kind == 0 ? rng.uniform() : c.kind == 1 ? rng.normal() : rng.poisson(c.parameter);
      sum += v;
      sum2 += v * v;
      minimum = std::min(minimum, v);
    }
    double mean = sum / n;
    double variance = sum2 / n - mean * mean;
    // Five standard errors of the mean and of the variance (about sqrt(2/n) relative for these shapes).
    EXPECT_NEAR(mean, c.mean, 5.0 * std::sqrt(c.variance / n));
    EXPECT_NEAR(variance, c.variance, 5.0 * c.variance * std::sqrt(3.0 / n));
    if (c.kind != 1) {
      EXPECT_GE(minimum, 0.0);
    }
  }
}

TEST(SynthRandom, PoissonOfSmallMeansGivesWholeCounts) {
  Pcg32 rng(7u);
  int zeros = 0;
  for (int i = 0; i < 10000; ++i) {
    double v = rng.poisson(2.0);
    ASSERT_EQ(v, std::floor(v));
    zeros += v == 0.0;
  }
  // P(0) = e^-2 = 0.1353; binomial sd over 10000 draws is 0.0034.
  EXPECT_NEAR(zeros / 10000.0, 0.1353352832366127, 0.017);
  EXPECT_EQ(rng.poisson(0.0), 0.0);
  EXPECT_EQ(rng.poisson(-3.0), 0.0);
}

TEST(SynthRandom, SameSeedSameStreamOtherSeedOtherStream) {
  Pcg32 a(99u), b(99u), c(100u);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    std::uint32_t va = a.next_u32();
    EXPECT_EQ(va, b.next_u32());
    differs = differs || va != c.next_u32();
  }
  EXPECT_TRUE(differs);
  EXPECT_NE(mix_seed(1, 1), mix_seed(1, 2));
  EXPECT_NE(mix_seed(1, 1), mix_seed(2, 1));
}

}  // namespace
}  // namespace telk::synth
