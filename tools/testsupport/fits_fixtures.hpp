// Building blocks of small FITS files for tests: each test states its header card by card.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace telk::testing {

// The text blank-padded (or cut) to an 80-character card.
inline std::string card(const std::string& text) {
  std::string c = text.substr(0, 80);
  c.resize(80, ' ');
  return c;
}

// The cards, then END, padded with blanks to whole 2880-byte blocks.
inline std::string header(const std::vector<std::string>& cards) {
  std::string h;
  for (const auto& c : cards) h += card(c);
  h += card("END");
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h;
}

// A right-justified value card "KEY     =                value" (value ending in column 30).
inline std::string value_card(const std::string& keyword, const std::string& value) {
  std::string k = keyword;
  k.resize(8, ' ');
  return k + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

// A multispec text as WAT2_001, WAT2_002, ... cards of 68 characters each.
inline std::vector<std::string> wat2_cards(const std::string& text) {
  std::vector<std::string> cards;
  for (size_t at = 0, k = 1; at < text.size(); at += 68, ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "WAT2_%03zu", k);
    cards.push_back(std::string(key) + "= '" + text.substr(at, 68) + "'");
  }
  return cards;
}

// The header cards of a file image, up to and including END.
inline std::vector<std::string> cards_until_end(const std::string& bytes) {
  std::vector<std::string> cards;
  for (size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    cards.push_back(bytes.substr(at, 80));
    if (cards.back().rfind("END ", 0) == 0) break;
  }
  return cards;
}

// Appends a 16-bit, 32-bit or float value, big-endian unless `big` is false.
inline void put16(std::string& out, std::int16_t v, bool big = true) {
  auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<char>(big ? u >> 8 : u & 0xFF));
  out.push_back(static_cast<char>(big ? u & 0xFF : u >> 8));
}

inline void put32(std::string& out, std::uint32_t u, bool big = true) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(big ? (u >> (24 - 8 * b)) & 0xFF : (u >> (8 * b)) & 0xFF));
}

inline void put_float(std::string& out, float v, bool big = true) { put32(out, std::bit_cast<std::uint32_t>(v), big); }

// A BITPIX -32 image of `rows` rows of n pixels, value(k, row) at pixel k = 1..n of row = 1..rows (big-endian), its
// data padded to whole blocks; `extra` cards follow the NAXIS cards in the header.
inline std::string float_image(int n, int rows, const std::function<float(int, int)>& value,
                               const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                    value_card("NAXIS", rows > 1 ? "2" : "1"),
                                    value_card("NAXIS1", std::to_string(n))};
  if (rows > 1) cards.push_back(value_card("NAXIS2", std::to_string(rows)));
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string bytes = header(cards);
  for (int row = 1; row <= rows; ++row)
    for (int k = 1; k <= n; ++k) put_float(bytes, value(k, row));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// The float at a byte offset of a file image.
inline float get_float(const std::string& bytes, size_t offset, bool big = true) {
  std::uint32_t u = 0;
  for (int b = 0; b < 4; ++b) {
    auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + static_cast<size_t>(b)]));
    u |= big ? byte << (24 - 8 * b) : byte << (8 * b);
  }
  return std::bit_cast<float>(u);
}

}  // namespace telk::testing
