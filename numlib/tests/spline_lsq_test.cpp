#include "numlib/include/spline_lsq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "numlib/include/telk95.h"
#include "numlib/tests/diagnostic_capture.hpp"
#include "numlib/tests/number_line.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using telk::testing::read_number_line;
using telk::testing::run_python;

using telk::testing::DiagnosticCapture;

struct Vb05 {
  std::vector<double> x, y, w, u;
  std::vector<double> r, s, d;
  void run(int32_t iprint = 0) {
    const int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size());
    r.assign(x.size(), 9.0);
    s.assign(u.size(), 9.0);
    d.assign(u.size(), 9.0);
    std::vector<double> work(static_cast<size_t>(6 * m + 2 * n + 13));
    VB05BD(&m, &n, x.data(), y.data(), w.data(), r.data(), u.data(), s.data(), d.data(), &iprint, work.data());
  }
  double at(double xv, int32_t f = -1) const {
    const int32_t n = static_cast<int32_t>(u.size());
    return TG01BD(&f, &n, u.data(), s.data(), d.data(), &xv);
  }
};

// Noisy samples of a smooth curve at uneven abscissae in [0, 10], with uneven weights.
Vb05 smooth_data() {
  Vb05 v;
  uint64_t state = 99;
  auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 160; ++i) {
    const double x = 10.0 * std::pow(i / 159.0, 1.3);
    v.x.push_back(x);
    v.y.push_back(std::sin(x) + 0.1 * x * x + 0.2 * (uniform() - 0.5));
    v.w.push_back(0.5 + uniform());
  }
  v.x[40] = v.x[41];  // one repeated abscissa: merged into one record
  v.u = {0.0, 1.1, 2.0, 3.4, 4.5, 5.0, 6.8, 8.1, 9.0, 10.0};
  return v;
}

// Independent fit: scipy's least-squares B-spline on the same knots (clamped ends; the same spline space inside
// the knot range). scipy wants strictly increasing abscissae, so equal ones are merged here first, as weighted
// least squares merges them: weight sqrt(sum w^2) at the mean weighted by w^2. One output block per case folder.
const char* kScipySpline = R"(
import sys, numpy as np
from scipy.interpolate import make_lsq_spline
for folder in sys.argv[1:]:
    x, y, w, u, probe = (np.loadtxt(folder + '/' + n, ndmin=1) for n in ('x', 'y', 'w', 'u', 'probe'))
    ux, inv = np.unique(x, return_inverse=True)
    w2 = np.bincount(inv, weights=w * w)
    uy = np.bincount(inv, weights=w * w * y) / w2
    uw = np.sqrt(w2)
    t = np.r_[[u[0]] * 3, u, [u[-1]] * 3]
    spl = make_lsq_spline(ux, uy, t, k=3, w=uw)
    d = spl.derivative()
    print(' '.join(repr(float(v)) for v in spl(u)))
    print(' '.join(repr(float(v)) for v in d(u)))
    print(' '.join(repr(float(v)) for v in y - spl(x)))
    print(' '.join(repr(float(v)) for v in spl(probe)))
    # A single cubic (the limit of a large jump penalty): weighted polynomial least squares.
    c = np.polyfit(ux, uy, 3, w=uw)
    print(' '.join(repr(float(v)) for v in np.polyval(c, u)))
)";

struct ScipySpline {
  std::vector<double> s, d, r, values, cubic;
};

void write_column(const std::filesystem::path& path, const std::vector<double>& v);

// Runs scipy once for several (data, knots) cases; probe abscissae are evaluated for each.
std::vector<ScipySpline> scipy_splines(const std::vector<std::pair<Vb05, std::vector<double>>>& cases,
                                       const std::vector<double>& probe) {
  telk::testing::ScratchDir dir;
  std::vector<std::string> folders;
  for (size_t k = 0; k < cases.size(); ++k) {
    const auto folder = dir / ("case" + std::to_string(k));
    std::filesystem::create_directories(folder);
    write_column(folder / "x", cases[k].first.x);
    write_column(folder / "y", cases[k].first.y);
    write_column(folder / "w", cases[k].first.w);
    write_column(folder / "u", cases[k].second);
    write_column(folder / "probe", probe);
    folders.push_back(folder.string());
  }
  auto result = run_python(kScipySpline, folders);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  std::vector<ScipySpline> all;
  for (size_t k = 0; k < cases.size() && result.exit_code == 0; ++k) {
    ScipySpline r;
    r.s = read_number_line(out);
    r.d = read_number_line(out);
    r.r = read_number_line(out);
    r.values = read_number_line(out);
    r.cubic = read_number_line(out);
    all.push_back(r);
  }
  return all;
}

