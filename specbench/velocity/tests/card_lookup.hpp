// Finding one card of a header in the bytes of a FITS file, by its whole keyword (the long TELK- keywords run up
// to the "=").
#pragma once

#include <cmath>
#include <string>

#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench::testing {

// The whole 80-column card of `key`; empty when the header has none.
inline std::string card_of(const std::string& bytes, const std::string& key) {
  for (const std::string& card : telk::testing::cards_until_end(bytes)) {
    const std::size_t eq = card.find('=');
    if (eq == std::string::npos) continue;
    std::string k = card.substr(0, eq);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (k == key) return card;
  }
  return {};
}

// The number after the "=" of `key`'s card; NaN when there is no such card.
inline double number_of(const std::string& bytes, const std::string& key) {
  const std::string card = card_of(bytes, key);
  return card.empty() ? NAN : std::stod(card.substr(card.find('=') + 1));
}

}  // namespace telk::specbench::testing
