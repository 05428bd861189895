// Velocities of log-linear spectra that IRAF made, against rv.fxcor and against the truth: artdata.mk1dspec writes a
// template at rest and objects at known velocities from one list of 40 absorption lines (no noise), dispcor
// resamples them to a log-linear scale (log=yes, the defaults otherwise) and fxcor measures each object against the
// template with the defaults a user gets. Ours is the road a user takes: the template set as REFSPEC, "CCF with
// REFSPEC" (absorption), the CCF fit window's load and its "Auto", on the files read through the suite's loader.
//
// mk1dspec's rv is a relativistic velocity (1 + z = sqrt((1 + rv/c) / (1 - rv/c))), as is fxcor's VREL; ours is
// c ln(1 + z), compared as c atanh(rv / c). mk1dspec does not place its lines exactly where the list and rv say:
// on one-line spectra a Gaussian fit finds them up to 0.002 A (0.12 km/s) off, a step of its rendering. So the
// velocity the spectra really carry is measured independently too: scipy's least squares of each spectrum against
// the list's lines with one free shift, the object's shift less the template's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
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

// mk1dspec's rv (km/s) of each object; every case is checked against the truth and the carried velocity.
const double kVelocities[] = {37.5, -112.0, 8.2, 210.0, -3.7, -305.0, 420.0};

TEST(CcfOnLogLinearIrafSpectra, AutoAgreesWithFxcorAndTheTruth) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  // A fixed list of 40 lines.
  telk::testing::write_file(dir / "lines.dat", testing::AbsorptionLineList(40, 5006, 88, 12345));
  const std::string common =
      " ap=1 z=no ncols=2048 naps=1 header=\"\" wstart=5000 wend=5100 continuum=1 slope=0 temperature=0"
      " fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n";
  std::string script = "artdata\nmk1dspec lintmpl output=\"\" rv=0 title=\"tmpl\"" + common;
  std::string linear = "lintmpl", logs = "tmpl";
  for (std::size_t k = 0; k < std::size(kVelocities); ++k) {
    const std::string n = std::to_string(k + 1);
    script += "mk1dspec linobj" + n + " output=\"\" rv=" + std::to_string(kVelocities[k]) + " title=\"obj" + n +
              "\"" + common;
    linear += ",linobj" + n;
    logs += ",obj" + n;
  }
  script += "bye\nnoao\nonedspec\ndispcor " + linear + " " + logs + " linearize=yes log=yes flux=no\nbye\nrv\n";
  for (std::size_t k = 0; k < std::size(kVelocities); ++k) {
    const std::string n = std::to_string(k + 1);
    script += "fxcor obj" + n + " tmpl apertures=\"*\" cursor=\"\" output=\"fx" + n +
              "\" verbose=\"long\" imupdate=no graphics=\"stdgraph\" interactive=no autowrite=yes autodraw=yes"
              " ccftype=\"image\" observatory=\"kpno\"\n";
  }
  const auto iraf = telk::testing::run_iraf(script, dir.path());

  // The shift [km/s, c ln(1 + z)] of the template and of each object by least squares against the line list.
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  std::vector<std::string> files{(dir / "tmpl.fits").string()};
  for (std::size_t k = 0; k < std::size(kVelocities); ++k) files.push_back((dir / ("obj" + std::to_string(k + 1) + ".fits")).string());
  // Each file with the shift to start from: its task velocity.
  std::vector<std::string> args{(dir / "lines.dat").string(), files[0], "0"};
  for (std::size_t k = 0; k < std::size(kVelocities); ++k) {
    args.push_back(files[k + 1]);
    args.push_back(std::to_string(kSpeedOfLightKms * std::atanh(kVelocities[k] / kSpeedOfLightKms)));
  }
  const auto fit = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