void write_column(const std::filesystem::path& path, const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (double x : v) s << x << '\n';
  telk::testing::write_file(path, s.str());
}

TEST(SplineLsq, AgreesWithScipyLeastSquaresSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  Vb05 v = smooth_data();
  DiagnosticCapture diag;
  v.run();
  EXPECT_TRUE(diag.lines.empty()) << diag.lines.front();

  std::vector<double> probe;
  for (int i = 0; i <= 200; ++i) probe.push_back(0.05 * i);
  const std::vector<ScipySpline> ref = scipy_splines({{v, v.u}}, probe);
  ASSERT_EQ(ref.size(), 1u);
  const auto& [s, d, r, values, cubic] = ref[0];
  ASSERT_EQ(s.size(), v.u.size());
  ASSERT_EQ(r.size(), v.x.size());
  ASSERT_EQ(values.size(), probe.size());
  for (size_t i = 0; i < v.u.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(v.s[i], s[i], 1e-9);
    EXPECT_NEAR(v.d[i], d[i], 1e-8);
  }
  for (size_t i = 0; i < v.x.size(); ++i) EXPECT_NEAR(v.r[i], r[i], 1e-9) << i;
  // Evaluation in Hermite form, fresh search and ordered search alike.
  for (size_t i = 0; i < probe.size(); ++i) {
    SCOPED_TRACE(probe[i]);
    EXPECT_NEAR(v.at(probe[i], -1), values[i], 1e-9);
  }
  (void)v.at(0.0, -1);
  for (size_t i = 0; i < probe.size(); ++i) EXPECT_NEAR(v.at(probe[i], 1), values[i], 1e-9) << probe[i];

  // VB06AD with no penalty is the same least-squares spline.
  {
    std::vector<double> x = v.x, y = v.y, w = v.w, u = v.u, theta(u.size(), 0.0);
    std::vector<double> r6(x.size()), s6(u.size()), d6(u.size()), t6(u.size()), work(4000);
    int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size()), iprint = 0;
    VB06AD(&m, &n, x.data(), y.data(), w.data(), r6.data(), u.data(), s6.data(), d6.data(), t6.data(),
           theta.data(), &iprint, work.data());
    EXPECT_EQ(m, static_cast<int32_t>(v.x.size()));
    EXPECT_EQ(n, static_cast<int32_t>(v.u.size()));
    for (size_t i = 0; i < u.size(); ++i) {
      EXPECT_NEAR(s6[i], s[i], 1e-9) << i;
      EXPECT_NEAR(d6[i], d[i], 1e-8) << i;
    }
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(r6[i], r[i], 1e-9) << i;
    // Third-derivative changes from the Hermite form of each piece.
    auto third = [&](size_t j) {
      const double h = u[j + 1] - u[j];
      return 6 * (h * d6[j] + h * d6[j + 1] + 2 * s6[j] - 2 * s6[j + 1]) / (h * h * h);
    };
    EXPECT_NEAR(t6[0], third(0), 1e-9);
    EXPECT_NEAR(t6[3], third(3) - third(2), 1e-9);
    EXPECT_NEAR(t6[9], third(8), 1e-9);
  }

  // A heavy penalty on every jump leaves one cubic: the weighted least-squares polynomial of degree 3.
  {
    std::vector<double> x = v.x, y = v.y, w = v.w, u = v.u, theta(u.size(), 1e6);
    std::vector<double> r6(x.size()), s6(u.size()), d6(u.size()), t6(u.size()), work(4000);
    int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size()), iprint = 0;
    VB06AD(&m, &n, x.data(), y.data(), w.data(), r6.data(), u.data(), s6.data(), d6.data(), t6.data(),
           theta.data(), &iprint, work.data());
    for (size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(s6[i], cubic[i], 1e-5) << i;
    for (size_t k = 1; k + 1 < u.size(); ++k) EXPECT_NEAR(t6[k], 0.0, 1e-5) << k;
  }
}

