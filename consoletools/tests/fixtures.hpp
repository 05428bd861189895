// Small FITS files for the console tool tests, built card by card so that each test states its header.
#pragma once

#include <string>
#include <vector>

#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::consoletools::testing {

using telk::testing::card;
using telk::testing::get_float;
using telk::testing::header;
using telk::testing::put16;
using telk::testing::put32;
using telk::testing::put_float;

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
