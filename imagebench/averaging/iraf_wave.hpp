// Wavelengths of the pixels of one order of a FITS spectrum, as the averaging window's pair kernel needs them:
// 32-bit floats in Angstrom (whatever unit the header gives them in), read by the suite's one reader of the wavelength keywords IRAF and this
// suite write (common/wavelength_keywords: linear, log-linear and equispec forms, W0 and WPC, multispec WAT2 entries
// of an image or of a section of one, and the polynomial of three "D1,2,3:" HISTORY cards). The routine shows no
// message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/wavelength_keywords.hpp"

namespace telk::imagebench::averaging {

// IRAF_Wave - wavelength of pixel i (1..npt) of order `order` (from 1) into wl[i - 1]
// Given:    file   a FITS spectrum (read from its start up to its END card, or to its end)
//           order  the line of the file (for a section of a multispec image, the entry of its physical line)
// Returned: wl     npt = wl.size() values; left as given for an equispec header with DC-FLAG other than 0 or 1.
//                  Without a scale for the order (no known keyword, no entry) the pixel numbers 1..npt.
// Returns:  "" when wl holds the scale (or the pixel numbers); for a scale in units that are no wavelengths (a
//           frequency, a velocity) why not (fits::WavelengthScaleRefusal's text), and for an entry of the order
//           that cannot be read (an unknown function, too few words) why not; wl left as given.
std::string IRAF_Wave(std::span<float> wl, const std::filesystem::path& file, int order);

// The same on header text already read (a run of 80-character cards).
std::string IRAF_WaveFromHeader(std::span<float> wl, std::string_view header, int order);

// HeaderOf - the cards of a FITS file from its start up to its END card (or to its end).
std::string HeaderOf(const std::filesystem::path& file);

// The scales of every order of one header, its keywords read once.
class OrderScales {
 public:
  explicit OrderScales(std::string_view header);
  // The wavelengths of order `order` as IRAF_WaveFromHeader gives them, in 64 bits; `unchanged` true (wl left as
  // given) for an equispec header with DC-FLAG other than 0 or 1. `data` (when given) receives the pixels that
  // hold data: a multispec aperture shorter than the line (IRAF's nw) gives the pixels past it NaN wavelengths.
  std::string wavelengths(std::span<double> wl, int order, bool& unchanged, fits::LineReading* data = nullptr) const;

 private:
  fits::WavelengthKeywords keywords_;
};

// wave - the polynomial D1 + D2 p + ... + D6 p^5 (nested from D6), or p + 1 when D1 or D2 is 0.
double wave(std::int32_t p, std::int32_t npt, std::span<const double, 9> D);

// Comline_Comma_to_Dot - the words of a text (blanks and TABs separate), at most `maximum`; each "," inside a
// word becomes "." (decimal commas).
std::vector<std::string> Comline_Comma_to_Dot(std::string_view text, int maximum);

}  // namespace telk::imagebench::averaging