// Independent penalised fit: the spline in scipy's clamped B-spline basis (the same spline space on the knot
// range), rows w B c = w y for the points and, for every inner knot, THETA times the jump of the third derivative
// (read from the pieces' midpoints), solved by numpy's least squares.
const char* kScipyPenalised = R"(
import sys, numpy as np
from scipy.interpolate import BSpline
folder = sys.argv[1]
x, y, w, u, theta = (np.loadtxt(folder + '/' + n, ndmin=1) for n in ('x', 'y', 'w', 'u', 'theta'))
t = np.r_[[u[0]] * 3, u, [u[-1]] * 3]
nc = len(u) + 2
B = BSpline.design_matrix(x, t, 3).toarray()
mid = 0.5 * (u[:-1] + u[1:])
d3 = np.array([BSpline(t, np.eye(nc)[i], 3).derivative(3)(mid) for i in range(nc)]).T  # piece x coef
P = np.array([theta[k] * (d3[k] - d3[k - 1]) for k in range(1, len(u) - 1)])
A = np.vstack([w[:, None] * B, P])
rhs = np.r_[w * y, np.zeros(len(P))]
c = np.linalg.lstsq(A, rhs, rcond=None)[0]
spl = BSpline(t, c, 3)
print(' '.join(repr(float(v)) for v in spl(u)))
print(' '.join(repr(float(v)) for v in spl.derivative()(u)))
j3 = spl.derivative(3)(mid)
print(' '.join(repr(float(v)) for v in np.r_[j3[0], np.diff(j3), j3[-1]]))
)";

TEST(SplineLsq, Vb06adPenaltyAgreesWithIndependentLeastSquares) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  Vb05 v = smooth_data();
  const std::vector<double> theta = {0, 0.3, 1.0, 0.05, 2.0, 0.1, 0.7, 1.5, 0.4, 0};
  telk::testing::ScratchDir dir;
  write_column(dir / "x", v.x);
  write_column(dir / "y", v.y);
  write_column(dir / "w", v.w);
  write_column(dir / "u", v.u);
  write_column(dir / "theta", theta);
  const auto result = run_python(kScipyPenalised, {dir.path().string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  const std::vector<double> s_ref = read_number_line(out), d_ref = read_number_line(out), t_ref = read_number_line(out);
  ASSERT_EQ(s_ref.size(), v.u.size());
  ASSERT_EQ(t_ref.size(), v.u.size());

  std::vector<double> x = v.x, y = v.y, w = v.w, u = v.u, th = theta;
  std::vector<double> r(x.size()), s(u.size()), d(u.size()), t(u.size()), work(4000);
  int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size()), iprint = 0;
  DiagnosticCapture diag;
  VB06AD(&m, &n, x.data(), y.data(), w.data(), r.data(), u.data(), s.data(), d.data(), t.data(), th.data(),
         &iprint, work.data());
  EXPECT_TRUE(diag.lines.empty());
  for (size_t i = 0; i < u.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(s[i], s_ref[i], 1e-8);
    EXPECT_NEAR(d[i], d_ref[i], 1e-7);
    EXPECT_NEAR(t[i], t_ref[i], 1e-6 * (1 + std::fabs(t_ref[i])));
  }
}

TEST(SplineLsq, RepeatedAbscissaeMergeIntoOneWeightedPoint) {
  Vb05 pair = smooth_data();
  // Points 40 and 41 share an abscissa; weights 1 and 1 act as one point of weight sqrt(2) at their mean.
  pair.w[40] = pair.w[41] = 1.0;
  Vb05 merged = pair;
  merged.y[40] = 0.5 * (pair.y[40] + pair.y[41]);
  merged.w[40] = std::sqrt(2.0);
  merged.x.erase(merged.x.begin() + 41);
  merged.y.erase(merged.y.begin() + 41);
  merged.w.erase(merged.w.begin() + 41);
  pair.run();
  merged.run();
  for (size_t i = 0; i < pair.u.size(); ++i) {
    EXPECT_NEAR(pair.s[i], merged.s[i], 1e-12) << i;
    EXPECT_NEAR(pair.d[i], merged.d[i], 1e-11) << i;
  }
}

