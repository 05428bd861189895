// The processing tools on a spectrum with NaN pixels (a single one and a run of 15, as a reduction leaves gaps):
// numpy makes the spectrum (a sloped continuum, five absorption lines and noise), and numpy's nan-aware forms of
// each computation, written out here on their own, are the judges. Each tool leaves the NaN pixels out of its
// sums and fits, or bridges them, or says that they are the reason it cannot go on; none spreads them further than
// its own kernel reaches into a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/continuum_normalization.hpp"
#include "specbench/backend/order_merging.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/continuum_marks_tools.hpp"
#include "specbench/processing/echelle_continuum.hpp"
#include "specbench/processing/order_edit_commands.hpp"
#include "specbench/processing/polarimetry_windows.hpp"
#include "specbench/processing/smoothing_commands.hpp"
#include "specbench/processing/savgol_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::OneOrder;

constexpr int kPixels = 400;
constexpr int kLonePixel = 60, kRunFirst = 181, kRunLast = 195;  // 1-based; the run covers the line at 5009.2 A

// The numbers of a peer's output, "nan" included.
std::vector<double> Values(const std::string& out) {
  std::istringstream in(out);
  std::vector<double> v;
  for (std::string word; in >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

// The spectrum as numpy makes it (float32), NaN at kLonePixel and kRunFirst..kRunLast; empty when python fails.
const std::vector<double>& NanRunFlux() {
  static const std::vector<double> flux = [] {
    const auto py = telk::testing::run_python(R"(
import numpy as np
rng = np.random.default_rng(11)
n = 400
i = np.arange(n)
lam = 5000 + 0.05 * i
f = 1000 * (1 + 0.2 * i / n)
for c, d, s in [(5003.1, .5, .08), (5007.4, .3, .1), (5009.2, .6, .06), (5014.4, .4, .12), (5017.0, .25, .07)]:
    f = f * (1 - d * np.exp(-0.5 * ((lam - c) / s) ** 2))
f = (f + rng.normal(0, 8, n)).astype(np.float32)
f[59] = np.nan
f[180:195] = np.nan
print(' '.join(repr(float(v)) for v in f))
)");
    return py.exit_code == 0 ? Values(py.out) : std::vector<double>{};
  }();
  return flux;
}

// The prelude of every judge: f the flux (NaN included), lam its wavelengths [A], n its length.
constexpr const char* kPrelude = R"(
import sys, numpy as np
f = np.array(sys.argv[1].split(), float)
n = len(f)
lam = 5000 + 0.05 * np.arange(n)
ok = np.isfinite(f)
def say(v):
    print(' '.join(repr(float(x)) for x in v))
)";

// Expected and computed values agree: NaN where the judge gives NaN, within `tolerance` elsewhere.
void ExpectSameValues(const std::vector<double>& expected, const std::vector<double>& got, double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "pixel " << i + 1 << ": " << got[i];
    else
      EXPECT_NEAR(got[i], expected[i], tolerance) << "pixel " << i + 1;
  }
}

// --- The smoothing tools that share a shape: one order in, one order out, judged pixel by pixel. ---

struct SmoothingCase {
  const char* name;
  std::function<std::vector<double>(SpectrumRecord&)> run;  // the tool on the record; its output, 1 value a pixel
  const char* judge;                                        // numpy after kPrelude: prints the expected output
  double tolerance;
};

std::vector<double> OrderValues(const SpectrumRecord& r) {
  std::vector<double> v;
  for (int p = 1; p <= r.PixelCount; ++p) v.push_back(r.Flux(p, 1));
  return v;
}

std::vector<double> Pixels1(const std::vector<double>& one_based) {
  return std::vector<double>(one_based.begin() + 1, one_based.end());
}

