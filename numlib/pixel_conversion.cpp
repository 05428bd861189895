// Copy, transposition, byte reversal and BZERO/BSCALE scaling of image pixels.

#include "numlib/include/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numlib/vector_clones.hpp"

namespace {

template <typename Src>
void copy_converted(int16_t rows, int16_t columns, float* dst, const Src* src) {
  if (rows <= 0 || columns <= 0) return;
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  for (std::size_t k = 0; k < n; ++k) dst[k] = static_cast<float>(src[k]);
}

// Source element (i, j) goes to destination position (i-1) x rows + (j-1): the source's row number becomes the
// destination's fastest index.
template <typename Src, typename Dst, typename Convert>
void transpose(int16_t columns, int16_t rows, Dst* dst, const Src* src, Convert convert) {
  if (rows <= 0 || columns <= 0) return;
  const std::size_t nc = static_cast<std::size_t>(columns), nr = static_cast<std::size_t>(rows);
  // Blocks keep both the rows read and the columns written in cache on big frames.
  constexpr std::size_t kBlock = 64;
  for (std::size_t j0 = 0; j0 < nr; j0 += kBlock) {
    const std::size_t j1 = std::min(nr, j0 + kBlock);
    for (std::size_t i0 = 0; i0 < nc; i0 += kBlock) {
      const std::size_t i1 = std::min(nc, i0 + kBlock);
      for (std::size_t j = j0; j < j1; ++j)
        for (std::size_t i = i0; i < i1; ++i) dst[i * nr + j] = convert(src[j * nc + i]);
    }
  }
}

// Byte reversal of n whole groups; built for AVX2 as well, where it is one byte shuffle per vector.
TELK_VECTOR_CLONES void reverse_16(uint16_t* __restrict p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = __builtin_bswap16(p[k]);
}
TELK_VECTOR_CLONES void reverse_32(uint32_t* __restrict p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = __builtin_bswap32(p[k]);
}
TELK_VECTOR_CLONES void reverse_64(uint64_t* __restrict p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = __builtin_bswap64(p[k]);
}

// Rows of row_bytes bytes; only whole groups of each row are reversed. Buffers handed over by callers need not
// be aligned to the group width, so unaligned rows go through a copy.
template <typename Word, void (*Reverse)(Word*, std::size_t)>
void reverse_groups(int32_t row_bytes, int32_t rows, uint8_t* buffer) {
  if (row_bytes <= 0 || rows <= 0) return;
  const std::size_t groups = static_cast<std::size_t>(row_bytes) / sizeof(Word);
  const bool contiguous = static_cast<std::size_t>(row_bytes) % sizeof(Word) == 0;
  const bool aligned = reinterpret_cast<std::uintptr_t>(buffer) % alignof(Word) == 0;
  if (contiguous && aligned) {
    Reverse(reinterpret_cast<Word*>(buffer), groups * static_cast<std::size_t>(rows));
    return;
  }
  std::vector<Word> row(groups);
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    uint8_t* p = buffer + r * static_cast<std::size_t>(row_bytes);
    std::memcpy(row.data(), p, groups * sizeof(Word));
    Reverse(row.data(), groups);
    std::memcpy(p, row.data(), groups * sizeof(Word));
  }
}

inline int16_t load_be16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<int16_t>(__builtin_bswap16(v));
}

// Smallest and largest pixel, NaN pixels ignored; false when every pixel is NaN. Kept per lane so that the loop
// runs on whole vectors.
constexpr float kFloatMax = std::numeric_limits<float>::max();

// The smallest and largest finite pixels (NaN and infinities take no part: one infinite pixel must not make the
// range guard's factor infinite and so wipe out every other pixel).
TELK_VECTOR_CLONES bool float_extremes(const float* v, std::size_t n, float& lo, float& hi) {
  constexpr std::size_t kWidth = 16;
  float mn[kWidth], mx[kWidth];
  for (std::size_t l = 0; l < kWidth; ++l) {
    mn[l] = std::numeric_limits<float>::infinity();
    mx[l] = -std::numeric_limits<float>::infinity();
  }
  std::size_t k = 0;
  for (; k + kWidth <= n; k += kWidth)
    for (std::size_t l = 0; l < kWidth; ++l) {
      const float x = v[k + l];
      mn[l] = x < mn[l] && x >= -kFloatMax ? x : mn[l];
      mx[l] = x > mx[l] && x <= kFloatMax ? x : mx[l];
    }
  for (; k < n; ++k) {
    mn[0] = v[k] < mn[0] && v[k] >= -kFloatMax ? v[k] : mn[0];
    mx[0] = v[k] > mx[0] && v[k] <= kFloatMax ? v[k] : mx[0];
  }
  lo = mn[0];
  hi = mx[0];
  for (std::size_t l = 1; l < kWidth; ++l) {
    lo = std::min(lo, mn[l]);
    hi = std::max(hi, mx[l]);
  }
  return lo <= hi;  // lo > hi only when no pixel was a finite number
}

// pixel := float((pixel x bscale + bzero) / f), in 64 bits; f is 1 when the range guard does not act.
TELK_VECTOR_CLONES void scale_pixels(float* v, std::size_t n, double bscale, double bzero, double f) {
  if (f == 1.0) {
    for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>(static_cast<double>(v[k]) * bscale + bzero);
  } else {
    for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>((static_cast<double>(v[k]) * bscale + bzero) / f);
  }
}

}  // namespace

