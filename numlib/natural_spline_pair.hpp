// Two natural cubic splines resampled on one regular grid at once, as the cross-correlation resamples an object
// and its template: the values are those of two SPLINE4 calls, bit for bit, in less time (the two eliminations,
// each a chain of dependent divisions, run side by side).
#pragma once

#include <cstdint>

namespace telk95 {

// One spline of the pair: its n points x(1..n), y(1..n) (x[0], y[0] for point 1), its four work arrays of at least
// n elements (element 0 of a and of d zero, as SPLINE4 wants them) and where its values go.
struct SplineOnGrid {
  int32_t n = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  double* result = nullptr;
};

// SplinePairOnGrid - both splines evaluated at start + (k - 1) step, k = first..last, into result[k - first];
// exactly SPLINE4(first) then SPLINE4(second) with these arguments, failures recorded alike.
void SplinePairOnGrid(const SplineOnGrid& first_spline, const SplineOnGrid& second_spline, int32_t first,
                      int32_t last, double start, double step);

}  // namespace telk95
