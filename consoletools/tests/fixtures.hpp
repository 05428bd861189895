// Small FITS files for the console tool tests, built card by card so that each test states its header.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace telk::consoletools::testing {

inline std::string card(const std::string& text) {
  std::string c = text.substr(0, 80);
  c.resize(80, ' ');
  return c;
}

// Header of the given cards plus END, padded with blanks to whole 2880-byte blocks.
inline std::string header(const std::vector<std::string>& cards) {
  std::string h;
  for (const auto& c : cards) h += card(c);
  h += card("END");
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h;
}

inline void put16(std::string& out, std::int16_t v, bool big = true) {
  auto u = static_cast<std::uint16_t>(v);
  if (big) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  } else {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

inline void put32(std::string& out, std::uint32_t u, bool big = true) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(big ? (u >> (24 - 8 * b)) & 0xFF : (u >> (8 * b)) & 0xFF));
}

inline void put_float(std::string& out, float v, bool big = true) { put32(out, std::bit_cast<std::uint32_t>(v), big); }

inline float get_float(const std::string& bytes, size_t offset, bool big = true) {
  std::uint32_t u = 0;
  for (int b = 0; b < 4; ++b) {
    auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + static_cast<size_t>(b)]));
    u |= big ? byte << (24 - 8 * b) : byte << (8 * b);
  }
  return std::bit_cast<float>(u);
}

// A 16-bit image with BZERO 32768 whose physical values are `values` (integers 0..65535).
inline std::string image16(int naxis1, int naxis2, const std::vector<int>& values, bool big = true,
                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {
      "SIMPLE  =                    T",
      "BITPIX  =                   16",
      "NAXIS   =                    2",
      "NAXIS1  = " + std::string(20 - std::to_string(naxis1).size(), ' ') + std::to_string(naxis1),
      "NAXIS2  = " + std::string(20 - std::to_string(naxis2).size(), ' ') + std::to_string(naxis2),
      "BZERO   =              32768.0",
      "BSCALE  =                  1.0",
  };
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string f = header(cards);
  for (int v : values) put16(f, static_cast<std::int16_t>(v - 32768), big);
  f.resize((f.size() + 2879) / 2880 * 2880, '\0');
  return f;
}

// A 32-bit float image without BZERO/BSCALE cards.
inline std::string image_float(int naxis1, int naxis2, const std::vector<float>& values, bool big = true,
                               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {
      "SIMPLE  =                    T",
      "BITPIX  =                  -32",
      "NAXIS   =                    2",
      "NAXIS1  = " + std::string(20 - std::to_string(naxis1).size(), ' ') + std::to_string(naxis1),
      "NAXIS2  = " + std::string(20 - std::to_string(naxis2).size(), ' ') + std::to_string(naxis2),
  };
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string f = header(cards);
  for (float v : values) put_float(f, v, big);
  if (big) f.resize((f.size() + 2879) / 2880 * 2880, '\0');
  return f;
}

}  // namespace telk::consoletools::testing
