#include "numlib/include/peak_fits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::run_python;

const double kAreaFactor = std::sqrt(std::numbers::pi / std::numbers::ln2);

double gauss(double a, double c, double w, double x) {
  return a * std::exp(-std::numbers::ln2 * (x - c) * (x - c) / (w * w));
}

struct TelkFit {
  std::vector<double> x, y, sig, a0;
  std::vector<int32_t> ia;
  std::vector<double> a, yfit, area;
  int32_t iter = 0;
  bool failed = false;
  std::string failure;
  void run(int16_t npeak = 1) {
    const int32_t n = static_cast<int32_t>(x.size());
    int32_t ma = static_cast<int32_t>(a0.size());
    a.assign(a0.size(), 0);
    yfit.assign(x.size(), 0);
    area.assign(a0.size() / 3, 7.0);
    std::vector<double> w1(x.size()), w2(x.size(), 5.0);
    telk95_clear_failure();
    TELKFIT(&n, &ma, x.data(), y.data(), sig.data(), a0.data(), ia.data(), a.data(), yfit.data(), &iter,
            area.data(), &npeak, w1.data(), w2.data());
    EXPECT_EQ(ma, static_cast<int32_t>(a0.size()));
    for (double v : w2) EXPECT_EQ(v, 5.0);  // no convolution: the second work array is not written
    failed = telk95_failed() != 0;
    failure = telk95_failure_text();
    telk95_clear_failure();
  }
};

TelkFit two_peaks(const std::vector<double>& truth, const std::vector<double>& start) {
  TelkFit f;
  for (int k = 1; k <= 40; ++k) {
    f.x.push_back(k);
    double y = 0;
    for (size_t i = 0; i < truth.size(); i += 3) y += gauss(truth[i], truth[i + 1], truth[i + 2], k);
    f.y.push_back(y);
    f.sig.push_back(1.0);
  }
  f.a0 = start;
  f.ia.assign(start.size(), 1);
  return f;
}

TEST(TelkFit, TwoSeparatedPeaksAreRecovered) {
  const std::vector<double> truth = {120.0, 12.3, 2.1, 80.0, 27.6, 3.0};
  TelkFit f = two_peaks(truth, {110.0, 12.0, 2.5, 85.0, 28.0, 2.5});
  f.run(17);  // the peak count argument is not read
  EXPECT_FALSE(f.failed) << f.failure;
  EXPECT_GE(f.iter, 13);
  for (size_t j = 0; j < truth.size(); ++j) EXPECT_NEAR(f.a[j], truth[j], 1e-8 * truth[j]) << j;
  for (size_t i = 0; i < f.x.size(); ++i) EXPECT_NEAR(f.yfit[i], f.y[i], 1e-9) << i;
  EXPECT_NEAR(f.area[0], 120.0 * 2.1 * kAreaFactor, 1e-7);
  EXPECT_NEAR(f.area[1], 80.0 * 3.0 * kAreaFactor, 1e-7);
}

TEST(TelkFit, HeldCentreAndWidthKeepTheirValues) {
  TelkFit f = two_peaks({50.0, 20.0, 2.0}, {40.0, 20.3, 2.4});
  f.ia = {1, 0, 0};
  f.run();
  EXPECT_FALSE(f.failed) << f.failure;
  EXPECT_EQ(f.a[1], 20.3);
  EXPECT_EQ(f.a[2], 2.4);
  // Linear least squares in A alone: A = sum(y g) / sum(g g) with g the held profile.
  double yg = 0, gg = 0;
  for (size_t i = 0; i < f.x.size(); ++i) {
    const double g = gauss(1.0, 20.3, 2.4, f.x[i]);
    yg += f.y[i] * g;
    gg += g * g;
  }
  EXPECT_NEAR(f.a[0], yg / gg, 1e-9);
  EXPECT_NEAR(f.area[0], yg / gg * 2.4 * kAreaFactor, 1e-8);
}

