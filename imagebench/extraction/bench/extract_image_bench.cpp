// The extraction engine on one image, as the batch runs it: read the image and its mask, extract every order,
// write the extracted-orders file (no background removal). The image and mask are named by the environment
// (TELK_BENCH_IMAGE, TELK_BENCH_MASK; tools/bench/extraction_vs_iraf sets them); without them a 2048 x 2048 frame
// of 40 orders and a mask through its true traces are made in a scratch folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/big_array.hpp"
#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/quiet_run_view.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"

namespace {

// Freed work blocks stay mapped, as telk95 sets it at start.
const bool kWorkBlocksKept = (telk::KeepWorkBlocksMapped(), true);

using namespace telk;
using extraction::QuietRunView;

struct Inputs {
  std::string image;
  std::string mask;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r;
    const char* image = std::getenv("TELK_BENCH_IMAGE");
    const char* mask = std::getenv("TELK_BENCH_MASK");
    if (image != nullptr && mask != nullptr) {
      r.image = image;
      r.mask = mask;
      return r;
    }
    const auto dir = std::filesystem::temp_directory_path() / "telk_extract_bench";
    std::filesystem::create_directories(dir);
    synth::FrameOptions o;
    o.width_px = 2048;
    o.height_px = 2048;
    o.order_count = 40;
    o.bitpix = -32;
    const synth::Frame f = synth::make_frame(o);
    std::string error;
    r.image = synth::write_frame(f, dir, "star", &error).front().string();
    std::ostringstream t;
    t.precision(9);
    t << "CENTRAL\r\n40\r\n";
    for (int k = 1; k <= 40; ++k) {
      t << " 30  " << 100 + k << "\r\n";
      for (int m = 0; m < 30; ++m) {
        const double x = 1 + m * 2047 / 29.0;
        t << x << " " << f.geometry.centre_y(k, x) << " ";
      }
      t << "\r\n";
    }
    r.mask = (dir / "star.msk").string();
    std::ofstream(r.mask, std::ios::binary) << t.str();
    return r;
  }();
  return in;
}

void extract(benchmark::State& state, const char* method) {
  extraction::ExtractionSettings settings;
  settings.Method = method;
  settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  settings.Aperture = 9;
  extraction::ExtractImageEngine engine(&settings);
  QuietRunView view;
  extraction::ExtractionJob job;
  job.object = "bench";
  job.image_path = inputs().image;
  job.mask_path = inputs().mask;
  job.settings = &settings;
  for (auto _ : state) {
    const extraction::ExtractionOutcome out = engine.extract(job, view);
    if (out.kind != extraction::ExtractionOutcome::Kind::Written) {
      state.SkipWithError(out.message.c_str());
      break;
    }
  }
}

void BM_ExtractImageSimple(benchmark::State& state) { extract(state, "SIMPLE"); }
void BM_ExtractImageWeighted(benchmark::State& state) { extract(state, "WEIGHTED"); }
void BM_ExtractImageOptimal(benchmark::State& state) { extract(state, "OPTIMAL"); }

// The CPU column is the processor time of the whole process (every thread's), as IRAF's is counted beside it.
BENCHMARK(BM_ExtractImageSimple)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ExtractImageWeighted)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ExtractImageOptimal)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Each method extracting exactly once, for the peak memory of a process that extracts the frame once (the timed
// runs above extract as often as the library or the fixed count asks, and a second extraction takes the frame
// mapping the first left in the pool).
void BM_OnceSimple(benchmark::State& state) { extract(state, "SIMPLE"); }
void BM_OnceWeighted(benchmark::State& state) { extract(state, "WEIGHTED"); }
void BM_OnceOptimal(benchmark::State& state) { extract(state, "OPTIMAL"); }
BENCHMARK(BM_OnceSimple)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnceWeighted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnceOptimal)->Unit(benchmark::kMillisecond)->Iterations(1);

// One engine extracting the frame again and again, as a batch of a night's frames of one size does: the resident
// set (VmRSS of /proc/self/status, MB) after the first, the second and the last extraction, and the largest
// (VmHWM). tools/bench/extraction_vs_iraf fails when the last lies above the first by half a frame or more: a
// frame held beside the new one from the second extraction on, or memory that grows with every extraction (a leak
// of the orders' rows, some 0.3 MB an extraction), crosses it; the threads' heaps settle within a few MB.
double StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;  // "VmRSS:  1234 kB"
  return -1.0;
}

void ExtractRepeatedly(benchmark::State& state, const char* method) {
  constexpr int kExtractions = 40;
  extraction::ExtractionSettings settings;
  settings.Method = method;
  settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  settings.Aperture = 9;
  extraction::ExtractImageEngine engine(&settings);
  QuietRunView view;
  extraction::ExtractionJob job;
  job.object = "bench";
  job.image_path = inputs().image;
  job.mask_path = inputs().mask;
  job.settings = &settings;
  for (auto _ : state) {
    for (int k = 1; k <= kExtractions; ++k) {
      const extraction::ExtractionOutcome out = engine.extract(job, view);
      if (out.kind != extraction::ExtractionOutcome::Kind::Written) {
        state.SkipWithError(out.message.c_str());
        return;
      }
      if (k == 1) state.counters["rss1"] = StatusMegabytes("VmRSS");
      if (k == 2) state.counters["rss2"] = StatusMegabytes("VmRSS");
    }
    state.counters["rssN"] = StatusMegabytes("VmRSS");
  }
  state.counters["extractions"] = kExtractions;
  state.counters["hwm"] = StatusMegabytes("VmHWM");
}

void BM_RepeatedSimple(benchmark::State& state) { ExtractRepeatedly(state, "SIMPLE"); }
void BM_RepeatedWeighted(benchmark::State& state) { ExtractRepeatedly(state, "WEIGHTED"); }
void BM_RepeatedOptimal(benchmark::State& state) { ExtractRepeatedly(state, "OPTIMAL"); }
BENCHMARK(BM_RepeatedSimple)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepeatedWeighted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepeatedOptimal)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
