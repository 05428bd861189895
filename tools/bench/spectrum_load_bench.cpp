// Times LoadFitsSpectrum on one spectrum file in a warm process: "load <ms>" is the median of the runs asked for
// (header, flux and every order's wavelengths, as the spectrum window loads a file), "range <min> <max>" their
// spread. With a third argument the wavelengths of the last load (32-bit integers, Angstrom x 10000, order after
// order) are written to that file, which tools/bench/spectrum_load_vs_astropy compares with astropy's reading.
// Usage: telk-spectrum-load-bench SPECTRUM.fits [runs] [wavelengths.bin]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"

int main(int argc, char** argv) {
  using namespace telk::specbench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: telk-spectrum-load-bench SPECTRUM.fits [runs] [wavelengths.bin]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view text) { messages.emplace_back(text); };
  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool loaded = LoadFitsSpectrum(slots, slot, argv[1], context);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!loaded) {
      std::fprintf(stderr, "%s was not loaded%s%s\n", argv[1], messages.empty() ? "" : ": ",
                   messages.empty() ? "" : messages.front().c_str());
      return 1;
    }
    if (run > 0) times.push_back(ms);  // the first run warms the file cache and the allocator
  }
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::printf("load %.3f\nrange %.3f %.3f\n", median, times.front(), times.back());
  const SpectrumRecord& r = slots.record(slot);
  if (argc > 3) {
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.Wavelength.data()),
              static_cast<std::streamsize>(r.Wavelength.size() * sizeof(int32_t)));
  }
  return 0;
}
