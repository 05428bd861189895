// The bytes of a float or a double as a FITS data unit holds them (big-endian).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace telk::testing {

inline std::string be32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>((b >> (24 - 8 * k)) & 0xff);
  return s;
}

inline std::string be64(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[k] = static_cast<char>((b >> (56 - 8 * k)) & 0xff);
  return s;
}

}  // namespace telk::testing
