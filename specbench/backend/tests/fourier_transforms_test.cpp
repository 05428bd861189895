// The suite's transforms (on 1-based arrays, as the workbench holds them) and the Fourier filter against numpy.fft
// on the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/smooth_fft.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/backend/signal_to_noise.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Join;
using fixtures::Numbers;

// The suite's transforms on 1-based arrays (element 0 unused), as the workbench holds its data.
bool ComplexFftOneBased(std::vector<double>& data, int32_t n, int32_t isign) {
  // The span skips element 0 and covers n complex values as 2n doubles, real and imaginary parts
  // in turn, so data needs at least 2n + 1 elements. The transform overwrites them in place.
  return numerics::ComplexFft(std::span<double>(data.data() + 1, 2 * static_cast<std::size_t>(n)), n, isign).ok();
}
bool RealFftOneBased(std::vector<double>& data, int32_t n, int32_t isign) {
  // Here n is half the number of real values: the span again holds 2n doubles, but each of them is
  // one real sample.
  return numerics::RealFft(std::span<double>(data.data() + 1, 2 * static_cast<std::size_t>(n)), n, isign).ok();
}



// Element 0 unused, then `count` values from a fixed seed.
std::vector<double> RandomOneBased(std::size_t count, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(count + 1, 0.0);
  for (std::size_t i = 1; i <= count; ++i) v[i] = u(gen);
  return v;
}

// got is 1-based and expected 0-based, hence the shift by one in size and index. The tolerance is
// relative to the largest expected value, because rounding errors in a transform spread over all
// outputs and would swamp a relative test on those near zero.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& expected, double rel) {
  ASSERT_EQ(got.size() - 1, expected.size());
  double peak = 0.0;
  for (double e : expected) peak = std::max(peak, std::abs(e));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i + 1], expected[i], rel * peak) << i + 1;
}

// Python that prints the expected transform of the values in argv[1] for mode argv[2].
constexpr const char* kNumpyTransforms =
    "import sys, numpy as np\n"
    "x = np.array(sys.argv[1].split(), dtype=float); mode = sys.argv[2]\n"
    "if mode == 'c+': z = x[0::2] + 1j * x[1::2]; r = np.fft.ifft(z) * len(z)\n"
    "elif mode == 'c-': z = x[0::2] + 1j * x[1::2]; r = np.fft.fft(z)\n"
    "if mode.startswith('c'):\n"
    "  out = np.empty(2 * len(r)); out[0::2] = r.real; out[1::2] = r.imag\n"
    "elif mode == 'r+':\n"
    "  f = np.conj(np.fft.rfft(x)); n = len(x) // 2\n"
    "  out = np.empty(2 * n); out[0] = f[0].real; out[1] = f[n].real; out[2::2] = f[1:n].real; out[3::2] = f[1:n].imag\n"
    "elif mode == 'r-':\n"
    "  n = len(x) // 2; f = np.zeros(n + 1, dtype=complex)\n"
    "  f[0] = x[0]; f[n] = x[1]; f[1:n] = x[2::2] + 1j * x[3::2]\n"
    "  out = np.fft.irfft(np.conj(f), 2 * n) * n\n"
    "print(' '.join(repr(float(v)) for v in out))\n";

TEST(FourierTransforms, BothTransformsBothWaysAgreeWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  struct Case {
    const char* mode;
    int32_t n;  // nn complex values, or n for 2n real values
  };
  // In the real cases n = 2 means four samples, whose transform has just one complex value besides
  // the two real ends. Those ends, frequencies 0 and n, share the first two places of the packed
  // result.
  for (const Case c : {Case{"c+", 8}, Case{"c-", 8}, Case{"c+", 1024}, Case{"c-", 512}, Case{"r+", 2},
                       Case{"r+", 1024}, Case{"r-", 4}, Case{"r-", 2048}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.n));
    std::vector<double> data = RandomOneBased(2 * static_cast<std::size_t>(c.n), 17u + c.n);
    // Python must get the values before the transform runs, since that replaces data in place.
    auto r = telk::testing::run_python(kNumpyTransforms, {Join(data, 1), c.mode});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Sign +1 stands for the positive exponent without scaling, which is numpy's ifft times its
    // length; for real input it is the conjugate of rfft.
    const int32_t isign = c.mode[1] == '+' ? 1 : -1;
    ASSERT_TRUE(c.mode[0] == 'c' ? ComplexFftOneBased(data, c.n, isign) : RealFftOneBased(data, c.n, isign));
    ExpectClose(data, Numbers(r.out), 1e-12);
  }
}

