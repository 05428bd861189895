// The reference spectrum REFSPEC: one for the whole program, set from the shown part of a spectrum window or from
// a dataset of a Common window, and read by the velocity, division, continuum and flux-calibration commands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace telk::specbench {

struct RefspecRecord {
  int16_t SetFlag = 0;        // -1 when a reference spectrum is present; anything else: none
  std::string Description;    // "<path> : <order>(<first>:<last>)" for a spectrum window, else the dataset caption
  int16_t SourceWindow = 0;   // the spectrum window's slot; 0 for a dataset
  int32_t PointCount = 0;
  std::vector<double> Wavelengths;  // [A], 1-based (element 0 unused), increasing as in the source
  std::vector<double> Flux;         // 1-based (element 0 unused)
  bool PixelNumbers = false;        // taken from an order without a wavelength scale: Wavelengths are pixel numbers

  bool is_set() const { return SetFlag == -1; }
  // The points both arrays hold (element 0 unused): none before the first setting.
  int32_t held_points() const {
    const std::size_t n = std::min(Wavelengths.size(), Flux.size());
    return n > 1 ? static_cast<int32_t>(n - 1) : 0;
  }
};

}  // namespace telk::specbench
