// The Chebyshev series' terms against ALGLIB's own: the terms and sums the series computes itself are compared with
// chebyshevcalculate and chebyshevsum exactly, and the fit (Householder reflections of its own) with ALGLIB's least
// squares on a basis made by ALGLIB's terms: to rounding where the system is regular, to the bit where it is near
// singular and ALGLIB's solver is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <tuple>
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

// ALGLIB's weighted least squares on a basis of ALGLIB's own Chebyshev terms: the reference the fit is held to.
std::vector<double> alglib_fit(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& w,
                               double a, double b, int degree) {
  const auto m = static_cast<alglib::ae_int_t>(x.size()), k = static_cast<alglib::ae_int_t>(degree + 1);
  alglib::real_1d_array ya, wa, c;
  alglib::real_2d_array f;
  ya.setlength(m);
  wa.setlength(m);
  f.setlength(m, k);
  for (alglib::ae_int_t i = 0; i < m; ++i) {
    const double t = 2.0 * (x[static_cast<std::size_t>(i)] - a) / (b - a) - 1.0;
    ya[i] = y[static_cast<std::size_t>(i)];
    wa[i] = w[static_cast<std::size_t>(i)];
    for (alglib::ae_int_t j = 0; j < k; ++j) f[i][j] = alglib::chebyshevcalculate(1, j, t);
  }
  alglib::ae_int_t info = 0;
  alglib::lsfitreport report;
  alglib::lsfitlinearw(ya, wa, f, m, k, info, c, report);
  EXPECT_GT(info, 0);
  std::vector<double> out;
  for (alglib::ae_int_t j = 0; j < c.length(); ++j) out.push_back(c[j]);
  return out;
}

TEST(ChebyshevFit, AgreesWithAlglibsLeastSquaresOnAlglibsTerms) {
  // A trace's samples over 2048 columns, degrees 0 to 5: equal weights with a few 0 (samples left out, as the
  // column fits of a trace have them), and weights spread over six decades (the precisions of binned samples).
  struct Case {
    const char* name;
    int step;
    bool spread;
  };
  for (const Case& k : {Case{"every third column, weights 0 and 1", 3, false},
                        Case{"every column", 1, false}, Case{"every 40th column, weights 1e-2 .. 1e4", 40, true}}) {
    std::vector<double> x, y, w;
    for (int c = 1; c <= 2048; c += k.step) {
      x.push_back(c);
      y.push_back(0.37 + 3.1e-3 * c - 4.2e-7 * c * c + 0.21 * std::sin(c * 0.013));
      w.push_back(k.spread ? std::pow(10.0, -2.0 + 6.0 * ((c * 37) % 101) / 100.0) : c % 97 == 0 ? 0.0 : 1.0);
    }
    for (int degree = 0; degree <= 5; ++degree) {
      SCOPED_TRACE(std::string(k.name) + ", degree " + std::to_string(degree));
      const auto fit = ChebyshevFit(x, y, w, 1.0, 2048.0, degree);
      ASSERT_TRUE(fit.ok()) << fit.message();
      const std::vector<double> c = alglib_fit(x, y, w, 1.0, 2048.0, degree);
      ASSERT_EQ(fit->coefficients.size(), c.size());
      double scale = 0.0;
      for (double v : c) scale = std::max(scale, std::fabs(v));
      for (std::size_t j = 0; j < c.size(); ++j) EXPECT_NEAR(fit->coefficients[j], c[j], 1e-12 * scale) << j;
    }
  }
}

TEST(ChebyshevFit, TakesAlglibsSolverWhereTheSystemIsNearSingular) {
  // Samples at two columns cannot fix a cubic: ALGLIB's pseudo-inverse answers, to the bit. So too where all but
  // three samples have no weight.
  const std::vector<double> x{100, 100, 100, 900, 900, 900}, y{1.5, 1.7, 1.6, 2.5, 2.4, 2.6}, w(6, 1.0);
  std::vector<double> x2, y2, w2;
  for (int c = 1; c <= 200; ++c) {
    x2.push_back(c);
    y2.push_back(0.01 * c);
    w2.push_back(c == 20 || c == 90 || c == 150 ? 1.0 : 0.0);
  }
  for (const auto& [xs, ys, ws] : {std::tuple{x, y, w}, std::tuple{x2, y2, w2}}) {
    const auto fit = ChebyshevFit(xs, ys, ws, 1.0, 2048.0, 3);
    ASSERT_TRUE(fit.ok()) << fit.message();
    const std::vector<double> c = alglib_fit(xs, ys, ws, 1.0, 2048.0, 3);
    ASSERT_EQ(fit->coefficients.size(), c.size());
    for (std::size_t j = 0; j < c.size(); ++j) EXPECT_EQ(fit->coefficients[j], c[j]) << j;
  }
}

