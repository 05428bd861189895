// The Gaussian fit of a correlation against the Gaussian template, on one-line spectra that IRAF made
// (artdata.mk1dspec at known velocities): a fit over the whole correlation is valid only where it found the true
// peak, and the refined fit ("Auto") lands on the line the spectrum holds. The spectra are read through the suite's
// own loader.
//
// mk1dspec's rv is relativistic (1 + z = sqrt((1 + rv/c) / (1 - rv/c))); ours is c ln(1 + z), compared as
// c atanh(rv / c). mk1dspec renders its line up to 0.002 A (0.12 km/s) away from where the list and rv put it (a
// Gaussian fit of the rendered line leaves residuals of 1.5e-7, so the line is exactly a Gaussian, only moved): the
// velocity a spectrum carries is the centre of its line fitted by scipy, which is what "Auto" must find.
#include "specbench/backend/ccf_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr double kRestLineA = 5050.0, kLineFwhmA = 0.3;      // A: the line at rest and its width, the template's too
constexpr double kFrameStartA = 5030.0, kFrameStepA = 0.04;  // A: 1000 pixels
constexpr int kFramePixels = 1000;

struct Case {
  const char* name;
  double velocity_kms;  // mk1dspec's rv (c z)
  double peak;          // mk1dspec's line peak against the continuum: negative for absorption
};
const Case kCases[] = {
    {"abs_plus37", 37.5, -0.5},  {"abs_minus60", -60.0, -0.5}, {"abs_zero", 0.0, -0.5},
    {"abs_plus150", 150.0, -0.5}, {"abs_weak_plus20", 20.0, -0.1}, {"em_plus37", 37.5, 0.5},
    {"em_minus90", -90.0, 0.4},
};

class CcfOnIrafLines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = new telk::testing::ScratchDir;
    std::string script = "artdata\n";
    for (const Case& c : kCases) {
      const std::string list = std::string(c.name) + ".dat";
      telk::testing::write_file(*dir_ / list, "5050.0 " + std::to_string(c.peak) + " gaussian 0.3\n");
      script += std::string("mk1dspec ") + c.name + " output=\"\" ap=1 rv=" + std::to_string(c.velocity_kms) +
                " z=no title=\"" + c.name + "\" ncols=" + std::to_string(kFramePixels) +
                " naps=1 header=\"\" wstart=5030 wend=5069.96 continuum=1 slope=0 temperature=0 fnu=no lines=\"" +
                list + "\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n";
    }
    // A line-free spectrum in Poisson noise (S/N about 30), to be correlated with itself.
    script += "mk1dspec flat output=\"\" ap=1 rv=0 z=no title=\"flat\" ncols=" + std::to_string(kFramePixels) +
              " naps=1 header=\"\" wstart=5030 wend=5069.96 continuum=1000 slope=0 temperature=0 fnu=no lines=\"\""
              " nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
              "mknoise flat output=\"\" background=0 gain=1 rdnoise=0 poisson=yes seed=7 cosrays=\"\" ncosrays=0"
              " comments=no\n";
    iraf_ = telk::testing::run_iraf(script, dir_->path());
    // The centre of each rendered line [A] by a Gaussian least-squares fit on a flat base (scipy).
    std::vector<std::string> args;
    for (const Case& c : kCases) {
      args.push_back((*dir_ / (std::string(c.name) + ".fits")).string());
      args.push_back(std::to_string(
          kRestLineA * std::sqrt((1 + c.velocity_kms / kSpeedOfLightKms) / (1 - c.velocity_kms / kSpeedOfLightKms))));
    }
    fit_ = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
from scipy.optimize import curve_fit
for name, start in zip(sys.argv[1::2], sys.argv[2::2]):
    with fits.open(name) as h:
        d = h[0].data.astype(float); hd = h[0].header
    w = hd['CRVAL1'] + (np.arange(d.size) + 1 - hd['CRPIX1']) * hd['CDELT1']
    g = lambda x, a, m, s, b: b + a * np.exp(-0.5 * ((x - m) / s) ** 2)
    p, _ = curve_fit(g, w, d, p0=[d[np.argmax(abs(d - 1))] - 1, float(start), 0.13, 1.0])
    print(repr(p[1]))
)", args);
    std::istringstream in(fit_.out);
    for (double v; in >> v;) centres_.push_back(v);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { TELK_REQUIRE_PEER("irafcl"); }

  // The order as the window holds it after "divide by continuum" and with the Gaussian template set on the line.
  static SpectrumRecord load(const Case& c) {
    SpectrumSlots records;
    int16_t slot = records.append_slot();
    EXPECT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / (std::string(c.name) + ".fits"), {})) << iraf_.out
                                                                                               << iraf_.err;
    SpectrumRecord r = records.record(slot);
    r.CurrentOrder = 1;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    if (r.DividedFlags.size() < 2) r.DividedFlags.resize(2, 0);
    r.DividedFlags[1] = -1;
    r.ContinuumLevel = 1.0;
    r.TemplateDepth = static_cast<float>(std::fabs(c.peak));
    r.TemplateFwhm = kLineFwhmA;
    r.TemplateCentre = kRestLineA;
    const double observed = kRestLineA * (1.0 + c.velocity_kms / kSpeedOfLightKms);
    r.TemplatePixel = static_cast<int32_t>(std::lround((observed - kFrameStartA) / kFrameStepA + 1.0));
    return r;
  }

  static telk::testing::ScratchDir* dir_;
  static telk::testing::RunResult iraf_;
  static telk::testing::RunResult fit_;
  static std::vector<double> centres_;  // the rendered lines' centres [A], in case order
};

