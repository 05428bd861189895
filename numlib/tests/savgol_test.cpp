// Savitzky-Golay weights: the classic closed forms, scipy's savgol_coeffs, exact reproduction of polynomials,
// and the refusal of bad arguments.

#include "numlib/include/savgol.h"
#include "numlib/include/telk95.h"
#include "numlib/tests/diagnostic_capture.hpp"
#include "tools/testsupport/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using telk::testing::DiagnosticCapture;

std::vector<double> savgol(int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m, double fill = 99) {
  std::vector<double> c(static_cast<size_t>(np > 0 ? np : 1), fill);
  SAVGOL(c.data(), &np, &nl, &nr, &ld, &m);
  return c;
}

// Weight of offset k (-nl .. nr) in the wrap-around order.
double weight(const std::vector<double>& c, int k) {
  const int np = static_cast<int>(c.size());
  return c[static_cast<size_t>(((np - k) % np))];
}

TEST(Savgol, IsFoundUnderBothNames) {
  EXPECT_EQ(telk95_lookup("_SAVGOL@24"), reinterpret_cast<void*>(&SAVGOL));
}

TEST(Savgol, ClassicSmoothingWeights) {
  struct Row { const char* what; int32_t nl, nr, m; std::vector<double> numerators; double denominator; };
  // Weights listed for the offsets -nl .. nr (Savitzky and Golay's tables; the last row worked by hand).
  const Row rows[] = {
      {"5 points, quadratic", 2, 2, 2, {-3, 12, 17, 12, -3}, 35},
      {"5 points, cubic = quadratic", 2, 2, 3, {-3, 12, 17, 12, -3}, 35},
      {"7 points, quadratic", 3, 3, 2, {-2, 3, 6, 7, 6, 3, -2}, 21},
      {"9 points, quadratic", 4, 4, 2, {-21, 14, 39, 54, 59, 54, 39, 14, -21}, 231},
      {"7 points, quartic", 3, 3, 4, {5, -30, 75, 131, 75, -30, 5}, 231},
      {"running mean", 3, 2, 0, {1, 1, 1, 1, 1, 1}, 6},
      {"line through the last 3 points, at the last", 2, 0, 1, {-1, 2, 5}, 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int32_t np = row.nl + row.nr + 1;
    const auto c = savgol(np, row.nl, row.nr, 0, row.m);
    for (int k = -row.nl; k <= row.nr; ++k)
      EXPECT_NEAR(weight(c, k), row.numerators[k + row.nl] / row.denominator, 1e-14) << "offset " << k;
  }
  // The stored order itself: the point, then the left neighbours, then the right ones from the far end.
  const auto c = savgol(5, 2, 2, 0, 2);
  const double expected[5] = {17. / 35, 12. / 35, -3. / 35, -3. / 35, 12. / 35};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[i], expected[i], 1e-15) << i;
}

TEST(Savgol, FirstDerivativeWeights) {
  const auto c = savgol(5, 2, 2, 1, 2);
  const double expected[5] = {-0.2, -0.1, 0, 0.1, 0.2};  // offsets -2 .. 2
  for (int k = -2; k <= 2; ++k) EXPECT_NEAR(weight(c, k), expected[k + 2], 1e-15) << k;
}

TEST(Savgol, UnreachedPositionsAreZero) {
  const auto c = savgol(8, 2, 2, 0, 2);
  const double expected[8] = {17. / 35, 12. / 35, -3. / 35, 0, 0, 0, -3. / 35, 12. / 35};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(c[i], expected[i], 1e-15) << i;
}

