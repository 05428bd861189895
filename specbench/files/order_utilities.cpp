/*
 * Searches, scans, normalises and sorts rows of numbers, and interpolates a wavelength between
 * pixels. Positions count from 1 throughout, but storage differs: vectors leave element 0 unused,
 * while a span holds position p in element p - 1. The routines keep no state between calls, and
 * those given explicit limits mostly rely on the caller for indices that exist.
 */
#include "specbench/files/order_utilities.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/sorting.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

int32_t FindNearestIndex(const std::function<double(int32_t)>& at, int32_t first, int32_t last, double value) {
  if (last < first) return 1;
  // The scale must run one way throughout, as only its two ends decide the direction; equal ends
  // count as ascending.
  const bool ascending = at(last) >= at(first);
  auto before = [&](double a, double b) { return ascending ? a < b : a > b; };  // a comes before b in the scale
  int32_t lo = first, hi = last;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const double here = at(mid);
    if (here == value) return mid;
    // For 10, 20, 30, 40 at indices 1 to 4 and the value 25, the first middle is 2; 25 lies
    // between 20 and 30 at equal distances, so the result is 3.
    if (mid < last) {
      const double next = at(mid + 1);
      if (before(here, value) && before(value, next))
        return std::fabs(value - here) < std::fabs(next - value) ? mid : mid + 1;
    }
    // The range has shrunk to its upper end without enclosing the value: 50 in the scale above
    // moves on to index 4 and stops here.
    if (hi == mid) return mid < 1 ? 1 : mid;
    if (before(value, here))
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 1;
}

// Compares exactly, without a tolerance: 0, 0, 0, 5, 7 gives 3. An empty row or a single pixel
// counts as constant and gives 0.
int32_t FindLeadingFlatEdge(std::span<const float> row) {
  const auto n = static_cast<int32_t>(row.size());
  for (int32_t p = 2; p <= n; ++p)
    if (row[static_cast<std::size_t>(p - 1)] != row[0]) return p - 1;
  return 0;
}

// The mirror of the leading search: 5, 7, 0, 0 gives 3.
int32_t FindTrailingFlatEdge(std::span<const float> row) {
  const auto n = static_cast<int32_t>(row.size());
  for (int32_t p = n - 1; p >= 1; --p)
    if (row[static_cast<std::size_t>(p - 1)] != row[static_cast<std::size_t>(n - 1)]) return p + 1;
  return 0;
}

double MaxOfDoubleArray(const std::vector<double>& values) {
  double m = 0.0;
  for (std::size_t i = 1; i < values.size(); ++i) m = std::max(m, values[i]);
  return m;
}

double MaxOfDoubleRange(const std::vector<double>& values, int32_t first, int32_t last, int32_t& index) {
  index = first;
  // Read before any comparison, so `first` must be a valid element even when the range is empty.
  double m = values[static_cast<std::size_t>(first)];
  for (int32_t i = first + 1; i <= last; ++i) {
    // The strict comparison keeps the earliest index among equal maxima.
    if (values[static_cast<std::size_t>(i)] > m) {
      m = values[static_cast<std::size_t>(i)];
      index = i;
    }
  }
  return m;
}

int32_t FindNearestIndexVariant(const std::vector<double>& values, double v, std::optional<int32_t> upper) {
  const auto last_element = static_cast<int32_t>(values.empty() ? 0 : values.size() - 1);
  // Cuts a limit beyond the vector back to its last element. With no usable element the result is
  // still 1, so the caller must check the size before reading there.
  const int32_t last = upper ? std::min(*upper, last_element) : last_element;
  const int32_t found = FindNearestIndex([&](int32_t i) { return values[static_cast<std::size_t>(i)]; }, 1, last, v);
  return std::max(found, 1);
}

void NormalizeArrayRowToMean(std::span<float> row, int32_t first, int32_t last) {
  // Summed in double so that a long row of 32-bit values does not lose digits.
  double sum = 0.0;
  for (int32_t i = first; i <= last; ++i) sum += row[static_cast<std::size_t>(i - 1)];
  double mean = sum / (last - first + 1);
  if (mean == 0.0) mean = 1.0;
  for (int32_t i = first; i <= last; ++i)
    row[static_cast<std::size_t>(i - 1)] = static_cast<float>(row[static_cast<std::size_t>(i - 1)] / mean);
}

void LineThroughTwoPoints(double x1, double y1, double x2, double y2, double& intercept, double& slope) {
  const double sx = x1 + x2, sy = y1 + y2, sxy = x1 * y1 + x2 * y2, sxx = x1 * x1 + x2 * x2;
  // Equals -(x2 - x1)^2. For (1, 3) and (3, 7) it is 16 - 20 = -4, the slope is (40 - 48) / -4 = 2
  // and the intercept (10 - 8) / 2 = 1.
  const double den = sx * sx - 2 * sxx;
  slope = den == 0.0 ? 1.0 : (sx * sy - 2 * sxy) / den;
  intercept = (sy - slope * sx) / 2;
}

void LineThroughTwoPointsSingle(float x1, float y1, float x2, float y2, float& intercept, float& slope) {
  // The slope from the differences themselves: the least-squares sums of 32-bit squares (sx^2 - 2 sxx, which is
  // -(x2 - x1)^2) lose the difference of pixel positions in the thousands to rounding, and a line from a knot at
  // pixel 4000 to the cursor 3.3 pixels on came out with a slope 36 % too steep.
  const float sx = x1 + x2, sy = y1 + y2;
  const float dx = x2 - x1;
  slope = dx == 0.0f ? 1.0f : (y2 - y1) / dx;
  intercept = (sy - slope * sx) / 2;
}

void QuickSortPairsDouble(int32_t count, std::vector<double>& keys, std::vector<double>& carried) {
  numerics::detail::QuickSortRange(
      1, count, [&](long i) { return keys[static_cast<std::size_t>(i)]; },
      [&](long i, long j) {
        std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
        std::swap(carried[static_cast<std::size_t>(i)], carried[static_cast<std::size_t>(j)]);
      });
}

void QuickSortPairsSingle(int32_t count, std::vector<float>& keys, std::vector<float>& carried) {
  // Needed before the pointers are formed: an empty vector has no element 0 to step over.
  if (count <= 0) return;
  numerics::QuickSortPair(std::span<float>(keys.data() + 1, static_cast<std::size_t>(count)),
                          std::span<float>(carried.data() + 1, static_cast<std::size_t>(count)));
}

double WavelengthAtPosition(const SpectrumRecord& r, double x) {
  const int16_t o = r.CurrentOrder;
  const int32_t n = r.PixelCount;
  if (n < 1) return 0.0;
  if (x < 1.0) return r.Wavelength(1, o) / 10000.0;
  // Must precede the interpolation, which reads pixel i + 1: below n, the whole part is at most n
  // - 1.
  if (x >= n) return r.Wavelength(n, o) / 10000.0;
  const auto i = static_cast<int32_t>(x);
  const double w0 = r.Wavelength(i, o), w1 = r.Wavelength(i + 1, o);
  // The table holds units of 0.0001 A. Between 50000000 and 50001000, a quarter of a pixel on
  // gives 50000250, returned as 5000.025.
  return (w0 + (x - i) * (w1 - w0)) / 10000.0;
}

}  // namespace telk::specbench
