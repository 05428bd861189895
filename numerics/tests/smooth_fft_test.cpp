// SmoothFft against numpy's real transform of the same detrended, zero-padded data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/smooth_fft.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::numerics {
namespace {

// Checks the smoothing and the Fourier transforms against references computed another way: numpy
// in a separate Python process for the smoothing, a direct long double sum for the transforms.
// Transform inputs come from a seeded generator, so a failure repeats with the same numbers.
// Functions that work in place receive a copy or overwrite data whose expected result is already
// computed, so the comparison does not depend on what they leave behind. The direct sum has only
// the positive exponent; the tests reach the negative one through conjugation or index reversal.
TEST(SmoothFft, PaddedLengthIsTheSmallestPowerOfTwoAndRefusesTooLong) {
  // The length has to cover n + 2w: 2048 + 204 = 2252 needs 4096, while 100 + 28 = 128 fits
  // exactly.
  EXPECT_EQ(SmoothFftLength(2048, 102), 4096);
  EXPECT_EQ(SmoothFftLength(100, 14), 128);
  EXPECT_EQ(SmoothFftLength(1, 0), 1);
  EXPECT_EQ(SmoothFftLength(1048576, 0), 1048576);
  // 1048576 + 2 would need the next power of two, which is over the limit, and 0 reports that.
  EXPECT_EQ(SmoothFftLength(1048576, 1), 0);
  std::vector<double> v(16, 3.0);
  // One value differs from the rest, so the later comparison also notices elements that were moved
  // or levelled.
  v[2] = 7;
  const std::vector<double> before = v;
  auto r = SmoothFft(v, 10, 600000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Too long spectrum");
  EXPECT_EQ(v, before);
  EXPECT_FALSE(SmoothFft(v, 10, 4).ok()) << "16 places cannot hold the 32 of the padded length";
}

TEST(SmoothFft, LineStaysAndAgreesWithNumpy) {
  // A straight line is all trend: it comes back unchanged.
  std::vector<double> line(128);
  // Only the first 100 places hold data; the vector has 128 because 100 + 2 * 14 is the transform
  // length.
  for (int i = 0; i < 100; ++i) line[i] = 5.0 + 0.25 * i;
  ASSERT_TRUE(SmoothFft(line, 100, 14).ok());
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(line[i], 5.0 + 0.25 * i, 1e-9);

  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // The padded lengths are 512, 4096 and 1024; the last pair has width 0, for which the filter
  // factor is 1 at every frequency.
  for (const auto& [n, w] : {std::pair{300, 15}, std::pair{2048, 102}, std::pair{517, 0}}) {
    SCOPED_TRACE(n);
    // The vector has the padded length, but only the first n places are filled and sent to Python,
    // whose len(y) therefore gives n.
    std::vector<double> y(static_cast<std::size_t>(SmoothFftLength(n, w)));
    std::string text;
    for (int i = 0; i < n; ++i) {
      y[i] = 100 + 3.0 * i / n + 800 * std::exp(-0.5 * std::pow(std::fmod(i, 37.0) - 18, 2) / 4) + 9 * std::sin(0.7 * i);
      char item[40];
      // Seventeen significant digits bring a double back exactly, so both sides start from
      // identical data.
      std::snprintf(item, sizeof item, " %.17g", y[i]);
      text += item;
    }
    // The script subtracts the line through the first and last samples, pads with zeros,
    // multiplies frequency k by 1 - (k w / m)^2 cut off at 0, and adds the line back. For n = 300,
    // w = 15, m = 512 the factor is still positive at k = 34 (510 / 512) and 0 from k = 35 on.
    auto r = telk::testing::run_python(
        "import sys, numpy as np\n"
        "y = np.array(sys.argv[1].split(), dtype=float); w = int(sys.argv[2]); n = len(y)\n"
        "m = 1\n"
        "while m < n + 2 * w: m *= 2\n"
        "t = y[0] + (y[-1] - y[0]) / (n - 1) * np.arange(n)\n"
        "d = np.zeros(m); d[:n] = y - t\n"
        "k = np.arange(m // 2 + 1)\n"
        "s = np.fft.irfft(np.fft.rfft(d) * np.maximum(0, 1 - (k * w / m) ** 2), m)[:n] + t\n"
        "print(' '.join(repr(float(v)) for v in s))\n",
        {text, std::to_string(w)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(SmoothFft(y, n, w).ok());
    std::istringstream in(r.out);
    double peak = 0;
    std::vector<double> expected(n);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(in >> expected[i]);
      // The tolerance is relative to the largest expected value, so all the expected values are
      // read before anything is compared.
      peak = std::max(peak, std::abs(expected[i]));
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], expected[i], 1e-9 * peak) << i;
  }
}

// The naive discrete transform with the positive exponent, in long double: sum_k x_k exp(+2 pi i j k / n).
std::vector<std::complex<long double>> NaiveDft(const std::vector<std::complex<long double>>& x) {
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<std::complex<long double>> out(n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k) {
      // Reducing j * k modulo n keeps the angle within one turn, where cosine and sine lose less
      // precision: for n = 512 and j = k = 511 the product 261121 becomes 1.
      const long double a = 2 * pi * static_cast<long double>((j * k) % n) / static_cast<long double>(n);
      out[j] += x[k] * std::complex<long double>(std::cos(a), std::sin(a));
    }
  return out;
}

std::vector<double> Samples(std::size_t count, unsigned seed) {
  std::vector<double> v(count);
  unsigned s = seed;
  for (double& x : v) {
    // Unsigned arithmetic wraps by definition, so the recurrence may overflow freely and a seed
    // gives the same series on each run.
    s = s * 1103515245u + 12345u;
    // The remainder runs from 0 to 20000, which gives values from -100 to 100 in steps of 0.01.
    x = static_cast<double>((s >> 8) % 20001) / 100.0 - 100.0;
  }
  return v;
}

TEST(Fft, ComplexTransformMatchesTheNaivePositiveExponentSumBothWays) {
  for (int n : {1, 2, 4, 8, 64, 512}) {
    SCOPED_TRACE(n);
    // Real and imaginary parts alternate, so n complex values take 2n doubles.
    std::vector<double> d = Samples(2 * static_cast<std::size_t>(n), 7u + static_cast<unsigned>(n));
    std::vector<std::complex<long double>> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = {d[2 * k], d[2 * k + 1]};
    const auto forward = NaiveDft(x);
    std::vector<std::complex<long double>> conj_x(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) conj_x[k] = std::conj(x[k]);
    const auto backward = NaiveDft(conj_x);  // conj of the negative-exponent sum
    std::vector<double> e = d;
    ASSERT_TRUE(ComplexFft(d, n, +1).ok());
    ASSERT_TRUE(ComplexFft(e, n, -1).ok());
    for (int j = 0; j < n; ++j) {
      const std::size_t u = static_cast<std::size_t>(j);
      // The bound grows with n because each output sums n terms whose parts reach 100 in size; for
      // n = 512 it is 5.12e-6.
      EXPECT_NEAR(d[2 * u], static_cast<double>(forward[u].real()), 1e-10 * n * 100) << j;
      EXPECT_NEAR(d[2 * u + 1], static_cast<double>(forward[u].imag()), 1e-10 * n * 100) << j;
      EXPECT_NEAR(e[2 * u], static_cast<double>(backward[u].real()), 1e-10 * n * 100) << j;
      // The minus sign undoes the conjugation, turning the backward sum into the negative-exponent
      // result.
      EXPECT_NEAR(e[2 * u + 1], static_cast<double>(-backward[u].imag()), 1e-10 * n * 100) << j;
    }
  }
  std::vector<double> d(12, 1.0);
  EXPECT_FALSE(ComplexFft(d, 6, 1).ok()) << "6 is not a power of two";
  EXPECT_FALSE(ComplexFft(d, 8, 1).ok()) << "12 values cannot hold 8 complex ones";
  // Length 4 is a power of two and its 8 values fit into 12, so the direction 2 is the only reason
  // to refuse.
  EXPECT_FALSE(ComplexFft(d, 4, 2).ok());
}

// The split form against the naive sum, closely (lengths with an odd and an even number of stages after the first,
// and one deep enough for every radix-4 stage size), and bit for bit equal to the interleaved form.
TEST(Fft, SplitTransformMatchesTheNaiveSumAndTheInterleavedForm) {
  for (int n : {1, 2, 4, 8, 16, 32, 1024, 2048}) {
    SCOPED_TRACE(n);
    const std::size_t un = static_cast<std::size_t>(n);
    const std::vector<double> d = Samples(2 * un, 31u + static_cast<unsigned>(n));
    std::vector<double> in_re(un), in_im(un);
    std::vector<std::complex<long double>> x(un);
    for (std::size_t k = 0; k < un; ++k) {
      in_re[k] = d[2 * k];
      in_im[k] = d[2 * k + 1];
      x[k] = {d[2 * k], d[2 * k + 1]};
    }
    const auto sum = NaiveDft(x);
    for (int direction : {+1, -1}) {
      SCOPED_TRACE(direction);
      // The interleaved transform overwrites its data, so each direction starts from a fresh copy
      // of d.
      std::vector<double> re(un), im(un), interleaved = d;
      ASSERT_TRUE(SplitComplexFft(in_re, in_im, re, im, n, direction).ok());
      ASSERT_TRUE(ComplexFft(interleaved, n, direction).ok());
      double worst = 0.0, scale = 0.0;
      for (std::size_t j = 0; j < un; ++j) {
        // The negative exponent's sum at j is the positive one's at n - j.
        const auto& expected = direction == 1 ? sum[j] : sum[(un - j) % un];
        worst = std::max({worst, std::abs(re[j] - static_cast<double>(expected.real())),
                          std::abs(im[j] - static_cast<double>(expected.imag()))});
        scale = std::max(scale, static_cast<double>(std::abs(expected)));
        // Exact equality is intended: both forms must round identically, so a change to the order
        // of operations in just one of them can fail here.
        EXPECT_EQ(re[j], interleaved[2 * j]) << j;
        EXPECT_EQ(im[j], interleaved[2 * j + 1]) << j;
      }
      // The allowed error grows with the logarithm of the length; the factor 2 keeps it above zero
      // for n = 1, where log2(n) would be 0.
      EXPECT_LE(worst, 1e-14 * std::max(1.0, scale) * std::log2(2.0 * n)) << "largest error " << worst;
    }
  }
  std::vector<double> a(8), b(8);
  EXPECT_FALSE(SplitComplexFft(a, a, b, b, 6, 1).ok());
  EXPECT_FALSE(SplitComplexFft(a, a, b, b, 16, 1).ok());
  EXPECT_FALSE(SplitComplexFft(a, a, b, b, 8, 0).ok());
}

TEST(Fft, RealTransformPacksTheNaiveSumAndInvertsTimesN) {
  for (int n : {1, 2, 4, 16, 256}) {
    SCOPED_TRACE(n);
    // Here n counts complex pairs, so the real series has 2n values and its transform is checked
    // against a 2n-point sum.
    const std::vector<double> original = Samples(2 * static_cast<std::size_t>(n), 99u + static_cast<unsigned>(n));
    std::vector<std::complex<long double>> x(original.size());
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = original[k];
    const auto sum = NaiveDft(x);  // 2n points
    std::vector<double> d = original;
    ASSERT_TRUE(RealFft(d, n, 1).ok());
    const double tol = 1e-10 * n * 100;
    EXPECT_NEAR(d[0], static_cast<double>(sum[0].real()), tol);
    // For real input the terms at 0 and n have no imaginary part, so the real part at n takes the
    // place that the imaginary part at 0 would have.
    EXPECT_NEAR(d[1], static_cast<double>(sum[static_cast<std::size_t>(n)].real()), tol);
    for (int j = 1; j < n; ++j) {
      const std::size_t u = static_cast<std::size_t>(j);
      EXPECT_NEAR(d[2 * u], static_cast<double>(sum[u].real()), tol) << j;
      EXPECT_NEAR(d[2 * u + 1], static_cast<double>(sum[u].imag()), tol) << j;
    }
    // The inverse takes the packed result of the forward call just made, so the two calls must
    // stay in this order.
    ASSERT_TRUE(RealFft(d, n, -1).ok());
    for (std::size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(d[k], original[k] * n, tol) << k;
  }
}

// A real series from the first half of its transform (the naive sum of the series) comes back times n, in either
// direction (+1 gives the series reversed, x(-t)), closely; the imaginary parts at 0 and n/2 are not read. The
// lengths cover the half-length transform of 1 value, the one-at-a-time and the vector first pass, and an odd and
// an even number of stages after it.
TEST(Fft, RealSeriesFromItsHalfSpectrumMatchesTheSeriesTimesN) {
  for (int n : {2, 4, 8, 16, 32, 64, 512, 1024}) {
    SCOPED_TRACE(n);
    const std::size_t un = static_cast<std::size_t>(n);
    const std::vector<double> series = Samples(un, 57u + static_cast<unsigned>(n));
    std::vector<std::complex<long double>> x(un);
    for (std::size_t k = 0; k < un; ++k) x[k] = series[k];
    const auto sum = NaiveDft(x);
    // A real series of n values is determined by frequencies 0 to n / 2, the others being their
    // conjugates; n = 16 needs 9.
    std::vector<double> spec_re(un / 2 + 1), spec_im(un / 2 + 1);
    for (std::size_t j = 0; j <= un / 2; ++j) {
      spec_re[j] = static_cast<double>(sum[j].real());
      spec_im[j] = static_cast<double>(sum[j].imag());
    }
    // These large values would spoil the output visibly if the two imaginary parts were used.
    spec_im[0] = 1e6;
    spec_im[un / 2] = -1e6;
    for (int direction : {-1, +1}) {
      SCOPED_TRACE(direction);
      std::vector<double> out(un, -7.0);
      ASSERT_TRUE(RealSeriesFromSpectrum(spec_re, spec_im, out, n, direction).ok());
      double worst = 0.0, scale = 0.0;
      for (std::size_t t = 0; t < un; ++t) {
        // The spectrum was built with the positive exponent, so -1 restores the order and +1
        // reverses it about index 0: for n = 8, t = 3 expects series[5].
        const double expected = n * series[direction == -1 ? t : (un - t) % un];
        worst = std::max(worst, std::abs(out[t] - expected));
        scale = std::max(scale, std::abs(expected));
      }
      EXPECT_LE(worst, 1e-14 * scale * std::log2(2.0 * n)) << "largest error " << worst;
    }
  }
  std::vector<double> re(9, 1.0), im(9, 1.0), out(16, 5.0);
  EXPECT_FALSE(RealSeriesFromSpectrum(re, im, out, 1, -1).ok()) << "one point has no half";
  EXPECT_FALSE(RealSeriesFromSpectrum(re, im, out, 12, -1).ok()) << "12 is not a power of two";
  EXPECT_FALSE(RealSeriesFromSpectrum(re, im, out, 32, -1).ok()) << "9 values cannot hold 17 frequencies";
  // Nine frequencies and 16 outputs are just right for n = 16, so only the direction 0 is at
  // fault.
  EXPECT_FALSE(RealSeriesFromSpectrum(re, im, out, 16, 0).ok());
  // None of the refused calls may have written to the output.
  EXPECT_EQ(out, std::vector<double>(16, 5.0));
}

TEST(SmoothFft, WidthZeroAndLengthsAtThePowerOfTwoEdge) {
  // n + 2w = 1024 transforms 1024 points, 1025 needs 2048; width 0 passes every frequency.
  EXPECT_EQ(SmoothFftLength(1000, 12), 1024);
  EXPECT_EQ(SmoothFftLength(1001, 12), 2048);
  std::vector<double> y = Samples(1024, 5u);
  const std::vector<double> before = y;
  // The vector holds exactly the 1024 points of the padded length; the last 24 are room for the
  // transform and are not compared.
  ASSERT_TRUE(SmoothFft(y, 1000, 0).ok());
  for (int i = 0; i < 1000; ++i) EXPECT_NEAR(y[i], before[i], 1e-9) << i;
}

}  // namespace
}  // namespace telk::numerics
