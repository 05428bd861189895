// PeakFit deblending of blends of two and three Gaussian lines on spectra that IRAF made (artdata.mk1dspec, once
// without noise and once with mknoise's S/N 200), against IRAF splot's deblending ('d' at two continuum points, 'g'
// at each line, all positions and widths fitted, no background) of the same pixels and against the truth written
// in the task's line list. Ours is the road a user takes: the order read through the suite's loader, the B key's
// hand-over of the range, a peak dragged onto each line, and the popup's Fit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/lines/tests/peak_fit_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using namespace peak_fit_fixtures;

constexpr double kBlendStartA = 6000.0, kBlendStepA = 0.02;  // A: pixel p lies at kBlendStartA + kBlendStepA (p - 1)
constexpr double kBlendNoise = 0.005;                        // S/N 200 on a continuum of 1
// The integral of a Gaussian of FWHM 1 and height 1: sqrt(pi / (4 ln 2)).
constexpr double kUnitGaussArea = 1.0644670194312262;

struct BlendLine {
  double centre_A, depth, fwhm_A;
};
struct IrafBlend {
  const char* name;
  double from_A, to_A;  // splot's continuum points; the pixels between them are fitted
  std::vector<BlendLine> lines;
};

const std::vector<IrafBlend>& iraf_blends() {
  static const std::vector<IrafBlend> b = {
      {"pair", 6051.10, 6053.24, {{6052.0, 0.4, 0.3}, {6052.34, 0.3, 0.3}}},
      {"triple", 6061.10, 6063.54, {{6062.0, 0.3, 0.3}, {6062.3, 0.5, 0.3}, {6062.64, 0.25, 0.3}}},
      {"unequal_pair", 6070.80, 6073.50, {{6072.0, 0.5, 0.4}, {6072.5, 0.2, 0.25}}},
  };
  return b;
}

std::string iraf_number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

