// The Chebyshev series' terms against ALGLIB's own: the traces written into aperture databases must keep their
// bits, so the terms the series and the fit compute themselves are compared with chebyshevcalculate exactly, and a
// fit with ALGLIB's least squares on a basis made by ALGLIB's terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include <interpolation.h>
#include <specialfunctions.h>

#include "imagebench/orders/chebyshev_fit.hpp"

namespace telk::orders {
namespace {

// Points spread over [-1, 1] and a little beyond it (a curve evaluated past the interval it was fitted on), with
// values whose products round (thirds, sevenths, the last bits of a pixel's position on a 2048-column frame).
std::vector<double> points() {
  std::vector<double> t;
  for (int i = -2100; i <= 2100; ++i) t.push_back(i / 2047.0 + i / 7.0e6);
  for (double v : {-1.0, 1.0, 0.0, -0.0, 1.0 / 3.0, -2.0 / 3.0, 0.999999999, 1.0000001, -1.05})
    t.push_back(v);
  return t;
}

TEST(ChebyshevSeries, EveryTermHasTheBitsOfAlglibsRecurrence) {
  for (std::size_t j = 0; j <= 7; ++j) {
    SCOPED_TRACE(j);
    ChebyshevSeries unit;  // c_j = 1, every other coefficient 0: value(x) is T_j(t) itself
    unit.coefficients.assign(j + 1, 0.0);
    unit.coefficients[j] = 1.0;
    unit.a = 1.0;  // on a frame's columns
    unit.b = 2048.0;
    int differing = 0;
    for (double t : points()) {
      const double x = 1.0 + (t + 1.0) * 2047.0 / 2.0;
      const double at = 2.0 * (x - 1.0) / 2047.0 - 1.0;  // the series' own t of x
      if (unit.value(x) != alglib::chebyshevcalculate(1, static_cast<alglib::ae_int_t>(j), at)) ++differing;
    }
    EXPECT_EQ(differing, 0);
  }
  // A series of four terms on a frame's columns, as a trace's curve is evaluated: sum c_j T_j in that order.
  ChebyshevSeries trace{{0.731, -2.4e-3, 5.5e-4, -1.7e-5}, 1.0, 2048.0};
  for (int x = 1; x <= 2048; x += 7) {
    const double t = 2.0 * (x - 1.0) / 2047.0 - 1.0;
    double sum = 0.0;
    for (std::size_t j = 0; j < 4; ++j)
      sum += trace.coefficients[j] * alglib::chebyshevcalculate(1, static_cast<alglib::ae_int_t>(j), t);
    ASSERT_EQ(trace.value(x), sum) << x;
  }
}

TEST(ChebyshevSum, HasTheBitsOfAlglibsClenshawSum) {
  // Series of one to six terms with coefficients of mixed sizes and signs, as trace curves have.
  const std::vector<double> c{0.731, -2.4e-3, 5.5e-4, -1.7e-5, 3.3e-7, -1.0 / 3.0};
  for (std::size_t terms = 1; terms <= c.size(); ++terms) {
    SCOPED_TRACE(terms);
    alglib::real_1d_array series;
    series.setcontent(static_cast<alglib::ae_int_t>(terms), c.data());
    int differing = 0;
    for (double t : points())
      if (ChebyshevSum(std::span<const double>(c.data(), terms), t) !=
          alglib::chebyshevsum(series, 1, static_cast<alglib::ae_int_t>(terms - 1), t))
        ++differing;
    EXPECT_EQ(differing, 0);
  }
}

TEST(ChebyshevFit, GivesTheCoefficientsOfAlglibsLeastSquaresOnAlglibsTerms) {
  // A trace's samples over 2048 columns with a few weights 0 (samples left out), degrees 0 to 5.
  std::vector<double> x, y, w;
  for (int c = 1; c <= 2048; c += 3) {
    x.push_back(c);
    y.push_back(0.37 + 3.1e-3 * c - 4.2e-7 * c * c + 0.21 * std::sin(c * 0.013));
    w.push_back(c % 97 == 0 ? 0.0 : 1.0);
  }
  for (int degree = 0; degree <= 5; ++degree) {
    SCOPED_TRACE(degree);
    const auto fit = ChebyshevFit(x, y, w, 1.0, 2048.0, degree);
    ASSERT_TRUE(fit.ok()) << fit.message();
    const auto m = static_cast<alglib::ae_int_t>(x.size()), k = static_cast<alglib::ae_int_t>(degree + 1);
    alglib::real_1d_array ya, wa, c;
    alglib::real_2d_array f;
    ya.setlength(m);
    wa.setlength(m);
    f.setlength(m, k);
    for (alglib::ae_int_t i = 0; i < m; ++i) {
      const double t = 2.0 * (x[static_cast<std::size_t>(i)] - 1.0) / (2048.0 - 1.0) - 1.0;
      ya[i] = y[static_cast<std::size_t>(i)];
      wa[i] = w[static_cast<std::size_t>(i)];
      for (alglib::ae_int_t j = 0; j < k; ++j) f[i][j] = alglib::chebyshevcalculate(1, j, t);
    }
    alglib::ae_int_t info = 0;
    alglib::lsfitreport report;
    alglib::lsfitlinearw(ya, wa, f, m, k, info, c, report);
    ASSERT_GT(info, 0);
    ASSERT_EQ(fit->coefficients.size(), static_cast<std::size_t>(k));
    for (alglib::ae_int_t j = 0; j < k; ++j) EXPECT_EQ(fit->coefficients[static_cast<std::size_t>(j)], c[j]) << j;
  }
}

}  // namespace
}  // namespace telk::orders