TEST(TelkFit, NegativeWidthGivesTheAreaOfThePeak) {
  // The peak depends on w^2 only: started from w < 0 the fit ends at w = -2, and the area is that of |w|.
  TelkFit f = two_peaks({50.0, 20.0, 2.0}, {45.0, 20.2, -2.4});
  f.run();
  EXPECT_FALSE(f.failed) << f.failure;
  EXPECT_NEAR(f.a[2], -2.0, 1e-8);
  EXPECT_NEAR(f.area[0], 50.0 * 2.0 * kAreaFactor, 1e-6);
}

TEST(TelkFit, NothingFreeIsAFailureWithoutStaleAreas) {
  TelkFit f = two_peaks({50.0, 20.0, 2.0}, {40.0, 20.3, 2.4});
  f.ia = {0, 0, 0};
  f.run();
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.failure, "TELKFIT: singular system, fit stopped");
  EXPECT_EQ(f.iter, 1);
  EXPECT_EQ(f.a, f.a0);
  EXPECT_EQ(f.yfit, f.y);
  EXPECT_EQ(f.area[0], -1e30);  // not the value the area array held before the call
}

TEST(TelkFit, MoreThan400ParametersAreRefusedLikeCurveFit) {
  // 134 peaks (402 parameters) exceed the fits' limit: nothing is fitted and no area is written, as for a
  // parameter count that is no multiple of 3. 133 peaks (399 parameters) are still fitted.
  for (int peaks : {134, 133}) {
    TelkFit f = two_peaks({50.0, 20.0, 2.0}, {});
    for (int k = 0; k < peaks; ++k) {
      f.a0.insert(f.a0.end(), {k == 0 ? 40.0 : 0.0, 20.3 + k, 2.4});
      const int32_t free = k == 0 ? 1 : 0;  // only the first peak moves; the others are held at amplitude 0
      f.ia.insert(f.ia.end(), {free, free, free});
    }
    f.run();
    SCOPED_TRACE(peaks);
    EXPECT_TRUE(f.failed == (peaks == 134)) << f.failure;
    if (peaks == 134) {
      EXPECT_EQ(f.failure, "TELKFIT: arguments do not describe a fit");
      EXPECT_EQ(f.iter, 0);
      EXPECT_EQ(f.a, f.a0);
      EXPECT_EQ(f.yfit, f.y);
      EXPECT_EQ(f.area, std::vector<double>(f.area.size(), 7.0));  // as the caller left it
    } else {
      EXPECT_NEAR(f.a[0], 50.0, 1e-6);
      EXPECT_NEAR(f.area[0], 50.0 * 2.0 * kAreaFactor, 1e-5);
      for (size_t k = 1; k < f.area.size(); ++k) EXPECT_EQ(f.area[k], 0.0);
    }
  }
}

TEST(TelkFit, NoisyPeaksAgreeWithScipy) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  TelkFit f = two_peaks({300.0, 14.2, 2.3, 180.0, 24.9, 2.8}, {280.0, 14.0, 2.5, 190.0, 25.0, 2.5});
  uint64_t state = 12345;
  for (double& y : f.y) {  // uniform noise of +-6, reproducible
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    y += 12.0 * ((static_cast<double>(state >> 11) / 9007199254740992.0) - 0.5);
  }
  f.run();
  EXPECT_FALSE(f.failed) << f.failure;
  std::ostringstream ys;
  ys.precision(17);
  for (double y : f.y) ys << y << ' ';
  auto result = run_python(R"(
import sys, numpy as np
from scipy.optimize import curve_fit
y = np.array([float(v) for v in sys.argv[1].split()]); x = np.arange(1, len(y) + 1, dtype=float)
def f(x, a1, c1, w1, a2, c2, w2):
    return a1 * np.exp(-np.log(2) * ((x - c1) / w1)**2) + a2 * np.exp(-np.log(2) * ((x - c2) / w2)**2)
p, cov = curve_fit(f, x, y, p0=[280, 14, 2.5, 190, 25, 2.5], sigma=np.ones_like(y), absolute_sigma=True,
                   xtol=1e-15, ftol=1e-15, gtol=1e-15)
print(' '.join(repr(float(v)) for v in list(p) + list(np.sqrt(np.diag(cov)))))
)",
                           {ys.str()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream values(result.out);
  double ref[12];
  for (double& v : ref) values >> v;
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(f.a[j], ref[j], 1e-3 * ref[6 + j]) << j;
  EXPECT_NEAR(f.area[0], ref[0] * ref[2] * kAreaFactor, 1e-3 * f.area[0] * 1e-3);
}

