// The slit-tilt solution of a ".tilt-fds" file: two 40-character blank-padded fields with the order count and the
// pixels per order as whole numbers, then for every order one block of that many 32-bit little-endian integers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/result.hpp"

namespace telk::extraction {

struct TiltSolution {
  std::int16_t order_count = 0;
  std::int16_t pixel_count = 0;
  std::vector<std::int32_t> table;  // (pixel 1..pixel_count, order 1..order_count), pixel fastest

  std::int32_t at(int pixel, int order) const {
    return table[static_cast<std::size_t>(order - 1) * static_cast<std::size_t>(pixel_count) +
                 static_cast<std::size_t>(pixel - 1)];
  }
};

// ReadTiltSolution - reads a ".tilt-fds" file
// Returns:  the solution; a failure when the file cannot be read, a count field is not a whole number in
//           1..32767, or the file is shorter than 80 + 4 x pixels x orders bytes. Bytes beyond the table (left by
//           an older, longer file) are ignored.
ResultOf<TiltSolution> ReadTiltSolution(const std::filesystem::path& path);

}  // namespace telk::extraction