TEST(Savgol, WeightsReproducePolynomialsOfTheirDegree) {
  // Applied to samples of any polynomial of degree <= m, the weights give its value at offset 0 (ld = 0) or
  // its coefficient of x^ld.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  struct Row { int32_t nl, nr, ld, m; };
  for (Row row : {Row{5, 5, 0, 4}, Row{0, 6, 0, 3}, Row{7, 2, 2, 5}, Row{6, 7, 0, 6}, Row{6, 7, 3, 6}}) {
    SCOPED_TRACE(std::to_string(row.nl) + "/" + std::to_string(row.nr) + "/" + std::to_string(row.ld) + "/" +
                 std::to_string(row.m));
    const auto c = savgol(row.nl + row.nr + 1, row.nl, row.nr, row.ld, row.m);
    std::vector<double> coef(static_cast<size_t>(row.m) + 1);
    for (auto& v : coef) v = u(rng);
    double applied = 0;
    for (int k = -row.nl; k <= row.nr; ++k) {
      double value = 0;
      for (int p = row.m; p >= 0; --p) value = value * k + coef[p];
      applied += weight(c, k) * value;
    }
    EXPECT_NEAR(applied, coef[row.ld], 1e-9);
  }
}

TEST(Savgol, AgreesWithScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // The normal equations of degree 12 over 25 points carry sums up to 12^24: about nine digits of the weights
  // are lost to their condition, which the tolerance of that row allows.
  struct Row { int32_t nl, nr, ld, m; double tolerance; };
  const Row rows[] = {{5, 5, 0, 4, 1e-11},  {3, 8, 0, 2, 1e-11},    {10, 0, 1, 3, 1e-11},
                      {4, 4, 2, 4, 1e-11},  {12, 12, 0, 12, 1e-5},  {2, 9, 3, 6, 1e-11}};
  std::vector<std::string> args;
  for (const auto& r : rows)
    args.push_back(std::to_string(r.nl) + " " + std::to_string(r.nr) + " " + std::to_string(r.ld) + " " +
                   std::to_string(r.m));
  // scipy's 'dot' coefficients give the ld-th derivative at window position nl; ours carry a further 1/ld!.
  const char* script = R"PY(
import sys, math
from scipy.signal import savgol_coeffs
for a in sys.argv[1:]:
    nl, nr, ld, m = map(int, a.split())
    h = savgol_coeffs(nl + nr + 1, m, deriv=ld, pos=nl, use='dot') / math.factorial(ld)
    print(' '.join('%.17g' % v for v in h))
)PY";
  auto out = telk::testing::run_python(script, args);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  std::istringstream lines(out.out);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.nl) + "/" + std::to_string(r.nr) + "/" + std::to_string(r.ld) + "/" +
                 std::to_string(r.m));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream s(line);
    const auto c = savgol(r.nl + r.nr + 1, r.nl, r.nr, r.ld, r.m);
    for (int k = -r.nl; k <= r.nr; ++k) {
      double expected = 0;
      ASSERT_TRUE(s >> expected);
      EXPECT_NEAR(weight(c, k), expected, r.tolerance) << "offset " << k;
    }
  }
}

TEST(Savgol, BadArgumentsAreRefusedWithTheMessage) {
  struct Row { const char* what; int32_t np, nl, nr, ld, m; bool accepted; };
  const Row rows[] = {
      {"too few weights", 4, 2, 2, 0, 2, false},
      {"negative left", 5, -1, 2, 0, 1, false},
      {"negative right", 5, 2, -1, 0, 1, false},
      {"derivative above degree", 5, 2, 2, 3, 2, false},
      {"degree above points", 3, 1, 1, 0, 3, false},
      {"degree 13", 14, 7, 6, 0, 13, false},
      {"degree 12", 14, 7, 6, 0, 12, true},
      {"negative derivative", 5, 2, 2, -1, 2, false},
      {"negative degree", 5, 2, 2, -1, -1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DiagnosticCapture capture;
    const auto c = savgol(row.np, row.nl, row.nr, row.ld, row.m, 99);
    if (row.accepted) {
      EXPECT_TRUE(capture.lines.empty());
      EXPECT_EQ(telk95_failed(), 0);
      EXPECT_NE(c[0], 99);
    } else {
      EXPECT_EQ(capture.lines, std::vector<std::string>{"bad args in savgol"});
      EXPECT_EQ(telk95_failed(), 1);
      EXPECT_STREQ(telk95_failure_text(), "bad args in savgol");
      for (double v : c) EXPECT_EQ(v, 99);  // nothing written
    }
  }
}

}  // namespace
