// The cross-correlation engine against independent computations: numpy's FFT correlation of the same standardised
// series, scipy's curve_fit of the same Gaussian peak, and IRAF: spectra made by artdata.mk1dspec with a known
// velocity, measured by rv.fxcor and by our engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/ccf_engine.hpp"
#include "specbench/velocity/tests/fxcor_results.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr double kLightKms = 299792.458;

std::string join(const std::vector<double>& v, std::size_t from = 1) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t i = from; i < v.size(); ++i) out << v[i] << ' ';
  return out.str();
}

std::vector<double> read_numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Absorption lines on a flat continuum as a function of ln(wavelength), for spectra shifted by whole grid steps.
double lines_at(double lnw) {
  static const double centres[] = {5012.3, 5021.7, 5033.1, 5040.8, 5052.5, 5061.9, 5074.4, 5088.0};
  static const double depths[] = {0.4, 0.6, 0.3, 0.7, 0.5, 0.35, 0.55, 0.45};
  double f = 1.0;
  for (int k = 0; k < 8; ++k) {
    const double d = (lnw - std::log(centres[k])) / 1.5e-5;
    f -= depths[k] * std::exp(-d * d);
  }
  return f;
}

// Two spectra sampled at the same wavelengths; spectrum 1 is spectrum 2 moved redwards by k steps of the grid that
// the engine will build (its ln range and point count are known in advance: 3000 points give N = 4096).
struct ShiftedPair {
  std::vector<double> x, y1, y2;
  double grid_step = 0;
};

ShiftedPair MakeShiftedPair(int k) {
  ShiftedPair p;
  const int n = 3000;
  const double lo = std::log(5000.0), hi = std::log(5100.0);
  p.grid_step = (hi - lo) / (4096 - 1);
  p.x.assign(n + 1, 0.0);
  p.y1.assign(n + 1, 0.0);
  p.y2.assign(n + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double lnw = lo + (i - 1) * (hi - lo) / (n - 1);
    p.x[i] = std::exp(lnw);
    p.y2[i] = lines_at(lnw);
    p.y1[i] = lines_at(lnw - k * p.grid_step);
  }
  return p;
}

TEST(CcfEngine, GridSizeIsThePowerOfTwoAboveThePointCount) {
  struct Case {
    int points;
    int32_t expected;
  } cases[] = {{1000, 1024}, {1500, 2048}, {3000, 4096}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    std::vector<double> x(c.points + 1), y(c.points + 1, 1.0);
    for (int i = 1; i <= c.points; ++i) {
      x[i] = std::exp(std::log(6000.0) + (i - 1) * 1e-5);
      y[i] = 1.0 + 0.1 * std::sin(i * 0.3);
    }
    CcfResult r;
    ASSERT_TRUE(CrossCorrelateSpectra(r, "a", x, 0.0, y, "b", x, 0.0, y, 0.0, 1e9, 1));
    EXPECT_EQ(r.PointCount, c.expected);
    EXPECT_LE(r.LnStep, 1e-5 * (1 + 1e-12));
    EXPECT_NEAR(r.GridWavelength[1], x[1], 1e-9);
    EXPECT_NEAR(r.GridWavelength[r.PointCount], x[c.points], 1e-9);
  }
}

TEST(CcfEngine, RefusesTooFewPointsOrWavelengthsThatDoNotGrow) {
  std::vector<double> x = {0, 5000, 5001, 5002}, y = {0, 1, 0.5, 1};
  std::vector<double> flat = {0, 5000, 5000, 5002};
  CcfResult r;
  r.PointCount = 7;
  EXPECT_FALSE(CrossCorrelateSpectra(r, "a", x, 0, y, "b", x, 0, y, 5000.5, 5001.5, 1));  // one point kept
  EXPECT_FALSE(CrossCorrelateSpectra(r, "a", flat, 0, y, "b", x, 0, y, 0, 1e9, 1));
  EXPECT_EQ(r.PointCount, 7);  // unchanged
}

