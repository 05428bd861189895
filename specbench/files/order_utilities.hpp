// Small routines on the rows of a spectrum that many measurements share: the flat runs at the ends of an order,
// maxima, interpolation at a fractional index, normalisation to the mean, the line through two points and the
// sort of pairs.
//
// Arrays are 1-based (element 0 unused) unless a span is taken.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace telk::specbench {

struct SpectrumRecord;

// The nearest-index search over indices first..last of a scale that runs either way (its direction taken from the
// first and last element): a bisection that stops on an equal element or when the value lies between two
// neighbours, giving the nearer of the two and the later one on a tie. Values beyond the ends give first or last;
// an empty range (last < first) gives 1.
int32_t FindNearestIndex(const std::function<double(int32_t)>& at, int32_t first, int32_t last, double value);

// FindLeadingFlatEdge - the last pixel (1-based) of the run at the start of row[0..n-1] equal to its first value
// (1 when pixel 2 differs); 0 when the whole row is constant.
int32_t FindLeadingFlatEdge(std::span<const float> row);
// FindTrailingFlatEdge - the first pixel of the run at the end equal to the last value (n when pixel n - 1
// differs); 0 when the whole row is constant.
int32_t FindTrailingFlatEdge(std::span<const float> row);

// MaxOfDoubleArray - the largest of values(1..size - 1), starting from 0 (never below 0).
double MaxOfDoubleArray(const std::vector<double>& values);
// MaxOfDoubleRange - the largest of values(first..last) and the index of its first occurrence.
double MaxOfDoubleRange(const std::vector<double>& values, int32_t first, int32_t last, int32_t& index);

// FindNearestIndexVariant - the index (1..upper, upper by default size - 1) of values whose element is nearest v,
// by the nearest-index search of a scale running either way (list_lookups.hpp): the later of two equally near
// neighbours, 1 or upper beyond the ends; at least 1 (also for an empty range).
int32_t FindNearestIndexVariant(const std::vector<double>& values, double v, std::optional<int32_t> upper = {});

// InterpolateAtFractionalIndex - values(x) for a whole x; values(k) + (values(k + 1) - values(k)) (x - k) for a
// fractional x of whole part k >= 1; values(1) for |x| < 1. Inline: the correlation's error takes it at every
// grid point of every fit.
inline double InterpolateAtFractionalIndex(const std::vector<double>& values, double x) {
  if (std::abs(x) < 1.0) return values[1];
  const auto k = static_cast<int32_t>(std::trunc(x));
  if (x == k) return values[static_cast<std::size_t>(k)];
  return values[static_cast<std::size_t>(k)] +
         (values[static_cast<std::size_t>(k + 1)] - values[static_cast<std::size_t>(k)]) * (x - k);
}

// NormalizeArrayRowToMean - row[first - 1..last - 1] divided by its mean (by 1 when the mean is 0).
void NormalizeArrayRowToMean(std::span<float> row, int32_t first, int32_t last);

// LineThroughTwoPoints - y = intercept + slope x through both points (their least-squares line); slope 1 when the
// abscissae are equal.
void LineThroughTwoPoints(double x1, double y1, double x2, double y2, double& intercept, double& slope);
// LineThroughTwoPointsSingle - the same in 32-bit floats, the slope taken as (y2 - y1) / (x2 - x1); callers pass
// distinct abscissae (equal ones give slope 1 as above rather than a division by zero).
void LineThroughTwoPointsSingle(float x1, float y1, float x2, float y2, float& intercept, float& slope);

// QuickSortPairsDouble, QuickSortPairsSingle - keys(1..count) ascending by the suite's quicksort, each exchange
// applied to carried too (not stable).
void QuickSortPairsDouble(int32_t count, std::vector<double>& keys, std::vector<double>& carried);
void QuickSortPairsSingle(int32_t count, std::vector<float>& keys, std::vector<float>& carried);

// The wavelength (A) at fractional pixel x of the current order: pixel 1's below 1, the last pixel's at or beyond
// the last, else linear between Fix(x) and Fix(x) + 1.
double WavelengthAtPosition(const SpectrumRecord& record, double x);

}  // namespace telk::specbench
