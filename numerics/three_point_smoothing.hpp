// Smooth3Point - three-point smoothing of a stretch of a vector, in place.
#pragma once

#include <span>

namespace telk::numerics {

// Smooths values[first..last] (1-based indices into `values`, values[0] is index 1) from a copy of the originals:
// the first point becomes (5 v(first) + 2 v(first + 1) - v(first + 2)) / 6, every inner point the mean of itself
// and its two neighbours, the last (5 v(last) + 2 v(last - 1) - v(last - 2)) / 6. Nothing outside the range
// changes. A range of fewer than three points, or one that does not lie inside the vector, is left unchanged.
void Smooth3Point(std::span<float> values, int first, int last);

}  // namespace telk::numerics
