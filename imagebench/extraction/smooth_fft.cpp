// Fourier smoothing: see smooth_fft.hpp.
#include "imagebench/extraction/smooth_fft.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace telk::extraction {
namespace {

// In-place iterative radix-2 transform of a power-of-two length; sign -1 forward, +1 backward (unscaled).
void Fft(std::vector<std::complex<double>>& a, int sign) {
  const std::size_t n = a.size();
  // Bit-reversal reordering: j is i with its bits reversed, stepped by adding one at the top bit
  // and carrying downward. For n = 8, i = 1, 2, 3 pair with j = 4, 2, 6.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j exchanges a pair once; a second swap from the other index would
    // undo it.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(len);
    const std::size_t half = len / 2;
    for (std::size_t k = 0; k < half; ++k) {
      const std::complex<double> w(std::cos(angle * static_cast<double>(k)), std::sin(angle * static_cast<double>(k)));
      for (std::size_t i = k; i < n; i += len) {
        const std::complex<double> u = a[i];
        const std::complex<double> v = a[i + half] * w;
        a[i] = u + v;
        a[i + half] = u - v;
      }
    }
  }
}

}  // namespace

int SmoothFftLength(int n, int window) {
  // Summed in long long, since n + 2 window may exceed the range of int.
  const long long need = static_cast<long long>(n) + 2LL * window;
  long long m = 1;
  while (m < need) {
    m <<= 1;
    if (m > kSmoothFftMaxLength) return 0;
  }
  return static_cast<int>(m);
}

Result SmoothFft(std::span<double> values, int n, int window) {
  if (n < 1) return Result::failure("SmoothFft: no values");
  const int m = SmoothFftLength(n, window);
  if (m == 0) return Result::failure("Too long spectrum");
  if (values.size() < static_cast<std::size_t>(m)) return Result::failure("SmoothFft: the array is too short");
  const double first = values[0];
  // A single value has no slope, and n - 1 would divide by zero.
  const double slope = n > 1 ? (values[static_cast<std::size_t>(n - 1)] - first) / (n - 1) : 0.0;
  std::vector<std::complex<double>> data(static_cast<std::size_t>(m));
  for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)] - (first + slope * i);
  Fft(data, -1);
  for (int k = 0; k < m; ++k) {
    // With n = 100 and window = 10, m is 128: k = 6 gives f = 0.469 and factor 0.780, k = 13 gives
    // f above 1 and factor 0. The mirror m - k gets the same factor, which keeps the result real.
    const double f = static_cast<double>(k <= m / 2 ? k : m - k) * window / m;
    const double factor = std::max(0.0, 1.0 - f * f);
    data[static_cast<std::size_t>(k)] *= factor;
  }
  Fft(data, +1);
  for (int i = 0; i < m; ++i) {
    // Neither transform is scaled, so the forward and backward pair has multiplied the data by m.
    const double v = data[static_cast<std::size_t>(i)].real() / m;
    values[static_cast<std::size_t>(i)] = i < n ? v + first + slope * i : v;
  }
  return Result::success();
}

}  // namespace telk::extraction
