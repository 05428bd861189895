// Times the suite's real Fourier transform (2^20 points, forward and back) and its Fourier smoothing (10^6 points,
// range 50) in a warm process: prints "rfft <ms>" and "smooth <ms>", each the median of the runs asked for. With a
// second argument the results of the last runs are written to that file (float64): the 2^20 values after the
// transform forward and back, then the 10^6 smoothed values.
// tools/bench/fft_vs_numpy runs it beside numpy's rfft/irfft on the same sizes and compares the results.
// Usage: telk-fft-bench [runs] [results.bin]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <span>

#include "numerics/smooth_fft.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "tools/bench/bench_timing.hpp"

namespace {

using telk::bench::median;
using telk::bench::time_ms;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int32_t n = 1 << 19;  // 2^20 real values = 2^19 complex
  std::vector<double> data(2 * static_cast<std::size_t>(n) + 1), work(data.size());
  for (std::size_t i = 1; i < data.size(); ++i) data[i] = std::sin(0.001 * static_cast<double>(i)) + 1e-3 * static_cast<double>(i % 17);
  std::vector<double> rfft, smooth, round_trip;
  for (int r = 0; r <= runs; ++r) {
    work = data;
    const double ms = time_ms([&] {
      const std::span<double> values(work.data() + 1, 2 * static_cast<std::size_t>(n));
      (void)telk::numerics::RealFft(values, n, 1);
      (void)telk::numerics::RealFft(values, n, -1);
    });
    if (r > 0) rfft.push_back(ms);  // the first run warms the pages
  }
  round_trip.assign(work.begin() + 1, work.end());
  const int32_t count = 1000000;
  std::vector<double> spectrum(static_cast<std::size_t>(count) + 1);
  for (int32_t i = 1; i <= count; ++i) spectrum[static_cast<std::size_t>(i)] = 1000 + 100 * std::sin(i / 300.0) + (i % 7);
  for (int r = 0; r <= runs; ++r) {
    work = spectrum;
    const double ms = time_ms([&] { telk::specbench::SmoothByFourierFilter(work, count, 50); });
    if (r > 0) smooth.push_back(ms);
  }
  std::printf("rfft %.3f\nsmooth %.3f\n", median(rfft), median(smooth));
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(round_trip.data()),
              static_cast<std::streamsize>(round_trip.size() * sizeof(double)));
    out.write(reinterpret_cast<const char*>(work.data() + 1), static_cast<std::streamsize>(count * sizeof(double)));
    if (!out) return 1;
  }
  return 0;
}
