// Averaging Common-window datasets of which one has a NaN gap (left by the reduction): the average is that of
// the datasets with a value at each point (numpy's nanmean of the same values), and the weighted merge of two
// overlapping datasets takes the other one's value across the gap (numpy evaluating the polynomial both lie on).
#include "specbench/common_window/dataset_averaging.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/tests/dataset_fixture.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

std::string Numbers(const std::vector<double>& v) {
  std::ostringstream o;
  o.precision(17);
  for (double x : v) o << x << ' ';
  return o.str();
}

// The numbers of a peer's output, "nan" included.
std::vector<double> Values(const std::string& out) {
  std::istringstream in(out);
  std::vector<double> v;
  for (std::string word; in >> word;) v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

class NanPixelsAveraging : public ::testing::Test {
 protected:
  platform::ScriptedDialogs dialogs;
  CommonWindowRecord w;
  AsciiColumns columns{3, 1, 2};
  void hold(CommonDataset d) {
    w.Datasets.push_back(std::move(d));
    w.DatasetCount = w.ListCount = static_cast<int16_t>(w.Datasets.size());
    w.ActiveDataset = 1;
  }
};

// Three noisy datasets made by numpy on one grid of 0.1 A; the second has NaN at 5003.0..5004.0 A. The average on
// the same grid passes through the points (a spline at its own nodes), so it is the mean of the values there.
TEST_F(NanPixelsAveraging, AverageIsTheMeanOfTheDatasetsWithAValue) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const auto made = telk::testing::run_python(R"(
import numpy as np
rng = np.random.default_rng(5)
x = 5000 + 0.1 * np.arange(101)
ys = [1 - 0.3 * np.exp(-((x - 5004.2) / 0.4) ** 2) + rng.normal(0, 0.01, x.size) for _ in range(3)]
ys[1][30:41] = np.nan
print(' '.join(repr(float(v)) for v in x))
for y in ys:
    print(' '.join(repr(float(v)) for v in y))
m = np.nanmean(np.array(ys, dtype=np.float32).astype(float), axis=0)
print(' '.join(repr(float(v)) for v in m))
)");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::istringstream lines(made.out);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(Values(line));
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<double>& x = rows[0];
  for (int i = 1; i <= 3; ++i) hold(testing::MakeDataset("s" + std::to_string(i), x, rows[static_cast<size_t>(i)]));
  ASSERT_TRUE(std::isnan(w.dataset(2).YData[35]));
  w.ViewXMin = 4999.95;
  w.ViewXMax = 5010.05;
  dialogs.answer_text("0.1");
  dialogs.answer_text("");
  ASSERT_EQ(AverageCurvesCommand(w, false, columns, dialogs), 4);
  const CommonDataset& r = w.dataset(4);
  ASSERT_EQ(r.PointCount, 101);
  const std::vector<double>& mean = rows[4];
  for (std::size_t k = 0; k < 101; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(r.XData[k], x[k], 1e-9);
    EXPECT_NEAR(r.YData[k], mean[k], 1e-6);
  }
}

// Two datasets on a parabola, overlapping over 110..120; the first has NaN at 112..114. The merge is the parabola
// everywhere: across the gap the second dataset alone gives it.
TEST_F(NanPixelsAveraging, WeightedMergeBridgesAGapWithTheOtherDataset) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  auto parabola = [](double x) { return 2.0 + 0.1 * (x - 100.0) - 0.002 * (x - 100.0) * (x - 100.0); };
  std::vector<double> xa, ya, xb, yb;
  for (int i = 0; i <= 40; ++i) {
    xa.push_back(100.0 + 0.5 * i);
    ya.push_back(xa.back() >= 112.0 && xa.back() <= 114.0 ? std::nan("") : parabola(xa.back()));
    xb.push_back(110.0 + 0.5 * i);
    yb.push_back(parabola(xb.back()));
  }
  hold(testing::MakeDataset("a", xa, ya));
  hold(testing::MakeDataset("b", xb, yb));
  ASSERT_TRUE(WeightedAverageTwoCommand(w, columns, dialogs));
  const CommonDataset& r = w.dataset(3);
  ASSERT_EQ(r.PointCount, 61);
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
x = np.array(sys.argv[1].split(), float)
print(' '.join(repr(float(v)) for v in np.polyval([-0.002, 0.1, 2.0], x - 100)))
)",
                                            {Numbers(r.XData)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const std::vector<double> want = Values(py.out);
  ASSERT_EQ(want.size(), 61u);
  // The five-point interpolation is exact on a parabola; NaN only where neither dataset has a value, which is
  // nowhere (the gap lies inside the overlap; a's own nodes around it carry its NaN into a's values there).
  for (std::size_t k = 0; k < 61; ++k) EXPECT_NEAR(r.YData[k], want[k], 1e-5) << "x " << r.XData[k];
}

// Average&Clean cleans pairs through running medians and clipping thresholds that a NaN point would take over:
// a dataset with one is refused by name, before any question.
TEST_F(NanPixelsAveraging, AverageAndCleanNamesADatasetWithNanPoints) {
  std::vector<double> x, y;
  for (int i = 0; i < 50; ++i) {
    x.push_back(5000.0 + 0.1 * i);
    y.push_back(1.0 + 0.01 * (i % 5));
  }
  hold(testing::MakeDataset("s1", x, y));
  y[20] = y[21] = std::nan("");
  hold(testing::MakeDataset("s2", x, y));
  EXPECT_EQ(AverageCleanCurves(w, dialogs), 0);
  EXPECT_EQ(dialogs.texts(),
            std::vector<std::string>{"Dataset 2: 2 of its 50 points are NaN: Average&Clean needs a value in every point"});
  EXPECT_EQ(w.DatasetCount, 2);
}

}  // namespace
}  // namespace telk::specbench
