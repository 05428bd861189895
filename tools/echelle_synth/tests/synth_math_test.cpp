// The generator's own elementary functions against published values and the C library.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/echelle_synth/synth_math.hpp"

namespace telk::synth {
namespace {

struct ErfCase {
  double x;
  double erf;  // Abramowitz & Stegun table 7.1 / high-precision values
};

TEST(SynthMath, ErfMatchesPublishedValues) {
  const ErfCase cases[] = {
      {0.0, 0.0},
      {0.1, 0.1124629160182849},
      {0.5, 0.5204998778130465},
      {1.0, 0.8427007929497149},
      {1.5, 0.9661051464753108},
      {2.0, 0.9953222650189527},
      {2.5, 0.9995930479825550},
      {3.0, 0.9999779095030014},
      {4.0, 0.9999999845827421},
      {-1.0, -0.8427007929497149},
  };
  for (const ErfCase& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(det_erf(c.x), c.erf, 5e-16);  // two units in the last place
  }
  EXPECT_EQ(det_erf(7.0), 1.0);
  EXPECT_EQ(det_erf(-9.0), -1.0);
}

TEST(SynthMath, AgreesWithTheCLibraryOverTheUsedRanges) {
  for (int i = -2000; i <= 2000; ++i) {
    double x = i * 0.00731;  // -14.6 .. 14.6
    SCOPED_TRACE(x);
    EXPECT_NEAR(det_exp(x), std::exp(x), 1e-15 * std::exp(x));
    EXPECT_NEAR(det_sin(x), std::sin(x), 4e-16);
    EXPECT_NEAR(det_cos(x), std::cos(x), 4e-16);
    EXPECT_NEAR(det_erf(x / 3.0), std::erf(x / 3.0), 1e-15);
    double y = std::ldexp(1.0 + (i + 2000) * 0.00025, (i % 60));
    EXPECT_NEAR(det_log(y), std::log(y), 4e-16 * std::fabs(std::log(y)) + 1e-17);
  }
  EXPECT_NEAR(det_exp(-700.0), std::exp(-700.0), 1e-15 * std::exp(-700.0));
  EXPECT_NEAR(det_exp(700.0), std::exp(700.0), 1e-15 * std::exp(700.0));
  EXPECT_EQ(det_exp(-800.0), 0.0);
  EXPECT_TRUE(std::isinf(det_exp(800.0)));
  EXPECT_TRUE(std::isinf(det_log(0.0)));
  EXPECT_TRUE(std::isnan(det_log(-1.0)));
  EXPECT_NEAR(det_sin(1000.0), std::sin(1000.0), 1e-13);
}

TEST(SynthMath, GaussianFractionsOverPixels) {
  // One sigma either side holds 68.27 %; two sigma 95.45 % (erf(1/sqrt 2), erf(sqrt 2)).
  EXPECT_NEAR(gaussian_fraction(9.0, 11.0, 10.0, 1.0), 0.6826894921370859, 1e-15);
  EXPECT_NEAR(gaussian_fraction(-1.0, 7.0, 3.0, 2.0), 0.9544997361036416, 1e-15);
  // The pixel mean of a unit-height Gaussian: over a narrow interval close to its value at the centre,
  // over [c - s, c + s] it is sqrt(pi/2) * erf(1/sqrt 2) = 0.855624...
  EXPECT_NEAR(mean_gaussian(4.999, 5.001, 5.0, 1.5), 1.0, 1e-7);
  EXPECT_NEAR(mean_gaussian(3.5, 6.5, 5.0, 1.5), 0.8556243918921488, 1e-14);
}

}  // namespace
}  // namespace telk::synth
