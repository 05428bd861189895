// The series both cross-correlation benchmarks time (telk-ccf-bench beside numpy and scipy, ccf_correlation_bench
// under Google Benchmark): 50 echelle orders of 4096 pixels, each with a dozen absorption lines, as 1-based
// wavelengths and fluxes (object shifted by 0.05 A, template unshifted), and the standardised pairs of 8192 grid
// points that CorrelateByFft takes. tools/bench/ccf_vs_numpy builds the same series in numpy.
#pragma once

#include <cmath>
#include <vector>

#include "specbench/backend/ccf_engine.hpp"

namespace telk::bench {

struct CcfBenchData {
  static constexpr int kOrders = 50, kPixels = 4096, kPoints = 8192;
  std::vector<std::vector<double>> xs, y1s, y2s;  // per order: wavelengths [A], object and template fluxes
  std::vector<std::vector<double>> a, b;          // per order: the standardised object and template on the grid
};

// The flux of order o at wavelength w [A]: a few absorption lines; the same formula as the numpy side.
inline double CcfBenchFlux(int o, double w, double shift) {
  double f = 1.0;
  for (int k = 0; k < 12; ++k) {
    const double c = 5000.0 + 40.0 * o + 3.1 * k + 0.7 * std::sin(o + k) + shift, d = (w - c) / 0.08;
    f -= 0.4 * std::exp(-d * d);
  }
  return f;
}

inline CcfBenchData MakeCcfBenchData() {
  CcfBenchData data;
  const int orders = CcfBenchData::kOrders, pixels = CcfBenchData::kPixels, n = CcfBenchData::kPoints;
  data.xs.resize(orders);
  data.y1s.resize(orders);
  data.y2s.resize(orders);
  data.a.resize(orders);
  data.b.resize(orders);
  for (int o = 0; o < orders; ++o) {
    data.xs[o].assign(pixels + 1, 0.0);
    data.y1s[o].assign(pixels + 1, 0.0);
    data.y2s[o].assign(pixels + 1, 0.0);
    for (int i = 1; i <= pixels; ++i) {
      data.xs[o][i] = 5000.0 + 40.0 * o + 0.01 * (i - 1);
      data.y1s[o][i] = CcfBenchFlux(o, data.xs[o][i], 0.05);
      data.y2s[o][i] = CcfBenchFlux(o, data.xs[o][i], 0.0);
    }
    data.a[o].assign(n + 1, 0.0);
    data.b[o].assign(n + 1, 0.0);
    for (int k = 1; k <= n; ++k) {
      data.a[o][k] = CcfBenchFlux(o, 5000.0 + 40.0 * o + 0.005 * (k - 1), 0.05);
      data.b[o][k] = CcfBenchFlux(o, 5000.0 + 40.0 * o + 0.005 * (k - 1), 0.0);
    }
    specbench::StandardizeSeries(data.a[o]);
    specbench::StandardizeSeries(data.b[o]);
  }
  return data;
}

}  // namespace telk::bench