// An image strip of ncol columns, rows r1 .. r2, with one cut per column.
struct Strip {
  int16_t ncol, r1, r2;
  std::vector<double> img;
  std::vector<int16_t> lo, hi;
  Strip(int16_t columns, int16_t first, int16_t last)
      : ncol(columns), r1(first), r2(last), img(static_cast<size_t>(columns) * (last - first + 1), 0.0),
        lo(columns), hi(columns) {}
  double& at(int column, int row) { return img[static_cast<size_t>(row - r1) * ncol + (column - 1)]; }
  // Column's cut rows lo .. hi hold a Gaussian centred at cut position c (k units) plus background b.
  void cut(int column, int16_t first, int16_t last, double a, double c, double w, double b = 0) {
    lo[column - 1] = first;
    hi[column - 1] = last;
    for (int k = 1; k <= last - first + 1; ++k) at(column, first + k - 1) = gauss(a, c, w, k) + b;
  }
};

struct CutRun {
  std::vector<double> flux, flux2;
  std::vector<int16_t> split;
  bool failed = false;
  std::string failure;
};

CutRun one_peak(Strip& s, int16_t maxpt, double scale) {
  CutRun r;
  r.flux.assign(static_cast<size_t>(s.ncol), 7.0);
  std::vector<double> w1(static_cast<size_t>(maxpt)), w2(static_cast<size_t>(maxpt));
  telk95_clear_failure();
  EXTONEPEAK(&s.ncol, &maxpt, s.lo.data(), s.hi.data(), s.img.data(), &s.r1, &s.r2, r.flux.data(), &scale, w1.data(),
             w2.data());
  r.failed = telk95_failed() != 0;
  r.failure = telk95_failure_text();
  telk95_clear_failure();
  return r;
}

CutRun smooth_peak(Strip& s, int16_t maxpt, double scale, float kappa) {
  CutRun r;
  r.flux.assign(static_cast<size_t>(s.ncol), 7.0);
  std::vector<double> w1(static_cast<size_t>(maxpt)), w2(static_cast<size_t>(maxpt));
  telk95_clear_failure();
  EXTONEPKSMOO(&s.ncol, &maxpt, s.lo.data(), s.hi.data(), s.img.data(), &s.r1, &s.r2, r.flux.data(), &scale, &kappa,
               w1.data(), w2.data());
  r.failed = telk95_failed() != 0;
  r.failure = telk95_failure_text();
  telk95_clear_failure();
  return r;
}

CutRun two_peak_run(Strip& s, int16_t maxpt, double scale) {
  CutRun r;
  r.flux.assign(static_cast<size_t>(s.ncol), 7.0);
  r.flux2.assign(static_cast<size_t>(s.ncol), 7.0);
  r.split.assign(static_cast<size_t>(s.ncol), 99);
  std::vector<double> w1(static_cast<size_t>(maxpt)), w2(static_cast<size_t>(maxpt));
  telk95_clear_failure();
  EXTTWOPEAKS(&s.ncol, &maxpt, s.lo.data(), s.hi.data(), s.img.data(), &s.r1, &s.r2, r.flux.data(), r.flux2.data(),
              r.split.data(), &scale, w1.data(), w2.data());
  r.failed = telk95_failed() != 0;
  r.failure = telk95_failure_text();
  telk95_clear_failure();
  return r;
}