// Identical spectra peak at lag 0; a shift of k grid steps peaks at N/2 + 1 + k and the fitted velocity is
// c k LnStep.
TEST(CcfEngine, ShiftByWholeGridStepsPeaksAtTheLagAndGivesItsVelocity) {
  for (int k : {0, 7, -12}) {
    SCOPED_TRACE(k);
    ShiftedPair p = MakeShiftedPair(k);
    CcfResult r;
    ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
    ASSERT_EQ(r.PointCount, 4096);
    EXPECT_NEAR(r.LnStep, p.grid_step, 1e-15);
    EXPECT_EQ(r.MaxIndex, 4096 / 2 + 1 + k);
    EXPECT_EQ(r.PeakPosition, r.MaxIndex);
    EXPECT_EQ(r.CcfMin, 0);
    EXPECT_EQ(r.CcfMax, 1);
    EXPECT_EQ(r.Ccf[static_cast<int>(r.MaxIndex)], 1.0);
    EXPECT_EQ(r.IsEmission, 0);
    RefineCcfPeak(r, false);
    ASSERT_TRUE(r.FitValid);
    EXPECT_NEAR(r.Velocity, kLightKms * k * r.LnStep, 0.01 * kLightKms * r.LnStep);
    EXPECT_GT(r.VelocityError, 0);
    EXPECT_LT(r.VelocityError, 0.5 * r.FwhmKms);
  }
}

// The correlation itself: our CorrelateByFft of the engine's standardised series against numpy's circular
// correlation irfft(rfft(a) conj(rfft(b))) / N, and the engine's scaled Ccf against the same rolled and scaled.
TEST(CcfEngine, CorrelationEqualsNumpyFftCorrelation) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  ShiftedPair p = MakeShiftedPair(5);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 2));
  EXPECT_EQ(r.IsEmission, -1);
  const int32_t n = r.PointCount;
  // Standardised: mean 0, rms 1.
  double sum = 0, squares = 0;
  for (int32_t i = 1; i <= n; ++i) {
    sum += r.Flux1[i];
    squares += r.Flux1[i] * r.Flux1[i];
  }
  EXPECT_NEAR(sum / n, 0, 1e-12);
  EXPECT_NEAR(squares / n, 1, 1e-12);

  std::vector<double> raw;
  ASSERT_TRUE(CorrelateByFft(r.Flux1, r.Flux2, n, raw));
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
a = np.array(sys.argv[1].split(), float); b = np.array(sys.argv[2].split(), float)
n = a.size
c = np.fft.irfft(np.fft.rfft(a) * np.conj(np.fft.rfft(b)), n) / n
print(' '.join(repr(v) for v in c))
s = np.roll(c, n // 2)
s = (s - s.min()) / (s.max() - s.min())
print(' '.join(repr(v) for v in s))
)",
                                            {join(r.Flux1), join(r.Flux2)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> all = read_numbers(py.out);
  ASSERT_EQ(all.size(), 2u * n);
  for (int32_t i = 1; i <= n; ++i) {
    ASSERT_NEAR(raw[i], all[i - 1], 1e-12) << i;
    ASSERT_NEAR(r.Ccf[i], all[n + i - 1], 1e-12) << i;
  }
}

