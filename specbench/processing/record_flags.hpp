// Small helpers the processing commands share: a record's per-order flags and whole files. (Indexing by order or
// pixel and whether the current order is divided are the spectrum tools' own, in backend/record_chores.hpp.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_file.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// Sets the flag of `order`, growing the flag array (with zeros) to reach it.
inline void set_order_flag(std::vector<int16_t>& flags, int16_t order, int16_t value) {
  if (flags.size() <= as_index(order)) flags.resize(as_index(order) + 1, 0);
  flags[as_index(order)] = value;
}

// The whole file, or nothing when it cannot be read.
inline std::string file_bytes_or_empty(const std::string& path) {
  auto bytes = read_file_bytes(path);
  return bytes ? std::move(bytes).value() : std::string();
}

}  // namespace telk::specbench