TEST(CutFits, OnePeakFluxesAndLimits) {
  Strip s(6, 10, 40);
  s.cut(1, 12, 26, 500.0, 7.3, 2.2);     // ordinary column
  s.cut(2, 15, 29, 500.0, 8.0, 10.5);    // half width beyond 10: area forced to 0
  s.cut(3, 12, 26, 200000.0, 7.0, 2.0);  // amplitude beyond 100000: 0
  s.cut(4, 12, 26, -300.0, 8.0, 2.0);    // a dip with one bright pixel on it: the fit goes negative, area 0
  s.at(4, 12 + 7) = 5.0;
  s.cut(5, 12, 26, 0.0, 7.0, 2.0);       // all zero: the free centre has no influence, the fit is singular
  s.cut(6, 12, 38, 400.0, 9.0, 2.0);     // 27 points, longer than the work arrays
  const CutRun r = one_peak(s, 20, 1.5);
  EXPECT_NEAR(r.flux[0], 500.0 * 2.2 * kAreaFactor * 1.5, 1e-6);
  EXPECT_EQ(r.flux[1], 0.0);
  EXPECT_EQ(r.flux[2], 0.0);
  EXPECT_EQ(r.flux[3], 0.0);
  EXPECT_EQ(r.flux[4], -1e30);
  EXPECT_EQ(r.flux[5], -1e30);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failure, "EXTONEPEAK: 2 columns have no fit (first: column 5, singular system, fit stopped)");
}

TEST(CutFits, TwoPeaksSplitAtTheValley) {
  Strip s(4, 1, 30);
  // Two beams at k = 6 and k = 15 of 20 points; the valley lies among k = 8 .. 12.
  auto beams = [&](int column, double a1, double c1, double w1, double a2, double c2, double w2) {
    s.lo[column - 1] = 3;
    s.hi[column - 1] = 22;
    for (int k = 1; k <= 20; ++k) s.at(column, 2 + k) = gauss(a1, c1, w1, k) + gauss(a2, c2, w2, k);
  };
  beams(1, 400.0, 6.0, 1.8, 250.0, 15.0, 2.1);
  beams(2, 400.0, 5.5, 1.5, 250.0, 15.5, 11.0);  // second beam wider than 10: only it becomes 0
  beams(3, -50.0, 6.0, 1.8, 250.0, 15.0, 2.1);   // first half sums below 0: both beams 0
  s.lo[3] = 5;
  s.hi[3] = 9;  // five points: too short for two peaks
  const CutRun r = two_peak_run(s, 25, 2.0);
  // Valley: lowest of points 8 .. 12 of the two-beam curve.
  int kv = 8;
  double low = 1e21;
  for (int k = 8; k <= 12; ++k)
    if (gauss(400.0, 6.0, 1.8, k) + gauss(250.0, 15.0, 2.1, k) < low) {
      low = gauss(400.0, 6.0, 1.8, k) + gauss(250.0, 15.0, 2.1, k);
      kv = k;
    }
  EXPECT_EQ(r.split[0], kv);
  EXPECT_NEAR(r.flux[0], 400.0 * 1.8 * kAreaFactor * 2.0, 1e-5);
  EXPECT_NEAR(r.flux2[0], 250.0 * 2.1 * kAreaFactor * 2.0, 1e-5);
  EXPECT_NEAR(r.flux[1], 400.0 * 1.5 * kAreaFactor * 2.0, 1e-3);
  EXPECT_EQ(r.flux2[1], 0.0);
  EXPECT_EQ(r.flux[2], 0.0);
  EXPECT_EQ(r.flux2[2], 0.0);
  EXPECT_EQ(r.flux[3], -1e30);
  EXPECT_EQ(r.flux2[3], -1e30);
  EXPECT_EQ(r.split[3], 0);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failure,
            "EXTTWOPEAKS: 1 column has no fit (first: column 4, arguments do not describe a fit)");
}

