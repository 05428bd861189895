/*
 * Turns the wavelength keywords of a FITS header into one wavelength per pixel of a chosen order.
 * The route from a file reads the cards into text and passes them to the route from header text,
 * which builds an OrderScales, asks it for 64-bit values and narrows them to floats. OrderScales
 * parses the header once, so one object can serve several orders.
 */
#include "imagebench/averaging/iraf_wave.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/wavelength_keywords.hpp"

namespace telk::imagebench::averaging {
namespace {

constexpr std::size_t kCard = 80;

}  // namespace

std::vector<std::string> Comline_Comma_to_Dot(std::string_view text, int maximum) {
  return fits::MultispecWords(text, maximum);
}

double wave(std::int32_t p, std::int32_t /*npt*/, std::span<const double, 9> D) {
  // p counts from 0 here, so this fallback gives 1 for the first pixel.
  if (D[0] == 0 || D[1] == 0) return p + 1.0;
  const double x = p;
  // D[6] to D[8] are not used. With D[0] = 5000, D[1] = 0.1 and the rest 0, p = 10 gives 5001.
  return D[0] + x * (D[1] + x * (D[2] + x * (D[3] + x * (D[4] + x * D[5]))));
}

std::string HeaderOf(const std::filesystem::path& file) {
  std::string header;
  std::ifstream f(file, std::ios::binary);
  char card[kCard];
  // A last block shorter than a card ends the loop and is dropped; a file that cannot be opened
  // gives an empty text.
  while (f.read(card, kCard)) {
    header.append(card, kCard);
    // Four characters are compared, not three, so that a keyword such as ENDTIME does not end the
    // header early.
    std::string_view head = text::trim_blanks(std::string_view(card, 4));
    if (head == "END") break;
  }
  return header;
}

std::string IRAF_Wave(std::span<float> wl, const std::filesystem::path& file, int order) {
  return IRAF_WaveFromHeader(wl, HeaderOf(file), order);
}

OrderScales::OrderScales(std::string_view header) {
  // A header read to the end of its file without an END card counts as ending there.
  fits::HeaderReadOptions options;
  options.require_simple = false;
  // Only whole cards are kept, 160 of 170 characters for instance, so that an END card added below
  // starts on a card boundary.
  std::string whole(header.substr(0, header.size() / kCard * kCard));
  fits::HeaderCards cards = fits::parse_header(whole, options);
  if (cards.status == fits::HeaderStatus::NoEnd || cards.status == fits::HeaderStatus::Empty) {
    cards = fits::parse_header(whole + fits::end_card(), options);
  }
  keywords_ = fits::ReadWavelengthKeywords(cards);
}

std::string OrderScales::wavelengths(std::span<double> wl, int order, bool& unchanged, fits::LineReading* data) const {
  // The reader fills this scratch vector, so wl keeps its values when the scale is refused or
  // unchanged.
  std::vector<double> lambda(wl.size());
  std::int16_t function_order = 0;
  std::string problem;
  unchanged = false;
  const fits::LineReading reading =
      fits::LineWavelengths(lambda, keywords_, order, static_cast<long>(wl.size()), 0, function_order, &problem);
  if (data) {
    *data = reading;
    // Without a wavelength scale the whole line counts as data, whatever range the reader
    // returned.
    if (reading.scale != fits::LineScale::wavelengths) {
      data->first = 1;
      data->last = static_cast<long>(wl.size());
    }
  }
  switch (reading.scale) {
    case fits::LineScale::wavelengths:
      std::copy(lambda.begin(), lambda.end(), wl.begin());
      break;
    case fits::LineScale::pixel_numbers:
      for (std::size_t i = 0; i < wl.size(); ++i) wl[i] = static_cast<double>(i + 1);
      break;
    case fits::LineScale::unchanged:
      unchanged = true;
      break;
    case fits::LineScale::refused:
      // A refusal that holds for the whole header goes before the problem of this one order.
      return keywords_.refusal.empty() ? problem : keywords_.refusal;
  }
  return {};
}

std::string IRAF_WaveFromHeader(std::span<float> wl, std::string_view header, int order) {
  std::vector<double> lambda(wl.size());
  bool unchanged = false;
  if (std::string why = OrderScales(header).wavelengths(lambda, order, unchanged); !why.empty()) return why;
  // For an unchanged scale lambda still holds its initial zeros, and copying them would wipe the
  // caller's values.
  if (!unchanged) {
    for (std::size_t i = 0; i < wl.size(); ++i) wl[i] = static_cast<float>(lambda[i]);
  }
  return {};
}

}  // namespace telk::imagebench::averaging
