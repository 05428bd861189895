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

// No iteration of the marked loops reads what another writes; GCC is told so (Clang, which builds only the
// fuzzers, finds its own way).
#if defined(__clang__)
#define TELK_IVDEP
#else
#define TELK_IVDEP _Pragma("GCC ivdep")
#endif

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

// The tables of length n: one of the last lengths this thread used (a real series' transform uses two), else the
// shared store.
const FftTables& TablesFor(long n) {
  constexpr int kRecent = 4;
  thread_local std::shared_ptr<const FftTables> recent[kRecent];
  thread_local int next = 0;
  for (const auto& r : recent) {
    if (r && r->n == n) return *r;
  }
  static std::mutex guard;
  static std::map<long, std::shared_ptr<const FftTables>> store;
  std::lock_guard<std::mutex> lock(guard);
  auto& entry = store[n];
  if (!entry) entry = MakeTables(n);
  auto& slot = recent[next];
  next = (next + 1) % kRecent;
  slot = entry;
  return *slot;
}

// The butterflies work on the real and imaginary parts in separate arrays, so that each stage's inner loop runs
// over contiguous values and the compiler can vectorise it; the wider instruction set is chosen when the processor
// has it. Separate multiplications and additions round alike in every code path (the file is built without
// multiply-add contraction, which the AVX-512 variant would otherwise use), so the results do not depend on the
// processor.

