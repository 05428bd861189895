// Pixels that are no number: a dead pixel, row or column flagged NaN (a float frame's mask, an integer frame's
// BLANK), a saturated one flagged infinite. The order finder and the extraction sums read an order's pixels
// through PixelAcrossTheOrder, so that one such pixel in an aperture leaves the order's centroid and sum standing
// (a dead row along the dispersion put no number into every sum of the stretch it crosses, written as 0.0001).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "common/matrix.hpp"

namespace telk::imagebench {

namespace detail {
// Row `row` of a column of `rows` rows read through `at` (1-based), filled as PixelAcrossTheOrder says.
template <class At>
double FilledAcross(const At& at, std::size_t rows, std::size_t row) {
  const float v = at(row);
  if (std::isfinite(v)) return v;
  double sum = 0.0;
  int count = 0;
  for (const std::size_t t : {row - 1, row + 1})
    if (t >= 1 && t <= rows && std::isfinite(at(t))) {
      sum += at(t);
      ++count;
    }
  return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}
}  // namespace detail

// Pixel (column, row) of `image` (rows run across the orders), or, when it is not finite, the mean of the finite
// pixels above and below it in its column; NaN when neither is (a dead column across the orders, which leaves that
// column without a value).
inline double PixelAcrossTheOrder(const Matrix<float>& image, std::size_t column, std::size_t row) {
  // The finite pixel, nearly every one, is read here, in the caller's loop (through the fill's call it cost the
  // order finder some 8 % of its time on a large frame).
  const float v = image(column, row);
  if (std::isfinite(v)) return v;
  return detail::FilledAcross([&](std::size_t t) { return image(column, t); }, image.size2(), row);
}

// The same on a cut across the orders: element y - 1 holds row y.
inline double PixelAcrossTheOrder(std::span<const float> cut, std::size_t row) {
  return detail::FilledAcross([&](std::size_t t) { return cut[t - 1]; }, cut.size(), row);
}

// Every pixel of a cut across the orders read as PixelAcrossTheOrder reads it: never infinite, NaN only where three
// rows in a row are no number. The mask editor's cross cut is read so (an infinite pixel set its plot's scale and
// was the peak its re-centring and resize took), and so are the cuts those routines are given.
inline std::vector<float> CutAcrossTheOrder(std::span<const float> cut) {
  std::vector<float> filled(cut.size());
  for (std::size_t y = 1; y <= cut.size(); ++y) filled[y - 1] = static_cast<float>(PixelAcrossTheOrder(cut, y));
  return filled;
}

}  // namespace telk::imagebench
