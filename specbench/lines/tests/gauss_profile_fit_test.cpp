// The Gaussian fit over a marked range: the fitted parameters against scipy's curve_fit of the same model on the
// same data, the drawn profile, the range limits, the simple-mask entry and the readout otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// An order of 80 pixels of 0.05 A from 6000 A: continuum `level`, one Gaussian of depth d, centre c (pixels),
// half width w (pixels), plus seeded noise of `noise` (values stored as 32-bit floats, as the record keeps them).
SpectrumRecord LineOrder(double level, double d, double c, double w, double noise, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> flux(80);
  for (std::size_t i = 0; i < flux.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    flux[i] = level - d * std::exp(-std::log(2.0) * std::pow((x - c) / w, 2)) + noise * u(gen);
  }
  SpectrumRecord r = fixtures::OneOrder(flux, 6000.0, 0.05);
  r.PlotYMin = 0.0;
  r.PlotYMax = 1.25;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 80;
  return r;
}

// Depth, centre, half width, and for an undivided order the level at the first pixel and its slope per pixel,
// with their standard errors.
struct Scipy {
  double p[5], e[5];
};

// scipy.optimize.curve_fit over first..last, sigma 0.001 of the level (ours weighs the flux in units of the
// range's median so), absolute sigma. A divided order: A exp(-ln 2 ((x -
// x0)/w)^2) to 1 - flux. An undivided one: c0 + c1 (x - first) - A exp(-ln 2 ((x - x0)/w)^2) to the flux itself,
// started from the line the order was made with (depth d, centre c, half width w on a flat `level`).
Scipy ScipyFit(const SpectrumRecord& r, int first, int last, bool divided, double level, double d, double c,
               double w) {
  std::ostringstream x, y;
  x.precision(17);
  y.precision(17);
  for (int i = first; i <= last; ++i) {
    x << i << ' ';
    y << static_cast<double>(r.Flux(static_cast<std::size_t>(i), 1)) << ' ';
  }
  const std::string start =
      std::to_string(d) + " " + std::to_string(c) + " " + std::to_string(w) + " " + std::to_string(level);
  const auto run = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.optimize import curve_fit\n"
      "x = np.array(sys.argv[1].split(), float); y = np.array(sys.argv[2].split(), float)\n"
      "d, c, w, level = [float(v) for v in sys.argv[3].split()]; first = x[0]\n"
      "g = lambda x, a, c, w: a * np.exp(-np.log(2.0) * ((x - c) / w) ** 2)\n"
      "kw = dict(sigma=np.full(len(x), 0.001 * level), absolute_sigma=True, xtol=1e-14, ftol=1e-14)\n"
      "if sys.argv[4] == 'divided':\n"
      "    p, cov = curve_fit(g, x, 1.0 - y, p0=[d, c, w], **kw)\n"
      "    p = list(p) + [1.0, 0.0]; e = list(np.sqrt(np.diag(cov))) + [0.0, 0.0]\n"
      "else:\n"
      "    f = lambda x, a, c, w, c0, c1: c0 + c1 * (x - first) - g(x, a, c, w)\n"
      "    p, cov = curve_fit(f, x, y, p0=[d, c, w, level, 0.0], **kw)\n"
      "    e = np.sqrt(np.diag(cov))\n"
      "print(' '.join('%.17g' % v for v in list(p) + list(e)))\n",
      {x.str(), y.str(), start, divided ? "divided" : "raw"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Scipy s{};
  std::istringstream in(run.out);
  for (double& v : s.p) in >> v;
  for (double& v : s.e) in >> v;
  return s;
}

TEST(GaussProfileFit, ParametersEqualScipyCurveFitOfTheSameModel) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  struct Case {
    const char* what;
    double level, d, c, w, noise;
    int16_t divided;
    int first, last;
  };
  const Case cases[] = {
      {"divided, clean", 1.0, 0.6, 40.3, 3.2, 0.0, -1, 28, 52},
      {"divided, noisy", 1.0, 0.45, 37.7, 2.6, 0.01, -1, 27, 49},
      {"five pixels", 1.0, 0.7, 40.0, 1.5, 0.0, -1, 38, 42},
      // Not divided: the level is fitted with the line, never the plot's top (1.25 here).
      {"raw order, noisy", 1.0, 0.5, 41.0, 4.0, 0.005, 0, 25, 57},
      {"raw order of 2000 counts, the line off the range's middle", 2000.0, 900.0, 33.0, 3.0, 10.0, 0, 25, 57},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SpectrumRecord r = LineOrder(k.level, k.d, k.c, k.w, k.noise, 7);
    r.DividedFlags[1] = k.divided;
    const std::optional<GaussProfileFit> fit = FitGaussianToRange(r, k.first, k.last);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->verdict, GaussFitVerdict::line);
    const Scipy s = ScipyFit(r, k.first, k.last, k.divided == -1, k.level, k.d, k.c, k.w);
    const double ours[5] = {fit->depth, fit->centre, std::fabs(fit->half_width), fit->level_first,
                            fit->level_slope};
    for (int j = 0; j < 5; ++j) {
      const double theirs = j == 2 ? std::fabs(s.p[j]) : s.p[j];
      EXPECT_NEAR(ours[j], theirs, 0.01 * s.e[j] + 1e-9 * std::fabs(theirs)) << j;
    }
    ASSERT_EQ(fit->curve.size(), static_cast<std::size_t>(k.last - k.first + 1));
    const double at = k.first + 3;
    const double expected = s.p[3] + s.p[4] * 3.0 -
                            s.p[0] * std::exp(-std::pow(0.832554611157698 * (at - s.p[1]) / s.p[2], 2));
    EXPECT_NEAR(fit->curve[3], expected, 1e-6 * k.level);
  }
}

