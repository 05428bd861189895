// Averaging, merging, cleaning, arithmetic and polarization of a Common window's datasets, against numpy/scipy.
#include "specbench/common_window/dataset_averaging.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "specbench/common_window/dataset_arithmetic.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using testing::MakeDataset;

using telk::testing::run_python;


// Seventeen significant digits bring a double back unchanged from text, so the Python side
// computes on the same values as the code under test.
std::string numbers(const std::vector<double>& v) {
  std::ostringstream o;
  o.precision(17);
  for (double x : v) o << x << ' ';
  return o.str();
}

// Reading stops at the first token that is not a number and reports nothing, so callers check the
// size of the result before they index it.
std::vector<double> parse(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Shared window, column settings and scripted dialogs. A test queues its answers in the order in
// which the command will ask, runs the command, and then reads the appended datasets and the
// messages. Tests with several cases reset w and clear the dialogs themselves.
class Averaging : public ::testing::Test {
 protected:
  platform::ScriptedDialogs dialogs;
  CommonWindowRecord w;
  AsciiColumns columns{3, 1, 2};
  // Keeps both counters equal to the size of the list and makes dataset 1 active again, the state
  // that the commands start from. Dataset numbers in the tests count from 1 in the order of these
  // calls.
  void hold(CommonDataset d) {
    w.Datasets.push_back(std::move(d));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
  }
  // Leaves out the questions, so a test can compare the messages shown without listing each prompt
  // that was answered on the way.
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const auto& r : dialogs.records())
      if (r.kind == platform::DialogKind::Message) m.push_back(r.text);
    return m;
  }
};

// Three unevenly sampled curves, one shifted, over a view that starts inside all of them.
TEST_F(Averaging, AverageAndRmsAgainstScipyNaturalSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  std::vector<std::vector<double>> xs(3), ys(3);
  const double shifts[] = {0.0, 0.35, -0.2};
  for (int i = 0; i < 3; ++i) {
    double x = 4990.0 + 0.37 * i;
    for (int j = 0; x < 5030.0 - 3.0 * i; ++j) {
      xs[i].push_back(x);
      // A dip at 5010 that widens from curve to curve, with a small ripple that follows the point
      // number. The point distance varies between 0.16 and 0.26, so no curve lies on the averaging
      // grid.
      ys[i].push_back(1.0 - 0.4 * std::exp(-std::pow((x - 5010.0) / (1.5 + i), 2)) + 0.01 * std::sin(0.3 * j * (i + 1)));
      x += 0.21 + 0.05 * std::sin(j * 0.7 + i);
    }
    hold(MakeDataset("s" + std::to_string(i + 1), xs[i], ys[i], shifts[i]));
  }
  // The third curve ends below 5024 and is shifted by -0.2, so it stops before the right edge of
  // the view. The last grid points are therefore averaged over fewer curves than the rest.
  w.ViewXMin = 5000.03;
  w.ViewXMax = 5024.95;
  w.XStep = 0.25;
  for (bool rms : {false, true}) {
    // The command appends a dataset and changes XStep. Without going back to this copy, the second
    // pass would average its own earlier result as a fourth curve.
    CommonWindowRecord saved = w;
    dialogs.clear();
    // The first answer is the grid step, the second the header. An empty header takes the default,
    // built from the view limits and the number of datasets.
    dialogs.answer_text("0.1");
    dialogs.answer_text("");  // the default name
    const int16_t k = AverageCurvesCommand(w, rms, columns, dialogs);
    ASSERT_EQ(k, 4);
    const CommonDataset& r = w.dataset(4);
    EXPECT_EQ(r.Header, "5000.030-5024.950_Ave3");
    EXPECT_EQ(r.FileName, "5000.030-5024.950_Ave3.txt");
    EXPECT_EQ(r.HeaderRows, 3);
    EXPECT_EQ(dialogs.records()[1].text, "Enter Header:\r\nActive DataSet: s1");
    EXPECT_EQ(w.XStep, 0.1);
    // The multiples of 0.1 inside 5000.03 to 5024.95 run from 50001 to 50249 tenths, which is 249
    // points.
    ASSERT_EQ(r.PointCount, 249);  // 5000.1 .. 5024.9
    EXPECT_NEAR(r.XData.front(), 5000.1, 1e-9);
    // scipy: per dataset the spline through its points from the first one in the view to the first one beyond it,
    // compared only where every covering dataset is inside its knots.
    std::string args;
    for (int i = 0; i < 3; ++i) {
      std::vector<double> ex;
      // The shift is added here because the script knows nothing of ShiftX; both sides then work
      // on the positions at which the curves are drawn.
      for (double x : xs[i]) ex.push_back(x + shifts[i]);
      args += numbers(ex) + "\n" + numbers(ys[i]) + "\n";
    }
    telk::testing::ScratchDir dir;
    telk::testing::write_file(dir / "d.txt", args);
    // The script fits each natural spline from the first point in the view to the first one beyond
    // it, and picks these points in single precision. A curve counts at a grid point that lies
    // within its whole range. The rms is the error of the mean: the root of the squared deviations
    // over c * (c - 1), and 0 where fewer than two curves count. It prints a value and a flag for
    // each point.
    auto py = run_python(R"(
import sys, numpy as np
from scipy.interpolate import CubicSpline
lines = open(sys.argv[1]).read().split('\n')
g = np.array([float(v) for v in sys.argv[2].split()])
lo, hi, rms = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5] == '1'
vals, inside, cover = [], [], []
for i in range(3):
    x = np.array([float(v) for v in lines[2*i].split()]); y = np.array([float(v) for v in lines[2*i+1].split()])
    f = np.argmax(np.float32(x) >= np.float32(lo))
    beyond = np.nonzero(np.float32(x[f+1:]) > np.float32(hi))[0]
    l = f + 1 + beyond[0] if len(beyond) else len(x) - 1
    s = CubicSpline(x[f:l+1], y[f:l+1], bc_type='natural')
    vals.append(s(g)); inside.append((g >= x[f]) & (g <= x[l])); cover.append((g >= x[0]) & (g <= x[-1]))
vals, inside, cover = np.array(vals), np.array(inside), np.array(cover)
ok = np.all(inside | ~cover, axis=0)
c = cover.sum(axis=0)
mean = np.where(c > 0, (vals * cover).sum(axis=0) / np.maximum(c, 1), 0)
if rms:
    out = np.where(c >= 2, np.sqrt(((vals - mean)**2 * cover).sum(axis=0) / np.maximum(c * (c - 1), 1)), 0)
else:
    out = mean
for o, k in zip(out, ok): print(repr(float(o)), int(k))
)",
                    {(dir / "d.txt").string(), numbers(r.XData), "5000.03", "5024.95", rms ? "1" : "0"});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> want = parse(py.out);
    ASSERT_EQ(want.size(), 2u * 249);
    int compared = 0;
    for (std::size_t k2 = 0; k2 < 249; ++k2) {
      // The flag is 0 where a curve covers the point but its spline has no knot on one side, as
      // can happen between the left edge and the first point in view. Extrapolated values are not
      // compared.
      if (want[2 * k2 + 1] == 0.0) continue;
      ++compared;
      EXPECT_NEAR(r.YData[k2], want[2 * k2], 2e-6) << k2 << " rms " << rms;
    }
    // Guards against a pass in which the flags exclude nearly everything.
    EXPECT_GT(compared, 200);
    w = saved;
  }
}

