// Byte order of the spectrum files: FITS data are big-endian, the FDS wavelength files and the .200 spectra
// little-endian. One place for the packing, whatever the host's own order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace telk::specbench {

// Appends `v` as the 4 bytes of a big-endian IEEE float (FITS BITPIX -32).
inline void append_be_float(std::string& out, float v) {
  const std::uint32_t u = std::bit_cast<std::uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
}

// Appends `v` as 4 little-endian bytes (.200 rows, FDS files).
inline void append_le_int32(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int s = 0; s <= 24; s += 8) out.push_back(static_cast<char>(u >> s));
}

// The 32-bit integer stored little-endian at `bytes` (4 bytes are read).
inline std::int32_t le_int32_at(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

// The 32-bit integer stored big-endian at `bytes` (FITS BITPIX 32; 4 bytes are read).
inline std::int32_t be_int32_at(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                                   static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]));
}

// Appends `v` as the 8 bytes of a little-endian IEEE double.
inline void append_le_double(std::string& out, double v) {
  const std::uint64_t u = std::bit_cast<std::uint64_t>(v);
  for (int s = 0; s <= 56; s += 8) out.push_back(static_cast<char>(u >> s));
}

// The IEEE double stored little-endian at `bytes` (8 bytes are read).
inline double le_double_at(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::uint64_t u = 0;
  for (int k = 7; k >= 0; --k) u = u << 8 | b[k];
  return std::bit_cast<double>(u);
}

}  // namespace telk::specbench
