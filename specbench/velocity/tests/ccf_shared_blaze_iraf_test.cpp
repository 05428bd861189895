// Orders not divided by their continuum, as a user correlates them most often: object and template share the
// blaze, so their correlation is a narrow peak (the lines) standing on a pedestal (the blaze correlated with
// itself) that stays above half the correlation's height over thousands of km/s. IRAF makes the spectra:
// artdata.mk1dspec writes a template at rest and objects at known velocities from one list of 80 absorption
// lines on a sloping continuum, and a blaze-like bell (a Gaussian 150 A wide on a floor), by which onedspec.sarith
// multiplies both; rv.fxcor (its defaults, which fit and remove the continuum) measures the object against the
// template. Ours is the road a user takes: the template as REFSPEC, "CCF with REFSPEC", the CCF fit window with the
// fit range set over the whole correlation (two clicks at its ends, "Fit Selected"), then "Auto", then "+/-x0"
// about the correlation's maximum. At 650 and 1200 km/s the lines' peak stands on the pedestal's flank and the
// maximum is a small bump of the pedestal's top near zero lag: "Auto" must still find the lines' peak, and a
// narrow fit on the bump gives the bump's velocity marked as a lesser peak.
//
// mk1dspec's rv and fxcor's VREL are relativistic (1 + z = sqrt((1 + rv/c) / (1 - rv/c))); ours is c ln(1 + z),
// compared as c atanh(rv / c).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/velocity/ccf_fit_window.hpp"
#include "specbench/velocity/tests/ccf_iraf_spectra.hpp"
#include "specbench/velocity/tests/fxcor_results.hpp"
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Each object: mk1dspec's rv [km/s]; how far ours may lie from fxcor's VREL [km/s]; whether the correlation's
// maximum is a bump of the pedestal, off the lines' peak. fxcor itself lies 0.01 to 0.03 km/s from the truth up to
// 140 km/s, but 0.71 km/s (2.3 times its own error of 0.31) at 650 km/s and 2.42 km/s (4.5 times its 0.54) at
// 1200 km/s, where ours stays within 0.07 km/s of the truth: there the agreement with fxcor is looser.
struct Object {
  double rv_kms, from_fxcor_kms;
  bool maximum_on_a_bump;
};
const Object kObjects[] = {
    {-56.97, 0.15, false}, {23.4, 0.15, false}, {-140.0, 0.15, false}, {650.0, 1.0, true}, {1200.0, 3.0, true}};

using testing::ReportLines;

