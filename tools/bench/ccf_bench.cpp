// Times the cross-correlation of 50 echelle orders of 4096 pixels in a warm process: "correlate <ms>" is
// CorrelateByFft of 50 pairs of standardised series of 8192 points (the grid of two 4096-pixel orders), "ccf <ms>"
// the whole CrossCorrelateSpectra of the 50 orders (spline resampling onto the ln grid, standardisation,
// correlation), each the median of the runs asked for; "peak <i>" is the lag of the first order's maximum, which
// tools/bench/ccf_vs_numpy compares with numpy's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "specbench/velocity/ccf_engine.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The flux of order o at wavelength w: a few absorption lines; the same formula as the numpy side.
double flux(int o, double w, double shift) {
  double f = 1.0;
  for (int k = 0; k < 12; ++k) {
    const double c = 5000.0 + 40.0 * o + 3.1 * k + 0.7 * std::sin(o + k) + shift, d = (w - c) / 0.08;
    f -= 0.4 * std::exp(-d * d);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int orders = 50, pixels = 4096, n = 8192;
  std::vector<std::vector<double>> xs(orders), y1s(orders), y2s(orders), a(orders), b(orders);
  for (int o = 0; o < orders; ++o) {
    xs[o].assign(pixels + 1, 0.0);
    y1s[o].assign(pixels + 1, 0.0);
    y2s[o].assign(pixels + 1, 0.0);
    for (int i = 1; i <= pixels; ++i) {
      xs[o][i] = 5000.0 + 40.0 * o + 0.01 * (i - 1);
      y1s[o][i] = flux(o, xs[o][i], 0.05);
      y2s[o][i] = flux(o, xs[o][i], 0.0);
    }
    a[o].assign(n + 1, 0.0);
    b[o].assign(n + 1, 0.0);
    for (int k = 1; k <= n; ++k) {
      a[o][k] = flux(o, 5000.0 + 40.0 * o + 0.005 * (k - 1), 0.05);
      b[o][k] = flux(o, 5000.0 + 40.0 * o + 0.005 * (k - 1), 0.0);
    }
    StandardizeSeries(a[o]);
    StandardizeSeries(b[o]);
  }
  std::vector<double> r, correlate, whole;
  for (int run = 0; run <= runs; ++run) {
    const double ms = time_ms([&] {
      for (int o = 0; o < orders; ++o) CorrelateByFft(a[o], b[o], n, r);
    });
    if (run > 0) correlate.push_back(ms);  // the first run warms the pages
  }
  CorrelateByFft(a[0], b[0], n, r);
  int peak = 1;
  for (int k = 1; k <= n; ++k) {
    if (r[k] > r[peak]) peak = k;
  }
  CcfResult result;
  for (int run = 0; run <= runs; ++run) {
    const double ms = time_ms([&] {
      for (int o = 0; o < orders; ++o) {
        CrossCorrelateSpectra(result, "a", xs[o], 0.0, y1s[o], "b", xs[o], 0.0, y2s[o], 0.0, 1e9, 1);
      }
    });
    if (run > 0) whole.push_back(ms);
  }
  std::printf("correlate %.3f\nccf %.3f\npeak %d\n", median(correlate), median(whole), peak - 1);
  return 0;
}
