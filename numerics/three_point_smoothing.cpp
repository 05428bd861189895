// Three-point smoothing: see three_point_smoothing.hpp.
#include "numerics/three_point_smoothing.hpp"

#include <vector>

namespace telk::numerics {

// Reads from a snapshot, since in place the mean at i would take a neighbour at i - 1 that was
// already smoothed.
void Smooth3Point(std::span<float> values, int first, int last) {
  // The earlier tests leave last at 3 or more, so the cast never turns a negative index into a
  // huge size.
  if (first < 1 || last - first < 2 || static_cast<std::size_t>(last) > values.size()) return;
  const std::vector<float> v(values.begin(), values.end());
  auto at = [&v](int i) { return v[static_cast<std::size_t>(i - 1)]; };
  values[static_cast<std::size_t>(first - 1)] = (5.0f * at(first) + 2.0f * at(first + 1) - at(first + 2)) / 6.0f;
  for (int i = first + 1; i <= last - 1; ++i)
    values[static_cast<std::size_t>(i - 1)] = (at(i - 1) + at(i) + at(i + 1)) / 3.0f;
  values[static_cast<std::size_t>(last - 1)] = (5.0f * at(last) + 2.0f * at(last - 1) - at(last - 2)) / 6.0f;
}

}  // namespace telk::numerics
