// The exact position's numbers against scipy and numpy: the splined profile against a natural cubic spline, the
// mirror's score against Pearson's coefficient of the resampled mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "platform/gui/canvas.hpp"
#include "specbench/common_window/exact_position.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// An absorption line of `n` points on a slope with a little ripple, in raw counts around 20000.
CommonWindowRecord line_window(int n) {
  // The line sits at 0.43 n and not in the middle, and both its place and its width grow with n,
  // so a window of 10 points has the same shape as one of 100.
  CommonWindowRecord w;
  CommonDataset d;
  for (int j = 1; j <= n; ++j) {
    d.XData.push_back(6560 + 0.05 * j);
    const double t = (j - 0.43 * n) / (0.12 * n);
    // The slope and the ripple keep the line from being symmetric, so its mirror differs from it
    // and a score of 1 cannot come about by itself.
    d.YData.push_back(20000 + 15.0 * j - 9000 * std::exp(-t * t) + 120 * std::sin(1.7 * j));
  }
  d.PointCount = n;
  w.Datasets = {d};
  w.ListCount = w.DatasetCount = 1;
  w.ActiveDataset = 1;
  RecomputeCommonLimits(w);
  return w;
}

std::string write_floats(const telk::testing::ScratchDir& dir, const std::string& name, const std::vector<float>& v) {
  std::ostringstream s;
  // Nine significant digits are enough to bring any float back unchanged, so Python works on the
  // same values as the code under test.
  s << std::setprecision(9);
  for (float x : v) s << x << "\n";
  const std::string path = (dir.path() / name).string();
  telk::testing::write_file(path, s.str());
  return path;
}

// Reads until the first word that is not a number, so a stray word in the output shortens the
// list. The caller's check of the size then catches it.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST(ExactPositionPeers, ProfileIsTheNaturalSpline) {
  TELK_REQUIRE_PYTHON_MODULE("scipy.interpolate");
  telk::testing::ScratchDir dir;
  for (int n : {10, 37, 100}) {
    SCOPED_TRACE(n);
    CommonWindowRecord w = line_window(n);
    platform::Canvas c(400, 300);
    ExactState e;
    float k1 = static_cast<float>(n), k2 = 1;  // reversed: CalcPOS swaps them
    CalcPOS(c, w, e, k1, k2, 400, 384);
    // The limits are swapped in the caller's variables, so k1 is 1 after the call although 1 was
    // passed as k2.
    ASSERT_EQ(k1, 1.0f);
    // Each gap between two points is cut into four steps: 4 (n - 1) + 1 = 4 n - 3 values, which is
    // 37 for 10 points. The script puts its knots at 1, 5, 9 and so on to match.
    ASSERT_EQ(e.Profile.size(), static_cast<std::size_t>(4 * n - 3));
    std::vector<float> knots;
    // The counts are rounded to float before the reference spline is made, so both sides start
    // from single precision.
    for (double y : w.dataset(1).YData) knots.push_back(static_cast<float>(y));
    const std::string kp = write_floats(dir, "knots" + std::to_string(n), knots);
    const telk::testing::RunResult py = telk::testing::run_python(
        "import sys, numpy as np\n"
        "from scipy.interpolate import CubicSpline\n"
        "y=np.loadtxt(sys.argv[1]); n=len(y); x=1+4*np.arange(n)\n"
        "s=CubicSpline(x,y,bc_type='natural')\n"
        "print(' '.join(repr(float(v)) for v in s(np.arange(1,4*n-2))))\n",
        {kp});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    const std::vector<double> ref = numbers(py.out);
    ASSERT_EQ(ref.size(), e.Profile.size());
    // The tolerance is taken from the range because floats near 20000 are about 0.002 apart. With
    // a range of roughly 9000 it comes to about 0.009, a few such steps.
    const double range = *std::max_element(ref.begin(), ref.end()) - *std::min_element(ref.begin(), ref.end());
    for (std::size_t k = 0; k < ref.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(e.Profile[k], ref[k], 1e-6 * range);
    }
  }
}

TEST(ExactPositionPeers, ScoreIsPearsonOfTheResampledMirror) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  telk::testing::ScratchDir dir;
  CommonWindowRecord w = line_window(41);
  platform::Canvas c(400, 300);
  ExactState e;
  float k1 = 1, k2 = 41;
  CalcPOS(c, w, e, k1, k2, 400, 384);
  // Both curves are written once, before the loop, so the reference holds for each shift only as
  // long as Plotcut2 leaves Profile and Mirror as they are.
  const std::string prof = write_floats(dir, "profile", e.Profile);
  const std::string mirr = write_floats(dir, "mirror", e.Mirror);
  // Both branches (mirror left and right of the origin), whole, quarter and odd shifts.
  for (double shift : {-7.3, -2.25, -0.1, 0.0, 0.6, 3.0, 11.85}) {
    SCOPED_TRACE(shift);
    e.AutoFlag = "A";
    // A shift of -2.25 or 3.0 is a whole number of quarter steps, 9 or 12, while 0.6 is 2.4 steps
    // and needs interpolation. End moves with Start, so the length stays Span.
    e.Start = static_cast<float>(e.Origin + shift);
    e.End = static_cast<float>(e.Start + e.Span);
    Plotcut2(c, w, e);
    const bool later = e.Origin > e.Start;
    // The overlap is Span less the size of the shift, cut to whole units. With a Span of 40, for
    // example, a shift of -7.3 leaves 32.7, so 32 units and 128 samples are compared.
    const double m = later ? std::trunc(static_cast<double>(e.End) - e.Origin) : std::trunc(e.Origin + e.Span - e.Start);
    const int samples = static_cast<int>(m * 4);
    // Two samples would always correlate perfectly or not at all, so at least three are needed for
    // the comparison to mean something.
    ASSERT_GE(samples, 3);
    // ARRR's resampling: j = the integer part of s toward zero, f = s - j (negative for negative shifts).
    const telk::testing::RunResult py = telk::testing::run_python(
        "import sys, numpy as np\n"
        "P=np.loadtxt(sys.argv[1],dtype=np.float32); Mi=np.loadtxt(sys.argv[2],dtype=np.float32)\n"
        "a=np.float32(sys.argv[3]); b=np.float32(sys.argv[4]); n=int(sys.argv[5]); later=sys.argv[6]=='1'\n"
        "spec,ref=(Mi,P) if later else (P,Mi)\n"
        "if not later: a,b=b,a\n"
        "s=np.float32((a-b)/np.float32(0.25)); j=int(np.trunc(s)); f=np.float32(s-np.float32(j))\n"
        "k=np.arange(1,n+1)\n"
        "work=(spec[k+j-1]+(spec[k+j]-spec[k+j-1])*f).astype(np.float32)\n"
        "print(repr(float(np.corrcoef(work.astype(np.float64),ref[:n].astype(np.float64))[0,1])))\n",
        {prof, mirr, std::to_string(static_cast<double>(e.Origin)), std::to_string(static_cast<double>(e.Start)),
         std::to_string(samples), later ? "1" : "0"});
    // Checked before the output is read, because std::stod throws on the empty text that a failed
    // script leaves.
    ASSERT_EQ(py.exit_code, 0) << py.err;
    EXPECT_NEAR(e.Correlation, std::stod(py.out), 1e-6);
  }
}

}  // namespace
}  // namespace telk::specbench
