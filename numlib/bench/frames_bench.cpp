// Reading big frames and column medians of frame stacks, against the figures users compare us with (astropy).
//
// Run from a Release build:  build-rel/bin/numlib_bench --benchmark_filter=Frame
// The frames live in the system's temporary folder and are read warm (from the page cache), as a night's
// reduction reads them after the first pass.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "numlib/include/fits_io.h"
#include "numlib/include/image_arithmetic.h"
#include "numlib/include/pixel_conversion.h"
#include "tools/testsupport/test_support.hpp"

namespace {

constexpr int kSide = 4096;
constexpr int64_t kHeader = 2880;

// A 4096 x 4096 BITPIX 16 frame with BZERO 32768 behind a standard header, written once per process.
const std::filesystem::path& int16_frame() {
  static telk::testing::ScratchDir dir;
  static const std::filesystem::path path = [] {
    std::string header;
    auto card = [&](const std::string& c) { header += c + std::string(80 - c.size(), ' '); };
    card("SIMPLE  =                    T");
    card("BITPIX  =                   16");
    card("NAXIS   =                    2");
    card("NAXIS1  =                 4096");
    card("NAXIS2  =                 4096");
    card("BZERO   =                32768");
    card("BSCALE  =                    1");
    card("END");
    header += std::string(kHeader - header.size(), ' ');
    std::string data(static_cast<size_t>(kSide) * kSide * 2, '\0');
    std::mt19937 gen(1);
    for (size_t k = 0; k < data.size(); k += 2) {
      const uint16_t v = static_cast<uint16_t>(gen());
      data[k] = static_cast<char>(v >> 8);
      data[k + 1] = static_cast<char>(v & 0xff);
    }
    const size_t pad = (2880 - data.size() % 2880) % 2880;
    auto p = dir / "frame16.fits";
    telk::testing::write_file(p, header + data + std::string(pad, '\0'));
    return p;
  }();
  return path;
}

const std::filesystem::path& float_frame() {
  static telk::testing::ScratchDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir / "frame32.fits";
    std::vector<float> data(static_cast<size_t>(kSide) * kSide);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<float>(k % 65536);
    telk::testing::write_file(p, std::string(kHeader, ' '));
    const int32_t H = kHeader, n1 = kSide;
    const int16_t n2 = kSide;
    const double one = 1, zero = 0;
    const std::string name = p.string();
    UNIXFITSBODYIO_R4(&H, data.data(), &n1, &n2, &one, &zero, "W", 1, name.data(), static_cast<int32_t>(name.size()));
    return p;
  }();
  return path;
}

// The image reader's path: one pass of read, swap, convert and BZERO into a float frame that is reused.
void BM_Frame16ReadToFloatBzero(benchmark::State& state) {
  const auto& path = int16_frame();
  std::vector<float> out(static_cast<size_t>(kSide) * kSide, 0.0f);
  for (auto _ : state) {
    auto r = telk95::read_be_int16_as_float(path, kHeader, out, 1.0, 32768.0);
    if (!r) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 2);
}
BENCHMARK(BM_Frame16ReadToFloatBzero)->Unit(benchmark::kMillisecond);

// The same result through the exported routines one after another (raw read, SWAP16BIT, CPI2TOR4I, BZRBSC).
void BM_Frame16ReadByExportedSteps(benchmark::State& state) {
  const auto& path = int16_frame();
  std::vector<int16_t> raw(static_cast<size_t>(kSide) * kSide);
  std::vector<float> out(raw.size(), 0.0f);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t got = ::pread(fd, raw.data(), raw.size() * 2, kHeader);
    ::close(fd);
    if (got != static_cast<ssize_t>(raw.size() * 2)) state.SkipWithError("short read");
    const int32_t row_bytes = kSide * 2, rows32 = kSide;
    const int16_t rows = kSide, columns = kSide;
    const double bzero = 32768, bscale = 1;
    SWAP16BIT(&row_bytes, &rows32, reinterpret_cast<uint8_t*>(raw.data()));
    CPI2TOR4I(&rows, &columns, out.data(), raw.data());
    BZRBSC(&columns, &rows, out.data(), &bzero, &bscale);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 2);
}
BENCHMARK(BM_Frame16ReadByExportedSteps)->Unit(benchmark::kMillisecond);

