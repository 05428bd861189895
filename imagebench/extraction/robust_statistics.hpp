// Robust statistics shared by the image workbench's tools.
#pragma once

#include <span>

namespace telk::extraction {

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
// kept (sigma then 0), or when a pass keeps no fewer values than the pass before.
// One value gives that value with sigma 0 and kept 1; no values give 0.
ClippedMean SigmaClippedMeanR4(double k, std::span<const double> values);

}  // namespace telk::extraction