TEST(SplineLsq, FewDataGiveALowerPolynomialWithItsMessage) {
  struct Row { std::vector<double> x, y, w; const char* line; };
  const Row rows[] = {
      {{1, 2, 3}, {5, 6, 7}, {0, 0, 0}, "VB05BD THERE ARE ONLY 0 INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED"},
      {{2, 2, 2}, {1, 2, 6}, {1, 1, 2}, "VB05BD THERE ARE ONLY 1 INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED"},
      {{1, 4, 4}, {3, 9, 9}, {1, 0, 2}, "VB05BD THERE ARE ONLY 2 INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED"},
      {{1, 2, 4, 5}, {2, 5, 17, 0}, {1, 1, 1, 0}, "VB05BD THERE ARE ONLY 3 INDEPENDENT DATA, SO A POLYNOMIAL OF DEGREE LESS THAN THREE WILL BE FITTED"},
  };
  // Expected polynomials at knots 0, 3, 6 (worked by hand): none; the weighted mean (1 + 2 + 4*6)/6 = 4.5;
  // the line through (1, 3) and (4, 9); the parabola through (1, 2), (2, 5), (4, 17), which is x^2 + 1.
  const double expected_s[4][3] = {{0, 0, 0}, {4.5, 4.5, 4.5}, {1, 7, 13}, {1, 10, 37}};
  const double expected_d[4][3] = {{0, 0, 0}, {0, 0, 0}, {2, 2, 2}, {0, 6, 12}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Vb05 v;
    v.x = rows[k].x;
    v.y = rows[k].y;
    v.w = rows[k].w;
    v.u = {0, 3, 6};
    DiagnosticCapture diag;
    v.run();
    ASSERT_EQ(diag.lines.size(), 1u);
    EXPECT_EQ(diag.lines[0], rows[k].line);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(v.s[static_cast<size_t>(i)], expected_s[k][i], 1e-12);
      EXPECT_NEAR(v.d[static_cast<size_t>(i)], expected_d[k][i], 1e-12);
    }
    if (k == 0) {
      for (size_t i = 0; i < v.x.size(); ++i) EXPECT_EQ(v.r[i], v.y[i]);  // zero weights: residual is the data
    }
  }
}

TEST(SplineLsq, SurplusKnotsAreDeletedAndStayOnTheSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  // Data every 0.25 over [0, 6], off the knots; a cluster of knots closer than the data near 3 cannot all be
  // carried.
  Vb05 v;
  for (int i = 0; i <= 23; ++i) {
    v.x.push_back(0.1 + 0.25 * i);
    v.y.push_back(std::cos(v.x.back()) + 0.05 * v.x.back() * v.x.back());
    v.w.push_back(1.0 + 0.1 * (i % 3));
  }
  v.u = {0.0, 1.0, 2.0, 3.0, 3.02, 3.04, 3.06, 3.08, 3.2, 4.0, 5.0, 6.0};
  DiagnosticCapture diag;
  v.run();
  std::vector<double> kept_knots;
  std::vector<size_t> kept_index, deleted_index;
  std::vector<std::string> expected;
  for (size_t j = 0; j < v.u.size(); ++j) {
    const std::string line = "VB05BD THERE ARE TOO MANY KNOTS SO THE ONE AT X = " + [&] {
      std::ostringstream t;
      t << v.u[j];
      return t.str();
    }() + " HAS BEEN DELETED";
    if (std::find(diag.lines.begin(), diag.lines.end(), line) != diag.lines.end()) {
      deleted_index.push_back(j);
      expected.push_back(line);
    } else {
      kept_knots.push_back(v.u[j]);
      kept_index.push_back(j);
    }
  }
  // Knots of the cluster go, each with one line, and nothing else is said.
  EXPECT_GE(deleted_index.size(), 1u);
  EXPECT_EQ(diag.lines, expected);
  for (size_t j : deleted_index) EXPECT_TRUE(v.u[j] > 3.0 && v.u[j] <= 3.2) << v.u[j];

  // The fit is the least-squares spline on the kept knots, and S, D at deleted knots lie on it.
  const std::vector<double> probe = {0.1, 1.7, 3.03, 3.12, 3.3, 5.85};
  const std::vector<ScipySpline> ref = scipy_splines({{v, kept_knots}}, probe);
  ASSERT_EQ(ref.size(), 1u);
  for (size_t q = 0; q < kept_index.size(); ++q) {
    EXPECT_NEAR(v.s[kept_index[q]], ref[0].s[q], 1e-9) << kept_knots[q];
    EXPECT_NEAR(v.d[kept_index[q]], ref[0].d[q], 1e-8) << kept_knots[q];
  }
  for (size_t i = 0; i < probe.size(); ++i) EXPECT_NEAR(v.at(probe[i]), ref[0].values[i], 1e-9) << probe[i];
  for (size_t i = 0; i < v.x.size(); ++i) EXPECT_NEAR(v.r[i], ref[0].r[i], 1e-9) << i;
}

