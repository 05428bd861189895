#include "numlib/include/profile_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "tools/testsupport/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using telk::testing::run_python;

TEST(ProfileFunctions, GaussAndLorentzValues) {
  const double pi = 3.141592653589793;
  struct Row { double gx, gw, gp, expected; };
  // Values by hand: 1/(w sqrt(pi)) at the centre, e^-1 of that at one 1/e half width.
  const Row rows[] = {
      {0.0, 2.0, 1.0, 1.0 / (2.0 * std::sqrt(pi))},
      {2.0, 2.0, 1.0, std::exp(-1.0) / (2.0 * std::sqrt(pi))},
      {2.0, 1.0, 2.0, std::exp(-1.0) / (2.0 * std::sqrt(pi))},  // only the product gw gp counts
      {-3.0, 0.5, 3.0, std::exp(-4.0) / (1.5 * std::sqrt(pi))},  // (3 / 1.5)^2 = 4
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.gx);
    EXPECT_NEAR(GAUSS_C(&r.gx, &r.gw, &r.gp), r.expected, 1e-15);
  }
  double one = 1, w = 0.7, zero = 0, a = 3.5;
  EXPECT_DOUBLE_EQ(LORENTZ_C(&one, &w, &w), 0.5);
  EXPECT_DOUBLE_EQ(LORENTZ_C(&a, &zero, &w), 3.5);
  double x = 2.1;
  EXPECT_NEAR(LORENTZ_C(&a, &x, &w), 3.5 * 0.49 / (0.49 + 4.41), 1e-15);
}

TEST(ProfileFunctions, ConvolutionWeightsAndEnds) {
  const std::vector<double> in = {1, 4, 2, 8, 5, 7};
  int32_t n = static_cast<int32_t>(in.size());
  std::vector<double> out(in.size());

  // Below 2 samples only the sample itself lies within half the FWHM; 0 and negative widths copy as well.
  for (double fwhm : {1.9, 0.0, -3.0}) {
    SCOPED_TRACE(fwhm);
    GAUSSCONV_PIXSPACE(in.data(), &n, out.data(), &fwhm);
    EXPECT_EQ(out, in);
  }

  // FWHM 2: neighbours at distance 1 get exp(-(1.6651/2)^2) = exp(-ln 2) = 0.5 of the centre weight.
  double fwhm = 2.0;
  GAUSSCONV_PIXSPACE(in.data(), &n, out.data(), &fwhm);
  EXPECT_NEAR(out[0], (1 + 0.5 * 4) / 1.5, 1e-15);
  for (size_t j = 1; j + 1 < in.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(out[j], (0.5 * in[j - 1] + in[j] + 0.5 * in[j + 1]) / 2.0, 1e-14);
  }
  EXPECT_NEAR(out[5], (0.5 * 5 + 7) / 1.5, 1e-15);

  // A constant stays constant, ends included, for a wide profile.
  std::vector<double> flat(40, 3.25), smooth(40);
  int32_t n40 = 40;
  fwhm = 9.3;
  GAUSSCONV_PIXSPACE(flat.data(), &n40, smooth.data(), &fwhm);
  for (double v : smooth) EXPECT_NEAR(v, 3.25, 1e-14);
}

// A FWHM far beyond the curve's length (a near-zero sample spacing in the caller) reaches every sample with
// practically equal weights: each output is the mean of the curve. It used to convert half the width to a 32-bit
// integer (undefined beyond 2^31, NaN results here) or to allocate that many weights (gigabytes from 1e9 on).
TEST(ProfileFunctions, ConvolutionWiderThanTheCurveGivesItsMean) {
  const std::vector<double> in = {1, 4, 2, 8, 5, 7};
  int32_t n = static_cast<int32_t>(in.size());
  for (double fwhm : {20.0, 1e12, 1e300}) {
    SCOPED_TRACE(fwhm);
    std::vector<double> out(in.size(), -1);
    GAUSSCONV_PIXSPACE(in.data(), &n, out.data(), &fwhm);
    // Width 20: weights exp(-(d 1.6651 / 20)^2), from 1 at d = 0 down to 0.84 at d = 5; by hand for sample 1.
    if (fwhm == 20.0) {
      double sum = 0, wsum = 0;
      for (int d = 0; d < 6; ++d) {
        const double w = std::exp(-std::pow(d * 1.6651092223153954 / 20.0, 2));
        sum += w * in[static_cast<size_t>(d)];
        wsum += w;
      }
      EXPECT_NEAR(out[0], sum / wsum, 1e-14);
      continue;
    }
    for (double v : out) EXPECT_NEAR(v, 27.0 / 6.0, 1e-12);
  }
}