// An order whose centre and width change linearly along 60 columns, the cut window stepping by whole rows.
Strip linear_order(int columns) {
  Strip s(static_cast<int16_t>(columns), 1, 60);
  for (int i = 1; i <= columns; ++i) {
    const double centre_row = 20.0 + 0.35 * i;  // tilted order
    const int16_t first = static_cast<int16_t>(std::floor(centre_row) - 7);
    const double width = 1.8 + 0.01 * i;
    s.cut(i, first, static_cast<int16_t>(first + 14), 1000.0 + 3.0 * i, centre_row - first + 1, width, 0);
  }
  return s;
}

TEST(CutFits, SmoothedOnePeakMatchesFreeFitsOnLinearOrders) {
  Strip s = linear_order(60);
  const CutRun free_fit = one_peak(s, 20, 0.8);
  const CutRun smooth = smooth_peak(s, 20, 0.8, 3.0f);
  EXPECT_FALSE(smooth.failed) << smooth.failure;
  for (int i = 1; i <= 60; ++i) {
    SCOPED_TRACE(i);
    const double expected = (1000.0 + 3.0 * i) * (1.8 + 0.01 * i) * kAreaFactor * 0.8;
    EXPECT_NEAR(free_fit.flux[static_cast<size_t>(i - 1)], expected, 1e-6 * expected);
    // Centres and widths pass through 32-bit floats and the cubic: agreement to float rounding.
    EXPECT_NEAR(smooth.flux[static_cast<size_t>(i - 1)], expected, 2e-5 * expected);
  }
  // Two calls in a row give the same fluxes.
  const CutRun again = smooth_peak(s, 20, 0.8, 3.0f);
  EXPECT_EQ(again.flux, smooth.flux);
}

TEST(CutFits, SmoothedOnePeakSurvivesAColumnWithoutFreeFit) {
  Strip s = linear_order(60);
  // An empty column: its free fit is singular, so its centre and width must not bend the smooth curves; the
  // amplitude-only fit still gives it a flux (0 here).
  const int16_t first = s.lo[29];
  for (int k = 0; k < 15; ++k) s.at(30, first + k) = 0.0;
  const CutRun smooth = smooth_peak(s, 20, 1.0, 3.0f);
  EXPECT_FALSE(smooth.failed) << smooth.failure;
  for (int i = 1; i <= 60; ++i) {
    SCOPED_TRACE(i);
    const double expected = i == 30 ? 0.0 : (1000.0 + 3.0 * i) * (1.8 + 0.01 * i) * kAreaFactor;
    EXPECT_NEAR(smooth.flux[static_cast<size_t>(i - 1)], expected, 2e-5 * expected + 1e-9);
  }

  // No column with a free fit: nothing to smooth, every column missing.
  Strip empty(5, 1, 20);
  for (int i = 1; i <= 5; ++i) empty.cut(i, 2, 16, 0.0, 7.0, 2.0);
  const CutRun none = smooth_peak(empty, 20, 1.0, 3.0f);
  for (double f : none.flux) EXPECT_EQ(f, -1e30);
  EXPECT_EQ(none.failure, "EXTONEPKSMOO: 5 columns have no fit (first: column 1, no value left after clipping)");
}

