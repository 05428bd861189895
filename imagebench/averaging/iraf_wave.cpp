#include "imagebench/averaging/iraf_wave.hpp"

#include <array>
#include <cmath>
#include <fstream>

#include "common/number_text.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"

namespace telk::imagebench::averaging {
namespace {

constexpr std::size_t kCard = 80;
constexpr int kMaxMultispecWords = 10000;

bool begins(std::string_view card, std::string_view start) { return card.substr(0, start.size()) == start; }

// Columns a..b (from 1) of a card, shorter when the card is.
std::string_view columns(std::string_view card, std::size_t a, std::size_t b = kCard) {
  if (card.size() < a) return {};
  return card.substr(a - 1, b - a + 1);
}

double card_number(std::string_view card) {
  double v = 0;
  int16_t s = 0, e = 0;
  ParseFitsCardNumber(v, std::string(card), s, e);
  return v;
}

// A number from an 18-character field of a polynomial HISTORY card, its blanks removed.
double field_number(std::string_view card, std::size_t column) {
  std::string f;
  for (char c : columns(card, column, column + 17)) {
    if (c != ' ') f += c;
  }
  return text::leading_number(f);
}

}  // namespace

std::vector<std::string> Comline_Comma_to_Dot(std::string_view text, int maximum) {
  std::vector<std::string> words;
  bool in_word = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (static_cast<int>(words.size()) >= maximum) break;
      words.emplace_back();
      in_word = true;
    }
    words.back() += c == ',' ? '.' : c;
  }
  return words;
}

double wave(std::int32_t p, std::int32_t /*npt*/, std::span<const double, 9> D) {
  if (D[0] == 0 || D[1] == 0) return p + 1.0;
  const double x = p;
  return D[0] + x * (D[1] + x * (D[2] + x * (D[3] + x * (D[4] + x * D[5]))));
}

void IRAF_Wave(std::span<float> wl, const std::filesystem::path& file, int order) {
  std::string header;
  std::ifstream f(file, std::ios::binary);
  char card[kCard];
  while (f.read(card, kCard)) {
    header.append(card, kCard);
    std::string_view head = text::trim_blanks(std::string_view(card, 4));
    if (head == "END") break;
  }
  IRAF_WaveFromHeader(wl, header, order);
}

