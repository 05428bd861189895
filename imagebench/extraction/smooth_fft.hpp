// Fourier low-pass smoothing of a sampled curve (the order finder's cross-cut, spectra).
#pragma once

#include <span>

#include "common/result.hpp"

namespace telk::extraction {

// The largest padded length SmoothFft accepts.
inline constexpr int kSmoothFftMaxLength = 1048576;

// SmoothFftLength - the padded length m of SmoothFft: the smallest power of two with m >= n + 2 window (at
// least 1); 0 when that exceeds kSmoothFftMaxLength.
int SmoothFftLength(int n, int window);

// SmoothFft - smooths values[0..n-1] in place by a Fourier low-pass filter over `window` points
// The straight line through the first and the last value is taken off, the data are padded with zeros to the
// length m of SmoothFftLength, the component of frequency k (k = 0 .. m/2, and its mirror m - k) is multiplied by
// max(0, 1 - (k window / m)^2), the data are transformed back and the line is put back on. `values` must hold
// at least m elements (the padding is written into it).
// Returns:  failure "Too long spectrum", with the values unchanged, when m would exceed 1048576; failure when
//           `values` is shorter than m or n < 1.
Result SmoothFft(std::span<double> values, int n, int window);

}  // namespace telk::extraction
