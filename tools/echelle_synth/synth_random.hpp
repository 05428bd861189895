// Deterministic random numbers for the synthetic frame generator: the same seed gives the same numbers on every
// machine and compiler (the standard library's distributions differ between library versions, so none is used).
#pragma once

#include <cstdint>

namespace telk::synth {

// SplitMix64 (Steele, Lea, Flood 2014): a 64-bit mixer used to derive independent seeds.
std::uint64_t splitmix64_next(std::uint64_t& state);

// Hash of a value through one SplitMix64 step, for seeds derived from (seed, salt) pairs.
std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t salt);

// PCG32 (O'Neill 2014, XSH RR 64/32) with Gaussian and Poisson deviates built on it.
class Pcg32 {
 public:
  // The reference seeding of pcg32_srandom_r(initstate, initseq).
  Pcg32(std::uint64_t init_state, std::uint64_t init_sequence);
  // Seeded from one 64-bit value through SplitMix64.
  explicit Pcg32(std::uint64_t seed);

  std::uint32_t next_u32();
  // Uniform in [0, 1) with 53 random bits.
  double uniform();
  // Uniform in (0, 1): never 0, for logarithms.
  double uniform_open();
  // Standard normal deviate (Marsaglia's polar method).
  double normal();
  // Poisson deviate of mean `mean` >= 0: exact (multiplication of uniforms) below 30, else the Gaussian
  // approximation mean + sqrt(mean) * N(0,1), not rounded and not below 0.
  double poisson(double mean);

 private:
  std::uint64_t state_ = 0;
  std::uint64_t increment_ = 0;
  bool have_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace telk::synth