const SmoothingCase kSmoothingCases[] = {
    {"GaussianConvolutionR20000",
     [](SpectrumRecord& r) {
       EXPECT_TRUE(ConvolveOrderWithGaussian(r, 1, r.PixelCount, 20000.0));
       return OrderValues(r);
     },
     R"(
R = 20000.0
out = []
for l0 in lam[0] + (lam[-1] - lam[0]) / (n - 1) * np.arange(n):
    sel = (np.abs(lam - l0) <= 3 * l0 / (2 * R)) & ok
    s = lam[sel] / R / (2 * np.sqrt(np.log(2)))
    g = np.exp(-((lam[sel] - l0) / s) ** 2) / (s * np.sqrt(np.pi))
    out.append((f[sel] * g).sum() / g.sum() if sel.any() else np.nan)
say(out)
)",
     1e-3},
    {"RunningMedianWidth7",
     [](SpectrumRecord& r) {
       std::vector<double> data = fixtures::FirstOrderFlux(r), work;
       int32_t width = 7;
       EXPECT_TRUE(SmoothByMedianFilter(r, data, work, 0, width));
       return Pixels1(data);
     },
     R"(
h = 3
out = np.empty(n)
for i in range(h, n - h):
    w = f[i - h:i + h + 1]
    out[i] = np.nanmedian(w) if np.isfinite(w).any() else np.nan
out[:h] = out[h]
out[n - h:] = out[n - h - 1]
say(out)
)",
     0.0},
    {"LeastSquaresSpline12Knots",
     [](SpectrumRecord& r) {
       std::vector<double> data = fixtures::FirstOrderFlux(r), fit(data.size(), 0.0);
       EXPECT_TRUE(SmoothBySplineFit(r, data, 1, r.PixelCount, fit, true, 12));
       return Pixels1(fit);
     },
     // The cubic spline space on the same knots by its truncated-power basis, fitted by lstsq to the pixels
     // with a value (abscissae scaled to 0..1 for the conditioning).
     R"(
K = 12
x = np.arange(1, n + 1, dtype=float)
u = [1 + (i - 1) * (n - 1) / K for i in range(2, K)]
t = (x - 1) / (n - 1)
tu = [(k - 1) / (n - 1) for k in u]
B = np.column_stack([t ** 0, t, t ** 2, t ** 3] + [np.clip(t - k, 0, None) ** 3 for k in tu])
c = np.linalg.lstsq(B[ok], f[ok], rcond=None)[0]
say(B @ c)
)",
     1e-6 * 1200},
    {"SavGolWindowGaussianFwhm0.15",
     [](SpectrumRecord& r) {
       const std::vector<double> d = OrderValues(r);
       const std::vector<float> in(d.begin(), d.end());
       std::vector<float> out(in.size());
       GaussianConvolve(in, out, GaussianKernel(0.15, 0.05, r.PixelCount));
       return std::vector<double>(out.begin(), out.end());
     },
     R"(
k = np.arange(n)
w = np.exp(-4 * np.log(2) * (k * 0.05 / 0.15) ** 2)
K = int(np.count_nonzero(4 * np.log(2) * (k * 0.05 / 0.15) ** 2 <= 20))
out = []
for j in range(n):
    i = np.arange(max(0, j - K + 1), min(n, j + K))
    i = i[ok[i]]
    ww = w[np.abs(i - j)]
    out.append((f[i] * ww).sum() / ww.sum() if len(i) else np.nan)
say(out)
)",
     1e-3},
};

class NanPixelsSmoothing : public ::testing::TestWithParam<SmoothingCase> {};

