// Spectra and FDS files for the trials of the group files' writers (the join, the divide dialog) beside other
// programs, and the spectrum as the loader reads it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench::pair_trial_files {

// A -32 spectrum of `orders` rows of `pixels` values (first + 10 x row + pixel) with extra cards; one row without
// NAXIS2 when `orders` is 0.
inline std::string spectrum_bytes(int pixels, int orders, float first, const std::vector<std::string>& extra) {
  std::vector<std::string> cards = {"OBJECT  = 'HD 1234'"};
  cards.insert(cards.end(), extra.begin(), extra.end());
  return telk::testing::float_image(
      pixels, std::max(orders, 1),
      [first](int p, int order) { return first + 10.0f * static_cast<float>(order - 1) + static_cast<float>(p); },
      cards);
}

// FDS bytes of `orders` rows: start + 0.5 A x pixel + 40 A x row.
inline std::string fds_bytes(int pixels, int orders, double start) {
  std::string b;
  for (int o = 0; o < orders; ++o)
    for (int p = 1; p <= pixels; ++p)
      telk::testing::put32(b, static_cast<uint32_t>(std::lround((start + 40.0 * o + 0.5 * p) * 1e4)), false);
  return b;
}

// The spectrum as the loader reads it: every flux value and wavelength, or why it was not read.
inline std::string loaded(const std::filesystem::path& path) {
  SpectrumSlots slots;
  int16_t slot = slots.append_slot();
  if (!LoadFitsSpectrum(slots, slot, path, {})) return "not loaded";
  const SpectrumRecord& r = slots.record(slot);
  std::string text = std::to_string(r.OrderCount) + "x" + std::to_string(r.PixelCount) + ":";
  for (int k = 1; k <= r.OrderCount; ++k)
    for (int p = 1; p <= r.PixelCount; ++p)
      text += " " + std::to_string(r.Flux(p, k)) + "@" + std::to_string(r.Wavelength(p, k));
  return text;
}

}  // namespace telk::specbench::pair_trial_files