TEST(CcfOnSharedBlazeIrafSpectra, AWholeRangeFitOffTheNarrowPeakIsNotValidAndAutoAgreesWithFxcor) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  // A fixed list of 80 lines.
  telk::testing::write_file(dir / "lines.dat", testing::AbsorptionLineList(80, 4956, 188, 12345));
  const std::string shape = " ap=1 z=no ncols=4096 naps=1 header=\"\" wstart=4950 wend=5150 temperature=0 fnu=no"
                            " profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no";
  const std::string stellar = shape + " continuum=1000 slope=0.3 lines=\"lines.dat\" nlines=0\n";
  std::string script = "artdata\nmk1dspec flattmpl output=\"\" rv=0 title=\"tmpl\"" + stellar;
  // The blaze: a bell 150 A wide at half height, from 1 at its top down to 0.15 far out.
  script += "mk1dspec blaze output=\"\" rv=0 title=\"blaze\"" + shape +
            " continuum=0.15 slope=0 lines=\"\" nlines=1 peak=0.85 gfwhm=150 lfwhm=150\n";
  for (std::size_t k = 0; k < std::size(kObjects); ++k) {
    script += "mk1dspec flatobj" + std::to_string(k + 1) + " output=\"\" rv=" + std::to_string(kObjects[k].rv_kms) +
              " title=\"obj\"" + stellar;
  }
  script += "bye\nnoao\nonedspec\nsarith flattmpl * blaze tmpl\n";
  for (std::size_t k = 0; k < std::size(kObjects); ++k) {
    const std::string n = std::to_string(k + 1);
    script += "sarith flatobj" + n + " * blaze obj" + n + "\n";
  }
  script += "bye\nrv\n";
  for (std::size_t k = 0; k < std::size(kObjects); ++k) {
    const std::string n = std::to_string(k + 1);
    script += "fxcor obj" + n + " tmpl apertures=\"*\" cursor=\"\" output=\"fx" + n +
              "\" verbose=\"long\" imupdate=no graphics=\"stdgraph\" interactive=no autowrite=yes autodraw=yes"
              " ccftype=\"image\" observatory=\"kpno\"\n";
  }
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  SpectrumSlots spectra;
  SpectrumLoadContext context;
  std::vector<std::string> messages;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  int16_t tmpl = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, tmpl, dir / "tmpl.fits", context))
      << ::testing::PrintToString(messages) << iraf.out << iraf.err;
  for (std::size_t k = 0; k < std::size(kObjects); ++k) {
    const std::string n = std::to_string(k + 1);
    SCOPED_TRACE("rv " + std::to_string(kObjects[k].rv_kms));
    const std::vector<double> vrel = testing::FxcorRelativeVelocities(dir / ("fx" + n + ".txt"));
    ASSERT_EQ(vrel.size(), 1u) << iraf.out << iraf.err;
    ASSERT_TRUE(std::isfinite(vrel[0]));
    const double truth = kSpeedOfLightKms * std::atanh(kObjects[k].rv_kms / kSpeedOfLightKms);

    int16_t obj = spectra.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(spectra, obj, dir / ("obj" + n + ".fits"), context))
        << ::testing::PrintToString(messages);
    for (int16_t s : {tmpl, obj}) testing::WholeOrderInView(spectra.record(s));
    RefspecRecord reference;
    SetAsRefspec(spectra.record(tmpl), tmpl, reference, nullptr);
    CcfResult ccf;
    platform::ScriptedDialogs dialogs;
    double last_velocity = -999;
    CcfFitWindow w(ccf, spectra, reference, dialogs, last_velocity,
                   [](std::string_view s) { return static_cast<int>(7 * s.size()); });
    w.load(100, obj);
    const int32_t n_points = ccf.PointCount;
    ASSERT_GT(n_points, 0) << w.report();
    const double step_kms = kSpeedOfLightKms * ccf.LnStep;

    // The pedestal: the correlation stays above half its height over thousands of km/s around the peak.
    int32_t top = 1;
    for (int32_t i = 1; i <= n_points; ++i)
      if (ccf.Ccf[i] > ccf.Ccf[top]) top = i;
    int32_t left = top, right = top;
    while (left > 1 && ccf.Ccf[left - 1] > 0.5) --left;
    while (right < n_points && ccf.Ccf[right + 1] > 0.5) ++right;
    RecordProperty("rv" + n + "_pedestal_kms", std::to_string((right - left) * step_kms));
    ASSERT_GT((right - left) * step_kms, 3000.0);

    // The fit range over the whole correlation: the Gaussian follows the pedestal, off the narrow peak.
    w.mouse_up(1);
    w.mouse_up(n_points);
    ASSERT_EQ(ccf.FitFirst, 1);
    ASSERT_EQ(ccf.FitLast, n_points);
    w.fit_selected();
    const CcfResult whole = ccf;
    const std::vector<std::string> report = ReportLines(w.report());
    RecordProperty("rv" + n + "_whole_range_velocity_fwhm_valid",
                   std::to_string(whole.Velocity) + " " + std::to_string(whole.FwhmKms) + " " +
                       std::to_string(whole.FitValid));
    EXPECT_GT(whole.FwhmKms, 1000.0);
    EXPECT_GT(std::fabs(whole.Velocity - truth), 10.0);
    EXPECT_FALSE(whole.FitValid) << w.report();
    EXPECT_EQ(last_velocity, -999);
    ASSERT_GE(report.size(), 10u) << w.report();
    EXPECT_EQ(report[8], "   Shift  = no valid fit");
    // Why: the centre lies off the highest narrow peak, which the message places and measures.
    EXPECT_EQ(report[9].rfind("   Why    : the fitted centre ", 0), 0u) << report[9];
    EXPECT_NE(report[9].find(" off the highest narrow peak of the range, at "), std::string::npos) << report[9];

    // "Auto" on the same correlation: the peak above its pedestal, at the truth and at fxcor's velocity.
    w.auto_fit();
    ASSERT_TRUE(ccf.FitValid) << w.report();
    const double ours_relativistic = kSpeedOfLightKms * std::tanh(ccf.Velocity / kSpeedOfLightKms);
    RecordProperty("rv" + n + "_auto_ours_fxcor_truth", std::to_string(ccf.Velocity) + " " +
                                                            std::to_string(vrel[0]) + " " + std::to_string(truth));
    // Measured: 0.04 to 0.10 km/s from the truth, 0.04 to 0.07 from fxcor up to 140 km/s, 0.07 and 0.06 from the
    // truth at 650 and 1200 km/s; a grid step is 1.46 km/s.
    EXPECT_NEAR(ccf.Velocity, truth, 0.15) << w.report();
    EXPECT_NEAR(ours_relativistic, vrel[0], kObjects[k].from_fxcor_kms) << w.report();
    // The narrow peak the whole-range message named lies where "Auto" fits.
    const std::string named = " of the range, at ";
    const std::size_t at = report[9].find(named);
    ASSERT_NE(at, std::string::npos);
    const double peak_kms = std::stod(report[9].substr(at + named.size()));
    EXPECT_NEAR(peak_kms, ccf.Velocity, 2 * step_kms) << report[9];

    // "+/-x0" 8 about the correlation's maximum: 17 points, narrower than the half width of the lines' peak (about
    // 24 grid steps) and of the pedestal's bump: the Gaussian through them has no width the range shows, so no
    // velocity is offered, and the reason says so; on the bump it also names the lines' peak that the range leaves
    // out. (A wider range takes in the pedestal, which widens the Gaussian with it: on these orders the velocity is
    // "Auto"'s, which levels the pedestal first.)
    const double auto_velocity = ccf.Velocity, offered = last_velocity;
    w.plus_minus_x0("8");
    const double maximum_kms = kSpeedOfLightKms * (ccf.MaxIndex - n_points / 2 - 1) * ccf.LnStep;
    RecordProperty("rv" + n + "_maximum_kms_narrow_fit_valid",
                   std::to_string(maximum_kms) + " " + std::to_string(ccf.Velocity) + " " +
                       std::to_string(ccf.FitValid));
    const std::vector<std::string> narrow = ReportLines(w.report());
    EXPECT_FALSE(ccf.FitValid) << w.report();
    EXPECT_EQ(last_velocity, offered);
    ASSERT_GE(narrow.size(), 10u) << w.report();
    EXPECT_EQ(narrow[8], "   Shift  = no valid fit");
    const std::string no_width = "   Why    : the Gaussian fit found no line of a width inside the range (half width ";
    EXPECT_EQ(narrow[9].rfind(no_width, 0), 0u) << narrow[9];
    EXPECT_GT(ccf.FwhmSteps / 2, ccf.FitLast - ccf.FitFirst);
    if (!kObjects[k].maximum_on_a_bump) {
      EXPECT_NEAR(maximum_kms, truth, step_kms);
      EXPECT_EQ(narrow[9].find("lesser peak"), std::string::npos) << narrow[9];
      continue;
    }
    // The bump lies near zero lag; the reason names the lines' peak where "Auto" fits.
    EXPECT_LT(std::fabs(maximum_kms), 100.0);
    EXPECT_LT(std::fabs(ccf.Velocity), 100.0) << w.report();
    const std::string leaves_out =
        ") lies on a lesser peak: the fit range leaves out the correlation's highest narrow peak, at ";
    const std::size_t out = narrow[9].find(leaves_out);
    ASSERT_NE(out, std::string::npos) << narrow[9];
    // The same peak as the whole-range message named, where "Auto" fits.
    EXPECT_EQ(narrow[9].substr(out + leaves_out.size()), report[9].substr(at + named.size())) << narrow[9];
    EXPECT_NEAR(std::stod(narrow[9].substr(out + leaves_out.size())), auto_velocity, 2 * step_kms) << narrow[9];
  }
}

}  // namespace
}  // namespace telk::specbench
