// The Fourier transforms of the spectrum workbench on 1-based arrays (element 0 unused): the cross-correlation
// of velocities takes both transforms, the smoothing of orders the Fourier filter (SmoothByFourierFilter, beside
// the signal-to-noise estimate that shares it). All three run the shared transforms of numerics/smooth_fft.hpp,
// so the whole suite has one FFT with one sign, packing and scale.
#pragma once

#include <cstdint>
#include <vector>

namespace telk::specbench {

// ComputeComplexFft - in-place transform of nn complex values
// Given:    data   data(1..2 nn): value k (0-based) in data(2k + 1) (real) and data(2k + 2) (imaginary)
//           nn     a power of two, at least 2
//           isign  1: sum over k of value_k exp(+2 pi i j k / nn); -1: the same with exp(-2 pi i j k / nn).
//                  Neither is normalised: forward then backward gives nn times the data.
// Returns:  false, data unchanged, for nn below 2 or not a power of two, an isign other than 1 or -1, or an
//           array holding fewer than 2 nn values after element 0.
bool ComputeComplexFft(std::vector<double>& data, int32_t nn, int32_t isign);

// ComputeRealFft - in-place transform of 2n real values in packed form
// Given:    data   data(1..2n)
//           n      a power of two, at least 2
//           isign  1 forward: data(1) the zero-frequency term, data(2) the real term of frequency n, data(2j + 1)
//                  and data(2j + 2) the real and imaginary parts of frequency j = 1..n - 1 (kernel
//                  exp(+2 pi i j k / 2n)); -1 the inverse from that packing, which returns n times the data.
// Returns:  false, data unchanged, as ComputeComplexFft.
bool ComputeRealFft(std::vector<double>& data, int32_t n, int32_t isign);

}  // namespace telk::specbench
