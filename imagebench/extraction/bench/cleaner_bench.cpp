// The cosmic-ray cleaner inside the extraction (run kind "2", in memory, no files) on a 2048 x 2048 frame of 40
// orders with cosmic-ray hits; each iteration cleans a fresh copy of the raw pixels.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

using namespace telk;

struct Scene {
  Matrix<float> raw;
  orders::ApertureTable table;
};

const Scene& scene() {
  // Built once, on the first call, which the benchmark makes before its timed loop, so making the
  // frame is never timed.
  static const Scene s = [] {
    synth::FrameOptions o;
    o.kind = synth::FrameKind::Star;
    o.width_px = 2048;
    o.height_px = 2048;
    o.order_count = 40;
    o.cosmic_count = 2000;
    const synth::Frame f = synth::make_frame(o);
    Scene out;
    out.raw = Matrix<float>(2048, 2048);
    for (int x = 1; x <= 2048; ++x)
      for (int y = 1; y <= 2048; ++y) out.raw(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = f.pixel(x, y);
    out.table.limits.resize(2048, 40, 7);
    for (int k = 1; k <= 40; ++k)
      for (int x = 1; x <= 2048; ++x) {
        const float c = static_cast<float>(f.geometry.centre_y(k, x));
        const float w = static_cast<float>(3.0 * f.geometry.sigma(k, x));
        // Spreads the seven limits evenly over c - w to c + w with limit 4 on the centre. With w =
        // 6, limit 3 first falls at c - 2, and the two lines below move limits 3 and 5 out to c -
        // 6 and c + 6.
        for (int l = 1; l <= 7; ++l) out.table.at(x, k, l) = c + static_cast<float>(l - 4) * w / 3.0f;
        out.table.at(x, k, 3) = c - w;  // the aperture: 3 sigma on each side
        out.table.at(x, k, 5) = c + w;
      }
    return out;
  }();
  return s;
}

void BM_CleanInsideExtraction(benchmark::State& state) {
  const Scene& s = scene();
  Matrix<float> pixels = s.raw;
  std::int16_t limit = 200;
  long hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The cleaner repairs the pixels in place, so without this copy every later iteration would
    // judge an already repaired frame. The timer is paused meanwhile.
    std::copy(s.raw.data(), s.raw.data() + s.raw.size(), pixels.data());
    state.ResumeTiming();
    extraction::CleanRequest rq;
    rq.pixels = &pixels;
    rq.table = &s.table;
    rq.chunk_limit = &limit;
    rq.sigma = 3.0;
    auto out = extraction::CleanCosmicRayHits(rq);
    // A failed run does not stop the loop: it shows as -1 in the markings counter, which reports
    // the last iteration only.
    hits = out.ok() ? out->hits : -1;
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["markings"] = static_cast<double>(hits);
}
BENCHMARK(BM_CleanInsideExtraction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
