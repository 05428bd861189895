// Small FITS files for the utilities' tests, built card by card so that each test states its header.
#pragma once

#include <string>
#include <vector>

namespace telk::utilities::testing {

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

// A right-justified value card "KEY     =                value".
inline std::string value_card(const std::string& keyword, const std::string& value) {
  std::string k = keyword;
  k.resize(8, ' ');
  return k + "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
}

// A primary header with a 16-bit image of naxis1 x naxis2 pixels and the extra cards, then the data: pixel i holds
// the bytes (i, i+1) so that any change or shift of the data shows; padded with zeros to 2880 bytes.
inline std::string image16(int naxis1, int naxis2, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", value_card("BITPIX", "16"),
                                    value_card("NAXIS", "2"), value_card("NAXIS1", std::to_string(naxis1)),
                                    value_card("NAXIS2", std::to_string(naxis2))};
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string f = header(cards);
  for (int i = 0; i < naxis1 * naxis2; ++i) {
    f += static_cast<char>(i & 0xFF);
    f += static_cast<char>((i + 1) & 0xFF);
  }
  f.resize((f.size() + 2879) / 2880 * 2880, '\0');
  return f;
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

}  // namespace telk::utilities::testing
