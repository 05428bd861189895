// A spectrum record for the window's tests: `orders` orders of `pixels` pixels of flux 1, order o on the linear
// scale 5000 + 10 (o - 1) + 0.01 p A, nothing divided, every order saved, the whole order shown.
#pragma once

#include <cstdint>

#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench::testing {

inline SpectrumRecord RampSpectrum(int16_t orders, int32_t pixels) {
  SpectrumRecord r;
  r.SlotIndex = 1;
  r.ObjectName = "HD 1234   ";
  r.FilePath = "/data/hd1234.fits";
  r.OrderCount = orders;
  r.PixelCount = pixels;
  r.CurrentOrder = 1;
  r.ContinuumLevel = 1.0;
  r.Flux.resize(static_cast<size_t>(pixels), static_cast<size_t>(orders), 1.0f);
  r.Wavelength.resize(static_cast<size_t>(pixels), static_cast<size_t>(orders), 0);
  for (int16_t o = 1; o <= orders; ++o) {
    for (int32_t p = 1; p <= pixels; ++p) r.Wavelength(p, o) = 50000000 + 100000 * (o - 1) + 100 * p;
  }
  r.DividedFlags.assign(static_cast<size_t>(orders) + 1, 0);
  r.SavedFlags.assign(static_cast<size_t>(orders) + 1, -1);
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = pixels;
  r.LineMarkIndex = -1;
  return r;
}

}  // namespace telk::specbench::testing