// The cuts stored from each column's own window (CutLayout::windows: maxpt rows per column) give every column the
// fit of the band's cuts, bit for bit: fluxes, valleys and statuses, on a tilted order with noise, for both fits.
TEST(CutFits, CutsFromTheWindowsFitAsTheBandsCuts) {
  Strip s = linear_order(70);
  unsigned state = 99u;
  for (double& v : s.img) {
    state = state * 1103515245u + 12345u;
    v += static_cast<double>((state >> 16) % 1000) / 50.0 - 10.0;
  }
  const int16_t maxpt = 16;
  std::vector<double> cuts(static_cast<size_t>(maxpt) * s.ncol, 0.0);
  for (int i = 1; i <= s.ncol; ++i)
    for (int k = 0; k <= s.hi[i - 1] - s.lo[i - 1]; ++k)
      cuts[static_cast<size_t>(k) * s.ncol + (i - 1)] = s.at(i, s.lo[i - 1] + k);
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "ext_two_peaks" : "ext_one_peak_smooth");
    std::vector<double> flux[2], flux2[2];
    std::vector<int16_t> split[2];
    std::vector<telk95::FitStatus> status[2];
    for (int l = 0; l < 2; ++l) {
      const auto layout = l == 0 ? telk95::CutLayout::band : telk95::CutLayout::windows;
      const double* img = l == 0 ? s.img.data() : cuts.data();
      flux[l].assign(static_cast<size_t>(s.ncol), 7.0);
      flux2[l].assign(static_cast<size_t>(s.ncol), 7.0);
      split[l].assign(static_cast<size_t>(s.ncol), 99);
      status[l].assign(static_cast<size_t>(s.ncol), telk95::FitStatus::ok);
      if (two)
        telk95::ext_two_peaks(s.ncol, maxpt, s.lo.data(), s.hi.data(), img, s.r1, s.r2, flux[l].data(),
                              flux2[l].data(), split[l].data(), 1.25, status[l].data(), layout);
      else
        telk95::ext_one_peak_smooth(s.ncol, maxpt, s.lo.data(), s.hi.data(), img, s.r1, s.r2, flux[l].data(), 1.25,
                                    3.0f, status[l].data(), layout);
    }
    for (int i = 0; i < s.ncol; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::bit_cast<uint64_t>(flux[1][static_cast<size_t>(i)]),
                std::bit_cast<uint64_t>(flux[0][static_cast<size_t>(i)]));
      EXPECT_EQ(std::bit_cast<uint64_t>(flux2[1][static_cast<size_t>(i)]),
                std::bit_cast<uint64_t>(flux2[0][static_cast<size_t>(i)]));
      if (!two) {
        EXPECT_GT(flux[1][static_cast<size_t>(i)], 1000.0);  // a fitted area, not a missing value
      }
    }
    EXPECT_EQ(split[1], split[0]);
    EXPECT_EQ(status[1], status[0]);
  }
}

// Many orders at once (fitted in parallel) give every order exactly the per-order results: fluxes, valleys and
// column statuses, bit for bit, whatever order the threads take them in. Orders of different lengths, noise and
// a failing column among them.
TEST(CutFits, ManyOrdersGiveEachOrderItsPerOrderResults) {
  std::vector<Strip> strips;
  for (int k = 0; k < 23; ++k) {
    Strip s = linear_order(40 + 2 * k);  // up to 84 columns: the tilted order stays inside its 60 rows
    unsigned state = 12345u + static_cast<unsigned>(k);
    for (double& v : s.img) {
      state = state * 1103515245u + 12345u;
      v += static_cast<double>((state >> 16) % 1000) / 50.0 - 10.0;
    }
    if (k % 5 == 2) s.lo[3] = 0;  // a cut that leaves the strip: no fit in that column
    strips.push_back(std::move(s));
  }
  struct Results {
    std::vector<double> flux, flux2;
    std::vector<int16_t> split;
    std::vector<telk95::FitStatus> status;
  };
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "ext_two_peaks" : "ext_one_peak_smooth");
    std::vector<Results> each(strips.size()), all(strips.size());
    std::vector<telk95::CutFitOrder> orders;
    for (size_t k = 0; k < strips.size(); ++k) {
      Strip& s = strips[k];
      for (Results* r : {&each[k], &all[k]}) {
        r->flux.assign(static_cast<size_t>(s.ncol), 7.0);
        r->flux2.assign(static_cast<size_t>(s.ncol), 7.0);
        r->split.assign(static_cast<size_t>(s.ncol), 99);
        r->status.assign(static_cast<size_t>(s.ncol), telk95::FitStatus::ok);
      }
      Results& r = each[k];
      if (two)
        telk95::ext_two_peaks(s.ncol, 20, s.lo.data(), s.hi.data(), s.img.data(), s.r1, s.r2, r.flux.data(),
                              r.flux2.data(), r.split.data(), 1.25, r.status.data());
      else
        telk95::ext_one_peak_smooth(s.ncol, 20, s.lo.data(), s.hi.data(), s.img.data(), s.r1, s.r2, r.flux.data(),
                                    1.25, 3.0f, r.status.data());
      telk95::CutFitOrder o;
      o.ncol = s.ncol;
      o.maxpt = 20;
      o.lo = s.lo.data();
      o.hi = s.hi.data();
      o.img = s.img.data();
      o.r1 = s.r1;
      o.r2 = s.r2;
      o.flux = all[k].flux.data();
      o.flux2 = all[k].flux2.data();
      o.split = all[k].split.data();
      o.column_status = all[k].status.data();
      orders.push_back(o);
    }
    if (two)
      telk95::ext_two_peaks_orders(orders, 1.25);
    else
      telk95::ext_one_peak_smooth_orders(orders, 1.25, 3.0f);
    int failed_columns = 0;
    for (size_t k = 0; k < strips.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(all[k].flux.size(), each[k].flux.size());
      for (size_t i = 0; i < each[k].flux.size(); ++i) {
        EXPECT_EQ(std::memcmp(&all[k].flux[i], &each[k].flux[i], sizeof(double)), 0) << i;
        EXPECT_EQ(std::memcmp(&all[k].flux2[i], &each[k].flux2[i], sizeof(double)), 0) << i;
      }
      EXPECT_EQ(all[k].split, each[k].split);
      EXPECT_EQ(all[k].status, each[k].status);
      for (auto st : all[k].status) failed_columns += st != telk95::FitStatus::ok;
      EXPECT_NE(each[k].flux[10], 7.0);  // the per-order call did write
    }
    EXPECT_GE(failed_columns, 5);  // the cuts outside their strips
  }
  // No orders: nothing to do, nothing touched.
  telk95::ext_one_peak_smooth_orders({}, 1.0, 3.0f);
}

