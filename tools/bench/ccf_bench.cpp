// Times the cross-correlation of 50 echelle orders of 4096 pixels in a warm process: "correlate <ms>" is
// CorrelateByFft of 50 pairs of standardised series of 8192 points (the grid of two 4096-pixel orders), "ccf <ms>"
// the whole CrossCorrelateSpectra of the 50 orders (spline resampling onto the ln grid, standardisation,
// correlation), each the median of the runs asked for; "peak <i>" is the lag of the first order's maximum, which
// tools/bench/ccf_vs_numpy compares with numpy's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "specbench/backend/ccf_engine.hpp"
#include "tools/bench/ccf_bench_data.hpp"
#include "tools/bench/bench_timing.hpp"

namespace {

using telk::bench::median;
using telk::bench::time_ms;

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const telk::bench::CcfBenchData data = telk::bench::MakeCcfBenchData();
  const int orders = data.kOrders, n = data.kPoints;
  const auto& xs = data.xs;
  const auto& y1s = data.y1s;
  const auto& y2s = data.y2s;
  const auto& a = data.a;
  const auto& b = data.b;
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