// The Gaussian peak fit against scipy's curve_fit of the same model, points and start.
// The two transforms untangled from the one transform of a + i b equal the plain sums of each real series (a naive
// positive-exponent DFT in long double), mirrored frequencies included.
TEST(CcfEngine, TwoRealSeriesTransformsEqualTheirOwnSums) {
  for (int32_t n : {2, 8, 64}) {
    SCOPED_TRACE(n);
    std::vector<double> a(static_cast<size_t>(n) + 1), b(a.size());
    for (int32_t k = 1; k <= n; ++k) {
      a[static_cast<size_t>(k)] = std::sin(0.7 * k) + 0.1 * k;
      b[static_cast<size_t>(k)] = std::cos(1.3 * k) - 0.05 * k * k;
    }
    std::vector<double> f1, f2;
    ASSERT_TRUE(TransformTwoRealSeries(a, b, f1, f2, n));
    ASSERT_EQ(f1.size(), 2 * static_cast<size_t>(n) + 1);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int32_t j = 0; j < n; ++j) {
      long double ar = 0, ai = 0, br = 0, bi = 0;
      for (int32_t k = 0; k < n; ++k) {
        const long double angle = 2 * pi * static_cast<long double>((j * k) % n) / n;
        ar += a[static_cast<size_t>(k + 1)] * std::cos(angle);
        ai += a[static_cast<size_t>(k + 1)] * std::sin(angle);
        br += b[static_cast<size_t>(k + 1)] * std::cos(angle);
        bi += b[static_cast<size_t>(k + 1)] * std::sin(angle);
      }
      const size_t at = 2 * static_cast<size_t>(j) + 1;
      EXPECT_NEAR(f1[at], static_cast<double>(ar), 1e-11) << j;
      EXPECT_NEAR(f1[at + 1], static_cast<double>(ai), 1e-11) << j;
      EXPECT_NEAR(f2[at], static_cast<double>(br), 1e-11) << j;
      EXPECT_NEAR(f2[at + 1], static_cast<double>(bi), 1e-11) << j;
    }
  }
  std::vector<double> a(7), f1, f2;
  EXPECT_FALSE(TransformTwoRealSeries(a, a, f1, f2, 1));   // fewer than two points
  EXPECT_FALSE(TransformTwoRealSeries(a, a, f1, f2, 6));   // not a power of two
  EXPECT_FALSE(TransformTwoRealSeries(a, a, f1, f2, 8));   // arrays too short
}

TEST(CcfEngine, PeakFitEqualsScipyCurveFit) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  ShiftedPair p = MakeShiftedPair(3);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
  r.FitFirst = static_cast<int32_t>(r.MaxIndex) - 6;
  r.FitLast = static_cast<int32_t>(r.MaxIndex) + 6;
  FitCcfPeak(r);
  ASSERT_TRUE(r.FitValid);
  ASSERT_EQ(r.FitPointCount, 13);
  std::vector<double> y(14, 0.0);
  for (int k = 1; k <= 13; ++k) y[k] = r.Ccf[r.FitFirst + k - 1];
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
from scipy.optimize import curve_fit
x = np.arange(int(sys.argv[1]), int(sys.argv[1]) + 13, dtype=float)
y = np.array(sys.argv[2].split(), float)
g = lambda x, a, x0, hw: a * np.exp(-np.log(2) * ((x - x0) / hw) ** 2)
p, _ = curve_fit(g, x, y, p0=[max(y.max(), 0), x[6], 13 / 4], xtol=1e-14, ftol=1e-14, maxfev=100000)
print(repr(p[0]), repr(p[1]), repr(p[2]))
)",
                                            {std::to_string(r.FitFirst), join(y)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> s = read_numbers(py.out);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_NEAR(r.PeakHeight, s[0], 1e-6);
  EXPECT_NEAR(r.PeakPosition, s[1], 1e-6);
  EXPECT_NEAR(r.FwhmSteps, 2 * std::abs(s[2]), 2e-6);
  EXPECT_NEAR(r.FwhmKms, kLightKms * 2 * std::abs(s[2]) * r.LnStep, 1e-5);
  // The residuals are the data minus that Gaussian.
  for (int k = 1; k <= 13; ++k) {
    const double x = r.FitFirst + k - 1, d = (x - s[1]) / s[2];
    EXPECT_NEAR(r.FitResidual[k], y[k] - s[0] * std::exp(-std::log(2.0) * d * d), 1e-6);
  }
}