telk::testing::ScratchDir* CcfOnIrafLines::dir_ = nullptr;
telk::testing::RunResult CcfOnIrafLines::iraf_;
telk::testing::RunResult CcfOnIrafLines::fit_;
std::vector<double> CcfOnIrafLines::centres_;

// The task's velocity as ours, c ln(1 + z).
double as_ours(double rv) { return kSpeedOfLightKms * std::atanh(rv / kSpeedOfLightKms); }

TEST_F(CcfOnIrafLines, AWholeRangeFitIsValidOnlyOnTheTruePeakAndAutoFindsIt) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ASSERT_EQ(centres_.size(), std::size(kCases)) << fit_.out << fit_.err;
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.name);
    const double truth = as_ours(c.velocity_kms), carried = kSpeedOfLightKms * std::log(centres_[k] / kRestLineA);
    const SpectrumRecord r = load(c);
    ASSERT_EQ(r.PixelCount, kFramePixels);
    CcfResult ccf;
    ASSERT_TRUE(CorrelateWithGaussianTemplate(r, "gauss", ccf));
    EXPECT_EQ(ccf.IsEmission, c.peak > 0 ? -1 : 0);

    // The window's fit range set to the whole correlation.
    CcfResult whole = ccf;
    whole.FitFirst = 1;
    whole.FitLast = whole.PointCount;
    FitCcfPeak(whole);
    const double step_kms = kSpeedOfLightKms * ccf.LnStep;
    RecordProperty(std::string(c.name) + "_whole", std::to_string(whole.FitValid) + " " +
                                                      std::to_string(whole.Velocity) + " truth " +
                                                      std::to_string(truth));
    if (whole.FitValid) {
      EXPECT_NEAR(whole.Velocity, carried, step_kms) << "a valid fit off the correlation's peak";
    } else {
      EXPECT_EQ(CcfReportLine(whole, "   1").substr(CcfReportLine(whole, "   1").size() - 12), "no valid fit");
      EXPECT_FALSE(whole.FitNote.empty());
    }

    CcfResult refined = ccf;
    RefineCcfPeak(refined, false);
    ASSERT_TRUE(refined.FitValid);
    RecordProperty(std::string(c.name) + "_auto_carried_truth", std::to_string(refined.Velocity) + " " +
                                                                   std::to_string(carried) + " " +
                                                                   std::to_string(truth));
    // The line the spectrum holds, to 0.01 km/s.
    EXPECT_NEAR(refined.Velocity, carried, 0.01);
    // The task's velocity within mk1dspec's rendering step (0.002 A, 0.12 km/s here).
    EXPECT_NEAR(refined.Velocity, truth, 0.13);
  }
}

// The same peak fitted in windows placed beside it: a fit whose centre leaves its window, or settles off the
// window's highest point, is not valid; a window around the peak gives a valid fit on it.
TEST_F(CcfOnIrafLines, AFitBesideThePeakIsNotValid) {
  const Case& c = kCases[0];
  const SpectrumRecord r = load(c);
  CcfResult ccf;
  ASSERT_TRUE(CorrelateWithGaussianTemplate(r, "gauss", ccf));
  RefineCcfPeak(ccf, false);
  ASSERT_TRUE(ccf.FitValid);
  const auto peak = static_cast<int32_t>(std::lround(ccf.PeakPosition));
  const auto width = static_cast<int32_t>(std::lround(ccf.FwhmSteps));
  ASSERT_GE(width, 3);
  struct Window {
    int32_t first, last;
    bool valid;
    const char* why;  // what FitNote says (its end)
  };
  const Window windows[] = {
      {peak - 2 * width, peak + 2 * width, true, ""},
      {peak - width / 2, peak + width / 2, true, ""},
      // On a flank: the highest point is the window's edge, not a peak (the Gaussian's centre leaves the window).
      {peak + width / 2, peak + 3 * width, false, " km/s) lies outside the fit range"},
      {peak - 3 * width, peak - width / 2, false, " km/s) lies outside the fit range"},
      // Far out in the wings, where the correlation has no peak of its own.
      {peak + 4 * width, peak + 8 * width, false, "the Gaussian fit failed"},
      // Too few points to fit.
      {peak, peak + 1, false, "nothing was fitted (the fit range holds fewer than 3 points of the correlation)"},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(::testing::Message() << w.first << ".." << w.last);
    CcfResult fit = ccf;
    fit.FitFirst = w.first;
    fit.FitLast = w.last;
    FitCcfPeak(fit);
    EXPECT_EQ(fit.FitValid, w.valid) << fit.PeakPosition << " amplitude " << fit.PeakHeight;
    const std::string why = w.why;
    EXPECT_EQ(fit.FitNote.substr(fit.FitNote.size() - std::min(fit.FitNote.size(), why.size())), why);
    EXPECT_EQ(fit.FitNote.empty(), why.empty());
    if (fit.FitValid) {
      EXPECT_NEAR(fit.PeakPosition, ccf.PeakPosition, 0.05);
    }
  }
}

