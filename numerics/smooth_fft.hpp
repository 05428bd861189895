// Fourier low-pass smoothing of a sampled curve (the order finder's cross-cut, spectra).
#pragma once

#include <span>

#include "common/result.hpp"

namespace telk::numerics {

// ComplexFft - in-place radix-2 transform of n complex values (decimation in time, no normalisation)
// Given:    data       2n values, real and imaginary parts interleaved (data[2k], data[2k + 1] = value k)
//           n          a power of two, at least 1
//           direction  +1: sum over k of data_k exp(+2 pi i j k / n); -1: the same with exp(-2 pi i j k / n)
// Returns:  a failure, data unchanged, when n is not a power of two or data holds fewer than 2n values.
Result ComplexFft(std::span<double> data, int n, int direction);

// SplitComplexFft - the transform of ComplexFft on values held as separate real and imaginary parts
// Given:    in_re, in_im    n values each (value k = in_re[k] + i in_im[k])
//           n, direction    as ComplexFft
// Returned: out_re, out_im  n values each: the transform (arrays apart from the input)
// Returns:  a failure, outputs unchanged, when n is not a power of two, an array holds fewer than n values or the
//           direction is neither +1 nor -1.
Result SplitComplexFft(std::span<const double> in_re, std::span<const double> in_im, std::span<double> out_re,
                       std::span<double> out_im, int n, int direction);

// RealFft - in-place transform of 2n real values through ComplexFft of n complex ones
// Given:    data       2n real values
//           n          a power of two, at least 1
//           direction  +1 forward; any other value inverse
// Returned: forward: data[0] the zero-frequency term, data[1] the term of the highest frequency n (both real),
//           data[2j], data[2j + 1] the real and imaginary parts of frequency j = 1..n - 1, all with the positive
//           exponent exp(+2 pi i j k / 2n). Inverse undoes it up to a factor n (forward then inverse multiplies the
//           data by n).
// Returns:  a failure, data unchanged, as ComplexFft.
Result RealFft(std::span<double> data, int n, int direction);

// RealSeriesFromSpectrum - the real series of n points whose transform is P, through one complex transform of
// n/2 values
// Given:    spec_re, spec_im  frequencies 0..n/2 of P (real and imaginary parts; the other frequencies are the
//                             mirrored conjugates, P(n - j) = conj P(j); the imaginary parts at 0 and n/2 are not
//                             read)
//           n                 a power of two, at least 2
//           direction         +1 or -1, the sign of the exponent
// Returned: out               n values: out[t] = sum over j = 0..n-1 of P(j) exp(direction 2 pi i j t / n)
// Returns:  a failure, out unchanged, when n is not a power of two of at least 2, an array is too short (n/2 + 1
//           spectrum values, n outputs) or the direction is neither +1 nor -1.
Result RealSeriesFromSpectrum(std::span<const double> spec_re, std::span<const double> spec_im,
                              std::span<double> out, int n, int direction);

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

}  // namespace telk::numerics