TEST_P(NanPixelsSmoothing, LeavesThemOutAsNumpyDoes) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  ASSERT_TRUE(std::isnan(flux[kLonePixel - 1]) && std::isnan(flux[kRunFirst - 1]) && std::isnan(flux[kRunLast - 1]));
  const SmoothingCase& c = GetParam();
  const auto py = telk::testing::run_python(std::string(kPrelude) + c.judge, {Join(flux)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Values(py.out);
  ASSERT_EQ(expected.size(), flux.size()) << py.out;
  SpectrumRecord r = OneOrder(flux);
  const std::vector<double> got = c.run(r);
  ExpectSameValues(expected, got, c.tolerance);
  // Away from the gaps the output holds numbers: nothing spread beyond the kernel.
  for (int p : {10, 120, 170, 210, 390}) EXPECT_TRUE(std::isfinite(got[static_cast<std::size_t>(p - 1)])) << p;
}

INSTANTIATE_TEST_SUITE_P(Tools, NanPixelsSmoothing, ::testing::ValuesIn(kSmoothingCases),
                         [](const ::testing::TestParamInfo<SmoothingCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// --- The three-point mean reaches one pixel beyond a gap, and says so. ---

TEST(NanPixelsTools, ThreePointSmoothingSaysHowFarTheGapsReach) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  SpectrumRecord r = OneOrder(flux);
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  ASSERT_TRUE(SmoothByPointsCommand(r, dialogs, 3));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{
                                 "Smoothing done (3 points)",
                                 "16 of the 400 pixels 1..400 are NaN: the pixels next to them are NaN now too"}));
  // numpy's running mean of three (NaN wherever one of the three is): the inner pixels agree.
  const auto py = telk::testing::run_python(std::string(kPrelude) + "say(np.convolve(f, np.ones(3) / 3, 'same'))\n",
                                            {Join(flux)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::vector<double> expected = Values(py.out), got = OrderValues(r);
  ASSERT_EQ(expected.size(), flux.size());
  expected = std::vector<double>(expected.begin() + 1, expected.end() - 1);
  got = std::vector<double>(got.begin() + 1, got.end() - 1);
  ExpectSameValues(expected, got, 1e-3);
  EXPECT_TRUE(std::isfinite(r.Flux(kRunFirst - 2, 1)) && std::isnan(r.Flux(kRunFirst - 1, 1)));
}

// --- The smoothing window's fixed-weight filters: the reach of a gap is said, a Fourier filter refuses. ---

TEST(NanPixelsTools, SmoothingWindowNamesOrdersWithNanPixels) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  const telk::testing::ScratchDir scratch;
  struct Case {
    SmoothingFilter filter;
    bool changed;
    std::string said;
  } cases[] = {
      {SmoothingFilter::SavitzkyGolay, true,
       "Order 1: 16 of the 400 pixels 1..400 are NaN: the pixels up to 5 before and 3 after them are NaN now too"},
      {SmoothingFilter::Fourier, false,
       "Order 1 was not smoothed: 16 of the 400 pixels 1..400 are NaN: the Fourier smoothing needs a value in every "
       "pixel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    SpectrumSlots spectra;
    const int16_t slot = spectra.append_slot();
    spectra.record(slot) = OneOrder(flux);
    SpectrumRecord& r = spectra.record(slot);
    r.SavedFlags.assign(2, -1);
    r.LinearizedFlags[1] = -1;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = kPixels;
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    SavGolWindow window(spectra, slot, dialogs, scratch / "telk-fits.ini");
    window.texts.nl = "3";
    window.texts.nr = "5";
    window.texts.m = "4";
    window.texts.fourier = "5";
    ASSERT_TRUE(window.choose(c.filter));
    ASSERT_TRUE(window.apply(false));
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.said});
    // Savitzky-Golay: NaN from 5 before the run to 3 after it, numbers beyond; Fourier: the order as it was.
    EXPECT_EQ(std::isnan(r.Flux(kRunFirst - 6, 1)), false);
    EXPECT_EQ(std::isnan(r.Flux(kRunFirst - 5, 1)), c.changed);
    EXPECT_EQ(std::isnan(r.Flux(kRunLast + 3, 1)), c.changed);
    EXPECT_EQ(std::isnan(r.Flux(kRunLast + 4, 1)), false);
    EXPECT_EQ(r.Flux(100, 1) == static_cast<float>(flux[99]), !c.changed);
  }
}

// --- Rebinning: the natural spline through the pixels with a value; grid points inside a gap stay NaN. ---

TEST(NanPixelsTools, LinearizationSplinesThePixelsWithAValueAndKeepsTheGaps) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  // A scale whose step grows along the order, in whole 0.0001 A.
  SpectrumRecord r = OneOrder(flux);
  std::vector<double> w;
  for (int p = 1; p <= kPixels; ++p) {
    r.Wavelength(p, 1) = 50000000 + 500 * (p - 1) + (p - 1) * (p - 1);
    w.push_back(r.Wavelength(p, 1));
  }
  const auto py = telk::testing::run_python(std::string(kPrelude) + R"(
x = np.array(sys.argv[2].split(), float)
x = x - x[0]
xs, ys = x[ok], f[ok]
m = len(xs)
h = np.diff(xs)
A = np.zeros((m, m)); b = np.zeros(m)
A[0, 0] = A[-1, -1] = 1
for k in range(1, m - 1):
    A[k, k - 1], A[k, k], A[k, k + 1] = h[k - 1], 2 * (h[k - 1] + h[k]), h[k]
    b[k] = 6 * ((ys[k + 1] - ys[k]) / h[k] - (ys[k] - ys[k - 1]) / h[k - 1])
M = np.linalg.solve(A, b)
g = x[0] + (x[-1] - x[0]) / (n - 1) * np.arange(n)
j = np.clip(np.searchsorted(xs, g, side='right') - 1, 0, m - 2)
t0, t1 = g - xs[j], xs[j + 1] - g
v = (M[j] * t1 ** 3 + M[j + 1] * t0 ** 3) / (6 * h[j]) + (ys[j] / h[j] - M[j] * h[j] / 6) * t1 + \
    (ys[j + 1] / h[j] - M[j + 1] * h[j] / 6) * t0
before = np.concatenate(([-1], np.flatnonzero(ok)))
gap = np.zeros(n, bool)
for a, c in zip(np.flatnonzero(ok)[:-1], np.flatnonzero(ok)[1:]):
    if c > a + 1:
        gap |= (g > x[a]) & (g < x[c])
v[gap] = np.nan
say(v)
)",
                                            {Join(flux), Join(w)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Values(py.out);
  ASSERT_TRUE(LinearizeOrder(r, 1));
  // The spline runs in 32-bit floats: 1000 counts to a few hundredths.
  ExpectSameValues(expected, OrderValues(r), 0.05);
  // The gaps are there, and only there: the single NaN pixel and the run, each as wide as the grid points
  // between their neighbours.
  const auto gaps = std::count_if(expected.begin(), expected.end(), [](double v) { return std::isnan(v); });
  EXPECT_GT(gaps, 14);
  EXPECT_LT(gaps, 20);
}