// A fit gives a velocity only as a line fit does: centre inside the range, a half width above a grid step and no
// wider than the range, standing above the residuals. A range of the peak's top three points fits a Gaussian through
// them whose half width the range does not show; the correlation of a line-free noisy spectrum with itself is a
// spike of one grid step at lag 0, not a sampled peak: both are said and give no velocity, though the centre lies
// on the highest point of the range.
TEST_F(CcfOnIrafLines, AVelocityNeedsAPeakOfAWidthInsideTheRangeAndAboveTheSampling) {
  const SpectrumRecord r = load(kCases[0]);
  CcfResult ccf;
  ASSERT_TRUE(CorrelateWithGaussianTemplate(r, "gauss", ccf));
  RefineCcfPeak(ccf, false);
  ASSERT_TRUE(ccf.FitValid);
  const auto peak = static_cast<int32_t>(std::lround(ccf.PeakPosition));
  ASSERT_GT(ccf.FwhmSteps, 8.0);
  const std::string no_width = "the Gaussian fit found no line of a width inside the range (half width ";
  for (const int32_t half : {1, 2}) {
    SCOPED_TRACE(half);
    CcfResult top = ccf;
    top.FitFirst = peak - half;
    top.FitLast = peak + half;
    FitCcfPeak(top);
    EXPECT_FALSE(top.FitValid) << top.FitNote << " half width " << top.FwhmSteps / 2;
    EXPECT_EQ(top.FitNote.rfind(no_width, 0), 0u) << top.FitNote;
    EXPECT_TRUE(top.FitNote.ends_with(" km/s)")) << top.FitNote;
    EXPECT_EQ(CcfReportLine(top, "   1").substr(CcfReportLine(top, "   1").size() - 12), "no valid fit");
  }
  // Wide enough for the peak's half width: a velocity again.
  {
    CcfResult wide = ccf;
    const auto half = static_cast<int32_t>(std::ceil(ccf.FwhmSteps / 4.0)) + 1;
    wide.FitFirst = peak - half;
    wide.FitLast = peak + half;
    FitCcfPeak(wide);
    EXPECT_TRUE(wide.FitValid) << wide.FitNote;
    EXPECT_NEAR(wide.Velocity, ccf.Velocity, 0.05);
  }

  SpectrumSlots records;
  int16_t slot = records.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / "flat.fits", {})) << iraf_.out << iraf_.err;
  const SpectrumRecord& flat = records.record(slot);
  ASSERT_EQ(flat.PixelCount, kFramePixels);
  std::vector<double> x(1, 0.0), y(1, 0.0);
  for (int32_t i = 1; i <= flat.PixelCount; ++i) {
    x.push_back(flat.Wavelength(static_cast<std::size_t>(i), 1) / 10000.0);
    y.push_back(flat.Flux(static_cast<std::size_t>(i), 1));
  }
  CcfResult self;
  ASSERT_TRUE(CrossCorrelateSpectra(self, "flat", x, 0.0, y, "flat", x, 0.0, y, 5031.0, 5069.0, 1));
  const int32_t zero = self.PointCount / 2 + 1;
  ASSERT_EQ(self.MaxIndex, zero);
  const std::string spike = "the Gaussian fit found a profile narrower than the spectrum's sampling (half width ";
  CcfResult around = self;
  around.FitFirst = zero - 5;
  around.FitLast = zero + 5;
  FitCcfPeak(around);
  EXPECT_FALSE(around.FitValid) << around.Velocity << " FWHM " << around.FwhmSteps << " steps";
  EXPECT_EQ(around.FitNote.rfind(spike, 0), 0u) << around.FitNote;
  CcfResult automatic = self;
  RefineCcfPeak(automatic, false);
  EXPECT_FALSE(automatic.FitValid) << automatic.Velocity << " FWHM " << automatic.FwhmSteps << " steps";
  EXPECT_FALSE(automatic.FitNote.empty());
}

}  // namespace
}  // namespace telk::specbench