// A float data unit read with UNIXFITSBODYIO_R4 (twice the bytes of the 16-bit frame).
void BM_Frame32ReadUnixFitsBodyIoR4(benchmark::State& state) {
  const std::string name = float_frame().string();
  std::vector<float> out(static_cast<size_t>(kSide) * kSide, 0.0f);
  const int32_t H = kHeader, n1 = kSide;
  const int16_t n2 = kSide;
  const double one = 1, zero = 0;
  for (auto _ : state) {
    UNIXFITSBODYIO_R4(&H, out.data(), &n1, &n2, &one, &zero, "R", 1, name.data(), static_cast<int32_t>(name.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_Frame32ReadUnixFitsBodyIoR4)->Unit(benchmark::kMillisecond);

// The peer: astropy reading the same 16-bit frame into floats with BZERO (best of 5 warm reads in one process).
void BM_Frame16ReadAstropyPeer(benchmark::State& state) {
  const auto& path = int16_frame();
  for (auto _ : state) {
    auto r = telk::testing::run_python(
        "import sys, time\nfrom astropy.io import fits\nimport numpy as np\nbest = 1e9\n"
        "for i in range(6):\n"
        "    t = time.perf_counter()\n"
        "    d = fits.getdata(sys.argv[1]).astype(np.float32)\n"
        "    best = min(best, time.perf_counter() - t) if i else best\n"
        "print(best)\n",
        {path.string()});
    if (r.exit_code != 0) {
      state.SkipWithError("astropy not available");
      break;
    }
    state.SetIterationTime(std::stod(r.out));
  }
}
BENCHMARK(BM_Frame16ReadAstropyPeer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Column medians of a stack: frames of pixels x pixels as the rows of one image (columns = pixels per frame).
void BM_FrameStackMedianFilt(benchmark::State& state) {
  const int32_t columns = static_cast<int32_t>(state.range(0) * state.range(0));
  const auto rows = static_cast<int16_t>(state.range(1));
  std::vector<float> stack(static_cast<size_t>(columns) * rows);
  std::mt19937 gen(2);
  for (auto& v : stack) v = static_cast<float>(gen() % 65536);
  std::vector<float> work(rows), result(static_cast<size_t>(columns), 0.0f);
  for (auto _ : state) {
    MEDIANFILT(&columns, &rows, work.data(), stack.data(), result.data());
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{columns} * rows * 4);
}
BENCHMARK(BM_FrameStackMedianFilt)->Args({4096, 10})->Args({2048, 15})->Unit(benchmark::kMillisecond);

// The peer: numpy's median over a stack of the same shape (best of 3 in one process, array made beforehand).
void BM_FrameStackMedianNumpyPeer(benchmark::State& state) {
  for (auto _ : state) {
    auto r = telk::testing::run_python(
        "import sys, time\nimport numpy as np\n"
        "n, rows = int(sys.argv[1]), int(sys.argv[2])\n"
        "a = np.random.default_rng(2).integers(0, 65536, size=(rows, n, n)).astype(np.float32)\n"
        "best = 1e9\n"
        "for i in range(3):\n"
        "    t = time.perf_counter(); m = np.median(a, axis=0); best = min(best, time.perf_counter() - t)\n"
        "print(best)\n",
        {std::to_string(state.range(0)), std::to_string(state.range(1))});
    if (r.exit_code != 0) {
      state.SkipWithError("numpy not available");
      break;
    }
    state.SetIterationTime(std::stod(r.out));
  }
}
BENCHMARK(BM_FrameStackMedianNumpyPeer)->Args({2048, 15})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
