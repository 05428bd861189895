/*
 * Fills one order's row of the record's wavelength table and applies or undoes a velocity shift on
 * integer wavelengths. Loading overwrites the row with unshifted values, and shifting then changes
 * it in place, so a second shift without a reload adds to the first. Undoing a shift searches near
 * the computed value, because rounding keeps the forward step from having an exact inverse.
 */
#include "specbench/files/order_wavelengths.hpp"

#include <climits>
#include <cmath>
#include <fstream>
#include <span>

#include "common/number_text.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_scale.hpp"

namespace telk::specbench {

bool LoadOrderWavelengths(SpectrumSlots& slots, int16_t slot, int16_t order, const FitsScaleCards* cards) {
  SpectrumRecord& r = slots.record(slot);
  if (order < 1 || order > r.OrderCount || r.PixelCount < 1) return false;
  // The order's wavelengths are the file's again, in the file's medium.
  if (static_cast<size_t>(order) < r.OrderMedium.size()) r.OrderMedium[static_cast<size_t>(order)] = r.FileMedium;
  const size_t n = static_cast<size_t>(r.PixelCount);
  std::span<int32_t> out(r.Wavelength.line(static_cast<size_t>(order)), n);
  if (r.FdsPath.empty()) {
    int16_t function_order = r.WatFunctionOrder[static_cast<size_t>(order)];
    const fits::LineReading reading =
        cards ? FitsOrderWavelengths(out, *cards, r.PixelCount, order, r.WavenumberScale, function_order)
              : ReadFitsWavelengthScale(out, r.FilePath, r.PixelCount, order, r.WavenumberScale, function_order);
    r.WatFunctionOrder[static_cast<size_t>(order)] = function_order;
    // Orders index this list from 1, hence one element more than the order count.
    if (r.DataPixels.size() < static_cast<size_t>(r.OrderCount) + 1)
      r.DataPixels.resize(static_cast<size_t>(r.OrderCount) + 1);
    // An order read at full length gets a default range, which wipes the limits left by an earlier
    // load.
    r.DataPixels[static_cast<size_t>(order)] =
        reading.shortened() ? SpectrumRecord::PixelRange{static_cast<int32_t>(reading.first),
                                                         static_cast<int32_t>(reading.last),
                                                         static_cast<int32_t>(reading.aperture)}
                            : SpectrumRecord::PixelRange{};
    return true;
  }
  // Done before the file is opened, so that every early return or short read leaves defined
  // values: pixel 3 holds 30000.
  for (size_t l = 1; l <= n; ++l) out[l - 1] = static_cast<int32_t>(l * 10000);
  std::ifstream file(r.FdsPath, std::ios::binary);
  if (!file) return false;
  // With 2048 pixels, order 3 starts at byte 4 x 2048 x 2 = 16384.
  file.seekg(static_cast<std::streamoff>(4 * n * static_cast<size_t>(order - 1)));
  std::vector<char> bytes(4 * n);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read puts the stream in a failed state, but gcount still tells how many bytes arrived;
  // the division by 4 below drops an incomplete last integer.
  const size_t got = file ? bytes.size() : static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0));
  for (size_t l = 0; l < got / 4; ++l) out[l] = le_int32_at(bytes.data() + 4 * l);
  return got == bytes.size();
}

void ShiftOrderWavelengthsByRv(SpectrumSlots& slots, int16_t slot, int16_t order) {
  SpectrumRecord& r = slots.record(slot);
  if (order < 1 || order > r.OrderCount) return;
  const double v = r.RvShiftInUse;
  int32_t* w = r.Wavelength.line(static_cast<size_t>(order));
  for (int32_t l = 0; l < r.PixelCount; ++l) w[l] = RvShiftedWavelength(w[l], v);
}

int32_t RvShiftedWavelength(int32_t w, double v) {
  const double x = static_cast<double>(w);
  // At 30 km/s, 50000000 moves by 5003.46 and becomes 49994997.
  return static_cast<int32_t>(text::round_half_even(x - v * x / 299792.458));
}

int32_t RvUnshiftedWavelength(int32_t w, double v) {
  const double ideal = static_cast<double>(w) / (1.0 - v / 299792.458);
  // A velocity equal to that of light divides by zero, and a huge quotient would not fit 32 bits;
  // the wavelength then comes back unchanged.
  if (!std::isfinite(ideal) || std::fabs(ideal) > 2.0e9) return w;
  const auto centre = static_cast<int64_t>(std::llround(ideal));
  int32_t best = w;
  double best_miss = -1.0, best_distance = 0.0;
  // Tries the five integers around the quotient through the real forward shift. For 49994997 at 30
  // km/s the centre is 50000000, which shifts back exactly.
  for (int64_t x = centre - 2; x <= centre + 2; ++x) {
    if (x < INT32_MIN || x > INT32_MAX) continue;
    const double miss = std::fabs(static_cast<double>(RvShiftedWavelength(static_cast<int32_t>(x), v)) - w);
    const double distance = std::fabs(static_cast<double>(x) - ideal);
    // A negative best miss means no candidate has been taken yet. Equal misses are settled by the
    // distance to the unrounded quotient.
    if (best_miss < 0.0 || miss < best_miss || (miss == best_miss && distance < best_distance)) {
      best = static_cast<int32_t>(x);
      best_miss = miss;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace telk::specbench
