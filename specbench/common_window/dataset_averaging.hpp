// Averaging commands of the Common window: the plain average (or its standard error) of all datasets on a regular
// grid over the shown range, the weighted merge of two overlapping datasets and its chained form over all
// datasets, and the average of equally sampled datasets cleaned pair by pair against a running median.
//
// Effective X is XData + ShiftX. Every command appends its result as the new active dataset and leaves the
// drawing to its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "specbench/backend/common_export.hpp"  // AsciiColumns: the ASCII-file settings a computed dataset takes
#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

// Where a long command reports its stages: the window caption ("&Average Curves") and the progress window.
struct AveragingFeedback {
  std::function<void(const std::string&)> caption;  // sets the window caption; empty: not shown
  platform::Progress* progress = nullptr;
};

// The default name of an average: "<ViewXMin #0.000>-<ViewXMax #0.000>_Ave<count>".
std::string DefaultAverageName(const CommonWindowRecord& w, int count);

// FivePointResample - Lagrange interpolation through five nodes taken as equally spaced, with a window that only
// moves right. x ascending, at least five points; targets ascending. Empty for fewer than five points.
std::vector<double> FivePointResample(std::span<const double> x, std::span<const double> y,
                                      std::span<const double> targets);
std::vector<float> FivePointResample(std::span<const float> x, std::span<const float> y,
                                     std::span<const float> targets);

// AverageCurves - "&Average Curves" (rms false) and "RMS spectrum" (rms true) after the menu's checks: asks for
// the step, resamples every dataset by the natural spline onto the grid of whole steps inside the shown range,
// appends the mean (or the standard error of the mean) and asks its header. A dataset with fewer than two points
// from its first point in the view onward is left out; a step that gives no grid point is refused with a
// message. Returns the new dataset, 0 when nothing was appended.
int16_t AverageCurves(CommonWindowRecord& w, bool rms, const AsciiColumns& columns, platform::Dialogs& dialogs,
                      const AveragingFeedback& feedback = {});

// The menu commands: "Nothing produces nothing... :)" in an empty window, nothing in mode "FREE".
int16_t AverageCurvesCommand(CommonWindowRecord& w, bool rms, const AsciiColumns& columns,
                             platform::Dialogs& dialogs, const AveragingFeedback& feedback = {});

// Why a weighted merge appended nothing.
enum class MergeOutcome { Created, NoOverlap, TooFewPoints };

// WeightedAverageCurve - merges datasets a and b (1-based) with linear weights across their overlap, on the finer
// of their mean steps, in 32-bit floats. Unless all_mode it shows the failure messages and asks the header
// (default name made now); in all_mode `header` is used unchanged and nothing is shown.
MergeOutcome WeightedAverageCurve(CommonWindowRecord& w, int16_t a, int16_t b, bool all_mode, std::string header,
                                  const AsciiColumns& columns, platform::Dialogs& dialogs);

// "make Weighted Ave. Curve (2 datasets)": the pair 1 and 2 in a window of two, else asked. Nothing in mode "FREE"
// or with fewer than two datasets. Returns true when a dataset was appended.
bool WeightedAverageTwoCommand(CommonWindowRecord& w, const AsciiColumns& columns, platform::Dialogs& dialogs);

// "make Weighted Ave. Curve": datasets 1 and 2 merged, then the running result merged with 3, 4, ..., each new
// result replacing the previous one. When the first merge fails the chain stops with a message and nothing
// changes. Returns true when a merged dataset was left.
bool WeightedAverageAllCommand(CommonWindowRecord& w, const AsciiColumns& columns, platform::Dialogs& dialogs,
                               platform::Progress* progress = nullptr);

// RunningMedian - the median of every window of 2 half + 1 values; the half left-most medians take the first
// computed one, and the positions n - half .. n take the median computed at n - half - 1. With fewer values than
// one window every median is the median of all values.
std::vector<double> RunningMedian(std::span<const double> v, int half);

// UpperSideSigma / LowerSideSigma - the iterated n-sigma threshold of the values above (below) 1; `t` is left as
// it is when that side holds no value.
void UpperSideSigma(std::span<const double> v, double& t, double nsigma);
void LowerSideSigma(std::span<const double> v, double& t, double nsigma);

// CleanPairByRatio - cleans y1 and y2 against each other through the running median of their ratio (values at or
// below 0 first set to 1); a point deviating by the threshold or more is replaced by its partner times the local
// median ratio.
void CleanPairByRatio(std::vector<double>& y1, std::vector<double>& y2, int window, double nsigma);

// AverageCleanCurves - "Average&&Clean Curves with Equal Length, Lambda1 and deltaLambda" after the menu's checks.
// With an odd count the last dataset is cleaned against a copy of dataset 1 and only its own cleaned copy is
// added, so the mean holds every dataset once. Returns the new dataset, 0 when refused (a dataset holding NaN
// points: "Dataset <i>: <k> of its <n> points are NaN: Average&Clean needs a value in every point").
int16_t AverageCleanCurves(CommonWindowRecord& w, platform::Dialogs& dialogs, platform::Progress* progress = nullptr);

// The menu command: "At least 2 datasets needed." under two datasets, nothing in mode "FREE".
int16_t AverageCleanCommand(CommonWindowRecord& w, platform::Dialogs& dialogs, platform::Progress* progress = nullptr);

}  // namespace telk::specbench
