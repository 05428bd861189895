// Smoothing kernels, running median, least-squares spline, Gaussian profile, clipped mean, spike removal and the
// smoothing run, with the weights and fits checked against scipy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/smoothing_filters.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;

using fixtures::OneOrder;



// Each smoothing is run on small or synthetic orders and compared with hand-worked values or with
// a separate computation in numpy or scipy. Orders come from a fixture, pixels count from 1, and
// working vectors leave element 0 unused. The tests also pin what must stay unchanged: pixels
// outside the requested range, and the data after a refusal. The last test drives the interactive
// run, where begin has to come first, commands build a curve, and EXIT applies it and closes the
// run.
TEST(FixedKernels, ThreePointsOfAShortRampAndShortRangesRefused) {
  SpectrumRecord r = OneOrder({9, 1, 2, 4, 9});
  ASSERT_TRUE(SmoothOrderThreePoints(r, 2, 4));
  EXPECT_FLOAT_EQ(r.Flux(1, 1), 9.0f);
  // The ends take the value of a straight line fitted to three points: (5 x 1 + 2 x 2 - 4) / 6 =
  // 5/6 here and (-1 + 2 x 2 + 5 x 4) / 6 = 23/6 at pixel 4. The 9s outside the range do not
  // enter.
  EXPECT_FLOAT_EQ(r.Flux(2, 1), 5.0f / 6.0f);
  EXPECT_FLOAT_EQ(r.Flux(3, 1), 7.0f / 3.0f);
  EXPECT_FLOAT_EQ(r.Flux(4, 1), 23.0f / 6.0f);
  EXPECT_FLOAT_EQ(r.Flux(5, 1), 9.0f);
  const Matrix<float> before = r.Flux;
  auto three = SmoothOrderThreePoints(r, 2, 3);
  EXPECT_EQ(three.message(), "At least 3 pixels are needed for this smoothing");
  auto seven = SmoothOrderSevenPoints(r, 1, 5);
  EXPECT_EQ(seven.message(), "At least 7 pixels are needed for this smoothing");
  // Both refusals have to come before the first pixel is written.
  EXPECT_TRUE(std::equal(r.Flux.data(), r.Flux.data() + 5, before.data()));
}