// Both pairs return n times the input, although the real one works on 2n samples: numpy's matching
// inverse is irfft times n, not 2n.
TEST(FourierTransforms, RoundTripsScaleByTheCount) {
  for (int32_t n : {2, 64, 4096}) {
    SCOPED_TRACE(n);
    const std::vector<double> original = RandomOneBased(2 * static_cast<std::size_t>(n), 5u * n);
    std::vector<double> data = original;
    ASSERT_TRUE(ComplexFftOneBased(data, n, 1));
    ASSERT_TRUE(ComplexFftOneBased(data, n, -1));
    // The inputs are at most 1 in size and come back n times larger, so the tolerance grows with n
    // too.
    for (std::size_t i = 1; i < data.size(); ++i) EXPECT_NEAR(data[i], n * original[i], 1e-12 * n) << i;
    data = original;
    ASSERT_TRUE(RealFftOneBased(data, n, 1));
    ASSERT_TRUE(RealFftOneBased(data, n, -1));
    for (std::size_t i = 1; i < data.size(); ++i) EXPECT_NEAR(data[i], n * original[i], 1e-12 * n) << i;
  }
}

TEST(FourierTransforms, FourierFilterAgreesWithAnIndependentNumpyFilter) {
  // A straight line is all trend and comes back unchanged.
  std::vector<double> line(301, 0.0);
  // The filter takes off the straight line through the first and last value before it transforms.
  // For this input nothing is left to filter, and adding the line back restores it.
  for (int i = 1; i <= 300; ++i) line[i] = -4.0 + 0.125 * i;
  ASSERT_TRUE(SmoothByFourierFilter(line, 300, 20));
  for (int i = 1; i <= 300; ++i) EXPECT_NEAR(line[i], -4.0 + 0.125 * i, 1e-10) << i;

  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // count 1000 pads to m = 1024 with SR 12 and to 2048 with SR 13; the filter damps frequency j by
  // 1 - (SR j / m)^2 and removes it from j >= m / SR on.
  for (int32_t sr : {12, 13, 50}) {
    SCOPED_TRACE(sr);
    std::vector<double> y = RandomOneBased(1000, 99u + sr);
    // The offset and slope make the trend far larger than the noise, so an error in taking it off
    // or adding it back would show clearly.
    for (int i = 1; i <= 1000; ++i) y[i] += 10.0 + 0.01 * i + std::sin(0.05 * i);
    auto r = telk::testing::run_python(
        "import sys, numpy as np\n"
        "y = np.array(sys.argv[1].split(), dtype=float); sr = int(sys.argv[2]); n = len(y)\n"
        "m = 2\n"
        "while m < n + 2 * sr: m *= 2\n"
        "print(m)\n"
        "t = (y[0] * (n - 1 - np.arange(n)) + y[-1] * np.arange(n)) / (n - 1)\n"
        "d = np.zeros(m); d[:n] = y - t\n"
        "j = np.arange(m // 2 + 1)\n"
        "s = np.fft.irfft(np.fft.rfft(d) * np.clip(1 - (sr * j / m) ** 2, 0, None), m)[:n] + t\n"
        "print(' '.join(repr(float(v)) for v in s))\n",
        {Join(y, 1), std::to_string(sr)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<double> expected = Numbers(r.out);
    // The first number printed is the padded length, not a sample. It is checked to prove that the
    // cases reach both sizes, then erased so that the rest lines up with y.
    EXPECT_EQ(expected.front(), sr == 12 ? 1024 : 2048);
    expected.erase(expected.begin());
    ASSERT_TRUE(SmoothByFourierFilter(y, 1000, sr));
    ExpectClose(y, expected, 1e-10);
  }
}

TEST(FourierTransforms, FourierFilterRefusesTooLongSpectra) {
  std::vector<double> y(1001, 2.0);
  // A constant spectrum would pass through the filter unchanged; the spike ensures that filtering
  // before the refusal would be noticed in the comparison with before.
  y[500] = 9.0;
  const std::vector<double> before = y;
  std::string message;
  EXPECT_FALSE(SmoothByFourierFilter(y, 1000, 524289, &message));  // 1000 + 2 SR > 1048576
  EXPECT_EQ(message, "Too long spectrum");
  EXPECT_EQ(y, before);
}

}  // namespace
}  // namespace telk::specbench
