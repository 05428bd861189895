// Times LoadFitsSpectrum on one spectrum file in a warm process: "load <ms>" is the median of the runs asked for
// (header, flux and every order's wavelengths, as the spectrum window loads a file), "range <min> <max>" their
// spread, "faults <n>" the minor page faults per load (getrusage) over the timed runs. With a third argument the
// wavelengths of the last load (32-bit integers, Angstrom x 10000, order after order) are written to that file,
// which tools/bench/spectrum_load_vs_astropy compares with astropy's reading.
//
// The C library's allocator keeps its default settings unless --keep-work-blocks is given: then the program calls
// KeepWorkBlocksMapped first, as telk-fits does at start. A load must be as fast either way.
//
// --write-suite OUT.fits writes a spectrum of 60 orders of 4096 pixels as the suite writes one: a small header and
// the flux (BITPIX -32), then a fifth-order Chebyshev scale per order in WAT2 cards by the suite's own scale writer.
// Usage: telk-spectrum-load-bench [--keep-work-blocks] SPECTRUM.fits [runs] [wavelengths.bin]
//        telk-spectrum-load-bench --write-suite OUT.fits
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_array.hpp"
#include "common/fits_card.hpp"
#include "common/multispec_wcs.hpp"
#include "numlib/include/fits_io.h"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/bench/bench_timing.hpp"

namespace {

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// 60 x 4096 floats under the cards a freshly extracted spectrum has, then the multispec scale written over it.
int write_suite_spectrum(const char* path) {
  constexpr int orders = 60, pixels = 4096;
  // The spectrum is written under its pair, as every writer of a spectrum is.
  const telk::PairRewrite held(path);
  std::string header;
  for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                  -32",
                           "NAXIS   =                    2", "NAXIS1  =                 4096",
                           "NAXIS2  =                   60", "OBJECT  = 'HD 12345'", "EXPTIME =                1200."})
    header += std::string(card).append(80, ' ').substr(0, 80);
  header += telk::fits::end_card();
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    const std::string data((orders * pixels * 4 + 2879) / 2880 * 2880, '\0');
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return 1;
  }
  std::vector<float> flux(static_cast<size_t>(orders) * pixels);
  uint32_t state = 3;
  for (size_t i = 0; i < flux.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    flux[i] = 1000.0f + 60.0f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
  }
  if (!telk95::fits_body_write(held, path, static_cast<int64_t>(header.size()), std::span<float>(flux), 1.0, 0.0))
    return 1;
  std::string wat = "wtype=multispec";
  for (int o = 1; o <= orders; ++o) {
    const double c0 = 4000.0 + 45.0 * o;
    const double coef[5] = {c0, 20.4 + 0.01 * o, 0.0517, -0.00123, 0.000071};
    char entry[200];
    std::snprintf(entry, sizeof entry, " spec%d = \"%d %d 2 %.4f %.7f %d 0. %.2f %.2f 1. 0. 1 5 1. %d.", o, o, 60 + o,
                  c0 - coef[1], 2 * coef[1] / (pixels - 1), pixels, 10.0 * o, 10.0 * o + 8, pixels);
    wat += entry;
    for (double c : coef) {  // each coefficient in its shortest exact form
      char text[32];
      wat += ' ';
      wat.append(text, std::to_chars(text, text + sizeof text, c).ptr);
    }
    wat += '"';
  }
  int32_t header_bytes = 0, pixel_count = 0;
  int16_t order_count = 0;
  auto show = [](std::string_view text) { std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data()); };
  return telk::fits::WriteMultispecScale(held, path, header_bytes, pixel_count, order_count, wat, show) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  std::vector<const char*> args(argv + 1, argv + argc);
  if (args.size() == 2 && std::string_view(args[0]) == "--write-suite") return write_suite_spectrum(args[1]);
  if (!args.empty() && std::string_view(args[0]) == "--keep-work-blocks") {
    telk::KeepWorkBlocksMapped();  // as telk-fits does at start
    args.erase(args.begin());
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: telk-spectrum-load-bench [--keep-work-blocks] SPECTRUM.fits [runs] [wavelengths.bin]\n"
                         "       telk-spectrum-load-bench --write-suite OUT.fits\n");
    return 2;
  }
  const int runs = args.size() > 1 ? std::max(1, std::atoi(args[1])) : 21;
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view text) { messages.emplace_back(text); };
  std::vector<double> times;
  long faults = 0;
  for (int run = 0; run <= runs; ++run) {
    const long faults0 = minor_faults();
    bool loaded = false;
    const double ms = telk::bench::time_ms([&] { loaded = LoadFitsSpectrum(slots, slot, args[0], context); });
    if (!loaded) {
      std::fprintf(stderr, "%s was not loaded%s%s\n", args[0], messages.empty() ? "" : ": ",
                   messages.empty() ? "" : messages.front().c_str());
      return 1;
    }
    if (run > 0) {  // the first run warms the file cache and the allocator
      times.push_back(ms);
      faults += minor_faults() - faults0;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("load %.3f\nrange %.3f %.3f\nfaults %.1f\n", telk::bench::median(times), times.front(), times.back(),
              static_cast<double>(faults) / runs);
  const SpectrumRecord& r = slots.record(slot);
  if (args.size() > 2) {
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.Wavelength.data()),
              static_cast<std::streamsize>(r.Wavelength.size() * sizeof(int32_t)));
  }
  return 0;
}