TEST(FixedKernels, WeightsEqualSavitzkyGolayOfScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // Column k of the smoothing of unit vectors is the weight pixel k gets; scipy gives the same weights for the
  // output at position pos of a window of 7 (cubic) and 3 (straight line).
  auto r = telk::testing::run_python(
      "from scipy.signal import savgol_coeffs\n"
      "for w, d in ((7, 3), (3, 1)):\n"
      "  for pos in range(w):\n"
      "    print(' '.join(repr(float(c)) for c in savgol_coeffs(w, d, pos=pos, use='dot')))\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<double> expected = Numbers(r.out);
  ASSERT_EQ(expected.size(), 49u + 9u);
  for (int width : {7, 3}) {
    // A range of width + 4 pixels: its first and last `width` outputs use the end weights, the middle the inner.
    const int m = width + 4;
    std::vector<std::vector<double>> weight(m, std::vector<double>(m));
    for (int unit = 0; unit < m; ++unit) {
      // The filter is linear, so a single 1 among zeros puts that pixel's weight directly into
      // every output.
      std::vector<double> e(m, 0.0);
      e[unit] = 1.0;
      SpectrumRecord rec = OneOrder(e);
      ASSERT_TRUE(width == 7 ? SmoothOrderSevenPoints(rec, 1, m) : SmoothOrderThreePoints(rec, 1, m));
      for (int out = 0; out < m; ++out) weight[out][unit] = rec.Flux(out + 1, 1);
    }
    // The script prints the 49 weights of width 7 first, so those of width 3 begin at index 49.
    const std::size_t base = width == 7 ? 0 : 49;
    const int h = width / 2;
    for (int out = 0; out < m; ++out) {
      SCOPED_TRACE("width " + std::to_string(width) + " output " + std::to_string(out + 1));
      // For width 7 the range has 11 pixels and h is 3. Output 0 is position 0 of the window
      // starting at 0, output 5 is position 3 of the window starting at 2, and output 10 is
      // position 6 of the window starting at 4.
      const int pos = out < h ? out : (out >= m - h ? width - (m - out) : h);
      const int start = out < h ? 0 : (out >= m - h ? m - width : out - h);
      for (int k = 0; k < m; ++k) {
        // Pixels outside the window are expected to have weight 0, so a filter reaching too far
        // fails as well.
        const double want = (k >= start && k < start + width) ? expected[base + pos * width + (k - start)] : 0.0;
        EXPECT_NEAR(weight[out][k], want, 2e-7) << "pixel " << k + 1;
      }
    }
  }
}

// The least-squares cubic through seven points of a cubic is that cubic, so smoothing must give
// the input back, up to float rounding. The end pixels are included because they are read off the
// same fit instead of being copied.
TEST(FixedKernels, SevenPointsKeepACubicEndsIncluded) {
  std::vector<double> cubic(12);
  for (int i = 0; i < 12; ++i) cubic[i] = 2.0 - 0.5 * i + 0.25 * i * i - 0.02 * i * i * i;
  SpectrumRecord r = OneOrder(cubic);
  ASSERT_TRUE(SmoothOrderSevenPoints(r, 1, 12));
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(r.Flux(i + 1, 1), cubic[i], 2e-6) << i + 1;
}

TEST(RunningMedian, WidthsAndEdgeCopies) {
  std::vector<double> data = {0, 5, 1, 9, 3, 7, 2, 8, 6, 4, 10};  // element 0 unused
  std::vector<double> out;
  // The width is passed by reference: an even one is raised to the next odd number, and the caller
  // sees what was used.
  int32_t width = 4;
  ASSERT_TRUE(MedianFilterDouble(data, out, 10, width));
  EXPECT_EQ(width, 5);
  // Windows of five: pixels 3..8 are the medians of (5 1 9 3 7), (1 9 3 7 2), ... .
  const std::vector<double> want = {0, 5, 5, 5, 3, 7, 6, 6, 6, 6, 6};
  EXPECT_EQ(out, want);
  SpectrumRecord r = OneOrder(std::vector<double>(10, 1.0));
  for (int32_t asked : {1, 2}) {
    // The smoothing writes back into its input, so each pass needs a new copy.
    std::vector<double> copy = data, work;
    int32_t w = asked;
    ASSERT_TRUE(SmoothByMedianFilter(r, copy, work, 0, w));
    // Widths below 3 are raised to 3, the narrowest window with a neighbour on both sides.
    EXPECT_EQ(w, 3);
    EXPECT_EQ(copy[4], 7.0) << "median of 9 3 7";
    EXPECT_EQ(copy, work);
  }
}

TEST(SplineFit, EqualsScipyLeastSquaresSplineOnTheSameKnots) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  const int32_t first = 11, last = 140, knots = 9;
  std::mt19937 gen(4);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<double> data(151, 0.0);
  for (int i = 1; i <= 150; ++i) data[i] = 1.0 + 0.3 * std::sin(i / 17.0) - 0.4 * std::exp(-0.5 * std::pow((i - 70) / 4.0, 2)) + noise(gen);
  const std::vector<double> u = SplineKnots(first, last, knots);
  ASSERT_EQ(u.size(), 9u);
  EXPECT_DOUBLE_EQ(u[1], first + 129.0 / 9.0) << "step (last - first) / K";
  // The step is 129 / 9 = 14.33, so the second knot is at 25.33, but the last knot sits on pixel
  // 140 and not at 11 + 8 x 14.33 = 125.67. The final interval is therefore wider than the others.
  EXPECT_DOUBLE_EQ(u[8], last);
  // Scipy takes the interior knots alone; the two ends reach it through bbox.
  std::vector<double> inner(u.begin() + 1, u.end() - 1);
  auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from scipy.interpolate import LSQUnivariateSpline\n"
      "y = np.array(sys.argv[1].split(), dtype=float); t = np.array(sys.argv[2].split(), dtype=float)\n"
      "x = np.arange(11, 141, dtype=float)\n"
      "s = LSQUnivariateSpline(x, y, t, k=3, bbox=[11, 140])\n"
      "print(' '.join(repr(float(v)) for v in s(x)))\n",
      {Join(std::vector<double>(data.begin() + first, data.begin() + last + 1)), Join(inner)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<double> expected = Numbers(r.out);
  ASSERT_EQ(expected.size(), 130u);
  SpectrumRecord rec = OneOrder(std::vector<double>(150, 1.0));
  // A level other than 1 shows that the divided flux is multiplied by it.
  rec.ContinuumLevel = 2.0;
  std::vector<double> fit(151, 0.0), copy = data;
  ASSERT_TRUE(SmoothBySplineFit(rec, copy, first, last, fit, true, knots));
  EXPECT_EQ(copy, data) << "fit only leaves the data";
  for (int i = first; i <= last; ++i) EXPECT_NEAR(fit[i], expected[i - first], 1e-6) << i;
  // With the flag off, the data are divided by the fit and scaled to the continuum level.
  ASSERT_TRUE(SmoothBySplineFit(rec, copy, first, last, fit, false, knots));
  for (int i = first; i <= last; ++i) EXPECT_NEAR(copy[i], data[i] / expected[i - first] * 2.0, 1e-5) << i;
  EXPECT_EQ(copy[first - 1], data[first - 1]);
}

TEST(SplineFit, KnotQuestionAndZeroSplineRefused) {
  platform::ScriptedDialogs dialogs;
  dialogs.answer_text("");
  // The upper limit for pixels 1 to 8 is 0.75 x 8 = 6, so 7 is turned down and 6 is the largest
  // count accepted.
  dialogs.answer_text("7");   // above 0.75 x 8
  dialogs.answer_text("1");
  dialogs.answer_text("6");
  int32_t remembered = 0;
  EXPECT_EQ(AskSplineKnotCount(dialogs, 1, 8, remembered), 6);
  EXPECT_EQ(remembered, 6);
  // An empty, too large or too small answer brings the question back, so one call asks four times.
  ASSERT_EQ(dialogs.records().size(), 4u);
  EXPECT_EQ(dialogs.records()[0].text, "Spline Degree: (>2)");
  EXPECT_EQ(dialogs.records()[0].caption, "Smoothing by cubic spline");
  EXPECT_EQ(dialogs.records()[0].default_text, "0");
  dialogs.answer_text("2");
  EXPECT_EQ(AskSplineKnotCount(dialogs, 1, 8, remembered), 2) << "2 knots are accepted";
  // The accepted count is remembered and offered as the default of the next question, here the
  // fifth in the record.
  EXPECT_EQ(dialogs.records()[4].default_text, "6");

  SpectrumRecord rec = OneOrder(std::vector<double>(8, 0.0));
  std::vector<double> zeros(9, 0.0), fit(9, 0.0);
  // Zero data give a zero spline, and dividing by it has no result, so the call fails and names
  // the first such pixel.
  auto refused = SmoothBySplineFit(rec, zeros, 1, 8, fit, false, 3);
  EXPECT_EQ(refused.message(), "The spline is 0 at pixel 1");
  EXPECT_EQ(fit, std::vector<double>(9, 0.0));
}

// The whole order and a part of it (pixels 41..160, as telk20t's seen-fragment switch asks): numpy convolves
// exactly the pixels of the range, nothing beyond its ends enters, and the pixels outside it keep their flux.
TEST(GaussianProfile, AgreesWithAnIndependentConvolutionOfTheWholeOrderOrARange) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  std::vector<double> flux(200);
  for (int i = 0; i < 200; ++i) flux[i] = 1.0 - 0.6 * std::exp(-0.5 * std::pow((i - 90) / 1.5, 2)) + 0.001 * i;
  // At 6000 A this resolution means a FWHM of 0.3 A, or 15 pixels. The window of 3 x l0 / (2R)
  // reaches 0.45 A, so 22 pixels to each side enter.
  const double R = 20000.0;
  for (const auto& [first, last] : {std::pair{1, 200}, std::pair{41, 160}}) {
    SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
    SpectrumRecord r = OneOrder(flux, 6000.0, 0.02);
    const SpectrumRecord before = r;
    auto py = telk::testing::run_python(
        "import sys, numpy as np\n"
        "f = np.array(sys.argv[1].split(), dtype=float); R = float(sys.argv[2])\n"
        "a, b = int(sys.argv[3]), int(sys.argv[4])\n"
        "lam = np.round((6000.0 + 0.02 * np.arange(len(f))) * 1e4) / 1e4\n"
        "f, lam = f[a - 1:b], lam[a - 1:b]\n"
        "out = []\n"
        "for l0 in lam[0] + (lam[-1] - lam[0]) / (len(f) - 1) * np.arange(len(f)):\n"
        "  sel = np.abs(lam - l0) <= 3 * l0 / (2 * R)\n"
        "  s = lam[sel] / R / (2 * np.sqrt(np.log(2)))\n"
        "  g = np.exp(-((lam[sel] - l0) / s) ** 2) / (s * np.sqrt(np.pi))\n"
        "  out.append((f[sel] * g).sum() / g.sum())\n"
        "print(' '.join(repr(float(v)) for v in out))\n",
        {Join(flux), "20000", std::to_string(first), std::to_string(last)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> expected = Numbers(py.out);
    ASSERT_TRUE(ConvolveOrderWithGaussian(r, first, last, R));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(last - first + 1));
    for (int i = 1; i <= 200; ++i) {
      if (i < first || i > last) {
        EXPECT_EQ(r.Flux(i, 1), before.Flux(i, 1)) << i;
      } else {
        // The replica divides by the sum of the weights it used, so a window cut off at an end of
        // the range does not lower the flux there.
        EXPECT_NEAR(r.Flux(i, 1), expected[static_cast<std::size_t>(i - first)], 2e-6) << i;
      }
    }
    // The range convolved in place equals the same pixels convolved as an order of their own.
    SpectrumRecord alone = OneOrder(std::vector<double>(flux.begin() + first - 1, flux.begin() + last),
                                    6000.0 + 0.02 * (first - 1), 0.02);
    // The wavelengths are copied because the comparison below is exact: a start value rounded
    // differently would change the weights slightly.
    for (int i = first; i <= last; ++i) alone.Wavelength(i - first + 1, 1) = before.Wavelength(i, 1);
    ASSERT_TRUE(ConvolveOrderWithGaussian(alone, 1, alone.PixelCount, R));
    for (int i = first; i <= last; ++i) EXPECT_EQ(r.Flux(i, 1), alone.Flux(i - first + 1, 1)) << i;
  }
  SpectrumRecord r = OneOrder(flux, 6000.0, 0.02);
  // The refusals cover a resolution of 0, a range of one pixel, and a range ending past the
  // order's 200 pixels.
  EXPECT_FALSE(ConvolveOrderWithGaussian(r, 1, 200, 0.0));
  EXPECT_FALSE(ConvolveOrderWithGaussian(r, 41, 41, R));
  EXPECT_FALSE(ConvolveOrderWithGaussian(r, 150, 201, R));
}

TEST(ClippedMean, PublishedCases) {
  std::vector<double> v = {0, 1, 1, 1, 10};
  int32_t count = 4;
  int16_t iterations = 0;
  double sigma = 0;
  // The mean is 13 / 4 = 3.25 and sigma is sqrt(60.75 / 3) = 4.5. The 10 lies 6.75 away, which is
  // 1.5 sigma, so a limit of 3 keeps it and one pass is enough.
  EXPECT_DOUBLE_EQ(SigmaClippedMean(3.0, v, count, iterations, sigma), 3.25);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(iterations, 1);
  EXPECT_DOUBLE_EQ(sigma, 4.5);
  std::vector<double> two = {0, 7, 7};
  count = 2;
  EXPECT_DOUBLE_EQ(SigmaClippedMean(3.0, two, count, iterations, sigma), 7.0);
  // Equal values have sigma 0, and the mean must still come back.
  EXPECT_DOUBLE_EQ(sigma, 0.0);
}

TEST(SpikeRemoval, EmissionSpikeReplacedDipKeptWhenOnlyEmission) {
  std::mt19937 gen(8);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> flux(300);
  for (double& f : flux) f = 100.0 + noise(gen);
  flux[100] = 160.0;  // pixel 101: a cosmic
  flux[200] = 40.0;   // pixel 201: a dip
  SpectrumRecord r = OneOrder(flux);
  int32_t removed = 0;
  // The last three flags switch on emission spikes, absorption spikes and edge cutting, in that
  // order, so the dip at pixel 201 has to stay.
  ASSERT_TRUE(RemoveSpikesFromOrder(r, 1, 1, 300, 10, 0.35, 50, removed, true, false, false));
  EXPECT_EQ(removed, 1);
  // The spike becomes the mean of its two neighbours. They are cast to float first because the
  // record holds them so.
  EXPECT_FLOAT_EQ(r.Flux(101, 1), static_cast<float>((static_cast<float>(flux[99]) + static_cast<float>(flux[101])) / 2.0));
  EXPECT_FLOAT_EQ(r.Flux(201, 1), 40.0f);
  // The same row of a two-row array with absorption on as well takes the dip too.
  Matrix<float> array(300, 2, 0.0f);
  for (int i = 0; i < 300; ++i) array(i + 1, 2) = static_cast<float>(flux[i]);
  removed = 0;
  ASSERT_TRUE(RemoveSpikesFromArray(array, 2, 1, 300, 10, removed, true, true));
  EXPECT_EQ(removed, 2);
  EXPECT_FLOAT_EQ(array(201, 2), static_cast<float>((static_cast<float>(flux[199]) + static_cast<float>(flux[201])) / 2.0));
  // The second index picks the row, and the other row has to keep its zeros.
  EXPECT_EQ(array(201, 1), 0.0f);
  // No extremum at all: nothing changes.
  SpectrumRecord ramp = OneOrder({1, 2, 3, 4, 5});
  // A rising ramp has no local maximum or minimum, so there is no candidate to test.
  removed = 0;
  ASSERT_TRUE(RemoveSpikesFromOrder(ramp, 1, 1, 5, 3, 0.35, 50, removed, true, true, false));
  EXPECT_EQ(removed, 0);
}

TEST(SpikeRemoval, AnOrderOfZerosHasNoEdgesToCut) {
  SpectrumRecord r = OneOrder(std::vector<double>(200, 0.0));
  int32_t removed = 0;
  // Edge cutting needs the ratio of flux to smoothed flux, which does not exist where the smoothed
  // flux is 0. The call fails before anything is changed or counted.
  const Result refused = RemoveSpikesFromOrder(r, 1, 1, 200, 3, 0.35, 50, removed, true, true, true);
  EXPECT_EQ(refused.message(), "The smoothed flux is 0 at pixel 1");
  EXPECT_EQ(removed, 0);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(r.Flux(i, 1), 0.0f);
}

TEST(SpikeRemoval, EdgeCuttingAgreesWithAnIndependentComputation) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // A blaze of peak 1000 with read noise 5, its first 100 pixels 0. For 4000 pixels the windows from pixel 100 on
  // in steps of 50 end on a window of one pixel, which is not measured.
  for (int n : {4096, 4000}) {
    SCOPED_TRACE(n);
    std::mt19937 gen(2);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<double> flux(n);
    // The values are rounded to float before they go to Python, so both sides start from the same
    // numbers.
    for (int i = 0; i < n; ++i) flux[i] = i < 100 ? 0.0 : static_cast<float>(1000 * std::exp(-std::pow((i - n / 2.0) / (n / 4.0), 2)) + noise(gen));
    // The script divides the flux by its smoothed self and takes mean over rms in windows of 50
    // pixels. It smooths those figures and walks outward from the best window to the first one
    // below 35 % of it on each side. The cut is that window's start plus 25, or 0 if none falls
    // below. The 0.35 and 50 must match the arguments of the call below.
    auto py = telk::testing::run_python(
        "import sys, numpy as np\n"
        "f = np.array(sys.argv[1].split(), dtype=float); n = len(f); sr = 50\n"
        "def smooth(y):\n"
        "  k = len(y); m = 2\n"
        "  while m < k + 2 * sr: m *= 2\n"
        "  t = (y[0] * (k - 1 - np.arange(k)) + y[-1] * np.arange(k)) / (k - 1)\n"
        "  d = np.zeros(m); d[:k] = y - t; j = np.arange(m // 2 + 1)\n"
        "  return np.fft.irfft(np.fft.rfft(d) * np.clip(1 - (sr * j / m) ** 2, 0, None), m)[:k] + t\n"
        "r = f / smooth(f)\n"
        "lead = 1\n"
        "while f[lead] == f[0]: lead += 1\n"
        "q = []; c = []\n"
        "for m in range(lead, n, sr):\n"
        "  w = r[m - 1:min(m + sr, n)]; rms = w.std()\n"
        "  q.append(w.mean() / rms if rms else 1e4); c.append(m + sr / 2)\n"
        "q = smooth(np.array(q)); b = int(np.argmax(q)); lim = 0.35 * q[b]\n"
        "lo = [c[w] for w in range(b, -1, -1) if q[w] < lim][:1] or [0]\n"
        "hi = [c[w] for w in range(b, len(q)) if q[w] < lim][:1] or [0]\n"
        "print(int(round(lo[0])), int(round(hi[0])))\n",
        {Join(flux)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> cuts = Numbers(py.out);
    ASSERT_EQ(cuts.size(), 2u);
    // A cut of 0 would mean that no window fell below the limit, and the loops below would prove
    // little. Above 100, the cut also lies beyond the leading zeros.
    ASSERT_GT(cuts[0], 100.0);
    ASSERT_GT(cuts[1], cuts[0]);
    SpectrumRecord r = OneOrder(flux);
    int32_t removed = 0;
    ASSERT_TRUE(RemoveSpikesFromOrder(r, 1, 1, n, 3, 0.35, 50, removed, false, false, true));
    const int lo = static_cast<int>(cuts[0]), hi = static_cast<int>(cuts[1]);
    // Edges are filled, not shortened: pixels 1 to lo take the flux of pixel lo, and pixels from
    // hi on take that of pixel hi. The order keeps its length.
    for (int i = 1; i <= lo; ++i) ASSERT_EQ(r.Flux(i, 1), static_cast<float>(flux[lo - 1])) << i;
    for (int i = hi; i <= n; ++i) ASSERT_EQ(r.Flux(i, 1), static_cast<float>(flux[hi - 1])) << i;
    for (int i = lo + 1; i < hi; ++i) ASSERT_EQ(r.Flux(i, 1), static_cast<float>(flux[i - 1])) << i;
  }
}

TEST(SmoothingRun, FinishWithoutStepKeepsTheOrderAndAfterAMedianScales) {
  std::vector<double> flux(40);
  // A slow wave between 190 and 210 carries a spike of 80 at pixel 21, which a median of width 5
  // leaves out.
  for (int i = 0; i < 40; ++i) flux[i] = 200.0 + 10.0 * std::sin(i / 3.0) + (i == 20 ? 80.0 : 0.0);
  platform::ScriptedDialogs dialogs;
  {
    SpectrumRecord r = OneOrder(flux);
    SmoothingMacro macro;
    ASSERT_TRUE(macro.begin(r));
    // EXIT with no step before it has no curve to divide by and must return the flux bit for bit.
    ASSERT_TRUE(macro.command(r, "EXIT", dialogs));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r.Flux(i + 1, 1), static_cast<float>(flux[i]));
  }
  SpectrumRecord r = OneOrder(flux);
  SmoothingMacro macro;
  ASSERT_TRUE(macro.begin(r));
  EXPECT_EQ(r.ViewLastPixel, 40.0);
  r.DivisorRatio = 5;
  r.DivisorShift = -1.5;
  r.TuningState = "RATIO";
  ASSERT_TRUE(macro.command(r, "RATIO", dialogs));
  // The command puts the ratio back to 1 and clears the tuning state, while the shift of -1.5
  // stays, as the caption shows.
  EXPECT_EQ(r.DivisorRatio, 1.0);
  EXPECT_EQ(r.TuningState, "");
  EXPECT_EQ(SmoothingMacro::caption(r), "R=1 S=-1.5");
  double fmax = 0;
  for (double f : flux) fmax = std::max(fmax, static_cast<double>(static_cast<float>(f)));
  std::vector<double> rounded(41, 0.0), median;
  // The expected curve is the median of the flux rounded to whole numbers, not of the flux itself.
  for (int i = 0; i < 40; ++i) rounded[i + 1] = std::nearbyint(static_cast<float>(flux[i]));
  int32_t w = 5;
  ASSERT_TRUE(MedianFilterDouble(rounded, median, 40, w));
  for (int i = 1; i <= 40; ++i) EXPECT_DOUBLE_EQ(macro.curve()[i], median[i]) << i;
  ASSERT_TRUE(macro.command(r, "EXIT", dialogs));
  for (int i = 1; i <= 40; ++i)
    EXPECT_NEAR(r.Flux(i, 1), std::abs(static_cast<float>(flux[i - 1]) / median[i] * fmax), 1e-3) << i;
  EXPECT_FALSE(macro.command(r, "RATIO", dialogs)) << "the run has ended";
}

}  // namespace
}  // namespace telk::specbench
