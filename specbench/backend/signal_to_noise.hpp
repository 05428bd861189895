// Signal-to-noise estimates over a marked stretch of the current order: mean over scatter of the flux, and mean
// over scatter of the flux divided by its Fourier-smoothed self (which takes off the continuum's slope and bend).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

// What an estimate gives the window: whether SignalToNoise was set, the message of a refusal (an OK box), the
// plot label "S/N=..." and the numbers drawn (mean and scatter; the smoothed stretch of the Fourier estimate).
struct SnEstimate {
  bool stored = false;
  std::string message;
  std::string label;
  double mean = 0.0, sigma = 0.0;
  std::vector<double> smoothed;
};

// EstimateSignalToNoise - mean / scatter of the flux over x1..x2 (whole pixels, at least six); light-red marks at
// both ends and dotted yellow lines at mean and mean +- sigma over the shown range. NaN pixels are left out of both
// sums; fewer than six pixels with a value are refused with a message naming the NaN pixels. A scatter of 0
// changes nothing.
SnEstimate EstimateSignalToNoise(SpectrumRecord& record, platform::Canvas* canvas, double x1, double x2,
                                 double y_min, double y_max);

// EstimateSignalToNoiseFourier - the same on flux / smoothed flux, smoothing over `smoothing_range` pixels (the
// range the window asked for and remembers). Refused with its message for 24 pixels or fewer, a range of 2 or
// less, a range above the stretch's length less 2, a stretch above 1048576 pixels and a stretch holding NaN pixels
// (the smoothing needs them all); the filter's refusal and a scatter of 0 change nothing.
SnEstimate EstimateSignalToNoiseFourier(SpectrumRecord& record, platform::Canvas* canvas, double x1, double x2,
                                        double y_min, double y_max, int32_t smoothing_range);

// NanPixelsText - "<k> of the <n> pixels <x1>..<x2> are NaN" ("is NaN" for one), the reason a measurement over
// those pixels gives when it cannot do without them.
std::string NanPixelsText(int32_t nan_pixels, int32_t x1, int32_t x2);

// SmoothByFourierFilter - the shared Fourier smoothing on work(1..n) (element 0 unused), replaced by the smoothed
// values; false, work unchanged, when the filter refuses or work holds a NaN (or infinite) value: "<k> of the <n>
// pixels 1..<n> are NaN: the Fourier smoothing needs a value in every pixel" (a transform would spread it over all).
bool SmoothByFourierFilter(std::vector<double>& work, int32_t n, int32_t smoothing_range, std::string* message = nullptr);

}  // namespace telk::specbench