TEST(ArraySigmaClean, ClipsHighValuesAndKeepsLowOnes) {
  std::vector<float> linear;
  for (int i = 1; i <= 50; ++i) linear.push_back(2.0f + 0.05f * static_cast<float>(i));
  std::vector<float> v = linear;
  EXPECT_EQ(telk95::array_sigma_clean(50, v.data(), 3.0f), telk95::FitStatus::ok);
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(v[static_cast<size_t>(i)], linear[static_cast<size_t>(i)], 2e-5) << i;

  // A single value far above the others is dropped before the fit: the line comes back everywhere.
  v = linear;
  v[20] = 40.0f;
  EXPECT_EQ(telk95::array_sigma_clean(50, v.data(), 3.0f), telk95::FitStatus::ok);
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(v[static_cast<size_t>(i)], linear[static_cast<size_t>(i)], 2e-5) << i;

  // A single value far below is kept and pulls the cubic down near it.
  v = linear;
  v[20] = -40.0f;
  EXPECT_EQ(telk95::array_sigma_clean(50, v.data(), 3.0f), telk95::FitStatus::ok);
  EXPECT_LT(v[20], linear[20] - 0.5f);

  // Equal values are their own smooth curve; masked-out values take it too.
  std::vector<float> flat(30, 2.5f);
  flat[4] = 99.0f;
  bool usable[30];
  for (bool& u : usable) u = true;
  usable[4] = false;
  EXPECT_EQ(telk95::array_sigma_clean(30, flat.data(), 3.0f, usable), telk95::FitStatus::ok);
  for (float f : flat) EXPECT_EQ(f, 2.5f);

  // A negative factor lets nothing pass: reported, values unchanged.
  v = linear;
  EXPECT_EQ(telk95::array_sigma_clean(50, v.data(), -3.0f), telk95::FitStatus::nothing_kept);
  EXPECT_EQ(v, linear);
}

TEST(PeakFits, ExportedUnderBothNames) {
  for (const char* name : {"_TELKFIT@56", "_EXTONEPEAK@44", "_EXTTWOPEAKS@52", "_EXTONEPKSMOO@48"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(telk95_lookup(name), nullptr);
  }
}

}  // namespace
