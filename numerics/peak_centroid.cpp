// Peak centroids: see peak_centroid.hpp.
#include "numerics/peak_centroid.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"

namespace telk::numerics {

namespace {

int round_even(float v) { return static_cast<int>(text::round_half_even(v)); }

}  // namespace

PeakCentroid ProfilePeakCentroid(const RowProfile& profile, int i1, int i2, float level, float& start,
                                 int image_height) {
  PeakCentroid out;
  if (i1 == i2) {
    out.centre = static_cast<float>(i1);
    return out;
  }
  if (start == static_cast<float>(i2)) start = static_cast<float>(i2 - 1);
  auto usable = [&](int j) { return j > 1 && j <= image_height && profile.has(j); };

  float total = 0.0f;
  float moment = 0.0f;
  float previous = 0.0f;
  int rows = 0;
  const float growth = 1.005f;

  // One walk: adds rows while they lie at or above the level and raise the total of the last accepted row by more
  // than 0.5 %. The downward walk takes the start row itself, the upward one begins above it, so every row counts
  // once. A row that fails the growth test is summed but not accepted: the upward walk measures its first row
  // against the total before it.
  auto walk = [&](int j, int step, int end) {
    while (step < 0 ? j >= end : j <= end) {
      if (!usable(j)) {
        j += step;
        continue;
      }
      const float d = profile.at(j) - level;
      if (!(d >= 0.0f)) {  // below the level, or a blank (NaN) pixel, which is not at or above it either
        previous = total;
        return;
      }
      total += d;
      moment += d * static_cast<float>(j);
      ++rows;
      if (growth * previous < total) {
        previous = total;
        j += step;
        continue;
      }
      return;
    }
  };
  const int seed = round_even(start);
  walk(seed, -1, i1);
  walk(seed + 1, +1, i2);

  out.sum = total;
  if (total * moment == 0.0f)
    out.centre = static_cast<float>(i2 - i1) / 2.0f + static_cast<float>(i1);
  else
    out.centre = moment / total;
  out.width = static_cast<float>(rows);
  return out;
}

float ImageColumnCentroid(const Matrix<float>& image, int column, int r1, int r2, float& level) {
  if (r1 == r2) return static_cast<float>(r1);
  const auto col = static_cast<std::size_t>(column);
  if (level == 0.0f) {
    float lowest = 1e30f;
    for (int r = r1; r <= r2; ++r) lowest = std::min(lowest, image(col, static_cast<std::size_t>(r)));
    level = lowest;
  }
  float moment = 0.0f;
  float weight = 0.0f;
  for (int r = r1; r <= r2; ++r) {
    const float d = image(col, static_cast<std::size_t>(r)) - level;
    if (std::isnan(d)) continue;  // a blank pixel carries no light; it must not turn the centre into NaN
    moment += d * static_cast<float>(r);
    weight += d;
  }
  if (moment * weight == 0.0f) return static_cast<float>(r2 - r1) / 2.0f + static_cast<float>(r1);
  return moment / weight;
}

}  // namespace telk::numerics