// One stage of half length h: pairs (j, j + h) of every block of 2h.
__attribute__((target_clones("avx512f", "avx2", "default")))
void RadixTwoStage(double* re, double* im, long n, long h, const double* wc, const double* ws, double sign) {
  for (long start = 0; start < n; start += 2 * h) {
    double* ar = re + start;
    double* ai = im + start;
    double* br = ar + h;
    double* bi = ai + h;
    // The four runs lie in separate parts of the arrays: no iteration reads what another writes.
TELK_IVDEP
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
__attribute__((target_clones("avx512f", "avx2", "default")))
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
TELK_IVDEP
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

// The first three stages in one pass, gathering the input in bit-reversed order: after them, the block of 8 values at
// position 8p holds the 8-point transform of the input's stride-n/8 series starting at q, where 8p is the reversal
// of q (the index table's entry q for q < n/8). Each pass of the loop reads q (a run of 4 consecutive ones in the
// vector form) from the eight eighths of the input and writes whole blocks, so the reads run along the arrays and
// the writes fill whole blocks of 8 values. T is double or a vector of doubles; sign is the direction, c = cos(pi/4).
template <class T>
inline void EightPointTransform(const T (&xr)[8], const T (&xi)[8], T (&yr)[8], T (&yi)[8], double sign, double c) {
  // Pairs (k, k + 4); the differences take the twiddles exp(sign i pi k / 4), k = 0..3.
  T ar[4], ai[4], br[4], bi[4];
  for (int k = 0; k < 4; ++k) {
    ar[k] = xr[k] + xr[k + 4];
    ai[k] = xi[k] + xi[k + 4];
    br[k] = xr[k] - xr[k + 4];
    bi[k] = xi[k] - xi[k + 4];
  }
  {
    const T r1 = c * (br[1] - sign * bi[1]), i1 = c * (bi[1] + sign * br[1]);
    const T r2 = -sign * bi[2], i2 = sign * br[2];
    const T r3 = c * (-br[3] - sign * bi[3]), i3 = c * (-bi[3] + sign * br[3]);
    br[1] = r1;
    bi[1] = i1;
    br[2] = r2;
    bi[2] = i2;
    br[3] = r3;
    bi[3] = i3;
  }
  // Two 4-point transforms (kernel (sign i)^(u k)): of a into the even outputs, of b into the odd ones.
  const T* pr[2] = {ar, br};
  const T* pi[2] = {ai, bi};
  for (int half = 0; half < 2; ++half) {
    const T* yr0 = pr[half];
    const T* yi0 = pi[half];
    const T p0r = yr0[0] + yr0[2], p0i = yi0[0] + yi0[2], p1r = yr0[0] - yr0[2], p1i = yi0[0] - yi0[2];
    const T q0r = yr0[1] + yr0[3], q0i = yi0[1] + yi0[3];
    const T dr = yr0[1] - yr0[3], di = yi0[1] - yi0[3];
    const T q1r = -sign * di, q1i = sign * dr;
    yr[half] = p0r + q0r;
    yi[half] = p0i + q0i;
    yr[half + 4] = p0r - q0r;
    yi[half + 4] = p0i - q0i;
    yr[half + 2] = p1r + q1r;
    yi[half + 2] = p1i + q1i;
    yr[half + 6] = p1r - q1r;
    yi[half + 6] = p1i - q1i;
  }
}

typedef double Quad __attribute__((vector_size(32)));
// The same at any double's alignment, for loads and stores.
typedef double UnalignedQuad __attribute__((vector_size(32), aligned(8)));

// Rows r0..r3 (lanes 0..3) to columns: lane l of every row into column l.
inline void Transpose(Quad& r0, Quad& r1, Quad& r2, Quad& r3) {
  const Quad t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
  const Quad t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
  const Quad t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
  const Quad t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r2 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The eight-point transforms of four consecutive q from their loaded inputs, written to their blocks.
inline void FourBlocks(Quad (&xr)[8], Quad (&xi)[8], double* re, double* im, const std::uint32_t* reversed,
                       double sign, double c) {
  Quad yr[8], yi[8];
  EightPointTransform(xr, xi, yr, yi, sign, c);
  Transpose(yr[0], yr[1], yr[2], yr[3]);
  Transpose(yr[4], yr[5], yr[6], yr[7]);
  Transpose(yi[0], yi[1], yi[2], yi[3]);
  Transpose(yi[4], yi[5], yi[6], yi[7]);
  for (int l = 0; l < 4; ++l) {
    const long base = reversed[l];
    *reinterpret_cast<UnalignedQuad*>(re + base) = yr[l];
    *reinterpret_cast<UnalignedQuad*>(re + base + 4) = yr[l + 4];
    *reinterpret_cast<UnalignedQuad*>(im + base) = yi[l];
    *reinterpret_cast<UnalignedQuad*>(im + base + 4) = yi[l + 4];
  }
}

// n >= 32: four consecutive q at a time (n / 8 is a multiple of 4), eight while they last: the sixteen inputs of a
// q lie n/8 apart and share their cache sets, so each line of 8 values is read whole before it can be evicted.
__attribute__((target_clones("avx512f", "avx2", "default")))
void GatherRadixEight(const double* in_re, const double* in_im, double* re, double* im, long n,
                      const std::uint32_t* reversed, double sign, double c) {
  const long e = n / 8;
  long q = 0;
  for (; q + 8 <= e; q += 8) {
    Quad xr[8], xi[8], ur[8], ui[8];
    for (int k = 0; k < 8; ++k) {
      __builtin_prefetch(in_re + q + k * e + 64);
      __builtin_prefetch(in_im + q + k * e + 64);
      xr[k] = *reinterpret_cast<const UnalignedQuad*>(in_re + q + k * e);
      ur[k] = *reinterpret_cast<const UnalignedQuad*>(in_re + q + 4 + k * e);
      xi[k] = *reinterpret_cast<const UnalignedQuad*>(in_im + q + k * e);
      ui[k] = *reinterpret_cast<const UnalignedQuad*>(in_im + q + 4 + k * e);
    }
    FourBlocks(xr, xi, re, im, reversed + q, sign, c);
    FourBlocks(ur, ui, re, im, reversed + q + 4, sign, c);
  }
  for (; q < e; q += 4) {
    Quad xr[8], xi[8];
    for (int k = 0; k < 8; ++k) {
      xr[k] = *reinterpret_cast<const UnalignedQuad*>(in_re + q + k * e);
      xi[k] = *reinterpret_cast<const UnalignedQuad*>(in_im + q + k * e);
    }
    FourBlocks(xr, xi, re, im, reversed + q, sign, c);
  }
}

// n = 8 or 16: the same one q at a time.
void GatherRadixEightScalar(const double* in_re, const double* in_im, double* re, double* im, long n,
                            const std::uint32_t* reversed, double sign, double c) {
  const long e = n / 8;
  for (long q = 0; q < e; ++q) {
    double xr[8], xi[8], yr[8], yi[8];
    for (int k = 0; k < 8; ++k) {
      xr[k] = in_re[q + k * e];
      xi[k] = in_im[q + k * e];
    }
    EightPointTransform(xr, xi, yr, yi, sign, c);
    const long base = reversed[q];
    for (int t = 0; t < 8; ++t) {
      re[base + t] = yr[t];
      im[base + t] = yi[t];
    }
  }
}

// Iterative transform (decimation in time) of n complex values given as separate real and imaginary parts
// (in_re, in_im; n >= 2, a power of two) into out_re, out_im: the values are taken in bit-reversed order through
// the first stages (three at once from n = 8 on), then pass the others (radix 2 and 4) in place.
void SplitFftUnchecked(const double* in_re, const double* in_im, double* re, double* im, long n, int direction) {
  const FftTables& t = TablesFor(n);
  const std::uint32_t* reversed = t.reversed.data();
  const double sign = direction == 1 ? 1.0 : -1.0;
  long h = 2;
  if (n >= 8) {
    // cos(pi / 4) from the table of half length 4.
    const double c = t.stage_cos[3 + 1];
    if (n >= 32) {
      GatherRadixEight(in_re, in_im, re, im, n, reversed, sign, c);
    } else {
      GatherRadixEightScalar(in_re, in_im, re, im, n, reversed, sign, c);
    }
    h = 8;
  } else {
    // Half length 1 on the way in: the twiddle is 1.
    for (long i = 0; i < n; i += 2) {
      const std::uint32_t r0 = reversed[i], r1 = reversed[i + 1];
      const double ar = in_re[r0], ai = in_im[r0], br = in_re[r1], bi = in_im[r1];
      re[i] = ar + br;
      im[i] = ai + bi;
      re[i + 1] = ar - br;
      im[i + 1] = ai - bi;
    }
  }
  // With an odd number of stages left, one radix-2 stage first; then the stages go two at a time.
  int stages = 0;
  for (long k = h; k < n; k *= 2) ++stages;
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

Result RealSeriesFromSpectrum(std::span<const double> spec_re, std::span<const double> spec_im,
                              std::span<double> out, int n, int direction) {
  if (!IsPowerOfTwo(n) || n < 2) return Result::failure("FFT: the length is not a power of two of at least 2");
  const auto un = static_cast<std::size_t>(n);
  if (spec_re.size() < un / 2 + 1 || spec_im.size() < un / 2 + 1 || out.size() < un)
    return Result::failure("FFT: the array is too short");
  if (direction != 1 && direction != -1) return Result::failure("FFT: the direction is neither +1 nor -1");
  // With x(t) the series and m = n/2, z(u) = x(2u) + i x(2u + 1) is the m-point transform of
  // Z(k) = S + i W D, S = P(k) + conj P(m - k), D = P(k) - conj P(m - k), W = exp(direction 2 pi i k / n);
  // Z(m - k) = conj S + i conj(W D) shares S and W D with Z(k).
  const long m = n / 2;
  const double d = direction;
  const double* pr = spec_re.data();
  const double* pi = spec_im.data();
  thread_local std::vector<double> store;
  store.resize(4 * static_cast<std::size_t>(m));
  double* zr = store.data();
  double* zi = zr + m;
  double* yr = zi + m;
  double* yi = yr + m;
  zr[0] = pr[0] + pr[m];
  zi[0] = pr[0] - pr[m];
  if (m >= 2) {
    const FftTables& t = TablesFor(m);
    const double* wc = t.real_cos.data();
    const double* ws = t.real_sin.data();
    for (long k = 1; k < m / 2; ++k) {
      const long l = m - k;
      const double sr = pr[k] + pr[l], si = pi[k] - pi[l];
      const double dr = pr[k] - pr[l], di = pi[k] + pi[l];
      const double wr = wc[k], wi = d * ws[k];
      const double vr = wr * dr - wi * di, vi = wr * di + wi * dr;
      zr[k] = sr - vi;
      zi[k] = si + vr;
      zr[l] = sr + vi;
      zi[l] = vr - si;
    }
    // k = m/2 pairs with itself: W = direction i, so Z = 2 Re P - 2 direction i Im P.
    zr[m / 2] = 2.0 * pr[m / 2];
    zi[m / 2] = -2.0 * d * pi[m / 2];
  }
  if (m == 1) {
    yr[0] = zr[0];
    yi[0] = zi[0];
  } else {
    SplitFftUnchecked(zr, zi, yr, yi, m, direction);
  }
  double* o = out.data();
  for (long u = 0; u < m; ++u) {
    o[2 * u] = yr[u];
    o[2 * u + 1] = yi[u];
  }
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
