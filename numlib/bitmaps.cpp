// Rendering float images into bottom-up 8-bit bitmaps.

#include "numlib/include/bitmaps.h"

#include <cmath>
#include <cstddef>

#include "numlib/vector_clones.hpp"

namespace {

// READDIB2's rows; the row loop is plain vector code (a division in 64 bits per pixel, exactly as written).
TELK_VECTOR_CLONES void stretch_rows(int32_t h, int32_t w, int32_t s, uint8_t* __restrict bits,
                                     const float* __restrict image, double lo, double st) {
  for (int32_t j = 1; j <= h; ++j) {
    const float* row = image + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(w);
    uint8_t* out = bits + static_cast<std::size_t>(h - j) * static_cast<std::size_t>(s);
    for (int32_t i = 0; i < w; ++i) {
      double x = (row[i] - lo) / st;
      if (!(x >= 0.0) || std::isinf(row[i])) x = 0.0;  // NaN and infinite pixels to byte 0 alike
      if (x > 255.0) x = 255.0;
      out[i] = static_cast<uint8_t>(x);
    }
  }
}

}  // namespace

extern "C" {

void READDIB1(const int16_t* height, const int16_t* width, const int16_t* offset, const float* image,
              const int16_t* stride, const int16_t* /*bitmap_rows*/, uint8_t* bits, const int16_t* table) {
  const int32_t h = *height, w = *width, s = *stride;
  if (h <= 0 || w <= 0) return;
  const double zero = *offset;
  for (int32_t j = 1; j <= h; ++j) {
    const float* row = image + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(w);
    uint8_t* out = bits + static_cast<std::size_t>(h - j) * static_cast<std::size_t>(s);
    for (int32_t i = 0; i < w; ++i) {
      double x = zero + row[i];
      if (!(x >= 1.0) || std::isinf(row[i])) x = 1.0;  // NaN and infinite pixels to entry 1 alike
      else if (x > 32767.0) x = 32767.0;
      const auto k = static_cast<int32_t>(std::round(x));  // halves away from zero
      out[i] = static_cast<uint8_t>(static_cast<uint16_t>(table[k - 1]) & 0xFFu);
    }
  }
}

void READDIB2(const int16_t* height, const int16_t* width, const int16_t* stride, const int16_t* /*bitmap_rows*/,
              uint8_t* bits, const float* image, const double* low, const double* step) {
  const int32_t h = *height, w = *width, s = *stride;
  if (h <= 0 || w <= 0) return;
  stretch_rows(h, w, s, bits, image, *low, *step);
}

}  // extern "C"