namespace telk95 {

void apply_bzero_bscale(std::span<float> image, double bzero, double bscale) {
  if (image.empty()) return;
  double largest = -1e300, smallest = 1e300;
  if (std::isfinite(bscale) && std::isfinite(bzero) && bscale != 0.0) {
    // With a finite non-zero BSCALE, s = v x BSCALE + BZERO is NaN only for NaN pixels and is monotonic in v
    // (rounding keeps the order), so the extremes of s are those of the pixels, scaled.
    float lo = 0, hi = 0;
    if (float_extremes(image.data(), image.size(), lo, hi)) {
      const double a = static_cast<double>(lo) * bscale + bzero, b = static_cast<double>(hi) * bscale + bzero;
      largest = std::max(largest, std::max(a, b));
      smallest = std::min(smallest, std::min(a, b));
    }
  } else {
    for (float v : image) {
      const double s = static_cast<double>(v) * bscale + bzero;
      if (!std::isfinite(s)) continue;
      largest = std::max(largest, s);
      smallest = std::min(smallest, s);
    }
  }
  const double f = std::max(std::fabs(smallest / kFloatGuard), std::fabs(largest / kFloatGuard));
  scale_pixels(image.data(), image.size(), bscale, bzero, f > 1.0 ? f : 1.0);
}

bool int16_range_needs_guard(double bscale, double bzero) {
  const double lo = -32768.0 * bscale + bzero, hi = 32767.0 * bscale + bzero;
  if (std::isnan(lo) || std::isnan(hi)) return true;
  return std::max(std::fabs(lo), std::fabs(hi)) > kFloatGuard;
}

TELK_VECTOR_CLONES void convert_be_int16_unguarded(const uint8_t* src,
                                                                                   std::span<float> out,
                                                                                   double bscale, double bzero) {
  const std::size_t n = out.size();
  float* dst = out.data();
  if (bscale == 1.0 && bzero == std::trunc(bzero) && std::fabs(bzero) <= 2147418112.0) {
    // Integer BZERO (the unsigned-16-bit convention 32768 above all): the sum is an exact integer, and its
    // float equals the float of the same sum formed in 64-bit floating point. Integer work vectorises well.
    const int32_t zero = static_cast<int32_t>(bzero);
    for (std::size_t k = 0; k < n; ++k) dst[k] = static_cast<float>(int32_t{load_be16(src + 2 * k)} + zero);
    return;
  }
  for (std::size_t k = 0; k < n; ++k)
    dst[k] = static_cast<float>(static_cast<double>(load_be16(src + 2 * k)) * bscale + bzero);
}

void convert_be_int16(const uint8_t* src, std::span<float> out, double bscale, double bzero) {
  if (!int16_range_needs_guard(bscale, bzero)) {
    // Every scaled value lies within +-1e38, so BZRBSC's factor could not exceed 1: one pass gives its result.
    convert_be_int16_unguarded(src, out, bscale, bzero);
    return;
  }
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<float>(load_be16(src + 2 * k));
  apply_bzero_bscale(out, bzero, bscale);
}

}  // namespace telk95

extern "C" {

void CPI2TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const int16_t* src) {
  copy_converted(*rows, *columns, dst, src);
}

void CPI4TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const int32_t* src) {
  copy_converted(*rows, *columns, dst, src);
}

void CPR4TOR4I(const int16_t* rows, const int16_t* columns, float* dst, const float* src) {
  if (*rows <= 0 || *columns <= 0) return;
  std::memmove(dst, src, static_cast<std::size_t>(*rows) * static_cast<std::size_t>(*columns) * sizeof(float));
}

void TRAN16(const int16_t* columns, const int16_t* rows, float* dst, const int16_t* src) {
  transpose(*columns, *rows, dst, src, [](int16_t v) { return static_cast<float>(v); });
}

void TRAN32I(const int16_t* columns, const int16_t* rows, float* dst, const int32_t* src) {
  transpose(*columns, *rows, dst, src, [](int32_t v) { return static_cast<float>(v); });
}

void TRAN32(const int16_t* columns, const int16_t* rows, float* dst, const float* src) {
  // Moved as 32-bit integers, so that every bit pattern (signalling NaNs included) passes unchanged.
  transpose(*columns, *rows, reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(src),
            [](uint32_t v) { return v; });
}

void SWAP16BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer) {
  reverse_groups<uint16_t, reverse_16>(*row_bytes, *rows, buffer);
}

void SWAP32BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer) {
  reverse_groups<uint32_t, reverse_32>(*row_bytes, *rows, buffer);
}

void SWAP64BIT(const int32_t* row_bytes, const int32_t* rows, uint8_t* buffer) {
  reverse_groups<uint64_t, reverse_64>(*row_bytes, *rows, buffer);
}

void BZRBSC(const int16_t* columns, const int16_t* rows, float* image, const double* bzero, const double* bscale) {
  if (*columns <= 0 || *rows <= 0) return;
  telk95::apply_bzero_bscale(
      std::span<float>(image, static_cast<std::size_t>(*columns) * static_cast<std::size_t>(*rows)), *bzero,
      *bscale);
}

}  // extern "C"