// Three IRAF-made spectra (mk1dspec), one covering only part of the range, averaged by IRAF's scombine and by
// "&Average Curves" on their own grid: both average only the spectra that cover a point.
TEST_F(Averaging, AverageAgreesWithIrafScombine) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  const auto iraf = telk::testing::run_iraf(
      "noao\nartdata\n"
      "mk1dspec (\"s1\", ncols=200, naps=1, wstart=5000., wend=5199., continuum=1000., slope=0., temperature=0., "
      "lines=\"\", nlines=6, peak=-0.5, gfwhm=4., seed=1)\n"
      "mk1dspec (\"s2\", ncols=200, naps=1, wstart=5000., wend=5199., continuum=900., slope=0.1, temperature=0., "
      "lines=\"\", nlines=6, peak=-0.4, gfwhm=5., seed=2)\n"
      "mk1dspec (\"s3\", ncols=150, naps=1, wstart=5050., wend=5199., continuum=1100., slope=-0.2, temperature=0., "
      "lines=\"\", nlines=6, peak=-0.3, gfwhm=3., seed=3)\n"
      "onedspec\n"
      "scombine (\"s1,s2,s3\", \"avg\", group=\"all\", combine=\"average\", reject=\"none\", first=no, "
      "log-, scale=\"none\", zero=\"none\", weight=\"none\", blank=0.)\n"
      "wspectext (\"s1\", \"s1.txt\", header=no)\nwspectext (\"s2\", \"s2.txt\", header=no)\n"
      "wspectext (\"s3\", \"s3.txt\", header=no)\nwspectext (\"avg\", \"avg.txt\", header=no)\n",
      dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.err;
  // Reads a two-column text export into x and y, up to the first line that does not hold two
  // numbers.
  auto columns_of = [&](const std::string& name) {
    std::vector<double> x, y;
    std::istringstream in(telk::testing::read_file(dir / name));
    for (double a, b; in >> a >> b;) {
      x.push_back(a);
      y.push_back(b);
    }
    return std::make_pair(x, y);
  };
  for (const char* name : {"s1.txt", "s2.txt", "s3.txt"}) {
    auto [x, y] = columns_of(name);
    ASSERT_GE(x.size(), 150u) << name;
    hold(MakeDataset(name, x, y));
  }
  const auto [ax, ay] = columns_of("avg.txt");
  ASSERT_EQ(ax.size(), 200u);
  // Half a step of margin on both sides: with step 1 the grid is 5000 to 5199, the 200 points of
  // scombine's result. Below 5050 s3 has no data, so the mean there is that of s1 and s2.
  w.ViewXMin = 4999.5;
  w.ViewXMax = 5199.5;
  dialogs.answer_text("1");
  dialogs.answer_text("avg");
  ASSERT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 4);
  const CommonDataset& r = w.dataset(4);
  ASSERT_EQ(r.PointCount, 200);
  for (std::size_t k = 0; k < 200; ++k) {
    EXPECT_NEAR(r.XData[k], ax[k], 1e-9) << k;
    EXPECT_NEAR(r.YData[k], ay[k], 2e-3) << k;
  }
}

