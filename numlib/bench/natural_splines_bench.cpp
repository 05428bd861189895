// Resampling a 4096-pixel order onto a shifted wavelength grid, as the averaging of extracted spectra does.

#include "numlib/include/natural_splines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void BM_SplineNewx4096(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<float> x(n), y(n), newx(n), result(n), a(n), b(n), c(n), d(n);
  for (int32_t i = 0; i < n; ++i) {
    x[i] = 5000.0f + 0.02f * static_cast<float>(i);
    y[i] = 1.0f + 0.3f * std::sin(0.01f * static_cast<float>(i));
    // The shift is just over a third of the 0.02 step, so new points fall between neighbouring
    // nodes, except the last, which lies beyond the end of x.
    newx[i] = x[i] + 0.0073f;
  }
  int32_t nn = n, first = 1, last = n;
  for (auto _ : state) {
    // Refilled inside the timed loop so that no pass starts from values left in a and d; the fills
    // count in the measured time.
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(d.begin(), d.end(), 0.0f);
    SPLINE_NEWX(&nn, x.data(), y.data(), newx.data(), result.data(), &first, &last, a.data(), b.data(),
                c.data(), d.data());
    benchmark::DoNotOptimize(result.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_SplineNewx4096)->Arg(4096);
