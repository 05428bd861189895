// Signal-to-noise estimates on seeded noise of known sigma: the direct one on a flat level, the Fourier one on the
// blaze of a synthetic star order against a numpy replica of its steps (the smoothing rebuilt on numpy.fft).
#include "specbench/backend/signal_to_noise.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Noise of a chosen sigma is laid on a known level, so the true signal-to-noise is 100 and both
// estimators can be held to it. The builder turns plain values into a one-order record whose
// pixels count from 1 and whose view spans the whole order. The Fourier estimate is also
// recomputed in Python from the flux the record holds. Refused estimates must report themselves as
// not stored and leave the record's earlier value alone.
SpectrumRecord order_of(const std::vector<double>& values) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.CurrentOrder = 1;
  r.PixelCount = static_cast<int32_t>(values.size());
  r.Flux = Matrix<float>(values.size(), 1);
  r.Wavelength = Matrix<int32_t>(values.size(), 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    r.Flux(i + 1, 1) = static_cast<float>(values[i]);
    r.Wavelength(i + 1, 1) = static_cast<int32_t>(50000000 + 500 * i);
  }
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = static_cast<double>(values.size());
  return r;
}

TEST(SignalToNoise, DirectEstimateOnNoiseOfKnownSigma) {
  // The seed fixes the generator's sequence, but the standard leaves the algorithm of
  // normal_distribution to the library, so another library may draw other noise.
  std::mt19937_64 rng(20261213);
  std::normal_distribution<double> noise(0.0, 10.0);
  std::vector<double> v(2000);
  for (double& x : v) x = 1000.0 + noise(rng);
  SpectrumRecord r = order_of(v);
  const SnEstimate e = EstimateSignalToNoise(r, nullptr, 1, 2000, 0, 2000);
  ASSERT_TRUE(e.stored);
  // Sigma taken from 2000 samples scatters by about 1 / sqrt(4000) = 1.6 %, so 3.0 allows roughly
  // two standard errors.
  EXPECT_NEAR(r.SignalToNoise, 100.0, 3.0);
  EXPECT_EQ(e.label.substr(0, 4), "S/N=");
  // Too short a stretch and a flat one change nothing.
  r.SignalToNoise = 7.0f;
  EXPECT_FALSE(EstimateSignalToNoise(r, nullptr, 10, 14, 0, 1).stored);
  SpectrumRecord flat = order_of(std::vector<double>(50, 3.0));
  // A marker value: a flat stretch has sigma 0 and no ratio to store, so 7 must survive.
  flat.SignalToNoise = 7.0f;
  EXPECT_FALSE(EstimateSignalToNoise(flat, nullptr, 1, 50, 0, 1).stored);
  EXPECT_EQ(flat.SignalToNoise, 7.0f);
}

TEST(SignalToNoise, FourierEstimateMatchesNumpyReplicaOnSyntheticBlaze) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Star;
  // The synthetic frame stays noiseless so that the scatter comes from the noise added below.
  o.noise = false;
  o.width_px = 2048;
  const synth::Frame f = synth::make_frame(o);
  const int order = 5;
  std::mt19937_64 rng(77);
  std::normal_distribution<double> noise(0.0, 0.01);  // relative sigma 1 %: true S/N 100
  std::vector<double> v;
  // Columns 25 to 2024 of the fifth order are taken; the frame is stored row by row, so the first
  // index is 4 x 2048 + 24.
  for (int x = 25; x < 25 + 2000; ++x)
    v.push_back(f.continuum_adu[static_cast<std::size_t>(order - 1) * o.width_px + (x - 1)] * (1.0 + noise(rng)));
  SpectrumRecord r = order_of(v);
  const SnEstimate e = EstimateSignalToNoiseFourier(r, nullptr, 1, 2000, 0, 1, 20);
  ASSERT_TRUE(e.stored) << e.message;
  telk::testing::ScratchDir dir;
  std::ostringstream text;
  text.precision(17);
  // The replica reads the record's float values, not the doubles in v, and 17 digits carry them
  // over without loss.
  for (int i = 1; i <= 2000; ++i) text << static_cast<double>(r.Flux(i, 1)) << "\n";
  telk::testing::write_file(dir / "flux.txt", text.str());
  // The line through both end values is removed before the transform. The length is the first
  // power of two not below 2000 + 2 x 20, which is 2048, and the parabolic weights reach 0 from
  // frequency 103 on.
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
F = np.loadtxt(sys.argv[1]); n = len(F); sr = 20
m = 2
while m < n + 2 * sr: m *= 2
j = np.arange(1, n + 1)
trend = (F[0] * (n - j) + F[-1] * (j - 1)) / (n - 1)
d = np.zeros(m); d[:n] = F - trend
c = np.fft.rfft(d)
k = np.arange(len(c)); fac = np.maximum(0.0, 1.0 - (sr * k / m) ** 2); fac[-1] = 0.0
s = np.fft.irfft(c * fac, m)[:n] + trend
q = F / s; mm = q.sum() / n
sig = np.sqrt(((q - mm) ** 2).sum() / (n - 1))
print('%.17g' % (mm / sig))
)",
                                            {(dir / "flux.txt").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const double replica = std::stod(py.out);
  EXPECT_NEAR(e.mean / e.sigma, replica, 1e-9 * replica);
  EXPECT_NEAR(r.SignalToNoise, replica, 1e-6 * replica);
  // The smoothing follows a little of the noise as well, so the scatter about it is not exactly 1
  // % and the limit is wider than in the direct test.
  EXPECT_NEAR(r.SignalToNoise, 100.0, 8.0);
}

TEST(SignalToNoise, FourierRefusals) {
  SpectrumRecord r = order_of(std::vector<double>(100, 5.0));
  r.SignalToNoise = 3.0f;
  // The third row has the same 40 pixels as the second, and its SR passes the lower limit, so its
  // message comes from comparing SR with the length.
  struct Case {
    double x1, x2;
    int32_t sr;
    const char* message;
  } cases[] = {{1, 24, 20, "Too small fragment of spectrum"},
               {1, 40, 2, "Too small SR (must be >2) "},
               {1, 40, 39, "The selected fragment is too small for the given SR=39"}};
  for (const Case& c : cases) {
    const SnEstimate e = EstimateSignalToNoiseFourier(r, nullptr, c.x1, c.x2, 0, 1, c.sr);
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(e.stored);
  }
  // A constant stretch smooths to itself: no scatter, nothing stored.
  EXPECT_FALSE(EstimateSignalToNoiseFourier(r, nullptr, 1, 100, 0, 1, 20).stored);
  EXPECT_EQ(r.SignalToNoise, 3.0f);
}

}  // namespace
}  // namespace telk::specbench