TEST_F(Averaging, OnePointLeftOfTheViewAndNoGridAreHandled) {
  struct Case {
    const char* what;
    std::vector<CommonDataset> sets;
    const char* step;
    // The number of the new dataset as the command returns it, one more than the datasets held, or
    // 0 when nothing is appended.
    int16_t appended;
    std::vector<double> y;  // the average at the grid points
  };
  const std::vector<Case> cases = {
      // A one-point dataset wholly left of the view counts nowhere; the two lines average to 2.
      {"one point left",
       {MakeDataset("p", {1.0}, {100.0}), MakeDataset("a", {10, 11, 12, 13}, {1, 1, 1, 1}), MakeDataset("b", {10, 11, 12, 13}, {3, 3, 3, 3})},
       "1",
       4,
       {2.0, 2.0}},
      // A dataset beyond the view with a single point from its `first` onward is left out too.
      {"one point in view",
       {MakeDataset("q", {5, 12.5}, {50, 60}), MakeDataset("a", {10, 11, 12, 13}, {1, 1, 1, 1})},
       "1",
       3,
       {1.0, 1.0}},
      // A step wider than the view gives no grid point: a message, nothing changes.
      {"no grid", {MakeDataset("a", {10, 11, 12, 13}, {1, 1, 1, 1})}, "100", 0, {}},
  };
  for (const Case& c : cases) {
    w = CommonWindowRecord{};
    for (const CommonDataset& d : c.sets) hold(d);
    // With step 1 this view holds the grid points 11 and 12. In the second case the points of q
    // are 5 and 12.5, so just one of them lies in the view, too few for a curve.
    w.ViewXMin = 10.5;
    w.ViewXMax = 12.6;
    dialogs.clear();
    dialogs.answer_text(c.step);
    dialogs.answer_text("avg");
    EXPECT_EQ(AverageCurvesCommand(w, false, columns, dialogs), c.appended) << c.what;
    if (c.appended == 0) {
      // A refused average must leave the list as long as it was.
      EXPECT_EQ(w.ListCount, static_cast<int16_t>(c.sets.size())) << c.what;
      ASSERT_EQ(messages().size(), 1u) << c.what;
      EXPECT_EQ(messages()[0], "No grid point of step 100 lies in the shown range: nothing is averaged.");
      continue;
    }
    EXPECT_EQ(w.dataset(c.appended).XData, (std::vector<double>{11, 12})) << c.what;
    EXPECT_EQ(w.dataset(c.appended).YData, c.y) << c.what;
  }
}

// The grid of "&Average Curves" is every multiple of the step in the shown range, its ends included: a left edge
// on the grid is the first point (it was dropped), an end whose quotient by the step is a rounding off its whole
// number (0.3 / 0.1, 0.7 / 0.1) is on the grid, and negative ends (velocities) take the multiples inside the view,
// not one beside it. Two straight lines y = x and y = x + 2 average to x + 1 at every point (to the 32-bit floats
// the resampled values are held in).
TEST_F(Averaging, TheGridHoldsEveryMultipleOfTheStepInTheView) {
  const struct {
    double lo, hi;
    const char* step;
    std::vector<double> x;
  } cases[] = {
      {10.0, 13.0, "1", {10, 11, 12, 13}},
      {10.5, 12.6, "1", {11, 12}},
      {0.3, 0.7, "0.1", {0.3, 0.4, 0.5, 0.6, 0.7}},
      {5000.0, 5000.2, "0.05", {5000.0, 5000.05, 5000.1, 5000.15, 5000.2}},
      {-10.3, -2.5, "1", {-10, -9, -8, -7, -6, -5, -4, -3}},
      {-2.0, 1.5, "1", {-2, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi) + " by " + c.step);
    w = CommonWindowRecord{};
    std::vector<double> x, y1, y2;
    for (int k = 0; k <= 40; ++k) {
      // The 41 points reach 1 beyond the view on both sides, so the grid points at its very ends
      // still lie inside both lines. For 10 to 13 they run from 9 to 14 by 0.125.
      x.push_back(c.lo - 1.0 + (c.hi - c.lo + 2.0) * k / 40.0);
      y1.push_back(x.back());
      y2.push_back(x.back() + 2.0);
    }
    hold(MakeDataset("a", x, y1));
    hold(MakeDataset("b", x, y2));
    w.ViewXMin = c.lo;
    w.ViewXMax = c.hi;
    dialogs.clear();
    dialogs.answer_text(c.step);
    dialogs.answer_text("avg");
    ASSERT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 3) << dialogs.transcript();
    const CommonDataset& r = w.dataset(3);
    ASSERT_EQ(r.XData.size(), c.x.size());
    ASSERT_EQ(r.PointCount, static_cast<int32_t>(c.x.size()));
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      EXPECT_NEAR(r.XData[k], c.x[k], 1e-9) << k;
      // The resampled values are held as 32-bit floats: a few of their units in the last place.
      EXPECT_NEAR(r.YData[k], c.x[k] + 1.0, 1e-6 + 2.5e-7 * std::fabs(c.x[k] + 1.0)) << k;
    }
  }
}

