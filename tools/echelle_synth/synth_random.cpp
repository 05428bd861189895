/*
 * Turns a 64-bit seed into repeatable deviates: SplitMix64 spreads the seed into generator state
 * and stream, next_u32() advances that state, and the uniform, normal and Poisson draws are built
 * on it. The draws share that state, so adding, dropping or reordering calls changes the numbers
 * that follow. normal() makes two deviates at a time and keeps one, so its calls alternate between
 * drawing and not drawing.
 */
#include "tools/echelle_synth/synth_random.hpp"

#include <cmath>

#include "tools/echelle_synth/synth_math.hpp"

namespace telk::synth {

std::uint64_t splitmix64_next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t salt) {
  std::uint64_t state = seed ^ (salt * 0xD1B54A32D192ED03ULL);
  splitmix64_next(state);
  return splitmix64_next(state);
}

Pcg32::Pcg32(std::uint64_t init_state, std::uint64_t init_sequence) {
  state_ = 0;
  // The increment must be odd for the generator to reach its full period of 2^64.
  increment_ = (init_sequence << 1u) | 1u;
  next_u32();
  state_ += init_state;
  next_u32();
}

Pcg32::Pcg32(std::uint64_t seed) {
  std::uint64_t sm = seed;
  std::uint64_t a = splitmix64_next(sm);
  std::uint64_t b = splitmix64_next(sm);
  *this = Pcg32(a, b);
}

std::uint32_t Pcg32::next_u32() {
  std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + increment_;
  auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  auto rot = static_cast<std::uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

double Pcg32::uniform() {
  std::uint64_t hi = next_u32() >> 5;  // 27 bits
  std::uint64_t lo = next_u32() >> 6;  // 26 bits
  return static_cast<double>((hi << 26) | lo) * (1.0 / 9007199254740992.0);
}

double Pcg32::uniform_open() {
  double u = 0.0;
  do {
    u = uniform();
  } while (u == 0.0);
  return u;
}

double Pcg32::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  // Only points inside the unit circle pass; s == 0 would divide by zero below.
  double u = 0.0, v = 0.0, s = 0.0;
  do {
    u = 2.0 * uniform() - 1.0;
    v = 2.0 * uniform() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  double factor = std::sqrt(-2.0 * det_log(s) / s);
  spare_ = v * factor;
  have_spare_ = true;
  return u * factor;
}

double Pcg32::poisson(double mean) {
  if (!(mean > 0.0)) return 0.0;
  if (mean < 30.0) {
    double limit = det_exp(-mean);
    double product = uniform();
    int k = 0;
    // k counts the factors taken before the product drops to exp(-mean).
    while (product > limit) {
      ++k;
      product *= uniform();
    }
    return k;
  }
  double value = mean + std::sqrt(mean) * normal();
  return value < 0.0 ? 0.0 : value;
}

}  // namespace telk::synth
