// Robust statistics shared by the workbenches' tools, the extraction and the averaging of extracted
// spectra: k-sigma-clipped means, running medians, one-sided clip levels of ratio vectors and the cleaning of
// two spectra of one order against each other.
//
// Nothing keeps state between calls. Failures come back as a Result with the caller's vectors unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace telk::numerics {

// Outcome of SigmaClippedMeanR4.
struct ClippedMean {
  double mean = 0.0;   // mean of the last pass (0 for no values)
  int kept = 0;        // values kept when the iteration stopped
  int passes = 0;      // means computed (0 for fewer than two values)
  double sigma = 0.0;  // last standard deviation; 0 when fewer than two values remained
};

// SigmaClippedMeanR4 - iterative k-sigma-clipped mean
// Each pass takes the mean and sigma (divisor kept - 1) of the kept values, then flags every value (also one
// rejected before) as kept exactly when |v - mean| < k sigma. It stops when sigma is 0, when fewer than two are
// kept (sigma then 0), or when a pass keeps no fewer values than the pass before. The mean returned is that of
// the last pass, computed before the last flagging.
// One value gives that value with sigma 0 and kept 1; no values give 0.
ClippedMean SigmaClippedMeanR4(double k, std::span<const double> values);

// SigmaClippedMeanMarked - the same clipped mean, passing back the verdict on every value
// Given:    k, values   as above
// Returned: flags[i]    -1 when value i was kept by the last flagging, 0 when rejected; left untouched for fewer
//                       than two values. `flags` must be at least as long as `values`.
// Returns:  the clipped mean.
double SigmaClippedMeanMarked(double k, std::span<const double> values, std::span<std::int16_t> flags);

// MedianInPlace - the median of v (the mean of the two middle values for an even count), 0 for no values; v may
// be reordered.
// Its bits are those of std::nth_element's value of rank n/2 (from 0) and, for an even count, 0.5 x (that value
// + the largest before it) on v as given: where v holds a NaN or a negative zero that is what is computed; on
// other values (up to 16, or 512 and more) a faster road gives the same bits, leaving v as it is.
double MedianInPlace(std::vector<double>& v);

// UpperMedianInPlace - the value of rank n/2 (from 0) of v: the median of an odd count, the upper of the two
// middle values of an even one; 0 for no values; v may be reordered. Its bits are those of std::nth_element on v
// as given (up to 16 values without a NaN or a negative zero, a sorting network gives them faster).
float UpperMedianInPlace(std::span<float> v);

// UpperMediansOf15 - medians[k] = UpperMedianInPlace of the fifteen values rows[k][0..14], for k < count (the same
// bits), four runs at a time where they hold no NaN and no negative zero; the runs are left as they are.
void UpperMediansOf15(const float* const* rows, std::size_t count, float* medians);

// Outcome of MedianAndScaledMad.
struct RobustLocation {
  double median = 0.0;  // median (the mean of the two middle values for an even count); 0 for no values
  double sigma = 0.0;   // 1.4826 x the median absolute deviation from it: a normal distribution's sigma
};

// MedianAndScaledMad - robust location and scale of a few values
// Given:    values  the values (scratch in `work`, which is overwritten; pass a vector kept across calls)
// Returns:  their median and scaled median absolute deviation (each MedianInPlace's, the deviations taken in the
//           values' order). Up to half the values may lie anywhere without moving either figure far, so one
//           outlier among them cannot hide itself by raising the scale.
RobustLocation MedianAndScaledMad(std::span<const double> values, std::vector<double>& work);

// RunningMedian - running median of odd window w
// Given:    input   float[n]
//           window  in/out: below 3 becomes 3, an even value is raised by one (in the caller's variable)
// Returned: output  float[n] (at least n long): position i = h+1..n-h (h = w \ 2) the median of input[i-h..i+h];
//                   positions 1..h take the first median, positions n-h+1..n the last one (that of n-h).
// Returns:  a failure, output unchanged, when n < w.
Result RunningMedian(std::span<const float> input, std::span<float> output, int& window);

// RunningMedianWithHalfWidth - the same with half-width h, centre c (1-based rank in the sorted window) and
// window length w all given by the caller (w odd, h = w \ 2, c = h + 1 in the suite); nothing is corrected.
// Returns:  a failure, output unchanged, when n < w, h < 0, 2h + 1 != w or c lies outside 1..w.
Result RunningMedianWithHalfWidth(std::span<const float> input, std::span<float> output, int h, int c, int w);

// RatioClipLevelAboveOne - one-sided clip level of the ratios above 1
// Given:    ratio        float vector; positions first..last (1-based, inside the vector) are used
//           k            clipping factor
// Returned: level        k times the population sigma about the mean of the values v > 1, refined by passes that
//                        drop values lying at least the level above the current mean (values below the mean are
//                        always kept) until a pass keeps no more values than the one before; 3 when a pass
//                        leaves nothing to measure. Untouched when no value exceeds 1.
void RatioClipLevelAboveOne(int first, int last, std::span<const float> ratio, double& level, double k);

// RatioClipLevelBelowOne - the twin on the values strictly below 1 (the rejection is still of values lying the
// level above the mean).
void RatioClipLevelBelowOne(int first, int last, std::span<const float> ratio, double& level, double k);

// CleanSpectrumPairByRatio - cleans two spectra of one order against each other through their ratio
// Given:    a, b     float[n] (equal lengths), changed in place
//           window   running-median window (below 3: 3; even: + 1; the caller's value is not changed)
//           k        clipping factor
// Returned: every value <= 0 of a or b becomes 1; where the ratio a/b departs from its running median by at
//           least the clip level of its side, the spectrum that sticks out is replaced by the other one scaled by
//           that local median ratio.
// Returns:  a failure with both spectra unchanged when their lengths differ, n is shorter than the window or a
//           ratio (times 10000) exceeds the 32-bit float range.
Result CleanSpectrumPairByRatio(std::span<float> a, std::span<float> b, int window, double k);

// FillWithOnes - every element := 1
void FillWithOnes(std::span<float> values);

}  // namespace telk::numerics
