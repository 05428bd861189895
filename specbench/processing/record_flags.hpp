// Small helpers the processing commands share: indexing a record's arrays by order or pixel, and its per-order flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_file.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// An order or pixel number as an index into the record's arrays.
inline std::size_t as_index(int64_t v) { return static_cast<std::size_t>(v); }

// Sets the flag of `order`, growing the flag array (with zeros) to reach it.
inline void set_order_flag(std::vector<int16_t>& flags, int16_t order, int16_t value) {
  if (flags.size() <= as_index(order)) flags.resize(as_index(order) + 1, 0);
  flags[as_index(order)] = value;
}

// Whether the current order has been divided by its continuum (its divided flag is -1).
inline bool current_order_divided(const SpectrumRecord& r) {
  return r.CurrentOrder >= 0 && as_index(r.CurrentOrder) < r.DividedFlags.size() &&
         r.DividedFlags[as_index(r.CurrentOrder)] == -1;
}

// The whole file, or nothing when it cannot be read.
inline std::string file_bytes_or_empty(const std::string& path) {
  auto bytes = read_file_bytes(path);
  return bytes ? std::move(bytes).value() : std::string();
}

}  // namespace telk::specbench