TEST(CcfEngine, FittedCurveIsTheGaussianAtEveryGridPointTailsIncluded) {
  // The fitted curve over the whole grid, far tails (exactly 0) included, is A exp(-t^2) with
  // t = sqrt(ln 2) (i - x0) / hw as the fit gave A, x0 and hw, bit for bit.
  ShiftedPair p = MakeShiftedPair(3);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
  r.FitFirst = static_cast<int32_t>(r.MaxIndex) - 6;
  r.FitLast = static_cast<int32_t>(r.MaxIndex) + 6;
  double params[3] = {0, 0, 0};
  ASSERT_TRUE(FitGaussianToCcf(r, params));
  ASSERT_NE(params[2], 0.0);
  int zeros = 0;
  for (int32_t i = 1; i <= r.PointCount; ++i) {
    const double t = 0.832554611158 * (i - params[1]) / params[2];
    const double expected = params[0] * std::exp(-t * t);
    ASSERT_EQ(std::memcmp(&r.FittedCurve[i], &expected, sizeof expected), 0) << i;
    zeros += expected == 0.0;
  }
  EXPECT_GT(zeros, 0);  // the tails are there
}

TEST(CcfEngine, AntisymmetricPartIsTheMirrorDifferenceAtEveryGridPoint) {
  // Ccf(x0 + i) - Ccf(x0 - i) by linear interpolation where both lie in 1..N, 0 elsewhere, over the whole grid and
  // for centres at the ends, on whole and fractional points and near either end; r from the mean square of all N.
  ShiftedPair p = MakeShiftedPair(3);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
  const int32_t n = r.PointCount;
  r.PeakHeight = 0.9;
  r.FwhmKms = 12.0;
  auto at = [&](double x) {
    const int32_t k = static_cast<int32_t>(x);
    return x == k ? r.Ccf[k] : r.Ccf[k] + (r.Ccf[k + 1] - r.Ccf[k]) * (x - k);
  };
  for (double x0 : {-3.0, 0.0, 1.0, 1.75, 2.0, 100.5, n / 2.0, n / 2.0 + 0.3, n - 3.25, n - 1.0, n - 0.5, double(n),
                    n + 2.5, std::nan("")}) {
    SCOPED_TRACE(x0);
    r.PeakPosition = x0;
    r.Antisymmetric.assign(static_cast<std::size_t>(n) + 1, 7.0);  // stale values must not survive
    ComputeCcfError(r);
    double squares = 0;
    int inside = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const double up = x0 + i, down = x0 - i;
      const bool both = up >= 1 && up <= n && down >= 1 && down <= n;
      const double expected = both ? at(up) - at(down) : 0.0;
      ASSERT_EQ(r.Antisymmetric[i], expected) << i;
      squares += expected * expected;
      inside += both;
    }
    EXPECT_EQ(inside, static_cast<int>(std::max(0.0, std::floor(std::min(x0 - 1, n - x0)))));
    const double sigma = std::sqrt(squares / (2.0 * n));
    EXPECT_EQ(r.TonryDavisR, sigma != 0 ? 0.9 / (1.4142135623731 * sigma) : -2.0);
  }
}

TEST(CcfEngine, FitWindowIsExchangedClippedOrRefusedAndTheEmptyWindowIsNoValidFit) {
  ShiftedPair p = MakeShiftedPair(0);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
  const int32_t n = r.PointCount;
  r.FitFirst = n / 2 + 9;
  r.FitLast = n / 2 - 7;
  FitCcfPeak(r);
  EXPECT_EQ(r.FitFirst, n / 2 - 7);
  EXPECT_EQ(r.FitLast, n / 2 + 9);
  EXPECT_TRUE(r.FitValid);
  EXPECT_NEAR(r.Velocity, 0, 0.05);

  r.FitFirst = n - 3;
  r.FitLast = n + 40;
  FitCcfPeak(r);
  EXPECT_EQ(r.FitLast, n);
  EXPECT_EQ(r.FitPointCount, 4);

  // The REFSPEC command's empty window 0..0 (its first index raised to 1): nothing fitted, centre 0, and no
  // velocity is claimed.
  r.FitFirst = 0;
  r.FitLast = 0;
  FitCcfPeak(r);
  EXPECT_FALSE(r.FitValid);
  EXPECT_EQ(r.PeakPosition, 0);
  EXPECT_EQ(r.PeakHeight, 0);
  EXPECT_EQ(r.TonryDavisR, -2);
  EXPECT_EQ(CcfReportLine(r, "   2"),
            "   2    0       1       0 0.00000 0.00000 0.00000 no valid fit");
}