TEST(SplineLsq, KnotsWithoutDataGiveDefinedValuesAndAMessage) {
  // Eight points in [0, 1], one at 5: the counting rule keeps knots 1 and 2, where only end points fall, so some
  // coefficients have no data. They are set to 0 with a message instead of dividing by zero.
  Vb05 v;
  for (int i = 0; i < 8; ++i) {
    v.x.push_back(i / 7.0);
    v.y.push_back(std::exp(v.x.back()));
    v.w.push_back(1.0);
  }
  v.x.push_back(5.0);
  v.y.push_back(std::exp(5.0));
  v.w.push_back(1.0);
  v.u = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0};
  DiagnosticCapture diag;
  v.run();
  const std::vector<std::string> expected = {
      "VB05BD THERE ARE TOO MANY KNOTS SO THE ONE AT X = 4 HAS BEEN DELETED",
      "VB05BD THERE ARE TOO MANY KNOTS SO THE ONE AT X = 3 HAS BEEN DELETED",
      "VB05BD THE DATA DO NOT DEFINE THE SPLINE UNIQUELY",
  };
  EXPECT_EQ(diag.lines, expected);
  for (double s : v.s) EXPECT_TRUE(std::isfinite(s));
  for (double d : v.d) EXPECT_TRUE(std::isfinite(d));
  for (double r : v.r) EXPECT_TRUE(std::isfinite(r));
}

