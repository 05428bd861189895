// The automatic cut of noisy order edges ("Bad pixels > Auto" of telk20t's spectrum window).
//
// Each order is split into S equal segments of L = NAXIS1 / S pixels (the last one also takes the remainder).
// A segment's noise is the scaled median absolute deviation of its first differences,
// 1.4826 median|d - median(d)| / sqrt(2), d(i) = f(i + 1) - f(i) for both pixels in the segment: the pixel
// noise of white noise, blind to a smooth slope and to a few lines or spikes. The order's typical noise T is the
// median of its S segment noises. From each edge inward, every segment whose noise exceeds sigma * T is noisy,
// up to the first one that is not; the noisy run is then cut as an F4/F5 cut at the nearest pixel of the clean
// segment next to it (left: -p with p the first pixel of that segment, so pixels 1..p take the flux at p; right:
// p its last pixel, so p..NAXIS1 take it; a divided order takes the rounded continuum level). An order with T = 0
// (no scatter to compare with) or without any clean segment is left as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "specbench/files/cut_edges.hpp"

namespace telk::specbench {

struct SpectrumRecord;

struct SigmaCutSettings {
  double sigma = 3.0;                       // > 0
  int32_t segments = 10;                    // 2 .. NAXIS1 / kSigmaCutShortestSegment
  int16_t first_order = 1, last_order = 1;  // inside 1..OrderCount, first <= last
};

// Segments must hold this many pixels at least (three differences for the scatter).
inline constexpr int32_t kSigmaCutShortestSegment = 4;

// SegmentNoise - the robust noise of each of `segments` equal segments of `flux` (layout as above).
std::vector<double> SegmentNoise(std::span<const float> flux, int32_t segments);

// SigmaCutEdges - cuts the noisy edges of orders first_order..last_order and marks each changed order unsaved.
// Returns the cuts made, orders ascending, a left cut before a right one. `order_done` is told after each order.
// The settings must be valid for the record (the window checks them).
std::vector<EdgeCut> SigmaCutEdges(SpectrumRecord& record, const SigmaCutSettings& settings,
                                   const std::function<void(int16_t order)>& order_done = {});

}  // namespace telk::specbench