// The polarization grid likewise: beams that all start on the grid (4500.0) begin there.
TEST_F(Averaging, PolarizationGridStartsOnACommonEdgeOnTheGrid) {
  // From 4500.0 to 4510.9 by 0.1 there are 110 points with both ends counted. Losing the left edge
  // to rounding would give 109.
  for (int i = 0; i < 4; ++i) hold(MakeDataset("b", {4500.0, 4505.0, 4510.9}, {1, 1, 1}));
  w.XStep = 0.1;
  // An empty answer accepts the step offered, here the XStep of 0.1 set above.
  dialogs.answer_text("");
  PolarizationResult r;
  ASSERT_TRUE(ComputePolarization(w, 4, columns, dialogs, r));
  ASSERT_EQ(r.datasets[0].PointCount, 110);
  EXPECT_NEAR(r.datasets[0].XData.front(), 4500.0, 1e-3);
  EXPECT_NEAR(r.datasets[0].XData.back(), 4510.9, 1e-3);
}

TEST_F(Averaging, CommandChecksAndCancel) {
  EXPECT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 0);
  ASSERT_EQ(messages(), std::vector<std::string>{"Nothing produces nothing... :)"});
  hold(MakeDataset("a", {1, 2, 3}, {1, 2, 3}));
  // In this mode the command returns 0 although a dataset is there and no answer is queued.
  w.Mode = "FREE";
  EXPECT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 0);
  w.Mode = "";
  w.XStep = 0.05;
  dialogs.answer_cancel();
  EXPECT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 0);
  // The offered step is XStep written without its leading zero. Cancelling that question leaves
  // the dataset list as it was.
  EXPECT_EQ(dialogs.records().back().default_text, ".05");
  EXPECT_EQ(w.ListCount, 1);
}

// Five points fix one quartic, so a degree 4 fit through them is exact and can serve as the
// reference. The targets 1.9 and 4.2 lie outside the points and check that the same quartic is
// continued there.
TEST(FivePoint, AgainstPolyfitOnEvenSpacing) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double> x = {2.0, 2.5, 3.0, 3.5, 4.0};
  const std::vector<double> y = {1.3, -0.2, 0.7, 2.9, 1.1};
  const std::vector<double> t = {1.9, 2.1, 2.77, 3.25, 3.99, 4.2};
  const std::vector<double> got = FivePointResample(x, y, t);
  auto py = run_python(
      "import sys, numpy as np\n"
      "x=np.array([float(v) for v in sys.argv[1].split()]); y=np.array([float(v) for v in sys.argv[2].split()])\n"
      "t=np.array([float(v) for v in sys.argv[3].split()])\n"
      "print(' '.join(repr(float(v)) for v in np.polyval(np.polyfit(x, y, 4), t)))\n",
      {numbers(x), numbers(y), numbers(t)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = parse(py.out);
  ASSERT_EQ(want.size(), t.size());
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-10) << i;
  // A quartic on an even longer grid is reproduced wherever the window stands.
  std::vector<double> xl, yl, tl;
  // The samples come from a quartic themselves, so whichever five neighbours are used for a
  // target, the value must be the same.
  for (int i = 0; i < 30; ++i) {
    xl.push_back(10.0 + 0.2 * i);
    yl.push_back(std::pow(xl.back() - 12.0, 4) - 3.0 * xl.back());
  }
  for (double v = 10.05; v < 15.8; v += 0.33) tl.push_back(v);
  const std::vector<double> gl = FivePointResample(xl, yl, tl);
  for (std::size_t i = 0; i < tl.size(); ++i) EXPECT_NEAR(gl[i], std::pow(tl[i] - 12.0, 4) - 3.0 * tl[i], 1e-9) << i;
  // Four points cannot fix a quartic; the result is empty rather than a lower-order estimate.
  EXPECT_TRUE(FivePointResample(std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 2, 3, 4},
                                std::vector<double>{2.5})
                  .empty());
}