// The fit of samples at whole columns from its normal equations agrees with ALGLIB's least squares on ALGLIB's
// terms, curve and coefficients, for the cubic of the traces and other degrees; where those equations are not well
// conditioned (samples at two columns, all but three without weight, a cubic over the first 40 of 2048 columns), or
// a sample lies between columns, it is ChebyshevFit's answer to the bit.
TEST(ChebyshevFitOnColumns, AgreesWithAlglibsLeastSquaresOrIsTheReflectionsFit) {
  const ColumnTs columns(2048);
  struct Case {
    const char* name;
    int first, last, step;
    bool spread;
  };
  for (const Case& k : {Case{"every column", 1, 2048, 1, false}, Case{"every third column, weights 0 and 1", 1, 2048, 3, false},
                        Case{"columns 1400..2048 (an order followed over part of the frame)", 1400, 2048, 1, false},
                        Case{"every 40th column, weights 1e-2 .. 1e4", 1, 2048, 40, true}}) {
    std::vector<double> x, y, w;
    for (int c = k.first; c <= k.last; c += k.step) {
      x.push_back(c);
      y.push_back(0.37 + 3.1e-3 * c - 4.2e-7 * c * c + 0.21 * std::sin(c * 0.013));
      w.push_back(k.spread ? std::pow(10.0, -2.0 + 6.0 * ((c * 37) % 101) / 100.0) : c % 97 == 0 ? 0.0 : 1.0);
    }
    for (int degree = 0; degree <= 5; ++degree) {
      SCOPED_TRACE(std::string(k.name) + ", degree " + std::to_string(degree));
      const auto fit = ChebyshevFitOnColumns(x, y, w, columns, degree);
      ASSERT_TRUE(fit.ok()) << fit.message();
      EXPECT_EQ(fit->a, 1.0);
      EXPECT_EQ(fit->b, 2048.0);
      const std::vector<double> c = alglib_fit(x, y, w, 1.0, 2048.0, degree);
      ASSERT_EQ(fit->coefficients.size(), c.size());
      double scale = 0.0;
      for (double v : c) scale = std::max(scale, std::fabs(v));
      for (std::size_t j = 0; j < c.size(); ++j) EXPECT_NEAR(fit->coefficients[j], c[j], 1e-10 * scale) << j;
      ChebyshevSeries alglib;
      alglib.coefficients = c;
      alglib.a = 1.0;
      alglib.b = 2048.0;
      double worst = 0.0;
      // Over the sampled columns (beyond them a curve of a part of the frame is an extrapolation, which the
      // reflections' fit knows no better than to 2e-8 row at the first column for the fifth degree).
      for (int col = k.first; col <= k.last; ++col)
        worst = std::max(worst, std::fabs(columns.at(*fit, col) - alglib.value(col)));
      EXPECT_LT(worst, 1e-11) << "rows at worst";
    }
  }
  std::vector<double> x2, y2, w2, x3, y3, w3;
  for (int c = 1; c <= 200; ++c) {
    x2.push_back(c);
    y2.push_back(0.01 * c);
    w2.push_back(c == 20 || c == 90 || c == 150 ? 1.0 : 0.0);
  }
  for (int c = 1; c <= 40; ++c) {
    x3.push_back(c == 17 ? 17.5 : c);
    y3.push_back(0.02 * c + 0.001 * c * c);
    w3.push_back(1.0);
  }
  std::vector<double> x4(x3), y4(y3), w4(w3);
  x4[16] = 17;  // every sample at a whole column again, over 40 columns of 2048
  const std::vector<double> x1{100, 100, 100, 900, 900, 900}, y1{1.5, 1.7, 1.6, 2.5, 2.4, 2.6}, w1(6, 1.0);
  for (const auto& [name, xs, ys, ws] :
       {std::tuple{"two columns", x1, y1, w1}, std::tuple{"three weighted", x2, y2, w2},
        std::tuple{"a sample between columns", x3, y3, w3}, std::tuple{"the first 40 columns", x4, y4, w4}}) {
    SCOPED_TRACE(name);
    const auto fit = ChebyshevFitOnColumns(xs, ys, ws, columns, 3);
    const auto reflections = ChebyshevFit(xs, ys, ws, 1.0, 2048.0, 3);
    ASSERT_TRUE(fit.ok()) << fit.message();
    ASSERT_TRUE(reflections.ok()) << reflections.message();
    ASSERT_EQ(fit->coefficients.size(), reflections->coefficients.size());
    for (std::size_t j = 0; j < fit->coefficients.size(); ++j)
      EXPECT_EQ(std::memcmp(&fit->coefficients[j], &reflections->coefficients[j], sizeof(double)), 0)
          << j << ": " << fit->coefficients[j] << " against " << reflections->coefficients[j];
  }
  // Too few samples, or one that is no number: ChebyshevFit's refusal.
  const std::vector<double> two{1, 2}, nan_y{1.0, std::nan("")}, ones(2, 1.0);
  EXPECT_FALSE(ChebyshevFitOnColumns(two, ones, ones, columns, 3).ok());
  EXPECT_FALSE(ChebyshevFitOnColumns(two, nan_y, ones, columns, 1).ok());
}

