// Small extracted spectra for the averaging tests: FITS files with BITPIX -32 and one row per order, .200 files
// with little-endian integers, and a host that records what the kernels report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagebench/averaging/averaging_kernels.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::averaging::testing {

using telk::testing::card;
using telk::testing::value_card;

// A FITS spectrum of `rows` (each row one order), the data unit padded to 2880 bytes.
inline std::string fits_spectrum(const std::vector<std::vector<float>>& rows, const std::vector<std::string>& extra,
                                 int bitpix = -32) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", std::to_string(bitpix)),
                                    value_card("NAXIS", "2"),
                                    value_card("NAXIS1", std::to_string(rows.empty() ? 0 : rows[0].size())),
                                    value_card("NAXIS2", std::to_string(rows.size()))};
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string bytes = telk::testing::header(cards);
  for (const auto& r : rows) {
    for (float v : r) telk::testing::put_float(bytes, v);
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// A .200 spectrum: FITS-like header, then little-endian 32-bit integers.
inline std::string int200_spectrum(const std::vector<std::vector<std::int32_t>>& rows) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "32"), value_card("NAXIS", "2"),
                                    value_card("NAXIS1", std::to_string(rows[0].size())),
                                    value_card("NAXIS2", std::to_string(rows.size()))};
  std::string bytes = telk::testing::header(cards);
  for (const auto& r : rows) {
    for (std::int32_t v : r) telk::testing::put32(bytes, static_cast<std::uint32_t>(v), false);
  }
  return bytes;
}

// Rows of a FITS spectrum file as floats (header length found from END).
inline std::vector<std::vector<float>> fits_rows(const std::filesystem::path& file, int naxis1, int naxis2) {
  std::string bytes = telk::testing::read_file(file);
  std::size_t h = telk::testing::cards_until_end(bytes).size() * 80;
  h = (h + 2879) / 2880 * 2880;
  std::vector<std::vector<float>> rows(static_cast<std::size_t>(naxis2));
  for (int k = 0; k < naxis2; ++k) {
    for (int i = 0; i < naxis1; ++i) {
      rows[static_cast<std::size_t>(k)].push_back(
          telk::testing::get_float(bytes, h + static_cast<std::size_t>(k * naxis1 + i) * 4));
    }
  }
  return rows;
}

// The card of `keyword` (80 columns) in a file's header, empty when absent.
inline std::string card_of(const std::filesystem::path& file, const std::string& keyword) {
  for (const std::string& c : telk::testing::cards_until_end(telk::testing::read_file(file))) {
    std::string key = c.substr(0, c.find('='));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key == keyword) return c;
  }
  return {};
}

class RecordingHost : public AveragingHost {
 public:
  std::string log;
  std::vector<std::string> messages;
  void append_log(std::string_view text) override { log += text; }
  void message(const std::string& text) override { messages.push_back(text); }
};

}  // namespace telk::imagebench::averaging::testing
