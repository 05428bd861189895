#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// CurrentOrderDivided - whether the shown order of the record has been divided by its continuum (its flag set), so
// that its fluxes are relative to 1; false when the record shows no order.
inline bool CurrentOrderDivided(const SpectrumRecord& r) {
  const auto o = static_cast<std::size_t>(std::max<int16_t>(0, r.CurrentOrder));
  return o < r.DividedFlags.size() && r.DividedFlags[o] != 0;
}

}  // namespace telk::specbench