// Each thread keeps the reflected design of its last fit: a fit of the same columns, weights and interval reflects
// only its right side. A run of fits that keep, change and come back to a design (another weight, another column,
// another interval, a near-singular one between) gives each the bits a fit on a fresh thread gives it.
TEST(ChebyshevFit, AFitOfTheLastDesignHasTheBitsOfAFreshOne) {
  std::vector<double> x, w(2048, 1.0), y1, y2, y3;
  for (int c = 1; c <= 2048; ++c) {
    x.push_back(c);
    y1.push_back(0.3 + 1e-4 * c + 2e-8 * c * c + 0.01 * std::sin(c / 7.0));
    y2.push_back(-0.2 + 3e-4 * c - 1e-8 * c * c + 0.02 * std::cos(c / 3.0));
    y3.push_back(0.05 * std::sin(c / 50.0));
  }
  std::vector<double> w_one_off = w, x_one_off = x;
  w_one_off[700] = 0.0;
  x_one_off[1500] = 1500.5;
  const std::vector<double> x_few{100, 100, 100, 900, 900, 900}, y_few{1.5, 1.7, 1.6, 2.5, 2.4, 2.6},
      w_few(6, 1.0);
  struct Fit {
    const char* name;
    const std::vector<double>& x;
    const std::vector<double>& y;
    const std::vector<double>& w;
    double b;
  };
  const Fit fits[] = {{"first", x, y1, w, 2048.0},           {"same design", x, y2, w, 2048.0},
                      {"same design again", x, y3, w, 2048.0}, {"a weight off", x, y2, w_one_off, 2048.0},
                      {"back", x, y1, w, 2048.0},            {"a column moved", x_one_off, y2, w, 2048.0},
                      {"another interval", x, y2, w, 2049.0}, {"near singular", x_few, y_few, w_few, 2048.0},
                      {"near singular again", x_few, y1, w_few, 2048.0}, {"back once more", x, y3, w, 2048.0}};
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.name);
    const std::span<const double> ys(f.y.data(), f.x.size());
    const auto kept = ChebyshevFit(f.x, ys, f.w, 1.0, f.b, 3);
    ResultOf<ChebyshevSeries> fresh = Result::failure("not run");
    std::thread([&] { fresh = ChebyshevFit(f.x, ys, f.w, 1.0, f.b, 3); }).join();
    ASSERT_TRUE(kept.ok()) << kept.message();
    ASSERT_TRUE(fresh.ok()) << fresh.message();
    ASSERT_EQ(kept->coefficients.size(), fresh->coefficients.size());
    for (std::size_t j = 0; j < kept->coefficients.size(); ++j)
      EXPECT_EQ(std::memcmp(&kept->coefficients[j], &fresh->coefficients[j], sizeof(double)), 0)
          << j << ": " << kept->coefficients[j] << " against " << fresh->coefficients[j];
  }
}

}  // namespace
}  // namespace telk::orders
