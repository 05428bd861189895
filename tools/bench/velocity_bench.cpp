// Times the velocity of one spectrum in a warm process, for each size asked for (pixels): "path <px> <ms>" is
// CrossCorrelateSpectra of an object against a template of that many pixels (spline resampling onto the
// ln-wavelength grid, standardisation, correlation) followed by RefineCcfPeak, into one result kept from call to
// call as the velocity window keeps it; "ccf <px> <ms>" is CrossCorrelateSpectra alone (the resampling onto the
// grid and the correlation); "correlate <px> <ms>" is CorrelateByFft of the two standardised grid series alone;
// "velocity <px> <km/s>" the velocity found, which tools/bench/velocity_vs_scipy compares with scipy's. Each time is
// the median of the runs asked for, followed by the processor time per wall time of those runs (the cores used: 2
// where the two spectra of a big grid are prepared on two threads).
// Usage: telk-velocity-bench runs pixels...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "specbench/backend/ccf_engine.hpp"
#include "tools/bench/bench_timing.hpp"

namespace {

using telk::bench::median;
using telk::bench::time_ms;

// Absorption lines every 1.7 A (widths 0.06 A), the object shifted by `shift` A; the numpy side's formula.
double flux_at(double w, double shift) {
  const double centre = 5000.0 + 1.7 * std::floor((w - 5000.0) / 1.7) + 0.85 + shift;
  double f = 1.0;
  for (int k = -1; k <= 1; ++k) {
    const double d = (w - (centre + 1.7 * k)) / 0.06;
    f -= 0.5 * std::exp(-d * d);
  }
  return f;
}

// This process's processor time [ms].
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The median wall time of `runs` warm calls of f [ms] (after one that warms the pages), and the processor time per
// wall time of those calls.
template <class F>
std::pair<double, double> timed(int runs, F&& f) {
  f();
  std::vector<double> times;
  const double cpu0 = cpu_ms();
  double wall = 0;
  for (int run = 0; run < runs; ++run) {
    times.push_back(time_ms(f));
    wall += times.back();
  }
  return {median(times), (cpu_ms() - cpu0) / wall};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  for (int a = 2; a < argc; ++a) {
    const int pixels = std::atoi(argv[a]);
    if (pixels < 16) continue;
    std::vector<double> x(pixels + 1, 0.0), y1(pixels + 1, 0.0), y2(pixels + 1, 0.0);
    for (int i = 1; i <= pixels; ++i) {
      x[i] = 5000.0 + 0.01 * (i - 1);
      y1[i] = flux_at(x[i], 0.05);
      y2[i] = flux_at(x[i], 0.0);
    }
    CcfResult result;
    const auto path = timed(runs, [&] {
      CrossCorrelateSpectra(result, "object", x, 0.0, y1, "template", x, 0.0, y2, 0.0, 1e9, 1);
      RefineCcfPeak(result, false);
    });
    const double velocity = result.Velocity;
    const auto ccf =
        timed(runs, [&] { CrossCorrelateSpectra(result, "object", x, 0.0, y1, "template", x, 0.0, y2, 0.0, 1e9, 1); });
    const std::vector<double> a1 = result.Flux1, a2 = result.Flux2;
    std::vector<double> r;
    const auto correlate = timed(runs, [&] { CorrelateByFft(a1, a2, result.PointCount, r); });
    std::printf("path %d %.4f %.2f\nccf %d %.4f %.2f\ncorrelate %d %.4f %.2f\nvelocity %d %.4f\npoints %d %d\n", pixels,
                path.first, path.second, pixels, ccf.first, ccf.second, pixels, correlate.first, correlate.second,
                pixels, velocity, pixels, result.PointCount);
  }
  return 0;
}
