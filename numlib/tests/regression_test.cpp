#include "numlib/include/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"

namespace {

TEST(Regression, ParabolaThroughExactPoints) {
  // y = 2 - 3x + 0.5x^2 at integer abscissae: exact in both widths.
  std::vector<float> xf = {-2, -1, 0, 1, 3, 4};
  std::vector<double> xd(xf.begin(), xf.end());
  std::vector<float> yf;
  std::vector<double> yd;
  for (float x : xf) {
    yf.push_back(2 - 3 * x + 0.5f * x * x);
    yd.push_back(2 - 3 * x + 0.5 * x * x);
  }
  int16_t n = 6;
  double a = 0, b = 0, c = 0;
  REGRPARABOLIC(&n, xf.data(), yf.data(), &a, &b, &c);
  EXPECT_NEAR(a, 2, 1e-12);
  EXPECT_NEAR(b, -3, 1e-12);
  EXPECT_NEAR(c, 0.5, 1e-12);
  REGRPARABOLICR8(&n, xd.data(), yd.data(), &a, &b, &c);
  EXPECT_NEAR(a, 2, 1e-12);
  EXPECT_NEAR(b, -3, 1e-12);
  EXPECT_NEAR(c, 0.5, 1e-12);

  // Three points: the parabola through them (worked by hand: (0,1), (1,2), (2,5) -> 1 + 0x + 1x^2).
  int16_t three = 3;
  const double x3[] = {0, 1, 2}, y3[] = {1, 2, 5};
  REGRPARABOLICR8(&three, x3, y3, &a, &b, &c);
  EXPECT_NEAR(a, 1, 1e-13);
  EXPECT_NEAR(b, 0, 1e-13);
  EXPECT_NEAR(c, 1, 1e-13);

  // Least squares on noisy points: the residual is orthogonal to 1, x and x^2.
  const double xs[] = {0.1, 0.7, 1.3, 2.2, 2.9, 3.4, 4.8};
  const double ys[] = {1.0, 0.4, 0.9, 2.1, 2.4, 3.9, 7.7};
  int16_t seven = 7;
  REGRPARABOLICR8(&seven, xs, ys, &a, &b, &c);
  double r0 = 0, r1 = 0, r2 = 0;
  for (int i = 0; i < 7; ++i) {
    const double r = ys[i] - (a + b * xs[i] + c * xs[i] * xs[i]);
    r0 += r;
    r1 += r * xs[i];
    r2 += r * xs[i] * xs[i];
  }
  EXPECT_NEAR(r0, 0, 1e-11);
  EXPECT_NEAR(r1, 0, 1e-11);
  EXPECT_NEAR(r2, 0, 1e-10);
}

// Three points around a row far from 0, as the re-centring passes the brightest row and its neighbours:
// (x0 - 1, 9000), (x0, 10000), (x0 + 1, 9500). About x0 the parabola is 10000 + 250 t - 750 t^2 (by hand), so
// c = -750, b = 250 + 1500 x0 and the vertex lies at x0 + 1/6. Raw powers of x put the vertex 0.02 px off at
// row 4000, 0.33 px at 8000 and gave no parabola at 12000.
TEST(Regression, ParabolaFarFromTheOrigin) {
  for (int x0 : {5, 1000, 4000, 8000, 12000, 30000}) {
    SCOPED_TRACE(x0);
    const float xf[] = {static_cast<float>(x0 - 1), static_cast<float>(x0), static_cast<float>(x0 + 1)};
    const float yf[] = {9000, 10000, 9500};
    const double xd[] = {xf[0], xf[1], xf[2]}, yd[] = {9000, 10000, 9500};
    int16_t three = 3;
    double a = 0, b = 0, c = 0;
    telk95_clear_failure();
    REGRPARABOLIC(&three, xf, yf, &a, &b, &c);
    EXPECT_EQ(telk95_failed(), 0);
    EXPECT_NEAR(c, -750, 1e-9);
    EXPECT_NEAR(b, 250 + 1500.0 * x0, 1e-12 * 1500.0 * x0 + 1e-9);
    EXPECT_NEAR(-b / (2 * c), x0 + 1.0 / 6.0, 1e-9);
    // The curve itself at the three points, to the rounding of terms as large as 750 x0^2.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a + b * xd[i] + c * xd[i] * xd[i], yd[i], 1e-14 * 750.0 * x0 * x0 + 1e-9);
    REGRPARABOLICR8(&three, xd, yd, &a, &b, &c);
    EXPECT_NEAR(c, -750, 1e-9);
    EXPECT_NEAR(-b / (2 * c), x0 + 1.0 / 6.0, 1e-9);
  }
  telk95_clear_failure();
}

TEST(Regression, SingularParabolaIsReportedNotNaN) {
  struct Row { std::vector<double> x; };
  const Row rows[] = {{{}}, {{2.0}}, {{1.0, 1.0, 1.0}}, {{1.0, 2.0, 1.0, 2.0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x.size());
    std::vector<double> y(row.x.size(), 1.5);
    int16_t n = static_cast<int16_t>(row.x.size());
    double a = 9, b = 9, c = 9;
    telk95_clear_failure();
    REGRPARABOLICR8(&n, row.x.data(), y.data(), &a, &b, &c);
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_STREQ(telk95_failure_text(), "REGRPARABOLICR8: singular normal equations (too few distinct abscissae)");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
  }
  telk95_clear_failure();
}

TEST(Regression, TwoInexactAbscissaeAreSingularToo) {
  // Two distinct abscissae that are not binary fractions: rounding leaves the pivots slightly off zero, but there
  // is still no parabola through the points, so no coefficients may come back as if fitted.
  {
    const float x[] = {0.1f, 0.1f, 0.3f, 0.3f}, y[] = {1, 2, 3, 5};
    int16_t n = 4;
    double a = 9, b = 9, c = 9;
    telk95_clear_failure();
    REGRPARABOLIC(&n, x, y, &a, &b, &c);
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_STREQ(telk95_failure_text(), "REGRPARABOLIC: singular normal equations (too few distinct abscissae)");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
  }
  {
    const double x[] = {2047.3, 2047.3, 2049.1, 2049.1, 2047.3}, y[] = {1, 2, 3, 5, 4};
    int16_t n = 5;
    double a = 9, b = 9, c = 9;
    telk95_clear_failure();
    REGRPARABOLICR8(&n, x, y, &a, &b, &c);
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_EQ(c, 0);
  }
  // Three distinct abscissae are a parabola however close the points: y = 3 - (x - 102)^2 at 101, 102, 103 gives
  // 2, 3, 2, and the fitted curve reproduces them.
  {
    const float x[] = {101, 102, 103}, y[] = {2, 3, 2};
    double a = 0, b = 0, c = 0;
    telk95_clear_failure();
    EXPECT_EQ(telk95::regr_parabolic(3, x, y, a, b, c), telk95::RegressionStatus::ok);
    EXPECT_NEAR(c, -1.0, 1e-6);
    for (int k = 0; k < 3; ++k) {
      const double xv = x[k];
      EXPECT_NEAR(a + b * xv + c * xv * xv, y[k], 1e-4) << xv;
    }
  }
  telk95_clear_failure();
}

TEST(Regression, PolyfitLineAndCubic) {
  // Straight line: C(1) intercept, C(2) slope; least squares of (0,1), (1,3), (2,4), (3,4): y = 1.5 + x.
  const float x[] = {0, 1, 2, 3}, y[] = {1, 3, 4, 4};
  int32_t nt = 2, ld = 8, n = 4;
  double c[2], a[16], b[2] = {0, 0}, p[3] = {0, 0, 0}, t[4];
  POLYFIT(&nt, &ld, &n, x, y, c, a, b, p, t);
  EXPECT_NEAR(c[0], 1.5, 1e-13);
  EXPECT_NEAR(c[1], 1.0, 1e-13);
  EXPECT_EQ(p[0], 4);  // power sums as documented
  EXPECT_EQ(p[2], 14);

  // A cubic through 6 exact points.
  std::vector<float> xs, ys;
  for (int i = 1; i <= 6; ++i) {
    xs.push_back(static_cast<float>(i));
    ys.push_back(static_cast<float>(0.5 - 2.0 * i + 0.25 * i * i - 0.125 * i * i * i));
  }
  int32_t nt4 = 4, n6 = 6;
  double c4[4], a4[32], b4[4] = {0, 0, 0, 0}, p4[7] = {0, 0, 0, 0, 0, 0, 0}, t6[6];
  POLYFIT(&nt4, &ld, &n6, xs.data(), ys.data(), c4, a4, b4, p4, t6);
  EXPECT_NEAR(c4[0], 0.5, 1e-9);
  EXPECT_NEAR(c4[1], -2.0, 1e-9);
  EXPECT_NEAR(c4[2], 0.25, 1e-9);
  EXPECT_NEAR(c4[3], -0.125, 1e-10);

  // Three points cannot carry a cubic: zero coefficients and a recorded failure instead of NaN.
  int32_t n3 = 3;
  double b3[4] = {0, 0, 0, 0}, p3[7] = {0, 0, 0, 0, 0, 0, 0};
  telk95_clear_failure();
  POLYFIT(&nt4, &ld, &n3, xs.data(), ys.data(), c4, a4, b3, p3, t6);
  EXPECT_EQ(telk95_failed(), 1);
  for (double v : c4) EXPECT_EQ(v, 0);
  telk95_clear_failure();
}

TEST(Regression, CorrelationCoefficients) {
  const double x[] = {1, 2.5, -0.5, 4, 3, 7};
  double neg[6], lin[6], konst[6];
  for (int i = 0; i < 6; ++i) {
    neg[i] = -x[i];
    lin[i] = 2 * x[i] + 5;
    konst[i] = 0.1;  // not exact in binary: the variance sum may round below zero
  }
  int32_t n = 6;
  double r = 9;
  PARCORR(&n, x, x, &r);
  EXPECT_NEAR(r, 1, 1e-15);
  PARCORR(&n, x, neg, &r);
  EXPECT_NEAR(r, -1, 1e-15);
  PARCORR(&n, x, lin, &r);
  EXPECT_NEAR(r, 1, 1e-15);
  PARCORR(&n, x, konst, &r);
  EXPECT_EQ(r, 0);
  PARCORR(&n, konst, x, &r);
  EXPECT_EQ(r, 0);

  // A value by hand: x = (1, 2, 3), y = (1, 3, 2): r = 0.5.
  const float xf[] = {1, 2, 3}, yf[] = {1, 3, 2};
  int32_t three = 3;
  RANGCORR(&three, xf, yf, &r);
  EXPECT_NEAR(r, 0.5, 1e-15);
}

// Series far from zero that vary by units: r does not depend on the offset, so each row's r is that of the
// offsets alone, 38 / 42 = 19/21 for x = 1..8 and y = 2,1,4,3,6,5,8,7 (sums about the means, by hand). Summing
// the raw products cancelled every digit of the spread: r came out 1.22 at 1e8 and 0 at 1e9.
TEST(Regression, CorrelationOfSeriesFarFromZero) {
  const double xs[] = {1, 2, 3, 4, 5, 6, 7, 8}, ys[] = {2, 1, 4, 3, 6, 5, 8, 7};
  for (double base : {0.0, 1e6, 1e8, 1e9, -3e10}) {
    SCOPED_TRACE(base);
    double x[8], y[8], yneg[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = base + xs[i];
      y[i] = base + ys[i];
      yneg[i] = -y[i];
    }
    int32_t n = 8;
    double r = 9;
    PARCORR(&n, x, y, &r);
    EXPECT_NEAR(r, 19.0 / 21.0, 1e-12);
    PARCORR(&n, x, yneg, &r);
    EXPECT_NEAR(r, -19.0 / 21.0, 1e-12);
  }
  // 32-bit series: 256 values near 1.6e7 (exact in floats); the raw sums gave 1.079.
  std::vector<float> xf, yf;
  for (int k = 0; k < 32; ++k)
    for (int i = 0; i < 8; ++i) {
      xf.push_back(16e6f + static_cast<float>(xs[i]));
      yf.push_back(16e6f + static_cast<float>(ys[i]));
    }
  int32_t n = static_cast<int32_t>(xf.size());
  double r = 9;
  RANGCORR(&n, xf.data(), yf.data(), &r);
  EXPECT_NEAR(r, 19.0 / 21.0, 1e-12);
  // A NaN or an infinity among the values leaves no correlation to measure.
  const double bad[] = {1, 2, std::nan(""), 4}, inf[] = {1, 2, HUGE_VAL, 4}, good[] = {1, 3, 2, 4};
  int32_t four = 4;
  PARCORR(&four, bad, good, &r);
  EXPECT_EQ(r, 0);
  PARCORR(&four, good, inf, &r);
  EXPECT_EQ(r, 0);
}

TEST(Regression, ArrrShiftsByFractionalPixels) {
  const float spectrum[] = {1, 3, 2, 6, 4, 8, 5, 9};
  const float reference[] = {2, 1, 4, 3, 6};
  float work[5];
  int32_t n = 5;
  double r = 0;
  struct Row { float a, b, step; float expected[5]; };
  const Row rows[] = {
      {2.0f, 2.0f, 1.0f, {1, 3, 2, 6, 4}},                    // no shift: the first n samples
      {3.0f, 0.0f, 2.0f, {2.5f, 4, 5, 6, 6.5f}},              // s = 1.5: mean of neighbours shifted by one
      {0.0f, 1.0f, 2.0f, {0.0f, 3.5f, 0.0f, 7.0f, 2.0f}},     // s = -0.5: 1.5 spectrum(k) - 0.5 spectrum(k+1)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a - row.b);
    ARRR(spectrum, reference, work, &row.a, &row.b, &n, &row.step, &r);
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(work[k], row.expected[k]) << k;
    double expected_r = 0;
    RANGCORR(&n, work, reference, &expected_r);
    EXPECT_EQ(r, expected_r);
  }
}

TEST(Regression, ExportedUnderBothNames) {
  for (const char* name : {"_POLYFIT@40", "_REGRPARABOLIC@24", "_REGRPARABOLICR8@24", "_PARCORR@16",
                           "_RANGCORR@16", "_ARRR@32"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(telk95_lookup(name), nullptr);
  }
}

}  // namespace
