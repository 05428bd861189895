// Fixed-format FITS header cards and primary-image bytes for the synthetic frame generator.
//
// Quoting, card padding, END and block sizes come from common/fits_card.hpp. The fixed format used here (values
// right-aligned to column 30, strings padded to 8 characters, " / comment") is the generator's own: the suite's
// compose_card() writes the free layout that its programs use for their keywords.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telk::synth {

// Card images (80 characters each, fixed format):
//   logical: "T"/"F" in column 30; integer and real: right-aligned in columns 11-30;
//   string: quote in column 11, quotes inside doubled, padded with blanks to at least 8 characters.
// A comment, when given, follows as " / comment" and is cut at column 80; it is left out when fewer than four
// columns remain.
std::string card_logical(std::string_view key, bool value, std::string_view comment = {});
std::string card_integer(std::string_view key, long long value, std::string_view comment = {});
std::string card_unsigned(std::string_view key, unsigned long long value, std::string_view comment = {});
std::string card_real(std::string_view key, double value, std::string_view comment = {});
std::string card_string(std::string_view key, std::string_view value, std::string_view comment = {});

// Fixed-format text of a real number: the shortest text that reads back as the same double, always with a
// decimal point or an exponent, the exponent as "E".
std::string fits_real_text(double value);

// The bytes of a primary-HDU FITS file: the cards, END, blank padding to 2880, then the pixels (row 1 first, the
// column fastest) big-endian, padded with zeros to a multiple of 2880. BITPIX 16 stores round(value) - 32768
// clipped to -32768..32767 (the header must carry BZERO 32768 and BSCALE 1); BITPIX -32 stores the floats.
std::string fits_image_bytes(const std::vector<std::string>& cards, int bitpix, const std::vector<float>& pixels);

}  // namespace telk::synth
