// Fourier smoothing and the transforms under it: see smooth_fft.hpp.
#include "numerics/smooth_fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace telk::numerics {
namespace {

bool IsPowerOfTwo(int n) { return n >= 1 && (n & (n - 1)) == 0; }

// Tables of one transform length, made once per length and shared by every thread: the bit-reversed position of
// every index and, per butterfly stage of half length h (1, 2, 4, ... n/2), the h twiddle factors
// exp(+2 pi i j / 2h), j = 0..h-1, stored contiguously from offset h - 1 so that each stage reads them in order.
// The real-data untangling reads exp(+i pi j / n), j = 0..n/2, from its own table. Factors come from sin and cos of
// each angle, not from a recurrence, so the rounding does not grow along a table.
struct FftTables {
  long n = 0;
  std::vector<std::uint32_t> reversed;
  std::vector<double> stage_cos, stage_sin;
  std::vector<double> real_cos, real_sin;
};

std::shared_ptr<const FftTables> MakeTables(long n) {
  auto t = std::make_shared<FftTables>();
  t->n = n;
  int bits = 0;
  while ((1L << bits) < n) ++bits;
  t->reversed.resize(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    long r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1L) << (bits - 1 - b);
    t->reversed[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(r);
  }
  const double pi = 3.14159265358979323846;
  t->stage_cos.resize(static_cast<std::size_t>(std::max(1L, n - 1)));
  t->stage_sin.resize(t->stage_cos.size());
  for (long h = 1; h < n; h *= 2) {
    for (long j = 0; j < h; ++j) {
      const double angle = pi * static_cast<double>(j) / static_cast<double>(h);
      t->stage_cos[static_cast<std::size_t>(h - 1 + j)] = std::cos(angle);
      t->stage_sin[static_cast<std::size_t>(h - 1 + j)] = std::sin(angle);
    }
  }
  t->real_cos.resize(static_cast<std::size_t>(n / 2 + 1));
  t->real_sin.resize(t->real_cos.size());
  for (long j = 0; j <= n / 2; ++j) {
    const double angle = pi * static_cast<double>(j) / static_cast<double>(n);
    t->real_cos[static_cast<std::size_t>(j)] = std::cos(angle);
    t->real_sin[static_cast<std::size_t>(j)] = std::sin(angle);
  }
  return t;
}

// The tables of length n: the last length this thread used, else the shared store.
const FftTables& TablesFor(long n) {
  thread_local std::shared_ptr<const FftTables> last;
  if (last && last->n == n) return *last;
  static std::mutex guard;
  static std::map<long, std::shared_ptr<const FftTables>> store;
  std::lock_guard<std::mutex> lock(guard);
  auto& entry = store[n];
  if (!entry) entry = MakeTables(n);
  last = entry;
  return *last;
}

// The butterflies work on the real and imaginary parts in separate arrays, so that each stage's inner loop runs
// over contiguous values and the compiler can vectorise it; the wider instruction set is chosen when the processor
// has it. Separate multiplications and additions round alike in either code path (no fused multiply-add), so the
// results do not depend on the processor.

// One stage of half length h: pairs (j, j + h) of every block of 2h.
__attribute__((target_clones("avx2", "default")))
void RadixTwoStage(double* re, double* im, long n, long h, const double* wc, const double* ws, double sign) {
  for (long start = 0; start < n; start += 2 * h) {
    double* ar = re + start;
    double* ai = im + start;
    double* br = ar + h;
    double* bi = ai + h;
    // The four runs lie in separate parts of the arrays: no iteration reads what another writes.
#pragma GCC ivdep
    for (long j = 0; j < h; ++j) {
      const double wr = wc[j], wi = sign * ws[j];
      const double tr = wr * br[j] - wi * bi[j];
      const double ti = wr * bi[j] + wi * br[j];
      const double xr = ar[j], xi = ai[j];
      br[j] = xr - tr;
      bi[j] = xi - ti;
      ar[j] = xr + tr;
      ai[j] = xi + ti;
    }
  }
}

// The stages of half lengths h and 2h at once, over blocks of 4h: the values at j, h + j, 2h + j, 3h + j pass the
// stage-h butterflies (twiddle w1 = factor j of stage h) and then the stage-2h ones (w2 = factor j of stage 2h for
// the pair (j, 2h + j); factor h + j, which is w2 times sign i, for the pair (h + j, 3h + j)).
__attribute__((target_clones("avx2", "default")))
void RadixFourStage(double* re, double* im, long n, long h, const double* c1, const double* s1, const double* c2,
                    const double* s2, double sign) {
  for (long start = 0; start < n; start += 4 * h) {
    double* p0r = re + start;
    double* p0i = im + start;
    double* p1r = p0r + h;
    double* p1i = p0i + h;
    double* p2r = p1r + h;
    double* p2i = p1i + h;
    double* p3r = p2r + h;
    double* p3i = p2i + h;
#pragma GCC ivdep
    for (long j = 0; j < h; ++j) {
      const double w1r = c1[j], w1i = sign * s1[j];
      const double w2r = c2[j], w2i = sign * s2[j];
      const double a0r = p0r[j], a0i = p0i[j], a1r = p1r[j], a1i = p1i[j];
      const double a2r = p2r[j], a2i = p2i[j], a3r = p3r[j], a3i = p3i[j];
      // Stage h.
      const double t1r = w1r * a1r - w1i * a1i, t1i = w1r * a1i + w1i * a1r;
      const double t3r = w1r * a3r - w1i * a3i, t3i = w1r * a3i + w1i * a3r;
      const double b0r = a0r + t1r, b0i = a0i + t1i, b1r = a0r - t1r, b1i = a0i - t1i;
      const double b2r = a2r + t3r, b2i = a2i + t3i, b3r = a2r - t3r, b3i = a2i - t3i;
      // Stage 2h; (x + i y) times sign i is -sign y + i sign x.
      const double u2r = w2r * b2r - w2i * b2i, u2i = w2r * b2i + w2i * b2r;
      const double v3r = w2r * b3r - w2i * b3i, v3i = w2r * b3i + w2i * b3r;
      const double u3r = -sign * v3i, u3i = sign * v3r;
      p0r[j] = b0r + u2r;
      p0i[j] = b0i + u2i;
      p2r[j] = b0r - u2r;
      p2i[j] = b0i - u2i;
      p1r[j] = b1r + u3r;
      p1i[j] = b1i + u3i;
      p3r[j] = b1r - u3r;
      p3i[j] = b1i - u3i;
    }
  }
}

// Iterative transform (decimation in time) of n complex values given as separate real and imaginary parts
// (in_re, in_im; n >= 2, a power of two) into out_re, out_im: the values are taken in bit-reversed order through
// the first stage, then pass the others (radix 2 and 4) in place.
void SplitFftUnchecked(const double* in_re, const double* in_im, double* re, double* im, long n, int direction) {
  const FftTables& t = TablesFor(n);
  const std::uint32_t* reversed = t.reversed.data();
  // Half length 1 on the way in: the twiddle is 1.
  for (long i = 0; i < n; i += 2) {
    const std::uint32_t r0 = reversed[i], r1 = reversed[i + 1];
    const double ar = in_re[r0], ai = in_im[r0], br = in_re[r1], bi = in_im[r1];
    re[i] = ar + br;
    im[i] = ai + bi;
    re[i + 1] = ar - br;
    im[i + 1] = ai - bi;
  }
  const double sign = direction == 1 ? 1.0 : -1.0;
  long h = 2;
  // With an odd number of stages left, one radix-2 stage first; then the stages go two at a time.
  int stages = 0;
  for (long k = 2; k < n; k *= 2) ++stages;
  if (stages % 2 == 1) {
    RadixTwoStage(re, im, n, h, t.stage_cos.data() + (h - 1), t.stage_sin.data() + (h - 1), sign);
    h *= 2;
  }
  for (; h < n; h *= 4) {
    RadixFourStage(re, im, n, h, t.stage_cos.data() + (h - 1), t.stage_sin.data() + (h - 1),
                   t.stage_cos.data() + (2 * h - 1), t.stage_sin.data() + (2 * h - 1), sign);
  }
}

// The same on interleaved values, in place.
void ComplexFftUnchecked(double* data, long n, int direction) {
  if (n < 2) return;
  thread_local std::vector<double> in_store, out_store;
  in_store.resize(2 * static_cast<std::size_t>(n));
  out_store.resize(2 * static_cast<std::size_t>(n));
  double* in_re = in_store.data();
  double* in_im = in_re + n;
  for (long i = 0; i < n; ++i) {
    in_re[i] = data[2 * i];
    in_im[i] = data[2 * i + 1];
  }
  double* re = out_store.data();
  double* im = re + n;
  SplitFftUnchecked(in_re, in_im, re, im, n, direction);
  for (long i = 0; i < n; ++i) {
    data[2 * i] = re[i];
    data[2 * i + 1] = im[i];
  }
}

// The transform of 2n real values through one complex transform of n values and the untangling of the two
// interleaved halves (see RealFft in smooth_fft.hpp for the packing).
void RealFftUnchecked(double* data, long n, int direction) {
  const double c1 = 0.5;
  double c2 = 0.0, sign = 1.0;
  if (direction == 1) {
    c2 = -0.5;
    ComplexFftUnchecked(data, n, +1);
  } else {
    c2 = 0.5;
    sign = -1.0;
  }
  // Frequencies j and n - j are untangled together; for n = 1 there is no pair.
  if (n >= 2) {
    const FftTables& t = TablesFor(n);
    for (long j = 1; j <= n / 2; ++j) {
      const long i1 = 2 * j, i2 = i1 + 1, i3 = 2 * (n - j), i4 = i3 + 1;
      const double wr = t.real_cos[static_cast<std::size_t>(j)];
      const double wi = sign * t.real_sin[static_cast<std::size_t>(j)];
      const double h1r = c1 * (data[i1] + data[i3]);
      const double h1i = c1 * (data[i2] - data[i4]);
      const double h2r = -c2 * (data[i2] + data[i4]);
      const double h2i = c2 * (data[i1] - data[i3]);
      data[i1] = h1r + wr * h2r - wi * h2i;
      data[i2] = h1i + wr * h2i + wi * h2r;
      data[i3] = h1r - wr * h2r + wi * h2i;
      data[i4] = -h1i + wr * h2i + wi * h2r;
    }
  }
  const double h1r = data[0];
  if (direction == 1) {
    data[0] = h1r + data[1];
    data[1] = h1r - data[1];
  } else {
    data[0] = c1 * (h1r + data[1]);
    data[1] = c1 * (h1r - data[1]);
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

Result SplitComplexFft(std::span<const double> in_re, std::span<const double> in_im, std::span<double> out_re,
                       std::span<double> out_im, int n, int direction) {
  if (!IsPowerOfTwo(n)) return Result::failure("FFT: the length is not a power of two");
  const auto un = static_cast<std::size_t>(n);
  if (in_re.size() < un || in_im.size() < un || out_re.size() < un || out_im.size() < un)
    return Result::failure("FFT: the array is too short");
  if (direction != 1 && direction != -1) return Result::failure("FFT: the direction is neither +1 nor -1");
  if (n == 1) {
    out_re[0] = in_re[0];
    out_im[0] = in_im[0];
    return Result::success();
  }
  SplitFftUnchecked(in_re.data(), in_im.data(), out_re.data(), out_im.data(), n, direction);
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