TEST(GaussProfileFit, FourPixelsDoNothing) {
  SpectrumRecord r = LineOrder(1.0, 0.5, 40.0, 1.5, 0.0, 1);
  r.DividedFlags[1] = -1;
  double lab = 6000.0;
  EXPECT_FALSE(FitGaussianToRange(r, 38, 41).has_value());
  const GaussProfileOutcome out = FitGaussProfile(r, nullptr, 38, 41, lab);
  EXPECT_FALSE(out.fit.has_value());
  EXPECT_FALSE(out.readout.has_value());
  EXPECT_EQ(r.MaskEntryCount, 0);
}

TEST(GaussProfileFit, SimpleMaskModeAddsTheCentreWavelengthSorted) {
  SpectrumRecord r = LineOrder(1.0, 0.6, 40.25, 2.5, 0.0, 3);
  r.DividedFlags[1] = -1;
  r.Mode = "MAKESIMPLEMASK";
  r.MaskEntryCount = 1;
  r.MaskLambda1.assign(2, 1e15f);  // full: the new entry grows the array by ten
  r.MaskLambda1[1] = 6100.0f;
  double lab = 0.0;
  const GaussProfileOutcome out = FitGaussProfile(r, nullptr, 30, 50, lab);
  ASSERT_TRUE(out.fit.has_value());
  ASSERT_TRUE(out.mask_entry);
  EXPECT_NEAR(out.fit->centre, 40.25, 1e-6);
  // Pixel 40 is 6001.95 A, pixel 41 6002.00 A: a quarter of the way gives 6001.9625 A.
  EXPECT_NEAR(out.mask_wavelength, 6001.9625, 1e-6);
  EXPECT_EQ(r.MaskEntryCount, 2);
  EXPECT_EQ(r.MaskLambda1.size(), 12u);
  EXPECT_FLOAT_EQ(r.MaskLambda1[1], 6001.9625f);
  EXPECT_FLOAT_EQ(r.MaskLambda1[2], 6100.0f);
  EXPECT_FLOAT_EQ(r.MaskLambda1[3], 1e15f);
  EXPECT_EQ(out.text_line.substr(0, 9), "6001.962 ");  // the 32-bit value the mask keeps
  EXPECT_EQ(out.text_line.substr(out.text_line.size() - 8), " 30 50\r\n");
  EXPECT_FALSE(out.readout.has_value());
}