TEST(SplineLsq, Vb06adCompactsKnotsAndPoints) {
  std::vector<double> x = {0.5, 1.0, 0.8, 2.0, 3.0, 3.5, 4.0, 5.0, 6.5, 7.0};
  std::vector<double> y = {1, 2, 3, 2, 1, 0, 1, 2, 3, 4};
  std::vector<double> w(x.size(), 1.0);
  std::vector<double> u = {1.0, 3.0, 3.0, 5.0, 6.0};
  std::vector<double> theta = {0, 0.1, 0.2, 0.3, 0};
  std::vector<double> r(x.size()), s(u.size()), d(u.size()), t(u.size()), work(200);
  int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size()), iprint = 0;
  DiagnosticCapture diag;
  VB06AD(&m, &n, x.data(), y.data(), w.data(), r.data(), u.data(), s.data(), d.data(), t.data(), theta.data(),
         &iprint, work.data());
  const std::vector<std::string> expected = {"SOME KNOTS HAVE BEEN DELETED BY VB06AD",
                                             "SOME DATA POINTS HAVE BEEN DELETED BY VB06AD"};
  EXPECT_EQ(diag.lines, expected);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::vector<double>(u.begin(), u.begin() + 4), (std::vector<double>{1, 3, 5, 6}));
  EXPECT_EQ(std::vector<double>(theta.begin(), theta.begin() + 4), (std::vector<double>{0, 0.1, 0.3, 0}));
  // 0.5 clamped to U(1); 0.8 (left of 1.0) dropped; 6.5 and 7.0 clamped to U(N).
  EXPECT_EQ(m, 9);
  EXPECT_EQ(std::vector<double>(x.begin(), x.begin() + 9), (std::vector<double>{1, 1, 2, 3, 3.5, 4, 5, 6, 6}));
  EXPECT_EQ(std::vector<double>(y.begin(), y.begin() + 9), (std::vector<double>{1, 2, 2, 1, 0, 1, 2, 3, 4}));
  for (double v : s) EXPECT_TRUE(std::isfinite(v));

  // Fewer than two knots: stopped with its message.
  std::vector<double> one = {2.0, 2.0};
  int32_t n1 = 2, m1 = 2;
  std::vector<double> x1 = {1, 2}, y1 = {1, 2}, w1 = {1, 1}, r1(2), s1(2), d1(2), t1(2), th1(2, 0.0);
  diag.lines.clear();
  VB06AD(&m1, &n1, x1.data(), y1.data(), w1.data(), r1.data(), one.data(), s1.data(), d1.data(), t1.data(),
         th1.data(), &iprint, work.data());
  const std::vector<std::string> stopped = {"SOME KNOTS HAVE BEEN DELETED BY VB06AD",
                                            "THE EXECUTION OF VB06AD HAS BEEN STOPPED BECAUSE THERE ARE TOO FEW KNOTS"};
  EXPECT_EQ(diag.lines, stopped);
  EXPECT_EQ(n1, 1);

  // No data between the knots of an interval and no penalty: the spline is not defined there.
  std::vector<double> x2 = {0, 0.2, 0.4, 0.6, 0.8, 1.0}, y2 = {1, 2, 1, 2, 1, 2}, w2(6, 1.0), u2 = {0, 1, 5, 9};
  std::vector<double> r2(6), s2(4), d2(4), t2(4), th2(4, 0.0);
  int32_t m2 = 6, n2 = 4;
  diag.lines.clear();
  VB06AD(&m2, &n2, x2.data(), y2.data(), w2.data(), r2.data(), u2.data(), s2.data(), d2.data(), t2.data(),
         th2.data(), &iprint, work.data());
  ASSERT_EQ(diag.lines.size(), 1u);
  EXPECT_EQ(diag.lines[0],
            "THE RESULTS FROM VB06AD ARE UNRELIABLE BECAUSE THERE IS INSUFFICIENT DATA TO DEFINE THE SPLINE UNIQUELY");
  for (double v : s2) EXPECT_TRUE(std::isfinite(v));
}

TEST(SplineLsq, Tg01bdEndsKnotsAndTolerance) {
  // Hermite data of s(x) = x^3 - 2x on knots 1, 2, 4: exact cubic, so every value is checkable by hand.
  const std::vector<double> u = {1, 2, 4}, s = {-1, 4, 56}, d = {1, 10, 46};
  const int32_t n = 3, fresh = -1, ordered = 1;
  auto at = [&](double x, int32_t f) { return TG01BD(&f, &n, u.data(), s.data(), d.data(), &x); };
  EXPECT_EQ(at(1.0, fresh), -1.0);
  EXPECT_EQ(at(2.0, fresh), 4.0);
  EXPECT_EQ(at(4.0, fresh), 56.0);
  EXPECT_NEAR(at(3.0, fresh), 21.0, 1e-12);
  EXPECT_NEAR(at(1.5, fresh), 0.375, 1e-12);
  // Within the tolerance (4 eps x 4) beyond the end knots the end cubic goes on; further out the value is 0.
  const double tol = 4 * 2.2204460492504e-16 * 4;
  EXPECT_NEAR(at(4.0 + 0.5 * tol, fresh), 56.0, 1e-12);
  EXPECT_EQ(at(4.0 + tol, fresh), 0.0);
  EXPECT_NEAR(at(1.0 - 0.5 * tol, fresh), -1.0, 1e-12);
  EXPECT_EQ(at(1.0 - 4 * tol, fresh), 0.0);
  EXPECT_EQ(at(7.0, fresh), 0.0);
  // Ordered calls give the values of fresh searches, also right after a call beyond the knots.
  for (double x = 1.0; x <= 4.0; x += 0.125) EXPECT_EQ(at(x, ordered), at(x, fresh)) << x;
  EXPECT_EQ(at(0.0, ordered), 0.0);
  EXPECT_NEAR(at(3.5, ordered), 3.5 * 3.5 * 3.5 - 7.0, 1e-12);

  // Knots at one abscissa bound no interval: the value there, 0 elsewhere, never a division by zero.
  const std::vector<double> same = {2, 2};
  const int32_t two = 2;
  double x = 2.0;
  EXPECT_EQ(TG01BD(&fresh, &two, same.data(), s.data(), d.data(), &x), -1.0);
  x = 2.5;
  EXPECT_EQ(TG01BD(&fresh, &two, same.data(), s.data(), d.data(), &x), 0.0);
  // VB05BD on such knots returns the weighted mean, flat: (1 + 4 + 4 + 4) / 4 (the last point has weight 0).
  Vb05 flat;
  flat.x = {1, 2, 3, 4, 5};
  flat.y = {1, 4, 4, 4, 4};
  flat.w = {1, 1, 1, 1, 0};
  flat.u = {3, 3};
  flat.run();
  EXPECT_NEAR(flat.s[0], 3.25, 1e-15);
  EXPECT_EQ(flat.d[1], 0.0);
}