// A half-width of 2 means a window of five points, the same as size=5 in scipy. The value at index
// 13 is raised by 40 to give the median an outlier to suppress.
TEST(AverageCleanMedian, InnerPointsAgainstScipyAndItsEdges) {
  TELK_REQUIRE_PYTHON_MODULE("scipy");
  std::vector<double> v;
  for (int i = 0; i < 30; ++i) v.push_back(i + 0.8 * std::sin(i * 1.7) + (i == 13 ? 40.0 : 0.0));
  const std::vector<double> m = RunningMedian(v, 2);
  auto py = run_python(
      "import sys, numpy as np\nfrom scipy.ndimage import median_filter\n"
      "v=np.array([float(x) for x in sys.argv[1].split()])\n"
      "print(' '.join(repr(float(x)) for x in median_filter(v, size=5)))\n",
      {numbers(v)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = parse(py.out);
  ASSERT_EQ(want.size(), 30u);
  // Compares the points that take their own median. The ends are checked apart, because they
  // repeat a neighbour's median while scipy fills its window by reflection.
  for (std::size_t p = 2; p <= 26; ++p) EXPECT_EQ(m[p], want[p]) << p;  // 1-based 3..27
  // Points 1 and 2 take the median of 3; 28, 29 and 30 that of 27.
  EXPECT_EQ(m[0], want[2]);
  EXPECT_EQ(m[1], want[2]);
  for (std::size_t p = 27; p < 30; ++p) EXPECT_EQ(m[p], want[26]) << p;
  // Shows that the check above can fail: if the two medians were equal, a copied value could not
  // be told from a computed one.
  EXPECT_NE(want[27], want[26]);  // the median computed at 28 is indeed overwritten
}

TEST(CleanPair, OnePointFiveTimesTooHighIsReplaced) {
  struct Case {
    double factor;
    bool replaced;
  };
  // The two spectra agree except at index 20, where the undisturbed value is 2 + 0.1 * 20 = 4.
  // Factor 5 raises it to 20, which must be put back to 4; factor 3 raises it to 12, which must
  // stay.
  for (const Case c : {Case{5.0, true}, Case{3.0, false}}) {
    std::vector<double> y1(40), y2(40);
    for (int i = 0; i < 40; ++i) y1[i] = y2[i] = 2.0 + 0.1 * i;
    y1[20] *= c.factor;
    const double original = y1[20];
    double hi = 0.0, lo = 0.0;
    // The ratio of the two spectra written out by hand: 1 everywhere except for the factor at
    // index 20. Both factors give the same two side values, 3 and 0.
    std::vector<double> d(40, 1.0);
    d[20] = c.factor;
    UpperSideSigma(d, hi, 3.0);
    LowerSideSigma(d, lo, 3.0);
    EXPECT_EQ(hi, 3.0);
    EXPECT_EQ(lo, 0.0);
    CleanPairByRatio(y1, y2, 5, 3.0);
    EXPECT_EQ(y1[20], c.replaced ? y2[20] : original) << c.factor;
    // The second spectrum serves as the reference at this point and must keep its value.
    EXPECT_EQ(y2[20], 2.0 + 0.1 * 20);
  }
}

// With three datasets one is left without a partner when they are cleaned in pairs. Each must
// still enter the mean once: (1 + 2 + 6) / 3 = 3, whereas counting the last one twice would give
// 15 / 4 = 3.75.
TEST_F(Averaging, AverageCleanOddCountHoldsEveryDatasetOnce) {
  std::vector<double> x;
  for (int i = 0; i < 25; ++i) x.push_back(6000.0 + 0.5 * i);
  hold(MakeDataset("a", x, std::vector<double>(25, 1.0)));
  hold(MakeDataset("b", x, std::vector<double>(25, 2.0)));
  hold(MakeDataset("c", x, std::vector<double>(25, 6.0)));
  dialogs.answer_text("20");
  dialogs.answer_text("1");
  dialogs.answer_text("clean");
  ASSERT_EQ(AverageCleanCommand(w, dialogs), 4);
  // Constant ratios deviate nowhere: the mean of 1, 2 and 6.
  for (double y : w.dataset(4).YData) EXPECT_DOUBLE_EQ(y, 3.0);
  EXPECT_EQ(w.dataset(4).XData, x);
  EXPECT_EQ(w.dataset(4).HeaderRows, 1);
  EXPECT_EQ(w.dataset(4).YColumn, 2);
  // Unequal datasets are refused.
  w.dataset(2).ShiftX = 0.1;
  dialogs.clear();
  EXPECT_EQ(AverageCleanCommand(w, dialogs), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"Not all Datasets are equal (Lambda1)"});
}

TEST_F(Averaging, WeightedMergeAndTheChain) {
  std::vector<double> xa, ya, xb, yb;
  for (int i = 0; i <= 40; ++i) {
    xa.push_back(100.0 + 0.5 * i);  // 100 .. 120
    ya.push_back(1.0);
  }
  for (int i = 0; i <= 40; ++i) {
    xb.push_back(110.0 + 0.5 * i);  // 110 .. 130
    yb.push_back(3.0);
  }
  hold(MakeDataset("a", xa, ya));
  hold(MakeDataset("b", xb, yb));
  ASSERT_TRUE(WeightedAverageTwoCommand(w, columns, dialogs));
  const CommonDataset& r = w.dataset(3);
  // Each dataset has 41 points and they share 21, so the merged one has 41 + 41 - 21 = 61.
  ASSERT_EQ(r.PointCount, 61);  // 100 .. 130 by 0.5
  EXPECT_EQ(r.XData.front(), 100.0);
  EXPECT_EQ(r.XData.back(), 130.0);
  // Overlap 110..120 (V = 21 points): the weight of b rises from 1/21 to 1.
  EXPECT_FLOAT_EQ(static_cast<float>(r.YData[20]), (1.0f * 20 + 3.0f * 1) / 21);
  // Index 40 is x = 120, the last shared point, where b has the full weight. Index 10, at x = 105,
  // lies before the overlap and keeps the value of a.
  EXPECT_FLOAT_EQ(static_cast<float>(r.YData[40]), 3.0f);
  EXPECT_EQ(r.YData[10], 1.0);

  // The chain whose first merge fails changes nothing and says why.
  w = CommonWindowRecord{};
  hold(MakeDataset("a", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}));
  hold(MakeDataset("b", {11, 12, 13, 14, 15}, {1, 1, 1, 1, 1}));
  // This one would overlap the first, but the chain takes the datasets in order and ends at the
  // failed pair 1 and 2.
  hold(MakeDataset("c", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}));
  dialogs.clear();
  dialogs.answer_text("chain");
  EXPECT_FALSE(WeightedAverageAllCommand(w, columns, dialogs));
  EXPECT_EQ(w.ListCount, 3);
  EXPECT_EQ(w.dataset(3).Header, "c");
  EXPECT_EQ(messages(), std::vector<std::string>{"ERROR: Datasets 1 and 2 do not overlap. No merger!"});

  // A chain over four: the running result replaces the previous one; a short dataset is skipped.
  w = CommonWindowRecord{};
  hold(MakeDataset("a", {1, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 2, 2}));
  // The first merge runs from 1 to 9. The three points of c are too few and are passed over
  // without a message, and d joins at 8 and 9, which extends the result to 13. One dataset is
  // appended for the whole chain, so the list grows from 4 to 5.
  hold(MakeDataset("b", {4, 5, 6, 7, 8, 9}, {2, 2, 2, 2, 2, 2}));
  hold(MakeDataset("c", {8, 9, 10}, {2, 2, 2}));
  hold(MakeDataset("d", {8, 9, 10, 11, 12, 13}, {2, 2, 2, 2, 2, 2}));
  dialogs.clear();
  dialogs.answer_text("chain");
  EXPECT_TRUE(WeightedAverageAllCommand(w, columns, dialogs));
  ASSERT_EQ(w.ListCount, 5);
  EXPECT_EQ(w.ActiveDataset, 5);
  EXPECT_EQ(w.dataset(5).Header, "chain");
  EXPECT_EQ(w.dataset(5).XData.front(), 1.0);
  EXPECT_EQ(w.dataset(5).XData.back(), 13.0);
  for (double y : w.dataset(5).YData) EXPECT_NEAR(y, 2.0, 1e-6);
  EXPECT_TRUE(messages().empty());
}