// --- The divisor's shift of the telluric division: the correlation over the pairs with a value. ---

TEST(NanPixelsTools, TelluricCorrelationLeavesOutPairsWithANanPixel) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  // The divisor: the spectrum itself two pixels to the blue, with no gaps of its own.
  std::vector<double> a(kPixels + 1, 0.0), b(kPixels + 1, 0.0);
  for (int i = 1; i <= kPixels; ++i) {
    a[static_cast<std::size_t>(i)] = flux[static_cast<std::size_t>(i - 1)];
    const int from = std::min(kPixels, i + 2);
    b[static_cast<std::size_t>(i)] = std::isfinite(flux[static_cast<std::size_t>(from - 1)])
                                         ? flux[static_cast<std::size_t>(from - 1)]
                                         : 1000.0;
  }
  const auto py = telk::testing::run_python(std::string(kPrelude) + R"(
b = np.array(sys.argv[2].split(), float)
out = []
for k in range(-5, 6):
    lo, hi = (k, n) if k > 0 else (0, n + k)
    x, y = f[lo:hi], b[lo - k:hi - k]
    m = np.isfinite(x) & np.isfinite(y)
    out.append(np.corrcoef(x[m], y[m])[0, 1])
say(out)
)",
                                            {Join(a, 1), Join(b, 1)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> expected = Values(py.out);
  ASSERT_EQ(expected.size(), 11u);
  for (int k = -5; k <= 5; ++k) {
    float lag = static_cast<float>(k);
    const std::optional<double> c = CorrelationAtShift(lag, kPixels, a, b);
    ASSERT_TRUE(c.has_value()) << k;
    EXPECT_NEAR(*c, expected[static_cast<std::size_t>(k + 5)], 1e-9) << "shift " << k;
  }
  // The best shift is found: a(i) = b(i - 2), the correlation peaks at lag 2, and the divisor's shift is -2.
  EXPECT_NEAR(FirstDivisorShift(kPixels, a, b), -2.0, 0.05);
  // A NaN divisor pixel gives a NaN quotient, not the 0 of a divisor at or below 0.
  std::vector<double> spectrum = {0.0, 10.0, 20.0, 30.0}, divisor = {0.0, 2.0, std::nan(""), -1.0}, q;
  double ratio = 1.0;
  DivideByScaledDivisor(ratio, true, 3, spectrum, q, divisor);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[1], 5.0);
  EXPECT_TRUE(std::isnan(q[2]));
  EXPECT_EQ(q[3], 0.0);
}

// --- Tools that need a value in every pixel say so, naming the NaN pixels. ---

