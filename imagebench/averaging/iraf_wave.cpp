#include "imagebench/averaging/iraf_wave.hpp"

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
  if (D[0] == 0 || D[1] == 0) return p + 1.0;
  const double x = p;
  return D[0] + x * (D[1] + x * (D[2] + x * (D[3] + x * (D[4] + x * D[5]))));
}

std::string IRAF_Wave(std::span<float> wl, const std::filesystem::path& file, int order) {
  std::string header;
  std::ifstream f(file, std::ios::binary);
  char card[kCard];
  while (f.read(card, kCard)) {
    header.append(card, kCard);
    std::string_view head = text::trim_blanks(std::string_view(card, 4));
    if (head == "END") break;
  }
  return IRAF_WaveFromHeader(wl, header, order);
}

std::string IRAF_WaveFromHeader(std::span<float> wl, std::string_view header, int order) {
  // A header read to the end of its file without an END card counts as ending there.
  fits::HeaderReadOptions options;
  options.require_simple = false;
  std::string whole(header.substr(0, header.size() / kCard * kCard));
  fits::HeaderCards cards = fits::parse_header(whole, options);
  if (cards.status == fits::HeaderStatus::NoEnd || cards.status == fits::HeaderStatus::Empty) {
    cards = fits::parse_header(whole + fits::end_card(), options);
  }
  std::vector<double> lambda(wl.size());
  std::int16_t function_order = 0;
  const fits::WavelengthKeywords keywords = fits::ReadWavelengthKeywords(cards);
  std::string problem;
  switch (fits::LineWavelengths(lambda, keywords, order, static_cast<long>(wl.size()), 0, function_order, &problem)) {
    case fits::LineScale::wavelengths:
      for (std::size_t i = 0; i < wl.size(); ++i) wl[i] = static_cast<float>(lambda[i]);
      break;
    case fits::LineScale::pixel_numbers:
      for (std::size_t i = 0; i < wl.size(); ++i) wl[i] = static_cast<float>(i + 1);
      break;
    case fits::LineScale::unchanged:
      break;
    case fits::LineScale::refused:
      return keywords.refusal.empty() ? problem : keywords.refusal;
  }
  return {};
}

}  // namespace telk::imagebench::averaging
