// Times the Gaussian convolution of the "Smoothing Filters" window as its apply runs it on an order (GaussianKernel
// for the FWHM, then GaussianConvolve of the unsmoothed flux) in a warm process, for each order length and FWHM
// asked for: "conv <px> <fwhm px> <ms>" is the median of the runs; "sum <px> <fwhm px> <value>" the sum of the
// smoothed flux over the pixels whose whole kernel lies inside the order, which tools/bench/convolution_vs_numpy
// prints beside numpy's. The order runs from 5000 A in steps of 0.02 A and holds absorption lines on a sloping
// continuum; the FWHM is given in pixels (the window's box takes it in A: FWHM x 0.02). "order <px> <fwhm px> <ms>"
// times the menu's "Convolution with Gauss profile" on the same order (ConvolveOrderWithGaussian, a Gaussian of
// FWHM lambda / R at every pixel, R = lambda(middle) / (FWHM x 0.02 A)), which has no numpy counterpart.
// Usage: telk-convolution-bench runs fwhm[,fwhm...] pixels...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/processing/savgol_window.hpp"
#include "tools/bench/bench_timing.hpp"

namespace {

using telk::bench::median;
using telk::bench::time_ms;

constexpr double kStart = 5000.0, kStep = 0.02;

// The numpy side's formula: lines 0.1 A wide every 1.3 A on a continuum rising by 10 % over 100 A.
double flux_at(double w) {
  const double centre = kStart + 1.3 * std::floor((w - kStart) / 1.3) + 0.65;
  const double d = (w - centre) / 0.1;
  return (1.0 + 0.001 * (w - kStart)) * (1.0 - 0.6 * std::exp(-d * d));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  if (argc < 4) {
    std::fprintf(stderr, "usage: telk-convolution-bench runs fwhm[,fwhm...] pixels...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<double> widths;
  std::istringstream list(argv[2]);
  for (std::string item; std::getline(list, item, ',');) widths.push_back(std::atof(item.c_str()));
  for (int a = 3; a < argc; ++a) {
    const int pixels = std::atoi(argv[a]);
    if (pixels < 16) continue;
    std::vector<float> flux(static_cast<std::size_t>(pixels)), smoothed(flux.size());
    for (int i = 0; i < pixels; ++i) flux[static_cast<std::size_t>(i)] = static_cast<float>(flux_at(kStart + kStep * i));
    for (const double fwhm : widths) {
      std::vector<double> times;
      std::vector<double> kernel;
      for (int run = 0; run <= runs; ++run) {
        const double ms = time_ms([&] {
          kernel = GaussianKernel(fwhm * kStep, kStep, pixels);
          GaussianConvolve(flux, smoothed, kernel);
        });
        if (run > 0) times.push_back(ms);  // the first run warms the pages
      }
      const auto reach = static_cast<int>(kernel.size()) - 1;
      double sum = 0;
      for (int i = reach; i < pixels - reach; ++i) sum += smoothed[static_cast<std::size_t>(i)];
      std::printf("conv %d %g %.4f\nsum %d %g %.6f\n", pixels, fwhm, median(times), pixels, fwhm, sum);
      SpectrumRecord record;
      record.OrderCount = 1;
      record.PixelCount = pixels;
      record.CurrentOrder = 1;
      record.Flux.resize(static_cast<std::size_t>(pixels), 1);
      record.Wavelength.resize(static_cast<std::size_t>(pixels), 1);
      for (int i = 1; i <= pixels; ++i)
        record.Wavelength(i, 1) = static_cast<int32_t>(std::lround((kStart + kStep * (i - 1)) * 10000.0));
      const double power = (kStart + kStep * (pixels / 2 - 1)) / (fwhm * kStep);
      times.clear();
      for (int run = 0; run <= runs; ++run) {
        std::copy(flux.begin(), flux.end(), record.Flux.data());
        const double ms = time_ms([&] { ConvolveOrderWithGaussian(record, 1, pixels, power); });
        if (run > 0) times.push_back(ms);
      }
      std::printf("order %d %g %.4f\n", pixels, fwhm, median(times));
    }
  }
  return 0;
}
