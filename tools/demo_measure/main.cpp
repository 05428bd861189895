// demo-measure: the spectrum workbench's first measurement on the demo night's averaged spectra, without windows:
// each spectrum loaded as a spectrum window loads it, and the signal-to-noise of every order over its middle half
// (mean over scatter, and the same on the flux divided by its Fourier-smoothed self, which takes off the blaze).
// A developer tool for tools/run-demo, not part of the suite.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace {

using namespace telk::specbench;

constexpr int32_t kSmoothingRange = 20;

int measure(const std::filesystem::path& path) {
  SpectrumSlots table;
  int16_t slot = table.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view text) { messages.emplace_back(text); };
  if (!LoadFitsSpectrum(table, slot, path, context)) {
    std::fprintf(stderr, "demo-measure: %s was not loaded%s%s\n", path.string().c_str(),
                 messages.empty() ? "" : ": ", messages.empty() ? "" : messages.front().c_str());
    return 1;
  }
  SpectrumRecord& r = table.record(slot);
  std::printf("%s (%s): %d orders of %d pixels\n", path.filename().string().c_str(), r.ObjectName.c_str(),
              static_cast<int>(r.OrderCount), static_cast<int>(r.PixelCount));
  const double x1 = r.PixelCount / 4.0, x2 = 3.0 * r.PixelCount / 4.0;
  std::printf("  pixels %d..%d of each order, its lines included\n", static_cast<int>(x1), static_cast<int>(x2));
  std::printf("  order   S/N   S/N (Fourier, %d px)\n", kSmoothingRange);
  for (int16_t order = 1; order <= r.OrderCount; ++order) {
    r.CurrentOrder = order;
    const SnEstimate direct = EstimateSignalToNoise(r, nullptr, x1, x2, 0.0, 0.0);
    const SnEstimate fourier = EstimateSignalToNoiseFourier(r, nullptr, x1, x2, 0.0, 0.0, kSmoothingRange);
    auto sn = [](const SnEstimate& e) { return e.sigma > 0.0 ? e.mean / e.sigma : 0.0; };
    std::printf("  %5d %7.1f %10.1f\n", static_cast<int>(order), sn(direct), sn(fourier));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: demo-measure SPECTRUM.fits...\n");
    return argc < 2 ? 2 : 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= measure(argv[i]);
  return status;
}
