/*
 * Finds the noisy runs at the two ends of an order and has them cut. SegmentNoise gives one noise
 * value per segment, SigmaCutEdges compares these with their median, and CutOrderEdge changes the
 * record. Noisy segments enclosed by quiet ones are not touched.
 */
#include "specbench/processing/sigma_cut_edges.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/robust_statistics.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/record_flags.hpp"

namespace telk::specbench {

std::vector<double> SegmentNoise(std::span<const float> flux, int32_t segments) {
  const auto n = static_cast<int32_t>(flux.size());
  std::vector<double> noise;
  // A segment needs two pixels for one difference; otherwise the result is empty.
  if (segments < 1 || n / segments < 2) return noise;
  const int32_t length = n / segments;
  std::vector<double> d, work;
  for (int32_t k = 0; k < segments; ++k) {
    // 103 pixels in 10 segments: length 10, the last segment holds elements 90..102.
    const int32_t a = k * length, b = k + 1 == segments ? n : a + length;  // elements a..b-1
    d.clear();
    for (int32_t i = a; i + 1 < b; ++i) d.push_back(static_cast<double>(flux[as_index(i + 1)]) - flux[as_index(i)]);
    // The difference of two independent pixels has sqrt(2) times the pixel sigma.
    noise.push_back(numerics::MedianAndScaledMad(d, work).sigma / std::sqrt(2.0));
  }
  return noise;
}

std::vector<EdgeCut> SigmaCutEdges(SpectrumRecord& r, const SigmaCutSettings& s,
                                   const std::function<void(int16_t)>& order_done) {
  std::vector<EdgeCut> cuts;
  const int32_t n = r.PixelCount;
  const int32_t segments = s.segments;
  if (segments < 2 || n / segments < kSigmaCutShortestSegment || !(s.sigma > 0.0)) return cuts;
  const int32_t length = n / segments;
  const int16_t first = std::max<int16_t>(1, s.first_order);
  const int16_t last = std::min<int16_t>(r.OrderCount, s.last_order);
  for (int16_t o = first; o <= last; ++o) {
    const std::vector<double> noise =
        SegmentNoise(std::span<const float>(&r.Flux(1, as_index(o)), as_index(n)), segments);
    // The median gets a copy, because noisy() needs the values in segment order.
    std::vector<double> sorted = noise;
    const double typical = numerics::MedianInPlace(sorted);
    const double limit = s.sigma * typical;
    auto noisy = [&](int32_t k) { return noise[as_index(k)] > limit; };
    int32_t left = 0;  // leading noisy segments
    while (left < segments && noisy(left)) ++left;
    // Stopping at left keeps the two runs from overlapping when every segment is noisy.
    int32_t right = segments;  // first segment of the trailing noisy run
    while (right > left && noisy(right - 1)) --right;
    // CutOrderEdge marks a cut order unsaved.
    if (typical > 0.0 && left < segments) {
      // With length 100, left = 2 passes -201 and right = 8 passes 800, both 1-based pixels of the
      // quiet segments.
      if (left > 0 && CutOrderEdge(r, o, -(left * length + 1))) cuts.push_back({o, -(left * length + 1)});
      if (right < segments && CutOrderEdge(r, o, right * length)) cuts.push_back({o, right * length});
    }
    if (order_done) order_done(o);
  }
  return cuts;
}

}  // namespace telk::specbench