from scipy.optimize import least_squares
c = 299792.458
lines = np.loadtxt(sys.argv[1], usecols=(0, 1, 3))
for name, start in zip(sys.argv[2::2], sys.argv[3::2]):
    with fits.open(name) as h:
        d = h[0].data.astype(float); hd = h[0].header
    # dispcor's log-linear scale: log10 of the wavelength linear in the pixel.
    w = 10 ** (hd['CRVAL1'] + (np.arange(d.size) + 1 - hd['CRPIX1']) * hd['CDELT1'])
    def model(s):
        f = np.ones_like(w)
        for l0, depth, fwhm in lines:
            sig = fwhm * np.exp(s[0] / c) / 2.3548200450309493
            f += depth * np.exp(-0.5 * ((w - l0 * np.exp(s[0] / c)) / sig) ** 2)
        return f - d
    print(repr(least_squares(model, [float(start)], x_scale=[1.0], xtol=1e-12, ftol=1e-12).x[0]))
)", args);
  ASSERT_EQ(fit.exit_code, 0) << fit.err;
  std::vector<double> shifts;
  {
    std::istringstream in(fit.out);
    for (double v; in >> v;) shifts.push_back(v);
  }
  ASSERT_EQ(shifts.size(), files.size()) << fit.out << fit.err;

  SpectrumSlots spectra;
  SpectrumLoadContext context;
  std::vector<std::string> messages;
  context.show = [&](std::string_view t) { messages.emplace_back(t); };
  int16_t tmpl = spectra.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(spectra, tmpl, dir / "tmpl.fits", context))
      << ::testing::PrintToString(messages) << iraf.out << iraf.err;
  for (std::size_t k = 0; k < std::size(kVelocities); ++k) {
    const std::string n = std::to_string(k + 1);
    SCOPED_TRACE("rv " + std::to_string(kVelocities[k]));
    const std::vector<double> vrel = testing::FxcorRelativeVelocities(dir / ("fx" + n + ".txt"));
    ASSERT_EQ(vrel.size(), 1u) << iraf.out << iraf.err;
    ASSERT_TRUE(std::isfinite(vrel[0]));

    int16_t obj = spectra.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(spectra, obj, dir / ("obj" + n + ".fits"), context))
        << ::testing::PrintToString(messages);
    for (int16_t s : {tmpl, obj}) testing::WholeOrderInView(spectra.record(s));
    RefspecRecord reference;
    SetAsRefspec(spectra.record(tmpl), tmpl, reference, nullptr);
    ASSERT_FALSE(reference.PixelNumbers);
    CcfResult ccf;
    platform::ScriptedDialogs dialogs;
    double last_velocity = 0;
    CcfFitWindow w(ccf, spectra, reference, dialogs, last_velocity,
                   [](std::string_view s) { return static_cast<int>(7 * s.size()); });
    w.load(100, obj);
    ASSERT_GT(ccf.PointCount, 0) << w.report();
    w.auto_fit();
    ASSERT_TRUE(ccf.FitValid) << w.report();
    const double truth = kSpeedOfLightKms * std::atanh(kVelocities[k] / kSpeedOfLightKms);
    const double carried = shifts[k + 1] - shifts[0];
    const double ours_relativistic = kSpeedOfLightKms * std::tanh(ccf.Velocity / kSpeedOfLightKms);
    RecordProperty("rv" + n + "_ours_carried_fxcor_truth",
                   std::to_string(ccf.Velocity) + " " + std::to_string(carried) + " " + std::to_string(vrel[0]) +
                       " " + std::to_string(truth));
    // The velocity the spectra carry, to 0.01 km/s (measured: within 0.002). A non-relativistic velocity (c z)
    // would be v^2 / 2c off: 0.021 km/s at -112, 0.074 at 210, 0.16 at -305, 0.29 at 420.
    EXPECT_NEAR(ccf.Velocity, carried, 0.01) << w.report();
    // The task's velocity within mk1dspec's rendering (measured: 0.0006 to 0.033 km/s off).
    EXPECT_NEAR(ccf.Velocity, truth, 0.04) << w.report();
    // fxcor to 0.02 km/s where it finds the velocity the spectra carry (measured: ours 0.0004 to 0.018 from it,
    // fxcor 0.002 to 0.016 from the carried velocity). From 200 km/s on, fxcor's VREL drifts from the carried
    // velocity by about v^2 / 2c (0.062 at 210, 0.15 at -305, 0.27 at 420 km/s): there it is no reference.
    if (std::fabs(vrel[0] - carried) > 0.03) {
      EXPECT_GE(std::fabs(kVelocities[k]), 200.0) << "fxcor " << vrel[0] << " is off at a small velocity";
    } else {
      EXPECT_NEAR(ours_relativistic, vrel[0], 0.02) << w.report();
    }
  }
}

}  // namespace
}  // namespace telk::specbench
