// Fourier smoothing and the transforms under it: see smooth_fft.hpp.
#include "numerics/smooth_fft.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

namespace telk::numerics {
namespace {

bool IsPowerOfTwo(int n) { return n >= 1 && (n & (n - 1)) == 0; }

// The butterflies and the real-data recombination below are written 1-based, as the sums are usually printed;
// d(i) is data[i - 1].
struct OneBased {
  double* p;
  double& operator()(long i) const { return p[i - 1]; }
};

void ComplexFftUnchecked(double* data, long n, int direction) {
  const OneBased d{data};
  // Bit reversal of the n complex positions.
  long j = 1;
  for (long i = 1; i <= 2 * n - 1; i += 2) {
    if (j > i) {
      std::swap(d(j), d(i));
      std::swap(d(j + 1), d(i + 1));
    }
    long m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  // Danielson-Lanczos butterflies; the twiddle factor advances by the trigonometric recurrence, which keeps
  // the rounding of a long transform small without a sine per step.
  long mmax = 2;
  while (2 * n > mmax) {
    const long step = 2 * mmax;
    const double theta = 6.28318530717959 / (direction * static_cast<double>(mmax));
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (long m = 1; m <= mmax - 1; m += 2) {
      for (long i = m; i <= 2 * n; i += step) {
        const long k = i + mmax;
        const double tr = wr * d(k) - wi * d(k + 1);
        const double ti = wr * d(k + 1) + wi * d(k);
        d(k) = d(i) - tr;
        d(k + 1) = d(i + 1) - ti;
        d(i) += tr;
        d(i + 1) += ti;
      }
      const double wt = wr;
      wr = wr + (wpr * wr - wpi * wi);
      wi = wi + (wpr * wi + wpi * wt);
    }
    mmax = step;
  }
}

void RealFftUnchecked(double* data, long n, int direction) {
  const OneBased d{data};
  const double c1 = 0.5;
  double c2 = 0.0;
  double theta = 3.141592653589795 / static_cast<double>(n);
  if (direction == 1) {
    c2 = -0.5;
    ComplexFftUnchecked(data, n, +1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  // Frequencies j and n - j are untangled together; for n = 1 there is no pair.
  const long last = n >= 2 ? n / 2 + 1 : 1;
  for (long i = 2; i <= last; ++i) {
    const long i1 = 2 * i - 1, i2 = i1 + 1, i3 = 2 * n + 3 - i2, i4 = i3 + 1;
    const double h1r = c1 * (d(i1) + d(i3));
    const double h1i = c1 * (d(i2) - d(i4));
    const double h2r = -c2 * (d(i2) + d(i4));
    const double h2i = c2 * (d(i1) - d(i3));
    d(i1) = h1r + wr * h2r - wi * h2i;
    d(i2) = h1i + wr * h2i + wi * h2r;
    d(i3) = h1r - wr * h2r + wi * h2i;
    d(i4) = -h1i + wr * h2i + wi * h2r;
    const double wt = wr;
    wr = wr + (wpr * wr - wpi * wi);
    wi = wi + (wpr * wi + wpi * wt);
  }
  const double h1r = d(1);
  if (direction == 1) {
    d(1) = h1r + d(2);
    d(2) = h1r - d(2);
  } else {
    d(1) = c1 * (h1r + d(2));
    d(2) = c1 * (h1r - d(2));
    ComplexFftUnchecked(data, n, -1);
  }
}

Result CheckTransform(std::span<double> data, int n) {
  if (!IsPowerOfTwo(n)) return Result::failure("FFT: the length is not a power of two");
  if (data.size() < 2 * static_cast<std::size_t>(n)) return Result::failure("FFT: the array is too short");
  return Result::success();
}

}  // namespace

Result ComplexFft(std::span<double> data, int n, int direction) {
  if (Result r = CheckTransform(data, n); !r) return r;
  if (direction != 1 && direction != -1) return Result::failure("FFT: the direction is neither +1 nor -1");
  ComplexFftUnchecked(data.data(), n, direction);
  return Result::success();
}

Result RealFft(std::span<double> data, int n, int direction) {
  if (Result r = CheckTransform(data, n); !r) return r;
  RealFftUnchecked(data.data(), n, direction);
  return Result::success();
}

int SmoothFftLength(int n, int window) {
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
  if (m < 2) return Result::success();  // one value: nothing to smooth

  // The straight line through the first and last values is taken off, so that the padded ends meet smoothly.
  const double y1 = values[0];
  const double yn = values[static_cast<std::size_t>(n - 1)];
  const double f = n > 1 ? 1.0 / (n - 1) : 0.0;
  auto trend = [&](int j) {  // j 1-based
    return n > 1 ? f * (y1 * (n - j) + yn * (j - 1)) : y1;
  };
  for (int j = 1; j <= n; ++j) values[static_cast<std::size_t>(j - 1)] -= trend(j);
  for (int j = n + 1; j <= m; ++j) values[static_cast<std::size_t>(j - 1)] = 0.0;

  const int h = m / 2;
  RealFftUnchecked(values.data(), h, 1);
  // Window 1 - (w j / m)^2, cut at 0; the divisions by h normalise the pair of transforms.
  const double c = (static_cast<double>(window) / m) * (static_cast<double>(window) / m);
  values[0] /= h;
  double factor = 1.0;
  for (int j = 1; j <= h - 1; ++j) {
    const std::size_t k = 2 * static_cast<std::size_t>(j);
    if (factor != 0.0) {
      factor = (1.0 - c * static_cast<double>(j) * j) / h;
      if (factor < 0.0) factor = 0.0;
      values[k] *= factor;
      values[k + 1] *= factor;
    } else {
      values[k] = 0.0;
      values[k + 1] = 0.0;
    }
  }
  double nyquist = (1.0 - 0.25 * static_cast<double>(window) * window) / h;
  if (nyquist < 0.0) nyquist = 0.0;
  values[1] *= nyquist;
  RealFftUnchecked(values.data(), h, -1);

  for (int j = 1; j <= n; ++j) values[static_cast<std::size_t>(j - 1)] += trend(j);
  return Result::success();
}

}  // namespace telk::numerics