TEST(SplineLsq, RepeatedFirstKnotGivesFiniteResidualsAndValues) {
  // U(1) = U(2): the fit is the one on the distinct knots, and the points at U(1), whose residual is read from the
  // first interval [U(1), U(2)] of length 0, get the residual of the knot's value, not 0/0.
  Vb05 twice = smooth_data();
  Vb05 once = twice;
  twice.u = {0.0, 0.0, 2.0, 4.0, 6.0, 8.0, 10.0};
  once.u = {0.0, 2.0, 4.0, 6.0, 8.0, 10.0};
  twice.run();
  once.run();
  ASSERT_EQ(twice.x[0], 0.0);
  for (size_t i = 0; i < twice.x.size(); ++i) EXPECT_NEAR(twice.r[i], once.r[i], 1e-12) << i;
  EXPECT_NEAR(twice.s[0], once.s[0], 1e-12);
  EXPECT_NEAR(twice.s[1], once.s[0], 1e-12);
  // Evaluation at the repeated knot, fresh and ordered, and just left of it within the tolerance.
  for (int32_t f : {-1, 1, -1}) {
    EXPECT_NEAR(twice.at(0.0, f), once.s[0], 1e-12) << f;
  }
  EXPECT_NEAR(twice.at(-1e-17, -1), once.s[0], 1e-12);
  EXPECT_NEAR(twice.at(1.0, -1), once.at(1.0, -1), 1e-12);
}

// Knots every 0.4 over [0, 10] and 25 uneven points of sin(x): thinning keeps a stretch of knots with about one
// point per interval, where the least-squares system is singular in all but rounding (condition 1e18). The plain
// solution put 6e19 at a knot and left residuals of 16383 on data of size 1, with no diagnostic. Of the splines
// that fit the points the smoothest is now returned, with the diagnostic line.
TEST(SplineLsq, KnotsOutnumberingTheDataOverAStretchGiveTheSmoothestFit) {
  DiagnosticCapture diagnostics;
  Vb05 v;
  v.x = {0.0, 0.1724, 0.4960, 0.8378, 1.4036, 1.9392, 2.6118, 3.5999, 4.4916, 4.8269, 5.5881, 6.6353, 6.7776,
         6.9527, 6.9563, 7.4488, 7.5638, 7.6432, 7.8316, 7.8698, 7.8741, 8.1139, 8.6116, 9.0561, 10.0};
  for (double x : v.x) {
    v.y.push_back(std::sin(x));
    v.w.push_back(1.0);
  }
  for (int j = 0; j <= 25; ++j) v.u.push_back(0.4 * j);
  v.run();
  EXPECT_NE(std::find(diagnostics.lines.begin(), diagnostics.lines.end(),
                      "VB05BD THE DATA DO NOT DEFINE THE SPLINE UNIQUELY"),
            diagnostics.lines.end());
  // The points are fitted (a spline on these knots can pass within 1e-5 of them; numpy's minimum-norm least
  // squares leaves 9e-6) ...
  for (size_t i = 0; i < v.x.size(); ++i) EXPECT_LT(std::fabs(v.r[i]), 1e-4) << "point " << i;
  // ... and between them the curve stays of the size of the data, sin(x) in [-1, 1], up to 9. (Beyond, three
  // points carry the last four coefficients and every fit swings above 10; numpy's least squares too.)
  for (size_t j = 0; v.u[j] < 9; ++j) EXPECT_LT(std::fabs(v.s[j]), 1.5) << "knot " << v.u[j];
  for (double x = 0; x <= 9; x += 0.05) EXPECT_LT(std::fabs(v.at(x)), 1.5) << x;
  // Where the points are dense the smoothest fit follows sin(x) itself.
  for (double x = 6.7; x <= 7.9; x += 0.1) EXPECT_NEAR(v.at(x), std::sin(x), 0.02) << x;
}