TEST(NanPixelsTools, FourierSmoothingAndTheAutomaticContinuumNameTheNanPixels) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double>& flux = NanRunFlux();
  ASSERT_EQ(flux.size(), static_cast<std::size_t>(kPixels));
  std::vector<double> work(flux.size() + 1, 0.0);
  std::copy(flux.begin(), flux.end(), work.begin() + 1);
  const std::vector<double> before = work;
  std::string message;
  EXPECT_FALSE(SmoothByFourierFilter(work, kPixels, 5, &message));
  EXPECT_EQ(message, "16 of the 400 pixels 1..400 are NaN: the Fourier smoothing needs a value in every pixel");
  for (std::size_t i = 1; i < work.size(); ++i)
    if (std::isfinite(before[i])) {
      EXPECT_EQ(work[i], before[i]) << i;
    }

  // The cut of weak order edges smooths by Fourier too: the order with NaN pixels keeps them and is named.
  {
    SpectrumRecord two = OneOrder(flux);
    two.Flux.resize(kPixels, 2);
    two.Wavelength.resize(kPixels, 2);
    two.OrderCount = 2;
    two.SavedFlags.assign(3, -1);
    for (int p = 1; p <= kPixels; ++p) {
      two.Flux(p, 2) = static_cast<float>(flux[static_cast<std::size_t>(p - 1)]);
      two.Flux(p, 1) = 1000.0f + static_cast<float>(p % 7);
      two.Wavelength(p, 2) = 50200000 + 500 * (p - 1);
    }
    EXPECT_EQ(CutEdgesOfAllOrders(two, nullptr),
              "Order 2: 16 of the 400 pixels 1..400 are NaN: the edges are cut only where every pixel has a value");
    for (int p = 1; p <= kPixels; ++p) {
      EXPECT_EQ(std::isnan(two.Flux(p, 2)), std::isnan(flux[static_cast<std::size_t>(p - 1)])) << p;
    }
  }

  // The automatic continuum of all orders: the order with NaN pixels is named, nothing changes.
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  SpectrumRecord& r = spectra.record(slot);
  r = OneOrder(std::vector<double>(kPixels, 1000.0));
  r.Flux.resize(kPixels, 2);
  r.Wavelength.resize(kPixels, 2);
  for (int p = 1; p <= kPixels; ++p) {
    r.Flux(p, 1) = 1000.0f;
    r.Flux(p, 2) = static_cast<float>(flux[static_cast<std::size_t>(p - 1)]);
    r.Wavelength(p, 2) = 50200000 + 500 * (p - 1);
  }
  r.OrderCount = 2;
  r.DividedFlags.assign(3, 0);
  r.SavedFlags.assign(3, -1);
  const telk::testing::ScratchDir scratch;  // where a run that went on would write its marks
  r.FilePath = (scratch / "star.fits").string();
  const Matrix<float> kept = r.Flux;
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  EchelleContinuumWindow window(spectra, slot, dialogs, "");
  window.median = "11";
  window.x1 = "1";
  window.x2 = "400";
  window.width = "100";
  window.step = "50";
  EXPECT_FALSE(window.start());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Order 2: 16 of the 400 pixels 1..400 are NaN: the automatic "
                                                      "continuum needs a value in every pixel. Nothing is changed."});
  for (int o = 1; o <= 2; ++o)
    for (int p = 1; p <= kPixels; ++p)
      if (std::isfinite(kept(p, o))) {
        EXPECT_EQ(spectra.record(slot).Flux(p, o), kept(p, o));
      }
  EXPECT_TRUE(window.start_visible());
}

// --- The PolyLine normalisation: the envelope is found on running means over the pixels with a value. ---