// ---------------------------------------------------------------------------------------------------------------

TEST_F(Averaging, ArithmeticOnIdenticalAndDifferentGrids) {
  // Identical grids: the result lies where the first operand is drawn.
  hold(MakeDataset("A", {10, 11, 12, 13, 14}, {2, 4, 0, 8, 10}, 0.5));
  // The shift of 0.5 puts A on exactly these positions, so the operands are divided point by
  // point: 2/1, 4/0, 0/2, 8/4 and 10/5 give 2, 0, 0, 2 and 2.
  hold(MakeDataset("B", {10.5, 11.5, 12.5, 13.5, 14.5}, {1, 0, 2, 4, 5}));
  ASSERT_TRUE(DatasetArithmetic(w, 1, 2, "/", columns, dialogs));
  // Three datasets are appended: the result and then both operands under their names with "sm".
  // The last of them becomes the active one.
  ASSERT_EQ(w.ListCount, 5);
  EXPECT_EQ(w.dataset(3).Header, "A_div_B");
  EXPECT_EQ(w.dataset(3).XData, (std::vector<double>{10.5, 11.5, 12.5, 13.5, 14.5}));
  EXPECT_EQ(w.dataset(3).YData, (std::vector<double>{2, 0, 0, 2, 2}));  // a divisor of 0 gives 0
  EXPECT_EQ(w.dataset(4).Header, "Asm");
  EXPECT_EQ(w.dataset(5).Header, "Bsm");
  EXPECT_EQ(w.ActiveDataset, 5);
  // Steps 0.1 and 0.05: the overlap on 0.05.
  w = CommonWindowRecord{};
  std::vector<double> xa, ya, xb, yb;
  for (int i = 0; i <= 50; ++i) {
    xa.push_back(5000.0 + 0.1 * i);
    ya.push_back(2.0 * xa.back());
  }
  // B runs from 5002 to 5005 and A covers all of that, so the overlap on the finer step has 3 /
  // 0.05 + 1 = 61 points. With A = 2x and B = x the difference must equal x.
  for (int i = 0; i <= 60; ++i) {
    xb.push_back(5002.0 + 0.05 * i);
    yb.push_back(xb.back());
  }
  hold(MakeDataset("A", xa, ya));
  hold(MakeDataset("B", xb, yb));
  ASSERT_TRUE(DatasetArithmetic(w, 1, 2, "-", columns, dialogs));
  const CommonDataset& r = w.dataset(3);
  EXPECT_NEAR(r.XData.front(), 5002.0, 1e-9);
  EXPECT_NEAR(r.XData.back(), 5005.0, 1e-6);
  EXPECT_EQ(r.PointCount, 61);
  for (std::size_t j = 0; j < r.XData.size(); ++j) EXPECT_NEAR(r.YData[j], r.XData[j], 1e-6) << j;
  // Under five points: refused.
  w = CommonWindowRecord{};
  hold(MakeDataset("A", {1, 2, 3, 4}, {1, 1, 1, 1}));
  hold(MakeDataset("B", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}));
  dialogs.clear();
  EXPECT_FALSE(DatasetArithmetic(w, 1, 2, "+", columns, dialogs));
  EXPECT_EQ(messages(), std::vector<std::string>{"ERROR: dataset 1 has fewer than 5 points!"});
  EXPECT_EQ(w.ListCount, 2);
}

