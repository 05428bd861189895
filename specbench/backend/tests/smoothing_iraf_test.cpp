// The smoothing commands on a spectrum that IRAF made (artdata.mk1dspec with lines, mknoise), against IRAF's own
// filters of the same spectrum: the mean of three against images.boxcar (xwindow 3), the running median against
// images.median (xwindow 5 and 9). Inside the order, where neither filter reaches its edge rule, they must agree;
// at the edges each program keeps its own rule. The spectrum is read through the suite's own loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kSmoothPixels = 1000;

struct FilterCase {
  const char* name;
  const char* iraf;  // the IRAF task line, input "star", output `name`
  int half;          // pixels at each end where the edge rules differ
  int median_width;  // 0: the mean of three
  double tolerance;  // relative to the continuum of 1000
};

const FilterCase kFilters[] = {
    // IRAF's boxcar keeps a running sum in single precision, whose rounding builds up along the line: 1.7e-6 of
    // the continuum at most here; ours sums each three anew.
    {"box3", "boxcar star box3 xwindow=3 ywindow=1", 1, 0, 3e-6},
    {"med5", "median star med5 xwindow=5 ywindow=1", 2, 5, 0.0},
    {"med9", "median star med9 xwindow=9 ywindow=1", 4, 9, 0.0},
};

TEST(SmoothingOnIrafSpectra, MeanOfThreeAndRunningMedianEqualIrafInsideTheOrder) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat",
                            "5010.0 -0.6 gaussian 0.3\n5021.3 -0.3 gaussian 0.5\n5030.7 0.4 gaussian 0.25\n");
  std::string script =
      "artdata\nmk1dspec star output=\"\" ap=1 rv=0 z=no title=\"star\" ncols=" + std::to_string(kSmoothPixels) +
      " naps=1 header=\"\" wstart=5000 wend=5039.96 continuum=1000 slope=0 temperature=0 fnu=no"
      " lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "mknoise star output=\"\" background=0 gain=1 rdnoise=5 poisson=yes seed=3 cosrays=\"\" ncosrays=0"
      " comments=no\nbye\nimages\nimfilter\n";
  for (const FilterCase& c : kFilters) script += std::string(c.iraf) + "\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  const SpectrumRecord star = fixtures::LoadedSpectrum(dir / "star.fits");
  ASSERT_EQ(star.PixelCount, kSmoothPixels) << iraf.out << iraf.err;
  for (const FilterCase& c : kFilters) {
    SCOPED_TRACE(c.name);
    const SpectrumRecord theirs = fixtures::LoadedSpectrum(dir / (std::string(c.name) + ".fits"));
    ASSERT_EQ(theirs.PixelCount, kSmoothPixels) << iraf.out << iraf.err;
    std::vector<double> ours;
    if (c.median_width == 0) {
      SpectrumRecord r = star;
      ASSERT_TRUE(SmoothOrderThreePoints(r, 1, kSmoothPixels));
      ours = fixtures::FirstOrderFlux(r);
    } else {
      ours = fixtures::FirstOrderFlux(star);
      std::vector<double> work;
      int32_t width = c.median_width;
      ASSERT_TRUE(SmoothByMedianFilter(star, ours, work, 0, width));
      ASSERT_EQ(width, c.median_width);
    }
    double worst = 0.0;
    int changed = 0;
    for (int p = 1 + c.half; p <= kSmoothPixels - c.half; ++p) {
      worst = std::max(worst, std::fabs(ours[static_cast<std::size_t>(p)] - theirs.Flux(p, 1)) / 1000.0);
      changed += ours[static_cast<std::size_t>(p)] != star.Flux(p, 1);
    }
    RecordProperty(std::string(c.name) + "_worst", std::to_string(worst));
    EXPECT_LE(worst, c.tolerance);
    // The filters did something: most pixels of a noisy spectrum move.
    EXPECT_GT(changed, kSmoothPixels / 2);
  }
}

}  // namespace
}  // namespace telk::specbench