TEST(CcfEngine, FlatCorrelationIsLeftUnscaledAndModeThreeKeepsTheEmissionFlag) {
  std::vector<double> x(101), y(101, 1.0);
  for (int i = 1; i <= 100; ++i) x[i] = 5000 + i * 0.1;
  CcfResult r;
  r.IsEmission = -1;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "a", x, 0, y, "b", x, 0, y, 0, 1e9, 3));
  EXPECT_EQ(r.IsEmission, -1);
  EXPECT_EQ(r.CcfMin, 0);
  EXPECT_EQ(r.CcfMax, 1);
  for (int32_t i = 1; i <= r.PointCount; ++i) ASSERT_EQ(r.Ccf[i], 0.0);  // standardised constants are all 0
  EXPECT_EQ(r.MaxIndex, 1);
}

// The iteration table of RefineCcfPeak, line by line: the header, the accepted threshold, iterations whose width
// shrinks, and the last one repeating the previous window with the number raised by one.
TEST(CcfEngine, RefineReportLinesFollowTheFitsThatWereKept) {
  ShiftedPair p = MakeShiftedPair(4);
  CcfResult r;
  ASSERT_TRUE(CrossCorrelateSpectra(r, "star", p.x, 0, p.y1, "ref", p.x, 0, p.y2, 0, 1e9, 1));
  const std::string report = RefineCcfPeak(r, true);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < report.size()) {
    const std::size_t end = report.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], " Iter dx    lim1    lim2   Ampl     X0       FWHM   Shift(units) Shift(km/s)+/-err");
  EXPECT_EQ(lines[1][0], '%');
  // The last line is the kept fit: the window of the line before the pass that did not shrink, fitted again
  // under the next iteration number.
  const std::size_t n = lines.size();
  EXPECT_EQ(lines.back(), CcfReportLine(r, lines.back().substr(0, 4)));
  EXPECT_EQ(lines[n - 1].substr(4, 22), lines[n - 3].substr(4, 22));
  EXPECT_NE(lines[n - 2].substr(4, 22), lines[n - 1].substr(4, 22));
  const int last_iter = std::stoi(lines[n - 1].substr(0, 4));
  EXPECT_EQ(last_iter, std::stoi(lines[n - 2].substr(0, 4)) + 1);
  // The width shrank in every pass before the last two.
  for (std::size_t k = 2; k + 2 < n; ++k) {
    SCOPED_TRACE(k);
    // After the 26 columns of prefix and window: amplitude, centre, FWHM.
    const double before = read_numbers(lines[k - 1].substr(26))[2], after = read_numbers(lines[k].substr(26))[2];
    EXPECT_LT(after, before);
  }
  EXPECT_LE(last_iter, 21);
  EXPECT_TRUE(r.FitValid);
  EXPECT_NEAR(r.Velocity, kLightKms * 4 * r.LnStep, 0.01 * kLightKms * r.LnStep);
  // The line's fields: "#0.00000" values and the velocity with its error.
  EXPECT_NE(lines.back().find(" +/- "), std::string::npos);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 5), " km/s");
}

