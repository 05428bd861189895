#include "specbench/files/wavelength_scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"

namespace telk::specbench {

namespace {

void pixel_numbers(std::span<int32_t> result) {
  for (size_t l = 1; l <= result.size(); ++l) result[l - 1] = static_cast<int32_t>(l * 10000);
}

// 10000 x lambda of every pixel, rounded; false when a value is not finite or out of range (the caller then
// stores the pixel numbers).
bool store(std::span<int32_t> result, std::span<const double> lambda) {
  for (size_t k = 0; k < result.size(); ++k) {
    const double v = lambda[k] * 10000.0;
    if (!(std::fabs(v) <= 2147483647.0)) return false;  // NaN too
    result[k] = text::round_half_even_int32(v);
  }
  return true;
}

}  // namespace

FitsScaleCards ReadFitsScaleCards(const fits::HeaderCards& h, Edition edition) {
  return fits::ReadWavelengthKeywords(h, edition == Edition::Classic);
}

fits::LineReading ReadFitsWavelengthScale(std::span<int32_t> result, const std::filesystem::path& path,
                                          int32_t pixelCount, int16_t order, uint8_t wavenumber,
                                          int16_t& functionOrder, Edition edition) {
  const size_t n = std::min(result.size(), static_cast<size_t>(std::max(pixelCount, 0)));
  pixel_numbers(result.first(n));
  const fits::HeaderCards h = fits::read_header(path);
  if (!h.ok()) {
    fits::LineReading none;
    none.pixels = none.last = static_cast<long>(n);
    return none;
  }
  return FitsOrderWavelengths(result, ReadFitsScaleCards(h, edition), pixelCount, order, wavenumber, functionOrder);
}

fits::LineReading FitsOrderWavelengths(std::span<int32_t> result, const FitsScaleCards& s, int32_t pixelCount,
                                       int16_t order, uint8_t wavenumber, int16_t& functionOrder) {
  const size_t n = std::min(result.size(), static_cast<size_t>(std::max(pixelCount, 0)));
  result = result.first(n);
  std::vector<double> lambda(n);
  // The pixels outside the aperture's own length keep the scale's own values (as IRAF's listpixels gives them),
  // so that every pixel has a wavelength; the range tells the caller which hold data.
  fits::LineReading reading =
      fits::LineWavelengths(lambda, s, order, pixelCount, wavenumber, functionOrder, nullptr, false);
  if (reading.scale != fits::LineScale::wavelengths || !store(result, lambda)) {
    pixel_numbers(result);
    reading.scale = fits::LineScale::pixel_numbers;
    reading.first = 1;
    reading.last = static_cast<long>(n);
  }
  return reading;
}

DataPixelRange DataPixels(const fits::LineReading& reading, int32_t pixels) {
  DataPixelRange range{1, pixels};
  if (reading.scale != fits::LineScale::wavelengths) return range;
  range.first = static_cast<int32_t>(std::clamp<long>(reading.first, 1, pixels + 1L));
  range.last = static_cast<int32_t>(std::clamp<long>(reading.last, 0, pixels));
  return range;
}

void BlankNoData(std::span<float> values, DataPixelRange range) {
  for (size_t i = 0; i < values.size(); ++i)
    if (!range.holds(static_cast<int32_t>(i + 1))) values[i] = std::numeric_limits<float>::quiet_NaN();
}

}  // namespace telk::specbench