TEST_F(Averaging, ArithDialogConstantsAndOrder) {
  hold(MakeDataset("Vega", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}));
  hold(MakeDataset("Deneb", {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}));
  hold(MakeDataset("Altair", {1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}));
  ArithDialogState s = LoadArithDialog(w);
  // The entry of the active dataset 1 is replaced by "constant". Operand 0 therefore means the
  // constant, and operand 2 means dataset 3.
  EXPECT_EQ(s.operands, (std::vector<std::string>{"constant", "Dataset_2", "Dataset_3"}));
  EXPECT_TRUE(s.order_enabled);
  // A freshly loaded dialog has no operation chosen, so running it shows a message and returns
  // false.
  EXPECT_FALSE(ArithDoIt(w, s, columns, dialogs));
  EXPECT_EQ(messages().back(), "+,-,/,* operations are valid only");
  s.operation = 2;  // "/"
  s.operand = 0;
  // The leading number is used and written back to the box, so the dataset is named with 2 and not
  // with the text typed.
  s.constant = "2abc";
  ASSERT_TRUE(ArithDoIt(w, s, columns, dialogs));
  EXPECT_EQ(s.constant, "2");
  // A constant changes the dataset in place and renames it; nothing is appended to the list.
  EXPECT_EQ(w.dataset(1).Header, "Vega_div_2");
  EXPECT_EQ(w.dataset(1).YData, (std::vector<double>{.5, 1, 1.5, 2, 2.5}));
  s.operation = 3;  // "*" on X by 1: "Nothing to do"
  s.on_x = true;
  s.constant = "1";
  ArithDoIt(w, s, columns, dialogs);
  EXPECT_EQ(messages().back(), "Nothing to do");
  // "Dataset" first: dataset 3 minus the active dataset 1.
  s = LoadArithDialog(w);
  s.operation = 1;
  // Index 2 is Dataset_3. Its constant 3 minus the halved first dataset gives 3 - 0.5 = 2.5 down
  // to 3 - 2.5 = 0.5, so the active dataset is the second operand here.
  s.operand = 2;
  ASSERT_TRUE(ArithDoIt(w, s, columns, dialogs));
  EXPECT_EQ(w.dataset(4).Header, "Altair_-_Vega_div_2");
  EXPECT_EQ(w.dataset(4).YData, (std::vector<double>{2.5, 2, 1.5, 1, .5}));
  // Every dataset times 0.5, renamed.
  s = LoadArithDialog(w);
  s.operation = 3;
  s.operand = 0;
  s.constant = "0.5";
  s.process_all = true;
  // Taken before the run, because working through all datasets must end with the last of them
  // active.
  const int16_t count = w.DatasetCount;
  ASSERT_TRUE(ArithDoIt(w, s, columns, dialogs));
  EXPECT_EQ(w.dataset(2).Header, "Deneb_mul_0.5");
  EXPECT_EQ(w.ActiveDataset, count);
}

