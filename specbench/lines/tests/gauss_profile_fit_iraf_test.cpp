// The F key's Gaussian fit over a marked range against IRAF splot's 'k' (with 'g') over the same pixels, on
// spectra made by IRAF (mk1dspec, one without noise and one through mknoise): a line at the range's middle, beside
// it, well off it (the range ends 11 pixels from the line's centre on one side, 46 on the other; 15 pixels off the
// middle) and 2 pixels from the order's end (half the line beyond it). Each is fitted as splot fits it: centre,
// FWHM, depth and equivalent width, and the velocity readout of the exact-RV mode at that centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// 4000 pixels of 0.02 A from 6000 A: pixel p lies at 6000 + 0.02 (p - 1) A. Lines 0.5 deep, 0.3 A (15 pixels)
// FWHM; mknoise's read noise 0.01 (S/N 100 on the continuum).
constexpr double kStart = 6000.0, kStep = 0.02, kNoise = 0.01;

struct RangeCase {
  const char* what;
  double line_A;         // where mk1dspec puts the line (rv 0)
  int32_t first, last;   // the marked range [pixels], splot's two cursor points
};

const RangeCase kRangeCases[] = {
    {"at the range's middle", 6009.98, 472, 528},          // pixel 500, the middle
    {"beside the middle", 6019.98, 975, 1031},              // pixel 1000, 3 pixels left of the middle (1003)
    {"17 pixels off the middle", 6040.00, 1990, 2046},      // pixel 2001, 11 pixels from the range's start
    {"15 pixels off the middle", 6059.98, 2957, 3013},      // pixel 3000, the middle is 2985
    {"2 pixels from the order's end", 6079.94, 3960, 4000}, // pixel 3998 of 4000
};

double wavelength_of(double pixel) { return kStart + kStep * (pixel - 1.0); }

std::string number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

TEST(GaussProfileFitOnIraf, EveryPlaceOfTheLineInItsRangeIsFittedAsSplotKFitsIt) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string lines, cursor;
  for (const RangeCase& c : kRangeCases) {
    lines += number(c.line_A) + " -0.5 gaussian 0.3\n";
    cursor += number(wavelength_of(c.first)) + " 1.0 1 k\n" + number(wavelength_of(c.last)) + " 1.0 1 g\n";
  }
  cursor += "0 0 1 q\n";
  telk::testing::write_file(dir / "lines.dat", lines);
  telk::testing::write_file(dir / "cur.txt", cursor);
  std::string script =
      "artdata\n"
      "mk1dspec clean output=\"\" ap=1 rv=0 z=no title=\"k\" ncols=4000 naps=1 header=\"\" wstart=6000"
      " wend=6079.98 continuum=1 slope=0 temperature=0 fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\""
      " peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "imcopy clean noisy verbose=no\n"
      "mknoise noisy output=\"\" background=0 gain=1 rdnoise=" +
      number(kNoise) +
      " poisson=no seed=11 cosrays=\"\" ncosrays=0 comments=no\n"
      "bye\nonedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\n";
  for (const char* image : {"clean", "noisy"}) {
    script += std::string("splot.save_file=\"") + image + ".log\"\nbplot " + image +
              " apertures=\"\" band=1 cursor=\"cur.txt\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\""
              " constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
  }
  const telk::testing::RunResult iraf = telk::testing::run_iraf(script, dir.path());

  std::string table = "image  case                            centre: ours  splot [px]   FWHM: ours  splot [A]"
                      "   depth: ours  splot   EW: ours  splot [A]\n";
  for (const char* image : {"clean", "noisy"}) {
    const bool noisy = std::string(image) == "noisy";
    // splot's rows: center cont flux eqw core gfwhm lfwhm, one per 'k'.
    std::vector<std::vector<double>> k;
    {
      std::istringstream log(telk::testing::read_file(dir / (std::string(image) + ".log")));
      for (std::string line; std::getline(log, line);) {
        const std::vector<double> v = fixtures::Numbers(line);
        if (v.size() == 7) k.push_back(v);
      }
    }
    ASSERT_EQ(k.size(), std::size(kRangeCases)) << image << "\n" << iraf.out << iraf.err;
    SpectrumSlots loaded;
    int16_t slot = loaded.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(loaded, slot, dir / (std::string(image) + ".fits"), {}));
    for (std::size_t i = 0; i < std::size(kRangeCases); ++i) {
      const RangeCase& c = kRangeCases[i];
      SCOPED_TRACE(std::string(image) + ", line " + c.what);
      SpectrumRecord r = loaded.record(slot);
      ASSERT_EQ(r.PixelCount, 4000);
      r.CurrentOrder = 1;
      r.DividedFlags[1] = -1;  // normalised: mk1dspec's continuum is 1
      r.Mode = "CALCRVEXACT";
      double lab = c.line_A;
      const GaussProfileOutcome out = FitGaussProfile(r, nullptr, c.first, c.last, lab);
      ASSERT_TRUE(out.fit.has_value());
      EXPECT_EQ(out.refusal, "");
      EXPECT_EQ(out.fit->verdict, GaussFitVerdict::line);
      const double centre_A = wavelength_of(out.fit->centre);
      const double fwhm_A = 2.0 * out.fit->half_width * kStep;
      // splot's equivalent width is -flux / cont; the Gaussian's is depth x FWHM x sqrt(pi / (4 ln 2)).
      const double ew_A = out.fit->depth * fwhm_A * std::sqrt(M_PI / (4.0 * std::log(2.0)));
      const std::vector<double>& s = k[i];
      char row[200];
      std::snprintf(row, sizeof row, "%-6s %-30s %11.3f %9.3f %10.4f %7.4f %10.4f %7.4f %8.4f %7.4f\n", image,
                    c.what, centre_A, s[0], fwhm_A, s[5], out.fit->depth, -s[4], ew_A, s[3]);
      table += row;
      // splot's centre is not the least-squares centre of the samples (0.05 pixel from it on these clean lines,
      // where ours lies within 0.001 A of the wavelength mk1dspec was given); the noise moves both apart by a little
      // more. splot prints it to 0.001 A.
      EXPECT_NEAR(centre_A, s[0], (noisy ? 0.1 : 0.05) * kStep + 0.0005);
      EXPECT_NEAR(fwhm_A / s[5], 1.0, noisy ? 0.02 : 0.005);
      EXPECT_NEAR(out.fit->depth / -s[4], 1.0, noisy ? 0.02 : 0.005);
      EXPECT_NEAR(ew_A / s[3], 1.0, noisy ? 0.02 : 0.005);
      // The readout's velocity against the line's own wavelength is that of splot's centre. (At the order's end
      // both fits find the line 1.7 pixels in from the wavelength mk1dspec was given, 0.47 deep and 0.245 A wide.)
      ASSERT_TRUE(out.readout.has_value());
      EXPECT_NEAR(r.RvPixel, out.fit->centre, 1e-9);
      EXPECT_NEAR(kSpeedOfLightKms * (r.RvWavelength - s[0]) / c.line_A, 0.0, noisy ? 0.1 : 0.05);
    }
  }
  std::printf("%s", table.c_str());
  RecordProperty("fits_against_splot_k", table);
}

}  // namespace
}  // namespace telk::specbench
