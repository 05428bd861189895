// Small FITS files for the utilities' tests, built card by card so that each test states its header.
#pragma once

#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::utilities::testing {

using telk::testing::card;
using telk::testing::header;
using telk::testing::value_card;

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

using telk::testing::cards_until_end;

}  // namespace telk::utilities::testing
