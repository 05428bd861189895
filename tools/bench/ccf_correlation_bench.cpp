// The cross-correlation of 50 echelle orders of 4096 pixels under Google Benchmark (the series of
// tools/bench/ccf_bench_data.hpp; tools/bench/ccf_vs_numpy times the same steps beside numpy and scipy):
//   BM_CorrelateByFft          CorrelateByFft of the 50 standardised pairs of 8192 points, one iteration
//   BM_CrossCorrelateSpectra   the whole CrossCorrelateSpectra of the 50 orders (spline resampling onto the ln
//                              grid, standardisation, correlation), one iteration
//   BM_SplitComplexFft         one forward transform of 8192 complex values, the correlation's own transform
#include <benchmark/benchmark.h>

#include <vector>

#include "numerics/smooth_fft.hpp"
#include "specbench/backend/ccf_engine.hpp"
#include "tools/bench/ccf_bench_data.hpp"

namespace {

const telk::bench::CcfBenchData& Data() {
  static const telk::bench::CcfBenchData data = telk::bench::MakeCcfBenchData();
  return data;
}

void BM_CorrelateByFft(benchmark::State& state) {
  const auto& data = Data();
  std::vector<double> r;
  for (auto _ : state) {
    for (int o = 0; o < data.kOrders; ++o) telk::specbench::CorrelateByFft(data.a[o], data.b[o], data.kPoints, r);
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_CrossCorrelateSpectra(benchmark::State& state) {
  const auto& data = Data();
  telk::specbench::CcfResult result;
  for (auto _ : state) {
    for (int o = 0; o < data.kOrders; ++o) {
      telk::specbench::CrossCorrelateSpectra(result, "a", data.xs[o], 0.0, data.y1s[o], "b", data.xs[o], 0.0,
                                             data.y2s[o], 0.0, 1e9, 1);
    }
    benchmark::DoNotOptimize(result.Ccf.data());
  }
}

void BM_SplitComplexFft(benchmark::State& state) {
  const auto& data = Data();
  const int n = data.kPoints;
  std::vector<double> re(n), im(n);
  const std::span<const double> in_re(data.a[0].data() + 1, n), in_im(data.b[0].data() + 1, n);
  for (auto _ : state) {
    telk::numerics::SplitComplexFft(in_re, in_im, re, im, n, 1);
    benchmark::DoNotOptimize(re.data());
  }
}

}  // namespace

BENCHMARK(BM_CorrelateByFft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossCorrelateSpectra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitComplexFft)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
