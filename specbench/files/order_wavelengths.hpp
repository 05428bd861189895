// The wavelengths of one order of a spectrum record: read from its FDS file or from its header, and shifted by the
// record's velocity.
#pragma once

#include <cstdint>

#include "common/fits_header_info.hpp"

namespace telk::fits {
struct WavelengthKeywords;
}

namespace telk::specbench {

class SpectrumSlots;
using FitsScaleCards = fits::WavelengthKeywords;

// LoadOrderWavelengths - fills the wavelengths of `order` of the record
// With an FDS path: pixel-count 32-bit little-endian integers at byte 4 x pixel count x (order - 1) of the FDS file.
// A missing or short FDS file is not read past its end: the pixels it does not hold get their pixel numbers
// (x 10000) and the call returns false (the caller reports it once).
// Without one: ReadFitsWavelengthScale on the record's file (or FitsOrderWavelengths on `cards`, that file's scale
// cards taken once by a caller that loads every order); its function order goes into WatFunctionOrder.
bool LoadOrderWavelengths(SpectrumSlots& records, int16_t slot, int16_t order, const FitsScaleCards* cards = nullptr);

// ShiftOrderWavelengthsByRv - every wavelength w of the order becomes w - v x w / 299792.458 (rounded to the
// nearest, halves to even), v being the record's velocity shift in use [km/s].
void ShiftOrderWavelengthsByRv(SpectrumSlots& records, int16_t slot, int16_t order);

// One wavelength [0.0001 A] shifted as above by `v` [km/s].
int32_t RvShiftedWavelength(int32_t w, double v);
// The wavelength that RvShiftedWavelength(., v) turns into `w`: of those that do, the nearest to w / (1 - v / c);
// when none does (a negative shift stretches the scale past some integers), the one whose shifted value is nearest
// to `w`.
int32_t RvUnshiftedWavelength(int32_t w, double v);

}  // namespace telk::specbench
