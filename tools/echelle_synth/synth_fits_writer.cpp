/*
 * Builds FITS header cards as text and joins them with the pixels into the bytes of one file. The
 * typed card functions each format a value and pass it to assemble, which adds key and comment and
 * pads the card. fits_image_bytes then lays down cards, END and big-endian pixels, filling header
 * and data separately to whole blocks. The caller must supply cards that agree with the bitpix and
 * pixel count it passes, as nothing here compares them.
 */
#include "tools/echelle_synth/synth_fits_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/fits_card.hpp"

namespace telk::synth {

namespace {

constexpr std::size_t kCardLength = fits::kCardLength;

// Always 10 characters, so the value starts in column 11; a key longer than 8 characters is cut.
std::string key_field(std::string_view key) {
  std::string field(key.substr(0, 8));
  field.resize(8, ' ');
  return field + "= ";
}

// Key, value field, then the comment; the result is exactly 80 characters.
std::string assemble(std::string_view key, const std::string& value_field, std::string_view comment) {
  std::string card = key_field(key) + value_field;
  // A card of 76 characters still gets a comment of one character; at 77 the comment is dropped.
  if (!comment.empty() && card.size() + 4 <= kCardLength) {  // room for " / " and a character at least
    // Lines up the comments of short strings with those of numbers: a 20-character card is widened
    // so that " / " starts in column 31.
    if (card.size() < 30) card.resize(30, ' ');
    card += " / ";
    card += comment;
  }
  return fits::pad_card(card);
}

// With the 10-character key field, a width of 20 ends the value in column 30. Longer text is kept
// whole and runs past that column rather than losing digits.
std::string right_aligned(const std::string& text) {
  if (text.size() >= 20) return text;
  return std::string(20 - text.size(), ' ') + text;
}

}  // namespace

std::string card_logical(std::string_view key, bool value, std::string_view comment) {
  return assemble(key, right_aligned(value ? "T" : "F"), comment);
}

std::string card_integer(std::string_view key, long long value, std::string_view comment) {
  return assemble(key, right_aligned(std::to_string(value)), comment);
}

// Kept apart from card_integer because values above 9223372036854775807 do not fit a long long.
std::string card_unsigned(std::string_view key, unsigned long long value, std::string_view comment) {
  return assemble(key, right_aligned(std::to_string(value)), comment);
}

// Adjusts the shortest round-trip text from to_chars: 900 becomes "900.0", 1e+23 becomes "1.0E+23"
// and 0.5 stays as it is. Infinities and NaN get no decimal point.
std::string fits_real_text(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  std::size_t e = text.find('e');
  if (e != std::string::npos) {
    text[e] = 'E';
    if (text.find('.') == std::string::npos) text.insert(e, ".0");
  } else if (text.find('.') == std::string::npos && text.find("inf") == std::string::npos &&
             text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

std::string card_real(std::string_view key, double value, std::string_view comment) {
  return assemble(key, right_aligned(fits_real_text(value)), comment);
}

std::string card_string(std::string_view key, std::string_view value, std::string_view comment) {
  // The closing quote stands in column 20 or later: at least 8 characters between the quotes.
  // The generator's own texts: header text, never refused.
  std::string field = fits::quote_text(value).value();
  // The size counts both quotes, so 'Bias' has 6 characters and gets 4 blanks before its closing
  // quote.
  if (field.size() < 10) field.insert(field.size() - 1, 10 - field.size(), ' ');
  return assemble(key, field, comment);
}

std::string fits_image_bytes(const std::vector<std::string>& cards, int bitpix, const std::vector<float>& pixels) {
  std::string bytes;
  for (const std::string& card : cards) bytes += fits::pad_card(card);
  bytes += fits::end_card();
  bytes.resize(static_cast<std::size_t>(fits::round_up_to_block(static_cast<int64_t>(bytes.size()))), ' ');

  std::size_t data_start = bytes.size();
  std::size_t width = bitpix == 16 ? 2 : 4;
  bytes.resize(data_start + pixels.size() * width, '\0');
  // Taken only after the resize, which may move the buffer; the string must not grow while out is
  // in use.
  char* out = bytes.data() + data_start;
  for (float value : pixels) {
    if (bitpix == 16) {
      // Rounds halves up, then shifts by BZERO: 500 is stored as -32268, bytes 81 F4 in
      // hexadecimal. Clipping has to come before the cast, since converting an out-of-range double
      // to int16 is undefined.
      double stored = std::floor(static_cast<double>(value) + 0.5) - 32768.0;
      if (stored < -32768.0) stored = -32768.0;
      if (stored > 32767.0) stored = 32767.0;
      auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(stored));
      out[0] = static_cast<char>(v >> 8);
      out[1] = static_cast<char>(v & 0xFF);
      out += 2;
    } else {
      std::uint32_t v = 0;
      // Copies the float's bit pattern unchanged; the shifts then put the high byte first on any
      // host byte order.
      std::memcpy(&v, &value, sizeof v);
      out[0] = static_cast<char>(v >> 24);
      out[1] = static_cast<char>((v >> 16) & 0xFF);
      out[2] = static_cast<char>((v >> 8) & 0xFF);
      out[3] = static_cast<char>(v & 0xFF);
      out += 4;
    }
  }
  // Data is filled with zero bytes where the header used blanks: 512x512 pixels of 2 bytes make
  // 524288, filled up to 527040.
  bytes.resize(static_cast<std::size_t>(fits::round_up_to_block(static_cast<int64_t>(bytes.size()))), '\0');
  return bytes;
}

}  // namespace telk::synth