// IRAF: artdata.mk1dspec makes a template at rest and objects at +37.5 and -112 km/s from one line list
// (2048 pixels over 5000..5100 A, flat continuum 1000); rv.fxcor measures them (no continuum removal, no filter,
// no apodisation). Our engine correlates the continuum-divided spectra in mode 1 and refines the peak. fxcor's
// VREL is c z, ours c ln(1 + z): ours converted by c (e^(v/c) - 1) equals VREL within 0.05 pixel's velocity, and
// both lie within 0.3 km/s of the truth.
TEST(CcfEngine, VelocitiesOfIrafSpectraAgreeWithFxcorAndTheTruth) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  std::ostringstream lines;
  lines.precision(10);
  // A fixed pseudo-random list of 40 lines (a simple LCG, so the list is the same on every machine).
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int k = 0; k < 40; ++k) {
    const double w = 5006 + 88 * (k + next()) / 40.0;
    lines << w << ' ' << -(0.2 + 0.5 * next()) << " gaussian " << 0.2 + 0.15 * next() << '\n';
  }
  telk::testing::write_file(dir / "lines.dat", lines.str());
  const std::string common =
      " ap=1 z=no ncols=2048 naps=1 header=\"\" wstart=5000 wend=5100 continuum=1000 slope=0 temperature=0"
      " fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1"
      " comments=no\n";
  const double truths[] = {37.5, -112.0};
  std::string script = "artdata\nmk1dspec tmpl output=\"\" rv=0 title=\"tmpl\"" + common;
  script += "mk1dspec obj1 output=\"\" rv=37.5 title=\"obj1\"" + common;
  script += "mk1dspec obj2 output=\"\" rv=-112 title=\"obj2\"" + common;
  script += "noao\nrv\n";
  for (const char* obj : {"obj1", "obj2"}) {
    script += std::string("fxcor ") + obj + " tmpl apertures=\"*\" cursor=\"\" continuum=\"none\" filter=\"none\"" +
              " rebin=\"smallest\" pixcorr=no osample=\"*\" rsample=\"*\" apodize=0 function=\"gaussian\"" +
              " width=INDEF height=0 peak=no minwidth=3 maxwidth=21 weights=1 background=0 window=INDEF" +
              " wincenter=INDEF output=\"fx_" + obj + "\" verbose=\"long\" imupdate=no graphics=\"stdgraph\"" +
              " interactive=no autowrite=yes autodraw=yes ccftype=\"image\" observatory=\"kpno\"\n";
  }
  const auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "fx_obj2.txt")) << iraf.out << iraf.err;

  auto spectrum = [&](const std::string& name, std::vector<double>& x, std::vector<double>& y) {
    const auto py = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as h:
    d = h[0].data.astype(float); hd = h[0].header
w = hd['CRVAL1'] + (np.arange(d.size) + 1 - hd['CRPIX1']) * hd['CDELT1']
print(' '.join(repr(v) for v in w)); print(' '.join(repr(v) for v in d / 1000.0))
)",
                                              {(dir / (name + ".fits")).string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> all = read_numbers(py.out);
    ASSERT_EQ(all.size(), 4096u);
    x.assign(2049, 0.0);
    y.assign(2049, 0.0);
    for (int i = 1; i <= 2048; ++i) {
      x[i] = all[i - 1];
      y[i] = all[2048 + i - 1];
    }
  };
  std::vector<double> tx, ty;
  spectrum("tmpl", tx, ty);
  const double pixel_kms = kLightKms * (tx[2] - tx[1]) / 5050.0;
  for (int k = 0; k < 2; ++k) {
    const std::string obj = k == 0 ? "obj1" : "obj2";
    SCOPED_TRACE(obj);
    std::vector<double> ox, oy;
    spectrum(obj, ox, oy);
    // fxcor's VREL (the last result line).
    const std::vector<double> results = testing::FxcorRelativeVelocities(dir / ("fx_" + obj + ".txt"));
    ASSERT_FALSE(results.empty());
    const double vrel = results.back();
    ASSERT_TRUE(std::isfinite(vrel));
    CcfResult r;
    ASSERT_TRUE(CrossCorrelateSpectra(r, obj, ox, 0, oy, "tmpl", tx, 0, ty, tx[1], tx[2048], 1));
    RefineCcfPeak(r, false);
    ASSERT_TRUE(r.FitValid);
    const double ours = kLightKms * (std::exp(r.Velocity / kLightKms) - 1.0);
    RecordProperty(obj + "_ours_vs_fxcor", std::to_string(ours) + " " + std::to_string(vrel));
    EXPECT_NEAR(ours, vrel, 0.05 * pixel_kms);
    EXPECT_NEAR(ours, truths[k], 0.3);
    EXPECT_NEAR(vrel, truths[k], 0.3);
  }
}

}  // namespace
}  // namespace telk::specbench