TEST(NanPixelsTools, PolyLineContinuumRunsThroughNanAwareMeans) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  ASSERT_EQ(NanRunFlux().size(), static_cast<std::size_t>(kPixels));
  // The spectrum as made, and again with gaps at both ends of the order (where the envelope search starts).
  std::vector<double> cut = NanRunFlux();
  for (int p : {1, 2, 3, 4, 5, 398, 399, 400}) cut[static_cast<std::size_t>(p - 1)] = std::nan("");
  for (const std::vector<double>& flux : {NanRunFlux(), cut}) {
    SCOPED_TRACE(std::isnan(flux[0]) ? "gaps at the ends" : "gaps inside");
    const std::vector<float> f(flux.begin(), flux.end());
    int32_t segment = 60, line = 20;
    const PolyLineFit fit = PolyLineContinuum(f, segment, line, 6);
    ASSERT_GE(fit.knot_px.size(), 2u);
    // numpy: the running mean over 7 pixels (ends repeated) of the pixels with a value, a window without any
    // taking the straight line between its neighbours' means (the nearest one's beyond the ends); the continuum
    // the straight lines through the knots at those means; the ratio NaN at the NaN pixels only.
    const auto py = telk::testing::run_python(std::string(kPrelude) + R"(
import warnings
warnings.simplefilter('ignore')
knots = np.array(sys.argv[2].split(), float)
h = 3
p = np.pad(f, h, mode='edge')
S = np.array([np.nanmean(p[i:i + 2 * h + 1]) for i in range(n)])
bad = np.isnan(S)
S[bad] = np.interp(np.flatnonzero(bad), np.flatnonzero(~bad), S[~bad])
kv = S[knots.astype(int) - 1]
c = np.interp(np.arange(1, n + 1), knots, kv)
say(list(kv) + list(f / c))
)",
                                              {Join(flux), Join(fit.knot_px)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> expected = Values(py.out);
    ASSERT_EQ(expected.size(), fit.knot_px.size() + kPixels);
    for (std::size_t k = 0; k < fit.knot_px.size(); ++k)
      EXPECT_NEAR(fit.knot_value[k], expected[k], 1e-9) << "knot at pixel " << fit.knot_px[k];
    const std::vector<double> ratio(expected.begin() + static_cast<std::ptrdiff_t>(fit.knot_px.size()),
                                    expected.end());
    ExpectSameValues(ratio, Pixels1(fit.ratio), 1e-9);
    for (int p = 1; p <= kPixels; ++p)
      EXPECT_EQ(std::isnan(fit.ratio[static_cast<std::size_t>(p)]), std::isnan(flux[static_cast<std::size_t>(p - 1)]))
          << p;
    // The continuum rises with the spectrum's own (1 + 0.2 x) slope: its knots span it, not one level or NaN.
    EXPECT_GT(fit.knot_px.size(), 3u);
  }
}

// --- The join of two overlapping orders: across a gap of one order the other one alone gives the flux. ---

TEST(NanPixelsTools, OrderJoinTakesTheOtherOrderAcrossAGap) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // Both orders sample one parabola of the wavelength (the five-point interpolation is exact on it); order 1
  // covers 5000..5009.95 A, order 2 5008..5017.95 A, and order 1 has NaN at 5008.45..5008.95 A, in the overlap.
  auto parabola = [](double l) { return 1000.0 + 30.0 * (l - 5000.0) - 2.0 * (l - 5000.0) * (l - 5000.0); };
  SpectrumRecord r = OneOrder(std::vector<double>(200, 0.0));
  r.Flux.resize(200, 2);
  r.Wavelength.resize(200, 2);
  r.OrderCount = 2;
  for (int p = 1; p <= 200; ++p) {
    r.Wavelength(p, 1) = 50000000 + 500 * (p - 1);
    r.Wavelength(p, 2) = 50080000 + 500 * (p - 1);
    r.Flux(p, 1) = p >= 170 && p <= 180 ? std::nanf("") : static_cast<float>(parabola(5000.0 + 0.05 * (p - 1)));
    r.Flux(p, 2) = static_cast<float>(parabola(5008.0 + 0.05 * (p - 1)));
  }
  Matrix<float> flux = r.Flux;
  Matrix<int32_t> wl = r.Wavelength;
  platform::ScriptedDialogs dialogs;
  ASSERT_EQ(MergeOverlappingOrders(r, dialogs, 1, 2, flux, wl), -1);
  std::vector<double> lambda, got;
  for (int p = 1; p <= 200; ++p) {
    lambda.push_back(wl(p, 1) / 10000.0);
    got.push_back(flux(p, 1));
  }
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
l = np.array(sys.argv[1].split(), float) - 5000
print(' '.join(repr(float(v)) for v in 1000 + 30 * l - 2 * l ** 2))
)",
                                            {Join(lambda)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  // Every stored pixel is on the parabola (float flux of about 1100: a few thousandths), none NaN.
  ExpectSameValues(Values(py.out), got, 5e-3);
}

// --- The longitudinal field: each beam's line centre is weighted over its pixels with a value. ---