// The same points with VB06AD, which keeps every knot: 28 coefficients for 25 points, so the data leave the
// spline undetermined over the sparse stretch. The plain solution swung far between the points there; now the
// message is written and the smoothest fitting spline returned.
TEST(SplineLsq, Vb06adWithMoreCoefficientsThanDataGivesTheSmoothestFit) {
  std::vector<double> x = {0.0, 0.1724, 0.4960, 0.8378, 1.4036, 1.9392, 2.6118, 3.5999, 4.4916, 4.8269, 5.5881,
                           6.6353, 6.7776, 6.9527, 6.9563, 7.4488, 7.5638, 7.6432, 7.8316, 7.8698, 7.8741, 8.1139,
                           8.6116, 9.0561, 10.0};
  std::vector<double> y, w(x.size(), 1.0), u, theta(26, 0.0);
  for (double v : x) y.push_back(std::sin(v));
  for (int j = 0; j <= 25; ++j) u.push_back(0.4 * j);
  std::vector<double> r(x.size()), s(u.size()), d(u.size()), t(u.size()), work(400);
  int32_t m = static_cast<int32_t>(x.size()), n = static_cast<int32_t>(u.size()), iprint = 0;
  DiagnosticCapture diag;
  VB06AD(&m, &n, x.data(), y.data(), w.data(), r.data(), u.data(), s.data(), d.data(), t.data(), theta.data(),
         &iprint, work.data());
  const std::vector<std::string> expected = {
      "THE RESULTS FROM VB06AD ARE UNRELIABLE BECAUSE THERE IS INSUFFICIENT DATA TO DEFINE THE SPLINE UNIQUELY"};
  EXPECT_EQ(diag.lines, expected);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_LT(std::fabs(r[i]), 1e-4) << "point " << i;
  for (size_t j = 0; u[j] < 9; ++j) EXPECT_LT(std::fabs(s[j]), 1.5) << "knot " << u[j];
  for (double v = 0; v <= 9; v += 0.05) {
    int32_t f = -1;
    EXPECT_LT(std::fabs(TG01BD(&f, &n, u.data(), s.data(), d.data(), &v)), 1.5) << v;
  }
}

TEST(SplineLsq, PrintFlagWritesTheTables) {
  Vb05 v = smooth_data();
  DiagnosticCapture diag;
  v.run(1);
  ASSERT_EQ(diag.lines.size(), 1 + 1 + v.u.size() + 1 + v.x.size());
  EXPECT_EQ(diag.lines[0], "SPLINE APPROXIMATION OBTAINED BY VB05BD");
  EXPECT_NE(diag.lines[1].find("XN(I)"), std::string::npos);
  EXPECT_NE(diag.lines[2 + v.u.size()].find("RESIDUAL"), std::string::npos);
}

TEST(SplineLsq, ExportedUnderBothNames) {
  EXPECT_NE(telk95_lookup("_VB05BD@44"), nullptr);
  EXPECT_NE(telk95_lookup("_VB06AD@52"), nullptr);
  EXPECT_NE(telk95_lookup("_TG01BD@24"), nullptr);
}

}  // namespace