// A fit is a line only when it converged to a centre inside its range, with a half width from a pixel (the
// sampling) to the range's length, at least three times the range's noise deep: otherwise the fit says why, and
// nothing is drawn, added to the mask or turned into a velocity. Each row is refused by its own rule alone.
TEST(GaussProfileFit, AFitThatIsNoLineSaysWhyAndAddsNothing) {
  const struct {
    const char* what;
    double d, c, w, noise;  // the order's line (LineOrder)
    unsigned seed;
    int first, last;
    GaussFitVerdict verdict;
    const char* refusal;
  } cases[] = {
      {"the range holds only the line's wing", 0.6, 40.0, 3.0, 0.0, 9, 44, 70, GaussFitVerdict::centre_outside,
       "The Gaussian fit of pixels 44..70 put the line's centre at pixel 40, outside the range: no line was measured"},
      {"a flat stretch", 0.6, 40.0, 3.0, 0.0, 9, 60, 75, GaussFitVerdict::not_converged,
       "The Gaussian fit of pixels 60..75 did not converge: no line was measured"},
      // Nine pixels across the core of a line 60 pixels wide: a converged fit, wider than its range.
      {"nine pixels of a broad line", 0.6, 40.0, 30.0, 0.0, 9, 36, 44, GaussFitVerdict::no_width,
       "The Gaussian fit of pixels 36..44 found no line of a width inside the range (half width 30 pixels): no line "
       "was measured"},
      // A dip of 0.6 pixels' half width, clean: the fit converges on it exactly, narrower than the pixels.
      {"a dip narrower than a pixel", 0.6, 40.3, 0.6, 0.0, 9, 30, 50, GaussFitVerdict::narrower_than_sampling,
       "The Gaussian fit of pixels 30..50 found a profile narrower than the spectrum's sampling (half width 0.6 "
       "pixels, below 1 pixel): no line was measured"},
      // A dip of 3 pixels' half width 0.012 deep in noise of rms 0.0058: a converged fit of a plausible width,
      // two noise levels deep.
      {"a dip the noise hides", 0.012, 40.0, 3.0, 0.01, 4, 28, 52, GaussFitVerdict::below_noise,
       "The Gaussian fit of pixels 28..52 found a profile only 2.6 times the range's noise deep (a line stands 3 "
       "times above it): no line was measured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* mode : {"MAKESIMPLEMASK", "CALCRVEXACT"}) {
      SCOPED_TRACE(mode);
      SpectrumRecord r = LineOrder(1.0, c.d, c.c, c.w, c.noise, c.seed);
      r.DividedFlags[1] = -1;
      r.Mode = mode;
      double lab = 6001.95;
      platform::Canvas canvas(100, 50, {0, 0, 0});
      canvas.set_scale(1.0, 1.25, 80.0, 0.0);
      const platform::Canvas blank = canvas;
      const GaussProfileOutcome out = FitGaussProfile(r, &canvas, c.first, c.last, lab);
      ASSERT_TRUE(out.fit.has_value());
      EXPECT_EQ(out.fit->verdict, c.verdict);
      EXPECT_EQ(out.refusal, c.refusal);
      EXPECT_TRUE(out.fit->curve.empty());
      EXPECT_FALSE(out.mask_entry);
      EXPECT_EQ(out.text_line, "");
      EXPECT_EQ(r.MaskEntryCount, 0);
      EXPECT_FALSE(out.readout.has_value());
      EXPECT_EQ(r.RvPixel, 0.0);
      EXPECT_TRUE(canvas.image() == blank.image()) << "something was drawn";
    }
  }
}

TEST(GaussProfileFit, OtherModesShowTheReadoutAtTheCentre) {
  SpectrumRecord r = LineOrder(1.0, 0.6, 40.0, 2.5, 0.0, 5);
  r.DividedFlags[1] = -1;
  r.Mode = "CALCRVEXACT";
  double lab = 6001.95;  // pixel 40: no shift
  const GaussProfileOutcome out = FitGaussProfile(r, nullptr, 30, 50, lab);
  ASSERT_TRUE(out.readout.has_value());
  EXPECT_FALSE(out.mask_entry);
  EXPECT_NEAR(r.RvPixel, 40.0, 1e-6);
  EXPECT_NEAR(r.RvWavelength, 6001.95, 1e-6);
}

}  // namespace
}  // namespace telk::specbench
