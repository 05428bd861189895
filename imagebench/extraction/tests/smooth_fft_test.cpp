// SmoothFft against numpy's real transform of the same detrended, zero-padded data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/extraction/smooth_fft.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

// SmoothFftLength must give the smallest power of two holding n + 2w places: 2048 + 204 = 2252
// needs 4096, while 100 + 28 = 128 fits exactly. At the limit 1048576 itself still passes, and two
// more places give 0.
TEST(SmoothFft, PaddedLengthIsTheSmallestPowerOfTwoAndRefusesTooLong) {
  EXPECT_EQ(SmoothFftLength(2048, 102), 4096);
  EXPECT_EQ(SmoothFftLength(100, 14), 128);
  EXPECT_EQ(SmoothFftLength(1, 0), 1);
  EXPECT_EQ(SmoothFftLength(1048576, 0), 1048576);
  EXPECT_EQ(SmoothFftLength(1048576, 1), 0);
  std::vector<double> v(16, 3.0);
  v[2] = 7;
  const std::vector<double> before = v;
  // 10 + 2 x 600000 = 1200010 places exceed the limit of 1048576, so the call must fail and leave
  // the data as it was.
  auto r = SmoothFft(v, 10, 600000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Too long spectrum");
  EXPECT_EQ(v, before);
  // 10 + 2 x 4 = 18 places pad to 32.
  EXPECT_FALSE(SmoothFft(v, 10, 4).ok()) << "16 places cannot hold the 32 of the padded length";
}

TEST(SmoothFft, LineStaysAndAgreesWithNumpy) {
  // A straight line is all trend: it comes back unchanged.
  std::vector<double> line(128);
  // The trend runs through the first and last points, so nothing is left of a line to be filtered;
  // places 100 to 127 are only room for the padding.
  for (int i = 0; i < 100; ++i) line[i] = 5.0 + 0.25 * i;
  ASSERT_TRUE(SmoothFft(line, 100, 14).ok());
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(line[i], 5.0 + 0.25 * i, 1e-9);

  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // The padded lengths are 512, 4096 and 1024. With w = 0 the filter factor is 1 at each
  // frequency, so the data must come back as they were.
  for (const auto& [n, w] : {std::pair{300, 15}, std::pair{2048, 102}, std::pair{517, 0}}) {
    SCOPED_TRACE(n);
    std::vector<double> y(static_cast<std::size_t>(SmoothFftLength(n, w)));
    std::string text;
    for (int i = 0; i < n; ++i) {
      y[i] = 100 + 3.0 * i / n + 800 * std::exp(-0.5 * std::pow(std::fmod(i, 37.0) - 18, 2) / 4) + 9 * std::sin(0.7 * i);
      char item[40];
      // 17 significant digits carry a double through text exactly, so numpy starts from the same
      // values.
      std::snprintf(item, sizeof item, " %.17g", y[i]);
      text += item;
    }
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
    // SmoothFft overwrites y, so the input text for numpy is built before this call.
    ASSERT_TRUE(SmoothFft(y, n, w).ok());
    std::istringstream in(r.out);
    double peak = 0;
    std::vector<double> expected(n);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(in >> expected[i]);
      peak = std::max(peak, std::abs(expected[i]));
    }
    // The tolerance scales with the largest expected value, as rounding errors of a transform
    // spread over all points.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], expected[i], 1e-9 * peak) << i;
  }
}

}  // namespace
}  // namespace telk::extraction
