// The automatic continuum ("PolyLine Fit" with the window's defaults: segment 300, line width 20, smoothing 7) on
// a spectrum that IRAF made, against IRAF's onedspec.continuum with its defaults on the same spectrum and against
// the truth: artdata.mk1dspec writes absorption lines on a black-body continuum, once more without lines (the true
// continuum), and mknoise adds Poisson and read noise (S/N about 100). The spectra are read through the suite's own
// loader.
//
// The PolyLine is an upper envelope: its knots are the highest points of the flux smoothed over 7 pixels in each
// segment, so on noise it rides above the continuum, by about two sigmas of the smoothed noise (measured: 0.0077 of
// the continuum, against 0.0097 for one pixel's noise and 0.0037 after smoothing). IRAF's continuum (a spline of
// order 1 with low points rejected) lies 0.0015 above it. That offset is the method's own and is pinned here, not
// hidden; every normalised pixel of ours is lower by it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kContinuumPixels = 2048;

struct Measure {
  double mean = 0, rms = 0;  // of the fitted continuum over the true one, less 1, over the line-free pixels
};

Measure continuum_error(const std::vector<double>& fitted, const std::vector<double>& truth,
                        const std::vector<bool>& line_free) {
  Measure m;
  int n = 0;
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    if (!line_free[i]) continue;
    const double e = fitted[i] / truth[i] - 1.0;
    m.mean += e;
    m.rms += e * e;
    ++n;
  }
  m.mean /= n;
  m.rms = std::sqrt(m.rms / n);
  return m;
}

// Flux of order 1 of a file, pixels 1..n as elements 0..n-1.
std::vector<double> flux_of(const std::filesystem::path& path) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  EXPECT_TRUE(LoadFitsSpectrum(records, slot, path, {})) << path;
  const SpectrumRecord& r = records.record(slot);
  std::vector<double> f;
  for (int p = 1; p <= r.PixelCount; ++p) f.push_back(r.Flux(p, 1));
  return f;
}

TEST(ContinuumOnIrafSpectra, PolyLineRidesTwoSmoothedNoiseSigmasAboveTheContinuumIrafWithinAFifthOfThePixelNoise) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  // A fixed pseudo-random list of 30 absorption lines (a simple LCG, the same on every machine).
  std::ostringstream lines;
  lines.precision(10);
  uint32_t state = 2024;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int k = 0; k < 30; ++k) {
    const double w = 5004 + 92 * (k + next()) / 30.0;
    const double depth = -(0.1 + 0.5 * next());
    lines << w << ' ' << depth << " gaussian " << 0.2 + 0.3 * next() << '\n';
  }
  telk::testing::write_file(dir / "lines.dat", lines.str());
  const std::string common = " ap=1 rv=0 z=no ncols=" + std::to_string(kContinuumPixels) +
                             " naps=1 header=\"\" wstart=5000 wend=5100 continuum=10000 slope=0 temperature=5500"
                             " fnu=no nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1"
                             " comments=no";
  const std::string script = "artdata\nmk1dspec cont output=\"\" title=\"cont\" lines=\"\"" + common +
                             "\nmk1dspec star output=\"\" title=\"star\" lines=\"lines.dat\"" + common +
                             "\nmknoise star output=\"\" background=0 gain=1 rdnoise=10 poisson=yes seed=5"
                             " cosrays=\"\" ncosrays=0 comments=no\n"
                             "bye\nnoao\nonedspec\ncontinuum star norm interactive=no\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "norm.fits")) << iraf.out << iraf.err;

  const std::vector<double> truth = flux_of(dir / "cont.fits");
  const std::vector<double> star = flux_of(dir / "star.fits");
  const std::vector<double> norm = flux_of(dir / "norm.fits");
  ASSERT_EQ(truth.size(), static_cast<std::size_t>(kContinuumPixels));
  ASSERT_EQ(star.size(), truth.size());
  ASSERT_EQ(norm.size(), truth.size());

  // Line-free pixels: more than 3 FWHM from every line of the list.
  std::vector<bool> line_free(kContinuumPixels, true);
  {
    std::istringstream list(lines.str());
    double w, depth, fwhm;
    std::string profile;
    while (list >> w >> depth >> profile >> fwhm) {
      for (int p = 1; p <= kContinuumPixels; ++p) {
        const double lambda = 5000.0 + 100.0 * (p - 1) / (kContinuumPixels - 1);
        if (std::fabs(lambda - w) < 3 * fwhm) line_free[static_cast<std::size_t>(p - 1)] = false;
      }
    }
  }

  // IRAF's continuum: the spectrum over its normalised copy.
  std::vector<double> iraf_continuum(kContinuumPixels);
  for (int i = 0; i < kContinuumPixels; ++i) iraf_continuum[static_cast<std::size_t>(i)] = star[i] / norm[i];

  // Ours, with the window's defaults over the whole order, as "Do it!" with "all orders" runs it.
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, dir / "star.fits", {}));
  SpectrumRecord& r = records.record(slot);
  r.CurrentOrder = 1;
  r.WorkFlux = r.Flux;
  int32_t segment = 300, width = 20;
  ASSERT_TRUE(NormalizeOrderByPolyLine(records, slot, segment, width, 7, false, 1, kContinuumPixels));
  std::vector<double> ours_continuum(kContinuumPixels);
  for (int p = 1; p <= kContinuumPixels; ++p) ours_continuum[static_cast<std::size_t>(p - 1)] = r.WorkFlux(p, 1);

  const Measure ours = continuum_error(ours_continuum, truth, line_free);
  const Measure theirs = continuum_error(iraf_continuum, truth, line_free);
  // The noise of one pixel against the continuum, for scale.
  double noise = 0;
  {
    int n = 0;
    for (int i = 0; i < kContinuumPixels; ++i)
      if (line_free[static_cast<std::size_t>(i)]) {
        const double d = star[i] / truth[i] - 1.0;
        noise += d * d;
        ++n;
      }
    noise = std::sqrt(noise / n);
  }
  RecordProperty("ours_mean_rms", std::to_string(ours.mean) + " " + std::to_string(ours.rms));
  RecordProperty("iraf_mean_rms", std::to_string(theirs.mean) + " " + std::to_string(theirs.rms));
  RecordProperty("pixel_noise", std::to_string(noise));
  // IRAF: within a fifth of one pixel's noise, its scatter about as small.
  EXPECT_LT(std::fabs(theirs.mean), 0.2 * noise);
  EXPECT_LT(theirs.rms, 0.3 * noise);
  // Ours: the envelope, 1.5 to 2.5 sigmas of the noise smoothed over 7 pixels above the continuum, and no more
  // scatter about that than IRAF's about the truth.
  const double smoothed = noise / std::sqrt(7.0);
  EXPECT_GT(ours.mean, 1.5 * smoothed);
  EXPECT_LT(ours.mean, 2.5 * smoothed);
  EXPECT_LT(std::sqrt(ours.rms * ours.rms - ours.mean * ours.mean), 0.35 * noise);
}

}  // namespace
}  // namespace telk::specbench
