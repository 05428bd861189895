// The secondary of a double-lined binary, measured by a fit range set around its lesser peak. IRAF makes the
// spectra: artdata.mk1dspec writes a template at rest and the two stars from one list of 60 absorption lines on a
// flat continuum, the secondary's lines 0.35 times as deep, and onedspec.sarith multiplies the two stars into the
// binary. Ours is the road a user takes: the template as REFSPEC, "CCF with REFSPEC", the CCF fit window, "Auto"
// (the primary's peak, the correlation's highest), then two clicks around the secondary's peak and "Fit Selected":
// its velocity and error show, marked as a lesser peak, with a note naming the highest peak. A range on no peak
// (the flank between the two, the whole correlation) still gives no valid fit.
//
// mk1dspec's rv is relativistic (1 + z = sqrt((1 + rv/c) / (1 - rv/c))); ours is c ln(1 + z), compared as
// c atanh(rv / c).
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
#include "specbench/window/spectrum_overlays.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr double kPrimaryKms = 40.0, kSecondaryKms = -110.0;

using testing::ReportLines;

TEST(CcfOnIrafDoubleLinedBinary, ARangeAroundTheSecondaryGivesItsVelocityMarkedAsALesserPeak) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  // A fixed pseudo-random list of 60 lines (a simple LCG, so the list is the same on every machine).
  std::ostringstream primary, secondary;
  primary.precision(10);
  secondary.precision(10);
  testing::FixedRandom random(4242);
  auto next = [&random] { return random.next(); };
  for (int k = 0; k < 60; ++k) {
    const double w = 5010 + 130 * (k + next()) / 60.0;
    const double depth = 0.2 + 0.5 * next();
    const double width = 0.2 + 0.1 * next();
    primary << w << ' ' << -depth << " gaussian " << width << '\n';
    secondary << w << ' ' << -0.35 * depth << " gaussian " << width << '\n';
  }
  telk::testing::write_file(dir / "primary.dat", primary.str());
  telk::testing::write_file(dir / "secondary.dat", secondary.str());
  const std::string shape = " ap=1 z=no ncols=4096 naps=1 header=\"\" wstart=5000 wend=5150 continuum=1 slope=0"
                            " temperature=0 fnu=no profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1"
                            " comments=no nlines=0";
  std::string script = "artdata\n";
  script += "mk1dspec tmpl output=\"\" rv=0 title=\"tmpl\" lines=\"primary.dat\"" + shape + "\n";
  script += "mk1dspec prim output=\"\" rv=" + std::to_string(kPrimaryKms) + " title=\"prim\" lines=\"primary.dat\"" +
            shape + "\n";
  script += "mk1dspec sec output=\"\" rv=" + std::to_string(kSecondaryKms) +
            " title=\"sec\" lines=\"secondary.dat\"" + shape + "\n";
  script += "bye\nnoao\nonedspec\nsarith prim * sec binary\n";
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  SpectrumSlots spectra;
  std::vector<std::string> messages;
  SpectrumLoadContext context;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  int16_t tmpl = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, tmpl, dir / "tmpl.fits", context))
      << ::testing::PrintToString(messages) << iraf.out << iraf.err;
  int16_t binary = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, binary, dir / "binary.fits", context)) << ::testing::PrintToString(messages);
  for (int16_t s : {tmpl, binary}) testing::WholeOrderInView(spectra.record(s));
  RefspecRecord reference;
  SetAsRefspec(spectra.record(tmpl), tmpl, reference, nullptr);
  CcfResult ccf;
  platform::ScriptedDialogs dialogs;
  double last_velocity = -999;
  CcfFitWindow w(ccf, spectra, reference, dialogs, last_velocity,
                 [](std::string_view s) { return static_cast<int>(7 * s.size()); });
  w.load(100, binary);
  const int32_t n = ccf.PointCount;
  ASSERT_GT(n, 0) << w.report();
  const double step_kms = kSpeedOfLightKms * ccf.LnStep;
  auto index_of = [&](double kms) { return n / 2 + 1 + kms / step_kms; };
  auto truth = [](double rv) { return kSpeedOfLightKms * std::atanh(rv / kSpeedOfLightKms); };

  // "Auto": the primary, the correlation's highest peak, not marked.
  w.auto_fit();
  ASSERT_TRUE(ccf.FitValid) << w.report();
  EXPECT_FALSE(ccf.LesserPeak);
  EXPECT_NEAR(ccf.Velocity, truth(kPrimaryKms), 0.3) << w.report();
  const double primary_fwhm_steps = ccf.FwhmSteps;
  RecordProperty("primary_kms_fwhm", std::to_string(ccf.Velocity) + " " + std::to_string(ccf.FwhmKms));

  // A range around the secondary's peak (its FWHM on each side): its velocity and error, marked as a lesser peak.
  const double half = primary_fwhm_steps;
  w.mouse_up(index_of(kSecondaryKms) - half);
  w.mouse_up(index_of(kSecondaryKms) + half);
  w.fit_selected();
  const std::vector<std::string> lesser = ReportLines(w.report());
  RecordProperty("secondary_kms_error_valid", std::to_string(ccf.Velocity) + " " + std::to_string(ccf.VelocityError) +
                                                  " " + std::to_string(ccf.FitValid));
  ASSERT_TRUE(ccf.FitValid) << w.report();
  EXPECT_TRUE(ccf.LesserPeak);
  // Measured: 1.7 km/s from the truth, under twice its own error (1.03 km/s): the secondary's peak stands on the
  // wing of the primary's, which the Gaussian fitted over the range does not level.
  EXPECT_NEAR(ccf.Velocity, truth(kSecondaryKms), 2.0) << w.report();
  EXPECT_LT(std::fabs(ccf.Velocity - truth(kSecondaryKms)), 2 * ccf.VelocityError) << w.report();
  EXPECT_GT(ccf.VelocityError, 0.0);
  EXPECT_EQ(last_velocity, ccf.Velocity);
  ASSERT_GE(lesser.size(), 10u) << w.report();
  EXPECT_EQ(lesser[8].rfind("   Shift  = ", 0), 0u) << lesser[8];
  EXPECT_EQ(lesser[8].substr(lesser[8].size() - std::min<std::size_t>(lesser[8].size(), 19)), " km/s (lesser peak)");
  const std::string note = "   Note   : the fitted centre (";
  const std::string leaves_out =
      ") lies on a lesser peak: the fit range leaves out the correlation's highest narrow peak, at ";
  EXPECT_EQ(lesser[9].rfind(note, 0), 0u) << lesser[9];
  const std::size_t at = lesser[9].find(leaves_out);
  ASSERT_NE(at, std::string::npos) << lesser[9];
  EXPECT_NEAR(std::stod(lesser[9].substr(at + leaves_out.size())), truth(kPrimaryKms), 2 * step_kms) << lesser[9];

  // Ranges that follow no peak: the flank of the secondary's peak towards the primary (the Gaussian's centre leaves
  // the range), and the whole correlation (the Gaussian spans both peaks, off either), give no valid fit and leave
  // the velocity.
  struct Range {
    const char* what;
    double first, last;
    const char* why;  // in FitNote
  };
  const Range ranges[] = {
      {"flank", index_of(kSecondaryKms) + 0.6 * half, index_of(kSecondaryKms) + 2.0 * half, ") lies outside the fit range"},
      {"whole", 1, static_cast<double>(n), " off the highest narrow peak of the range, at "},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    last_velocity = -999;
    w.mouse_up(r.first);
    w.mouse_up(r.last);
    w.fit_selected();
    EXPECT_FALSE(ccf.FitValid) << w.report();
    EXPECT_FALSE(ccf.LesserPeak);
    EXPECT_NE(ccf.FitNote.find(r.why), std::string::npos) << ccf.FitNote;
    EXPECT_EQ(last_velocity, -999);
    const std::vector<std::string> lines = ReportLines(w.report());
    ASSERT_GE(lines.size(), 9u) << w.report();
    EXPECT_EQ(lines[8], "   Shift  = no valid fit");
  }
}

}  // namespace
}  // namespace telk::specbench
