// The Chebyshev fit of per-pixel wavelengths and its multispec entry text.
#include "specbench/files/dispersion_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace telk::specbench {
namespace {

TEST(DispersionFit, LinearScaleGivesItsEntryText) {
  // Five pixels and a step of 0.25 A keep every sum of the normal equations exact in binary.
  const int n = 5;
  std::vector<double> x(n), y(n), w(n);
  for (int p = 1; p <= n; ++p) {
    x[static_cast<size_t>(p - 1)] = p;
    y[static_cast<size_t>(p - 1)] = 5000.0 + 0.25 * (p - 1);
  }
  int16_t degree = 1;
  std::string entry;
  ASSERT_TRUE(FitDispersionPolynomial(x, y, n, w, degree, entry, 3));
  // t runs from -1 at pixel 1 to +1 at pixel 5: lambda = 5000.5 + 0.5 t.
  EXPECT_EQ(entry, " spec3 = \"1 120 2 5000 .25 5 0. 10.05 15.05 1. 0. 1 2 1. 5. 5000.5 .5\"");
  for (int p = 1; p <= n; ++p) EXPECT_NEAR(w[static_cast<size_t>(p - 1)], y[static_cast<size_t>(p - 1)], 1e-9);
}

TEST(DispersionFit, CubicIsRecoveredAndDegreeIsLoweredToThePoints) {
  const int n = 4;
  std::vector<double> x = {1, 2, 3, 4}, y(n), w(n);
  for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = 4000 + 2 * x[static_cast<size_t>(i)] + 0.01 * std::pow(x[static_cast<size_t>(i)], 3);
  int16_t degree = 7;
  std::string entry;
  ASSERT_TRUE(FitDispersionPolynomial(x, y, n, w, degree, entry, 1));
  EXPECT_EQ(degree, 3);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(w[static_cast<size_t>(i)], y[static_cast<size_t>(i)], 1e-9);
}

TEST(DispersionFit, SingularSystemIsReported) {
  std::vector<double> x = {2, 2, 2}, y = {1, 2, 3}, w(3);
  int16_t degree = 1;
  std::string entry = "untouched";
  std::vector<std::string> messages;
  EXPECT_FALSE(FitDispersionPolynomial(x, y, 3, w, degree, entry, 1,
                                       [&](std::string_view t) { messages.emplace_back(t); }));
  EXPECT_EQ(messages, std::vector<std::string>{"OverLSQ3: ERROR  Deg=  2"});
  EXPECT_EQ(entry, "untouched");
}

}  // namespace
}  // namespace telk::specbench