void IRAF_WaveFromHeader(std::span<float> wl, std::string_view header, int order) {
  double crval1 = 0, crpix1 = 0, cdelt1 = 0, cd1_1 = 0, ltv1 = 0, ltm1_1 = 1;
  std::int16_t dc_flag = 0;
  std::array<double, 9> D{};
  bool apnum1 = false, one_dimensional = false, multispec = false;
  std::string system;
  std::string wat2;

  const std::size_t cards = header.size() / kCard;
  for (std::size_t c = 0; c < cards; ++c) {
    std::string_view card = header.substr(c * kCard, kCard);
    if (begins(card, "W0 ")) {
      D[0] = card_number(card);
    } else if (begins(card, "WPC ")) {
      D[1] = card_number(card);
    } else if (begins(card, "DC-FLAG ")) {
      dc_flag = static_cast<std::int16_t>(text::round_half_even(card_number(card)));
    } else if (begins(card, "CRVAL1 ")) {
      crval1 = card_number(card);
    } else if (begins(card, "CRPIX1 ")) {
      crpix1 = card_number(card);
    } else if (begins(card, "CD1_1 ")) {
      cd1_1 = card_number(card);
    } else if (begins(card, "CDELT1 ")) {
      cdelt1 = card_number(card);
    } else if (begins(card, "APNUM1 ")) {
      apnum1 = true;
    } else if (begins(card, "APFORMAT")) {
      if (columns(card, 12, 19) == "onedspec") one_dimensional = true;
    } else if (begins(card, "WAT0_001")) {
      std::string_view value = columns(card, 12);
      if (begins(value, "system=physical")) {
        system = "physical";
        one_dimensional = true;
        multispec = false;
      } else if (begins(value, "system=equispec")) {
        system = "equispec";
      } else if (begins(value, "system=multispec")) {
        system = "multispec";
        multispec = false;
        for (std::size_t later = c + 1; later < cards; ++later) {
          std::string_view next = header.substr(later * kCard, kCard);
          if (begins(next, "WAT1_001")) {
            multispec = columns(next, 12, 26) == "wtype=multispec";
            break;
          }
        }
      }
    } else if (begins(card, "LTV1 ")) {
      ltv1 = card_number(card);
    } else if (begins(card, "LTM1_1  ")) {
      ltm1_1 = card_number(card);
    } else if (begins(card, "HISTORY ") && columns(card, 20, 26) == "D1,2,3:") {
      for (std::size_t k = 0; k < 3; ++k) {
        if (c + k >= cards) break;
        std::string_view h = header.substr((c + k) * kCard, kCard);
        D[k * 3 + 0] = field_number(h, 27);
        D[k * 3 + 1] = field_number(h, 43);
        D[k * 3 + 2] = field_number(h, 63);
      }
      multispec = false;
    }
    if (begins(card, "WAT2")) wat2 += std::string(columns(card, 12, 79));
  }

  const std::size_t npt = wl.size();
  if (system == "equispec") {
    for (std::size_t i = 1; i <= npt; ++i) {
      const double v = crval1 + (static_cast<double>(i) - crpix1) * cd1_1;
      if (dc_flag == 0) wl[i - 1] = static_cast<float>(v);
      else if (dc_flag == 1) wl[i - 1] = static_cast<float>(std::pow(10.0, v));
    }
    return;
  }

  int function_type = 0;
  std::vector<double> coefficients;
  double pmin = 0, pmax = 0;
  if (crval1 != 0) {
    const double step = cdelt1 != 0 ? cdelt1 : cd1_1;
    D[1] = step;
    D[0] = crval1 - (crpix1 - 1) * step;
  } else if (multispec) {
    // The order's string: after the (2 order - 1)-th double quote up to the next one.
    std::string entry;
    int quotes = 0;
    std::size_t pos = 0;
    for (; pos < wat2.size() && quotes < 2 * order - 1; ++pos) {
      if (wat2[pos] == '"') ++quotes;
    }
    if (quotes == 2 * order - 1) {
      std::size_t end = wat2.find('"', pos);
      entry = wat2.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    std::vector<std::string> w = Comline_Comma_to_Dot(entry, kMaxMultispecWords);
    auto word = [&](std::size_t k) { return k <= w.size() ? text::leading_number(w[k - 1]) : 0.0; };
    const auto dispersion_type = text::round_half_even(word(3));
    if (dispersion_type == 0) {
      D[0] = word(4);
      D[1] = word(5);
    } else if (dispersion_type > 0) {
      function_type = static_cast<int>(text::round_half_even(word(12)));
      const auto m = text::round_half_even(word(13));
      pmin = word(14);
      pmax = word(15);
      if (m == static_cast<std::int64_t>(npt)) {
        for (std::size_t i = 1; i <= npt; ++i) wl[i - 1] = static_cast<float>(word(13 + i));
        return;
      }
      for (std::int64_t j = 1; j <= m && j <= kMaxMultispecWords; ++j) {
        coefficients.push_back(word(static_cast<std::size_t>(15 + j)));
      }
    }
  } else if (apnum1 && !one_dimensional) {
    D[0] = 0;
    D[1] = 0;
  }
  if (D[1] == 0) D[1] = 1;

  // A function needs at least one coefficient and a range; otherwise the polynomial form is used.
  const bool function = (function_type == 1 || function_type == 2) && !coefficients.empty() && pmax != pmin;
  for (std::size_t i = 1; i <= npt; ++i) {
    if (!function) {
      wl[i - 1] = static_cast<float>(wave(static_cast<std::int32_t>(i - 1), static_cast<std::int32_t>(npt), D));
      continue;
    }
    const double x = (static_cast<double>(i) - ltv1) / ltm1_1;
    const double u = (x - (pmax + pmin) / 2) / ((pmax - pmin) / 2);
    double previous = 1, current = u, sum = coefficients[0];
    if (coefficients.size() >= 2) sum += coefficients[1] * u;
    for (std::size_t j = 3; j <= coefficients.size(); ++j) {
      double next;
      if (function_type == 1) {
        next = 2 * u * current - previous;
      } else {
        const double jj = static_cast<double>(j);
        next = ((2 * jj - 3) * u * current - (jj - 2) * previous) / (jj - 1);
      }
      sum += coefficients[j - 1] * next;
      previous = current;
      current = next;
    }
    wl[i - 1] = static_cast<float>(sum);
  }
}

}  // namespace telk::imagebench::averaging