TEST_F(Averaging, PolarizationRatiosAtEffectiveXWithoutStacking) {
  // The stored X is lowered by the shift that the dataset then carries, so the drawn position is
  // 4500.02 + 0.1 * i whatever the shift. A grid built from the stored X would start 0.3 too low.
  auto beam = [](double level, double shift) {
    std::vector<double> x, y;
    for (int i = 0; i <= 120; ++i) {
      x.push_back(4500.02 + 0.1 * i - shift);
      y.push_back(level);
    }
    return MakeDataset("beam", x, y, shift);
  };
  // V/I: a1 = 1.1, a3 = 0.9, a2 = 0.9, a4 = 1.1 -> 10 %; the stacking step must not enter.
  for (double v : {1.1, 0.9, 0.9, 1.1}) hold(beam(v, 0.3));
  w.ShiftY = 0.5;
  w.XStep = 0.25;
  // The range is 12 wide: this step would need about 1.2 million points, and the next one is wider
  // than the whole range. Each refusal asks again until 0.1 is accepted.
  dialogs.answer_text("0.00001");  // too many points
  dialogs.answer_text("100");      // too few
  dialogs.answer_text("0.1");
  PolarizationResult r;
  ASSERT_TRUE(ComputePolarization(w, 4, columns, dialogs, r));
  EXPECT_EQ(messages(), (std::vector<std::string>{"Too small Wavelength (Velocity) step",
                                                   "Too large Wavelength (Velocity) step"}));
  EXPECT_EQ(w.XStep, 100.0);  // the step before the last question
  ASSERT_EQ(r.datasets.size(), 1u);
  EXPECT_EQ(r.datasets[0].Header, "V/I");
  EXPECT_EQ(r.datasets[0].FileName, "beam.txt_cirpol_v2i.txt");
  // Effective range 4500.02 .. 4512.02: the grid 4500.1 .. 4512.0.
  EXPECT_EQ(r.datasets[0].PointCount, 120);
  EXPECT_NEAR(r.datasets[0].XData.front(), 4500.1, 1e-3);
  for (double y : r.datasets[0].YData) EXPECT_NEAR(y, 10.0, 1e-4);
  // U/I: q1 = -q2 = 0.02, u1 = u2.
  w = CommonWindowRecord{};
  for (double v : {1.02, 0.98, 1.0, 1.0, 0.98, 1.02, 1.0, 1.0}) hold(beam(v, 0.0));
  hold(beam(7.0, 0.0));  // a ninth dataset is ignored
  w.XStep = 0.1;
  dialogs.clear();
  dialogs.answer_text("");
  // The same result object is used again, so the single dataset of the first run must be gone and
  // four new ones stand in its place.
  ASSERT_TRUE(ComputePolarization(w, 8, columns, dialogs, r));
  ASSERT_EQ(r.datasets.size(), 4u);
  EXPECT_EQ(r.active, 3);
  for (std::size_t j = 0; j < r.datasets[0].YData.size(); ++j) {
    EXPECT_NEAR(r.datasets[0].YData[j], 2.0, 1e-4);
    EXPECT_NEAR(r.datasets[1].YData[j], 0.0, 1e-5);
    EXPECT_NEAR(r.datasets[2].YData[j], 2.0, 1e-4);
    EXPECT_NEAR(r.datasets[3].YData[j], 0.0, 1e-5);
  }
  CommonWindowRecord target;
  // Starts from an empty record, so its counters, title and active dataset must all come from this
  // call.
  FillPolarizationWindow(target, r);
  EXPECT_EQ(target.ListCount, 4);
  EXPECT_EQ(target.XTitle, "Wavelength (A)");
  EXPECT_EQ(target.ActiveDataset, 3);
}

TEST_F(Averaging, PolarizationGridBounds) {
  auto beam = [](double lo, double hi) { return MakeDataset("b", {lo, (lo + hi) / 2, hi}, {1, 1, 1}); };
  // Neither end lies on the grid: the first multiple of 0.1 inside is 4500.1 and the last is
  // 4510.9, which makes 109 points. Rounding an end outward would add 4500.0 or 4511.0, where the
  // beams have no data.
  for (int i = 0; i < 4; ++i) hold(beam(4500.02, 4510.98));
  w.XStep = 0.1;
  dialogs.answer_text("");
  PolarizationResult r;
  ASSERT_TRUE(ComputePolarization(w, 4, columns, dialogs, r));
  EXPECT_EQ(r.datasets[0].PointCount, 109);
  EXPECT_NEAR(r.datasets[0].XData.back(), 4510.9, 1e-3);
}

}  // namespace
}  // namespace telk::specbench