// The generator's table and indices as an independent program computes them.
const char* kRan3Python = R"(
import sys, numpy as np
MB = 1000000000
def ran3(idum, count):
    mj = (161803398 - abs(idum)) % MB   # Python's % is already the non-negative remainder
    t = [0] * 56
    t[55] = mj
    mk = 1
    for i in range(1, 55):
        ii = (21 * i) % 55
        t[ii] = mk
        mk = mj - mk
        if mk < 0: mk += MB
        mj = t[ii]
    for _ in range(4):
        for i in range(1, 56):
            t[i] -= t[1 + (i + 30) % 55]
            if t[i] < 0: t[i] += MB
    a, b, out = 0, 31, []
    for _ in range(count):
        a = a + 1 if a < 55 else 1
        b = b + 1 if b < 55 else 1
        mj = t[a] - t[b]
        if mj < 0: mj += MB
        t[a] = mj
        out.append(np.float32(mj * float(np.float32(1e-9))))
    return out
for seed in sys.argv[1:]:
    print(" ".join(repr(float(v)) for v in ran3(int(seed), 200)))
)";

std::vector<float> sequence(int32_t seed, int count) {
  std::vector<float> v;
  int32_t idum = seed;
  for (int i = 0; i < count; ++i) v.push_back(RAN3(&idum));
  EXPECT_EQ(idum, 1);
  return v;
}

TEST(ProfileFunctions, Ran3MatchesAnIndependentGenerator) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const int32_t seeds[] = {-1, -98765, -161803398, -2000000000, INT32_MIN};
  std::vector<std::string> args;
  for (int32_t s : seeds) args.push_back(std::to_string(s));
  auto result = run_python(kRan3Python, args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);
  for (int32_t seed : seeds) {
    SCOPED_TRACE(seed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    const std::vector<float> ours = sequence(seed, 200);
    for (size_t i = 0; i < ours.size(); ++i) {
      double expected = 0;
      values >> expected;
      ASSERT_EQ(ours[i], static_cast<float>(expected)) << "value " << i;
      // Large seeds included: every value is a uniform number in [0, 1].
      EXPECT_GE(ours[i], 0.0f);
      EXPECT_LE(ours[i], 1.0f);
    }
  }
}

TEST(ProfileFunctions, Ran3RestartsOnNegativeSeedAndContinuesOtherwise) {
  const std::vector<float> first = sequence(-4711, 120);
  const std::vector<float> again = sequence(-4711, 120);
  EXPECT_EQ(first, again);
  // A non-negative idum continues the running sequence instead of restarting it.
  int32_t idum = -4711;
  std::vector<float> split;
  for (int i = 0; i < 60; ++i) split.push_back(RAN3(&idum));
  int32_t keep = 7;
  for (int i = 0; i < 60; ++i) split.push_back(RAN3(&keep));
  EXPECT_EQ(split, first);
  EXPECT_EQ(keep, 7);
}

TEST(ProfileFunctions, Ran3FirstCallAfterLoadingStartsAfresh) {
  // The test program runs itself as a child, a fresh load of the library: there the first calls, with idum = 1,
  // must give the sequence of idum = -1, since the generator starts afresh on its first call whatever idum says.
  // The child runs this one case even when the parent runs a shard of the program.
  if (std::getenv("TELK_RAN3_CHILD") != nullptr) {
    int32_t idum = 1;
    std::ostringstream line;
    line.precision(9);
    line << "RAN3";
    for (int i = 0; i < 50; ++i) line << ' ' << RAN3(&idum);
    std::printf("%s\n", line.str().c_str());
    return;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::ostringstream expected;
  expected.precision(9);
  expected << "RAN3";
  for (float v : sequence(-1, 50)) expected << ' ' << v;
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    auto child = telk::testing::run({self.string(), "--gtest_filter=ProfileFunctions.Ran3FirstCallAfterLoadingStartsAfresh"},
                                    {}, {}, {"TELK_RAN3_CHILD=1", "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0"});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    const auto at = child.out.find("RAN3 ");
    ASSERT_NE(at, std::string::npos) << child.out;
    EXPECT_EQ(child.out.substr(at, child.out.find('\n', at) - at), expected.str());
  }
}

TEST(ProfileFunctions, ExportedUnderBothNames) {
  for (const char* name : {"GAUSS_C", "_GAUSS_C@12", "LORENTZ_C", "_LORENTZ_C@12", "GAUSSCONV_PIXSPACE",
                           "_GAUSSCONV_PIXSPACE@16", "RAN3", "_RAN3@4"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(telk95_lookup(name), nullptr);
  }
  EXPECT_EQ(telk95_lookup("RAN3"), reinterpret_cast<void*>(&RAN3));
}

}  // namespace
