// Opening a 4096 x 4096 16-bit frame in the workbench: the read into floats with BZERO applied, the rendering
// into the 8-bit bitmap and onto the picture, and both together, in a warm process (the file in the page cache,
// the reader's buffer and the pixel array reused as on a reRead).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/image_view.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::imagebench;

constexpr int kSide = 4096;

// One test frame for the whole run: a header block and big-endian 16-bit pixels stored with BZERO 32768.
const std::filesystem::path& frame_path() {
  static telk::testing::ScratchDir dir;
  static const std::filesystem::path path = [] {
    std::string card_text;
    auto card = [&](const std::string& key, const std::string& value) {
      std::string c = key;
      c.resize(8, ' ');
      c += "= ";
      c += std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
      c.resize(80, ' ');
      card_text += c;
    };
    card("SIMPLE", "T");
    card("BITPIX", "16");
    card("NAXIS", "2");
    card("NAXIS1", std::to_string(kSide));
    card("NAXIS2", std::to_string(kSide));
    card("BZERO", "32768");
    card("BSCALE", "1");
    std::string end = "END";
    end.resize(80, ' ');
    card_text += end;
    card_text.resize(2880, ' ');
    std::string data(static_cast<std::size_t>(kSide) * kSide * 2, '\0');
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < data.size(); k += 2) {
      state = state * 1664525U + 1013904223U;
      data[k] = static_cast<char>(state >> 24);
      data[k + 1] = static_cast<char>(state >> 16);
    }
    const std::filesystem::path p = dir / "frame4096.fits";
    telk::testing::write_file(p, card_text + data);
    return p;
  }();
  return path;
}

const FitsDataLayout kLayout{2880, kSide, kSide, 16, 1.0, 32768.0};

void BM_ReadFrame(benchmark::State& state) {
  frame_path();
  FitsImageReader reader;
  LoadedImage image;
  for (auto _ : state) {
    const telk::Result r = reader.ReadFitsImage(frame_path(), kLayout, image);
    if (!r) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSide) * kSide * 2);
}
BENCHMARK(BM_ReadFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFrame(benchmark::State& state) {
  FitsImageReader reader;
  LoadedImage image;
  image.path = frame_path();
  if (!reader.ReadFitsImage(frame_path(), kLayout, image)) state.SkipWithError("read failed");
  ImageView view;
  view.state().step_x = static_cast<double>(state.range(0));
  view.state().step_y = static_cast<double>(state.range(0));
  const OverlayInputs none;
  for (auto _ : state) {
    view.RenderImage(image, 1, kSide, 1, kSide, none);
    benchmark::DoNotOptimize(view.picture().image().constBits());
  }
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_OpenFrame(benchmark::State& state) {
  FitsImageReader reader;
  LoadedImage image;
  image.path = frame_path();
  ImageView view;
  view.state().step_x = 4;
  view.state().step_y = 4;
  const OverlayInputs none;
  for (auto _ : state) {
    reader.ReadFitsImage(frame_path(), kLayout, image);
    view.RenderImage(image, 1, kSide, 1, kSide, none);
    benchmark::DoNotOptimize(view.picture().image().constBits());
  }
}
BENCHMARK(BM_OpenFrame)->Unit(benchmark::kMillisecond);

}  // namespace