TEST(NanPixelsTools, FieldCentresLeaveNanPixelsOut) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // Four beams of one line of depth 0.5 at 5004 A +- 0.028 A (0.02 A a pixel from 5000 A); beam -45a has NaN at
  // pixels 180..182 of the block's window 176..226, in the line's blue wing.
  const double shift = 0.028;
  auto beam = [](const std::string& path, double centre) {
    std::vector<double> f;
    for (int i = 1; i <= 400; ++i) {
      const double l = 5000.0 + 0.02 * (i - 1);
      f.push_back(1.0 - 0.5 * std::exp(-(l - centre) * (l - centre) / (2 * 0.08 * 0.08)));
    }
    SpectrumRecord r = OneOrder(f, 5000.0, 0.02);
    r.FilePath = path;
    return r;
  };
  SpectrumRecord m45a = beam("/d/m45a.fits", 5004.0 - shift);
  const SpectrumRecord m45b = beam("/d/m45b.fits", 5004.0 + shift), p45a = beam("/d/p45a.fits", 5004.0 + shift),
                       p45b = beam("/d/p45b.fits", 5004.0 - shift);
  for (int p = 180; p <= 182; ++p) m45a.Flux(p, 1) = std::nanf("");
  const telk::testing::ScratchDir scratch;
  const auto mask = scratch / "star.pol";
  telk::testing::write_file(mask, "  1   1 5003.500 5004.500       176       226\r\n5004.000  1.200  0.500 Fe 1\r\n");
  const FieldReport r = CalculateLongitudinalField({&m45a, &m45b, &p45a, &p45b}, mask.string());
  ASSERT_TRUE(r.measured) << r.message;
  ASSERT_EQ(r.rows.size(), 1u) << r.text;
  std::vector<double> a, c;
  for (int p = 176; p <= 226; ++p) {
    a.push_back(m45a.Flux(p, 1));
    c.push_back(p45a.Flux(p, 1));
  }
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
lam = 5000 + 0.02 * np.arange(175, 226)
def centre(f):
    w = np.abs(1 - f)
    return np.nansum(w * lam) / np.nansum(w)
a, c = (np.array(v.split(), float) for v in sys.argv[1:3])
print(repr(float((centre(c) - centre(a)) / 2)))
)",
                                            {Join(a), Join(c)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = Values(py.out);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_NEAR(r.rows[0].dl1, want[0], 1e-9);
  EXPECT_TRUE(std::isfinite(r.rows[0].b_l));
  EXPECT_EQ(r.text.find("nan"), std::string::npos) << r.text;
}

// --- Continuum marks put from memory: none on a pixel without a value. ---

TEST(NanPixelsTools, ContinuumMarksFromRefspecSkipItsNanPoints) {
  // REFSPEC points every 5 A from 5990 to 6060 A over an order of 6000..6049.5 A; the point at 6020 A is NaN.
  const SpectrumRecord r = OneOrder(std::vector<double>(100, 1.0), 6000.0, 0.5);
  RefspecRecord ref;
  ref.SetFlag = -1;
  ref.PointCount = 15;
  ref.Wavelengths.assign(1, 0.0);
  ref.Flux.assign(1, 0.0);
  for (int i = 0; i <= 14; ++i) {
    ref.Wavelengths.push_back(5990.0 + 5.0 * i);
    ref.Flux.push_back(i == 6 ? std::nan("") : 100.0 + i);
  }
  const MarksList m = RefspecContinuumMarks(r, 1, ref);
  // Without the NaN point the order gets ten marks (pixels 11, 21, ..., 100); the two samples of 6020 A go.
  ASSERT_EQ(m.count, 9);
  for (int i = 1; i <= m.count; ++i) {
    EXPECT_TRUE(std::isfinite(m.y[static_cast<std::size_t>(i)])) << i;
    EXPECT_NE(m.x[static_cast<std::size_t>(i)], 41.0f) << "6020 A is pixel 41";
  }
}

TEST(NanPixelsTools, MarksFromMemoryAvoidNanPixels) {
  std::vector<double> flux(100, 500.0);
  flux[49] = std::nan("");
  SpectrumRecord r = OneOrder(flux);
  MarksMemory memory;
  memory.x = {5000.5, 5002.45, 5004.0};  // pixels 11, 50 (NaN) and 81
  memory.y = {1.0, 1.0, 1.0};
  memory.count = 3;
  MarksList marks;
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  PutMarksFromMemory(r, dialogs, memory, marks);
  EXPECT_EQ(memory.count, 2);
  ASSERT_EQ(memory.x.size(), 2u);
  EXPECT_EQ(memory.x[0], 11.0);
  EXPECT_EQ(memory.x[1], 81.0);
  for (double y : memory.y) EXPECT_EQ(y, 500.0);
  EXPECT_EQ(dialogs.texts().back(), "2 marks generated");
}

}  // namespace
}  // namespace telk::specbench