TEST(PeakFitOnIrafBlends, DeblendedWidthsFollowSplotAndTheTruth) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string lines, script =
                         "artdata\n"
                         "mk1dspec clean output=\"\" ap=1 rv=0 z=no title=\"b\" ncols=4000 naps=1 header=\"\""
                         " wstart=6000 wend=6079.98 continuum=1 slope=0 temperature=0 fnu=no lines=\"lines.dat\""
                         " nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
                         "imcopy clean noisy verbose=no\n"
                         "mknoise noisy output=\"\" background=0 gain=1 rdnoise=" +
                         iraf_number(kBlendNoise) +
                         " poisson=no seed=7 cosrays=\"\" ncosrays=0 comments=no\n"
                         "bye\nonedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\n";
  for (std::size_t k = 0; k < iraf_blends().size(); ++k) {
    const IrafBlend& b = iraf_blends()[k];
    // One bplot run per blend: splot's deblending ends with the cursor file.
    std::string cursor = iraf_number(b.from_A) + " 1.0 1 d\n" + iraf_number(b.to_A) + " 1.0 1 d\n";
    for (const BlendLine& l : b.lines) {
      lines += iraf_number(l.centre_A) + " " + iraf_number(-l.depth) + " gaussian " + iraf_number(l.fwhm_A) + "\n";
      cursor += iraf_number(l.centre_A) + " " + iraf_number(1.0 - l.depth) + " 1 g\n";
    }
    // Lines done; fit all positions and all widths, no background; then quit.
    cursor += "0 0 1 q\n0 0 1 a\n0 0 1 a\n0 0 1 n\n0 0 1 q\n";
    const std::string file = "cur" + std::to_string(k) + ".txt";
    telk::testing::write_file(dir / file, cursor);
    for (const char* image : {"clean", "noisy"}) {
      script += std::string("splot.save_file=\"") + image + ".log\"\nbplot " + image +
                " apertures=\"\" band=1 cursor=\"" + file +
                "\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\" constant=0 wavelength=0 linelist=\"\""
                " wstart=0 wend=0 dw=0 boxsize=2\n";
    }
  }
  telk::testing::write_file(dir / "lines.dat", lines);
  const telk::testing::RunResult iraf = telk::testing::run_iraf(script, dir.path());

  for (const char* image : {"clean", "noisy"}) {
    const bool noisy = std::string(image) == "noisy";
    // splot's rows (center cont flux eqw core gfwhm lfwhm) in cursor order: -flux / cont, printed to six decimals
    // where eqw has four.
    std::vector<double> splot;
    {
      std::istringstream log(telk::testing::read_file(dir / (std::string(image) + ".log")));
      for (std::string line; std::getline(log, line);) {
        const std::vector<double> v = fixtures::Numbers(line);
        if (v.size() == 7) splot.push_back(-v[2] / v[1]);
      }
    }
    ASSERT_EQ(splot.size(), 7u) << image << "\n" << iraf.out << iraf.err;
    SpectrumSlots loaded;
    int16_t slot = loaded.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(loaded, slot, dir / (std::string(image) + ".fits"), {}));
    std::size_t row = 0;
    for (const IrafBlend& b : iraf_blends()) {
      SCOPED_TRACE(std::string(image) + " " + b.name);
      SpectrumRecord r = loaded.record(slot);
      r.CurrentOrder = 1;
      r.DividedFlags[1] = -1;  // normalised: mk1dspec's continuum is 1
      r.ContinuumLevel = 1.0;
      r.ViewFirstPixel = 1;
      r.ViewLastPixel = r.PixelCount;
      r.PlotYMax = 1.2;
      Bench bench(std::move(r));
      bench.shared.handover.signal_to_noise = 100;  // what the B key hands over for a spectrum without S/N
      bench.shared.handover.first_pixel =
          static_cast<int32_t>(std::lround((b.from_A - kBlendStartA) / kBlendStepA)) + 1;
      bench.shared.handover.last_pixel = static_cast<int32_t>(std::lround((b.to_A - kBlendStartA) / kBlendStepA)) + 1;
      bench.window->load();
      // Dragged as a user would: near each line, a little off in depth and width.
      for (const BlendLine& l : b.lines) bench.drag(l.centre_A + 0.01, 0.9 * l.depth, 0.6 * l.fwhm_A);
      const PeakFitOutcome out = bench.window->fit(true);
      ASSERT_TRUE(out.applied) << out.status_text;
      EXPECT_EQ(out.status, 0) << out.status_text;
      ASSERT_EQ(bench.window->model().peaks.size(), b.lines.size());
      for (std::size_t i = 0; i < b.lines.size(); ++i, ++row) {
        const BlendLine& l = b.lines[i];
        const Peak& p = bench.window->model().peaks[i];
        const double ours = p.ew / 1000.0, truth = l.depth * l.fwhm_A * kUnitGaussArea;
        SCOPED_TRACE(::testing::Message() << "line at " << l.centre_A);
        RecordProperty(std::string(image) + "_" + b.name + "_" + std::to_string(i + 1),
                       iraf_number(ours) + " " + iraf_number(splot[row]) + " " + iraf_number(truth));
        // mk1dspec renders a line up to 0.002 A from its listed centre.
        EXPECT_NEAR(p.centre, l.centre_A, noisy ? 0.01 : 0.0025);
        // The noise of a width summed over the line's own pixels (+-1.5 FWHM).
        const double width_noise = kBlendNoise * kBlendStepA * std::sqrt(3.0 * l.fwhm_A / kBlendStepA);
        if (noisy) {
          // Two least-squares fits of the same noisy pixels: within twice the width's noise of each other
          // (measured: up to 1.4 times); the truth within three times it, doubled for the flux the lines share.
          EXPECT_NEAR(ours, splot[row], 2.0 * width_noise);
          EXPECT_NEAR(ours, truth, 2.0 * 3.0 * width_noise);
        } else {
          // splot is 0.02 to 0.24 % off the truth here; ours at convergence is the truth.
          EXPECT_NEAR(ours, splot[row], 0.003 * truth);
          EXPECT_NEAR(ours, truth, 1e-5 * truth);
        }
      }
    }
  }
}

}  // namespace
}  // namespace telk::specbench
