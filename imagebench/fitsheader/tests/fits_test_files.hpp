// Small FITS images for the tests of the FITS module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fits_card.hpp"

namespace telk::imagebench::testing {

inline std::string card(const std::string& text) { return fits::pad_card(text); }

// The given cards, END added when `with_end`, blank-padded to whole blocks, then `data`.
inline std::string fits_image(const std::vector<std::string>& cards, const std::string& data = {},
                              bool with_end = true) {
  std::string bytes;
  for (const std::string& c : cards) bytes += card(c);
  if (with_end) bytes += fits::end_card();
  bytes.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(bytes.size()))), ' ');
  return bytes + data;
}

// Card n (1-based) of a file image.
inline std::string card_at(const std::string& bytes, int n) {
  return bytes.substr(static_cast<size_t>(n - 1) * 80, 80);
}

// Every card of the header of a file image, up to and including END.
inline std::vector<std::string> header_cards(const std::string& bytes) {
  std::vector<std::string> cards;
  for (size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    cards.push_back(bytes.substr(at, 80));
    if (fits::is_end_card(cards.back())) break;
  }
  return cards;
}

// 32-bit big-endian float at byte `at`.
inline float big_endian_float(const std::string& bytes, size_t at) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  float value;
  static_assert(sizeof value == sizeof word);
  __builtin_memcpy(&value, &word, sizeof value);
  return value;
}

}  // namespace telk::imagebench::testing
