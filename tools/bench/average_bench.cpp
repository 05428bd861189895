// Times "&Average Curves" over 20 datasets of 100000 points in a warm process: "average <ms>" is the median of the
// runs asked for of AverageCurves (natural spline of every dataset onto the grid, the mean where each dataset
// covers); "check <value>" is the average at the grid's middle point. With a second argument the average's grid and
// values (float64, all X then all Y) are written to that file, which tools/bench/average_vs_scipy compares with
// scipy's.
// Usage: telk-average-bench [runs] [average.bin]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/common_window/dataset_averaging.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telk::specbench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  constexpr int kSets = 20, kPoints = 100000;
  CommonWindowRecord base;
  for (int i = 0; i < kSets; ++i) {
    CommonDataset d;
    d.Header = "s";
    d.PointCount = kPoints;
    for (int j = 0; j < kPoints; ++j) {
      // The same formula as the scipy side: X from 5000 in steps of 0.01 plus 0.0007 i, a line and a ripple.
      const double x = 5000.0 + 0.0007 * i + 0.01 * j;
      d.XData.push_back(x);
      d.YData.push_back(1.0 - 0.3 * std::exp(-std::pow((x - 5400.0) / 2.0, 2)) + 0.01 * std::sin(0.37 * j + i));
    }
    base.Datasets.push_back(std::move(d));
  }
  base.ListCount = base.DatasetCount = kSets;
  base.ActiveDataset = 1;
  base.ViewXMin = 5000.0;
  base.ViewXMax = 5999.0;
  std::vector<double> t;
  double check = 0.0;
  CommonDataset average;
  for (int r = 0; r <= runs; ++r) {
    CommonWindowRecord w = base;
    telk::platform::ScriptedDialogs dialogs;
    dialogs.answer_text("0.01");
    dialogs.answer_text("avg");
    const auto t0 = std::chrono::steady_clock::now();
    AverageCurves(w, false, AsciiColumns{}, dialogs);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r) t.push_back(ms);  // the first run warms up
    const CommonDataset& a = w.Datasets.back();
    check = a.YData[a.YData.size() / 2];
    if (r == runs) average = a;
  }
  std::printf("average %.3f\ncheck %.9f\n", median(t), check);
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    for (const auto* v : {&average.XData, &average.YData})
      out.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size() * sizeof(double)));
    if (!out) return 1;
  }
  return 0;
}
