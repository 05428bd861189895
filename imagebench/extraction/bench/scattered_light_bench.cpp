// The background stage of the batch extraction on a 2048 x 2048 frame of 40 orders (noiseless star, bias 500):
// the default cross-cuts (POLY3 across the orders every 10 columns, SPLINE3 of order 5 along X) and the gapless
// mode; each iteration models the background and subtracts it from a fresh copy of the pixels.
#include <benchmark/benchmark.h>

#include <string>

#include "imagebench/extraction/quiet_run_view.hpp"
#include "imagebench/extraction/scattered_light_removal.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

using namespace telk;

struct StarScene {
  imagebench::LoadedImage image;
  orders::ApertureTable table;
};

const StarScene& star_scene() {
  static const StarScene s = [] {
    synth::FrameOptions o;
    o.kind = synth::FrameKind::Star;
    o.width_px = 2048;
    o.height_px = 2048;
    o.order_count = 40;
    o.bitpix = -32;
    o.noise = false;
    const synth::Frame f = synth::make_frame(o);
    StarScene out;
    out.image.pixels = Matrix<float>(2048, 2048);
    out.image.naxis1 = out.image.naxis2 = 2048;
    for (int x = 1; x <= 2048; ++x)
      for (int y = 1; y <= 2048; ++y)
        out.image.pixels(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = f.pixel(x, y);
    out.table.limits.resize(2048, 40, 7);
    for (int k = 1; k <= 40; ++k)
      for (int x = 1; x <= 2048; ++x) {
        const float c = static_cast<float>(f.geometry.centre_y(k, x));
        const float w = static_cast<float>(4.0 * f.geometry.sigma(k, x));
        const float limits[7] = {c - w - 4, c - w - 1, c - w, c, c + w, c + w + 1, c + w + 4};
        for (int l = 1; l <= 7; ++l) out.table.at(x, k, l) = limits[l - 1];
      }
    return out;
  }();
  return s;
}

void RemoveScatteredLightBench(benchmark::State& state, bool gapless) {
  const StarScene& s = star_scene();
  extraction::ExtractionSettings settings;
  extraction::ScatteredLightJob job;
  job.settings = &settings;
  job.gapless = gapless;
  extraction::QuietRunView view;
  for (auto _ : state) {
    state.PauseTiming();
    imagebench::LoadedImage image = s.image;
    std::string notes;
    state.ResumeTiming();
    auto outcome = extraction::RemoveScatteredLight(image, s.table, job, notes, view);
    if (!outcome) state.SkipWithError(outcome.message().c_str());
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void BM_ScatteredLightCrossCuts(benchmark::State& state) { RemoveScatteredLightBench(state, false); }
void BM_ScatteredLightGapless(benchmark::State& state) { RemoveScatteredLightBench(state, true); }
BENCHMARK(BM_ScatteredLightCrossCuts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScatteredLightGapless)->Unit(benchmark::kMillisecond);

}  // namespace
