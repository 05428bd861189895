// Speed of the profile-fit extraction: EXTONEPKSMOO over the cross-cuts of a 40-order frame of 2048 columns.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "numlib/include/peak_fits.h"

namespace {

constexpr int kColumns = 2048;
constexpr int kRows = 2048;
constexpr int kOrders = 40;
constexpr int kHalfWindow = 7;  // cut of 15 rows around the order's centre

// One order's band of the frame as the extraction hands it over: rows first .. last, column fastest, 64-bit.
struct OrderBand {
  int16_t first = 0, last = 0;
  std::vector<double> band;
  std::vector<int16_t> lo, hi;
};

// A synthetic frame: tilted, slightly curved orders of Gaussian cross profiles whose width drifts along the
// order, on a background with deterministic noise.
std::vector<OrderBand> make_frame() {
  uint64_t state = 2024;
  auto noise = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  std::vector<OrderBand> orders(kOrders);
  for (int o = 0; o < kOrders; ++o) {
    OrderBand& b = orders[static_cast<size_t>(o)];
    auto centre = [&](int c) { return 30.0 + 50.0 * o + 12.0 * c / kColumns + 4.0 * std::pow((c - 1024.0) / 1024.0, 2); };
    b.first = static_cast<int16_t>(std::floor(centre(1) - 3 * kHalfWindow));
    b.last = static_cast<int16_t>(std::ceil(centre(kColumns) + 3 * kHalfWindow));
    if (b.last > kRows) b.last = kRows;
    const int rows = b.last - b.first + 1;
    b.band.assign(static_cast<size_t>(rows) * kColumns, 0.0);
    b.lo.resize(kColumns);
    b.hi.resize(kColumns);
    for (int c = 1; c <= kColumns; ++c) {
      const double yc = centre(c);
      const double width = 1.8 + 0.4 * c / kColumns;
      const double amplitude = 800.0 + 300.0 * std::sin(c / 300.0);
      for (int r = b.first; r <= b.last; ++r) {
        const double d = (r - yc) / width;
        b.band[static_cast<size_t>(r - b.first) * kColumns + static_cast<size_t>(c - 1)] =
            amplitude * std::exp(-0.6931471805599453 * d * d) + 20.0 + 8.0 * noise();
      }
      b.lo[static_cast<size_t>(c - 1)] = static_cast<int16_t>(std::lround(yc) - kHalfWindow);
      b.hi[static_cast<size_t>(c - 1)] = static_cast<int16_t>(std::lround(yc) + kHalfWindow);
    }
  }
  return orders;
}

// Built once per run: the frame is large and its construction is not what is measured.
const std::vector<OrderBand>& frame() {
  static const std::vector<OrderBand> orders = make_frame();
  return orders;
}

void BM_ExtOnePkSmooFrame(benchmark::State& state) {
  const std::vector<OrderBand>& orders = frame();
  const int16_t ncol = kColumns, maxpt = kRows;
  const double adu = 1.0;
  const float kappa = 3.0f;
  std::vector<double> flux(kColumns), work1(kRows), work2(kRows);
  // Once outside the timing: how many columns of the frame got no fit (-1e30).
  double missing = 0;
  for (const OrderBand& b : orders) {
    EXTONEPKSMOO(&ncol, &maxpt, b.lo.data(), b.hi.data(), b.band.data(), &b.first, &b.last, flux.data(), &adu,
                 &kappa, work1.data(), work2.data());
    for (double f : flux) missing += f == -1e30 ? 1 : 0;
  }
  state.counters["missing"] = missing;
  for (auto _ : state) {
    for (const OrderBand& b : orders) {
      EXTONEPKSMOO(&ncol, &maxpt, b.lo.data(), b.hi.data(), b.band.data(), &b.first, &b.last, flux.data(), &adu,
                   &kappa, work1.data(), work2.data());
      benchmark::DoNotOptimize(flux.data());
    }
  }
  state.counters["columns/s"] =
      benchmark::Counter(static_cast<double>(kOrders) * kColumns, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExtOnePkSmooFrame)->Unit(benchmark::kMillisecond);

void BM_ExtOnePkSmooOneOrder(benchmark::State& state) {
  const std::vector<OrderBand>& orders = frame();
  const OrderBand& b = orders[20];
  const int16_t ncol = kColumns, maxpt = kRows;
  const double adu = 1.0;
  const float kappa = 3.0f;
  std::vector<double> flux(kColumns), work1(kRows), work2(kRows);
  for (auto _ : state) {
    EXTONEPKSMOO(&ncol, &maxpt, b.lo.data(), b.hi.data(), b.band.data(), &b.first, &b.last, flux.data(), &adu,
                 &kappa, work1.data(), work2.data());
    benchmark::DoNotOptimize(flux.data());
  }
}
BENCHMARK(BM_ExtOnePkSmooOneOrder)->Unit(benchmark::kMillisecond);

}  // namespace
