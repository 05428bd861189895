// ReadWavelengthKeywords and LineWavelengths: the wavelength scale of a line from a FITS header.
#include "common/wavelength_keywords.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/fits_card.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"

namespace telk::fits {

namespace {

using WcsSystem = WavelengthKeywords::System;

// The step of a linear axis by the FITS rules: CD1_1 when given, else PC1_1 x CDELT1.
double linear_step(const WavelengthKeywords& s) {
  if (s.has_cd1_1) return s.cd1_1;
  return s.pc1_1 * s.cdelt1;
}

// A word of a header as a whole number; 0 for a value that is not finite or beyond the 32-bit range (a number
// from a file must never be cast blindly).
int whole(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return 0;
  return static_cast<int>(v);
}

double card_number(const std::string& card) {
  std::string c = card;
  return get_card_number(c).value;
}

// The text of a card from column `column` on (empty when the card is shorter).
std::string from_column(const std::string& card, size_t column) {
  return card.size() >= column ? card.substr(column - 1) : std::string();
}

// The leading number of a text (0 when there is none).
double leading_number(const std::string& text) {
  std::string t = trim_blanks(text);
  return text::parse_leading_number(t).value;
}

// The value of attribute `key` of an IRAF WAT text ("key=value" or "key = \"value with blanks\""); nothing when
// the text has no such attribute ("units" is not "units_display").
std::optional<std::string> wat_attribute(const std::string& text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at > 0 && text[at - 1] != ' ') continue;
    size_t p = at + key.size();
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && text[p] == ' ') ++p;
    if (p < text.size() && text[p] == '"') {
      const size_t close = text.find('"', p + 1);
      return text.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
    }
    const size_t end = text.find(' ', p);
    return text.substr(p, end == std::string::npos ? std::string::npos : end - p);
  }
  return std::nullopt;
}

// A number for a message, to 10 significant digits ("5e-07", "214748.3647", "21.48").
std::string shortest(double v) {
  char buffer[40];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 10);
  return std::string(buffer, r.ptr);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Angstrom in one unit of length named by IRAF (its words and abbreviations, singular or plural) or by FITS
// (Angstrom, pm, nm, um, mm, cm, m); nothing for any other name.
std::optional<double> angstrom_per_unit(std::string name) {
  name = lower(trim_blanks(name));
  static const std::pair<const char*, double> kUnits[] = {
      {"angstrom", 1.0},     {"a", 1.0},          {"pm", 0.01},       {"picometer", 0.01},
      {"nanometer", 10.0},   {"nm", 10.0},        {"millimicron", 10.0}, {"micron", 1e4},
      {"micrometer", 1e4},   {"um", 1e4},         {"millimeter", 1e7}, {"mm", 1e7},
      {"centimeter", 1e8},   {"cm", 1e8},         {"meter", 1e10},    {"m", 1e10}};
  for (int plural = 0; plural < 2; ++plural) {
    for (const auto& [unit, angstrom] : kUnits)
      if (name == unit) return angstrom;
    if (name.size() < 3 || name.back() != 's') break;
    name.pop_back();
  }
  return std::nullopt;
}

// The unit of the scale from IRAF's WAT1 attributes or, for the linear FITS keywords, CUNIT1 and CTYPE1; a
// refusal for what cannot be read as wavelengths.
void read_units(WavelengthKeywords& s) {
  if (s.system == WcsSystem::physical) return;
  const std::optional<std::string> units = wat_attribute(s.wat1, "units");
  if (units) {
    std::string name = trim_blanks(*units);
    const std::string label = trim_blanks(wat_attribute(s.wat1, "label").value_or(""));
    if (lower(label).rfind("log", 0) == 0) s.form = WavelengthKeywords::Form::log10;
    const std::string first = lower(name.substr(0, name.find(' ')));
    if (first == "inverse" || first == "log") {
      s.form = first == "inverse" ? WavelengthKeywords::Form::inverse : WavelengthKeywords::Form::log10;
      name = trim_blanks(name.substr(first.size()));
    }
    if (const std::optional<double> angstrom = angstrom_per_unit(name)) {
      s.unit_A = *angstrom;
    } else {
      s.refusal = "its dispersion axis is in " + trim_blanks(*units) + (label.empty() ? "" : " (" + label + ")") +
                  ", not in units of wavelength";
    }
    return;
  }
  if (s.system != WcsSystem::none) return;
  // The linear FITS keywords: whether the axis is a spectral one at all (a sky image's CRVAL1 is an angle), then
  // its spectral type and algorithm, then its unit.
  s.not_spectral = NonSpectralAxis(s.ctype1, s.cunit1);
  if (!s.not_spectral.empty()) return;
  const std::string type = s.ctype1.substr(0, 4);
  const std::string algorithm = s.ctype1.size() > 5 && s.ctype1[4] == '-' ? trim_blanks(s.ctype1.substr(5)) : "";
  for (const char* other : {"FREQ", "ENER", "WAVN", "VRAD", "VOPT", "ZOPT", "VELO", "BETA"}) {
    if (type == other) {
      s.refusal = "its spectral axis CTYPE1 = '" + s.ctype1 + "' is no wavelength axis";
      return;
    }
  }
  if (type == "WAVE" || type == "AWAV") {
    if (algorithm == "LOG") {
      s.log_axis = true;
    } else if (!algorithm.empty()) {
      s.refusal = "its wavelength axis CTYPE1 = '" + s.ctype1 + "' is neither linear nor logarithmic (-LOG)";
      return;
    }
  }
  if (s.cunit1.empty()) {
    // Without CUNIT1 the FITS rules read a wavelength axis in metres; the suite's stored files and many writers
    // mean Angstrom by it. A start below 1 cannot be Angstrom of any spectrum taken here (it is metres, or
    // micrometres): such a scale is refused rather than read in a unit it may not be in.
    if ((type == "WAVE" || type == "AWAV") && s.crval1 != 0.0 && std::fabs(s.crval1) < 1.0) {
      s.refusal = "its wavelength axis CTYPE1 = '" + s.ctype1 + "' has no CUNIT1 (metres by the FITS rules) and "
                  "starts at CRVAL1 = " + shortest(s.crval1) +
                  ", which cannot be Angstrom";
    }
    return;
  }
  if (const std::optional<double> angstrom = angstrom_per_unit(s.cunit1)) {
    s.unit_A = *angstrom;
  } else {
    s.refusal = "its axis 1 is in CUNIT1 = '" + s.cunit1 + "', not in units of wavelength";
  }
}

// Every value of a scale in the header's units as Angstrom.
void to_angstrom(std::span<double> lambda, const WavelengthKeywords& s) {
  using Form = WavelengthKeywords::Form;
  if (s.form == Form::plain && s.unit_A == 1.0) return;
  for (double& v : lambda) {
    if (s.form == Form::plain) v *= s.unit_A;
    else if (s.form == Form::inverse) v = s.unit_A / v;
    else v = s.unit_A * std::pow(10.0, v);
  }
}

}  // namespace

std::string NonSpectralAxis(std::string_view ctype, std::string_view cunit, int axis) {
  const std::string written = trim_blanks(std::string(ctype));
  std::string type = written;
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string unit = trim_blanks(std::string(cunit));
  const std::string n = std::to_string(axis);
  for (const char* spectral : {"WAVE", "AWAV", "FREQ", "ENER", "WAVN", "VRAD", "VOPT", "ZOPT", "VELO", "BETA"})
    if (type.rfind(spectral, 0) == 0) return {};
  if (type == "MULTISPE" || type.rfind("PIXEL", 0) == 0 || type == "LAMBDA" || type == "ANGSTROM") return {};
  if (!type.empty() && type != "LINEAR") return "CTYPE" + n + " '" + written + "' is not a spectral axis";
  // A linear axis (IRAF's 'LINEAR', or no type at all) is spectral by its unit: none (Angstrom, as the suite's
  // files and IRAF's write it), a length, or a quantity of another spectral type, which the reader refuses by name.
  if (unit.empty() || angstrom_per_unit(unit)) return {};
  static const char* const kSpectralUnits[] = {"hz",     "khz",    "mhz",    "ghz",    "thz",  "ev",    "kev",
                                               "mev",    "gev",    "j",      "erg",    "m/s",  "km/s",  "m s-1",
                                               "km s-1", "m.s-1",  "km.s-1", "1/m",    "1/cm", "m-1",   "cm-1",
                                               "/m",     "/cm",    "m**-1",  "cm**-1", "m^-1", "cm^-1"};
  const std::string unit_lower = lower(unit);
  for (const char* spectral : kSpectralUnits)
    if (unit_lower == spectral) return {};
  return (type.empty() ? "axis " + n + " (no CTYPE" + n + ")" : "CTYPE" + n + " '" + written + "'") +
         " in CUNIT" + n + " '" + unit + "' is not a spectral axis";
}

std::vector<std::string> MultispecWords(std::string_view text, int maximum) {
  std::vector<std::string> words = SplitIntoWords(text, static_cast<int16_t>(std::clamp(maximum, 0, 32767)));
  for (std::string& word : words) std::replace(word.begin(), word.end(), ',', '.');
  return words;
}

WavelengthKeywords ReadWavelengthKeywords(const HeaderCards& h, bool classic) {
  WavelengthKeywords s;
  if (!h.ok()) return s;
  s.ok = true;
  s.classic = classic;
  std::set<std::string> mapping_seen;
  for (int n = 1; n < h.end_card; ++n) {
    const std::string& card = h.card(n);
    const std::string key = card_keyword(card);
    if (key == "W0") {
      s.coef[0] = card_number(card);
    } else if (key == "WPC") {
      s.coef[1] = card_number(card);
    } else if (key == "DC-FLAG") {
      s.dc_flag = whole(std::round(card_number(card)));
    } else if (key == "CRVAL1") {
      s.crval1 = card_number(card);
    } else if (key == "CRPIX1") {
      s.crpix1 = card_number(card);
    } else if (key == "CD1_1" && !classic) {
      s.cd1_1 = card_number(card);
      s.has_cd1_1 = true;
    } else if (key == "PC1_1" && !classic) {
      s.pc1_1 = card_number(card);
    } else if (key == "NAXIS1") {
      s.naxis1 = card_number(card);
    } else if (key == "CDELT1") {
      s.cdelt1 = card_number(card);
    } else if (key == "LTV1" || key == "LTM1_1" || key == "LTV2" || key == "LTM2_2") {
      // The pixel and line mapping of a section: IRAF takes the first card of each, and so does the writer of
      // the scale (which leaves one).
      double& value = key == "LTV1" ? s.ltv1 : key == "LTM1_1" ? s.ltm1_1 : key == "LTV2" ? s.ltv2 : s.ltm2_2;
      if (mapping_seen.insert(key).second) value = card_number(card);
    } else if (key == "APNUM1") {
      s.apnum1 = true;
    } else if (key == "APFORMAT") {
      auto q = find_quoted_value(card);
      s.onedspec = q && q->text.rfind("onedspec", 0) == 0;
    } else if (key == "WAT0_001") {
      const std::string v = from_column(card, 12);
      if (v.rfind(classic ? "system=physical " : "system=physical", 0) == 0) {
        s.system = WcsSystem::physical;
        s.multispec = false;
      } else if (v.rfind("system=equispec", 0) == 0 && !classic) {
        s.system = WcsSystem::equispec;
      } else if (v.rfind("system=multispec", 0) == 0) {
        s.system = WcsSystem::multispec;
        for (int m = n + 1; m < h.end_card; ++m) {
          if (card_keyword(h.card(m)) == "WAT1_001") {
            s.multispec = from_column(h.card(m), 12).rfind("wtype=multispec", 0) == 0;
            break;
          }
        }
      }
    } else if (key.rfind("WAT2_", 0) == 0) {
      s.wat2 += from_column(card, 12).substr(0, 68);
    } else if (key.rfind("WAT1_", 0) == 0) {
      // The attributes of axis 1 go on over WAT1_002, ... as IRAF cuts them (68 characters a card).
      if (auto q = find_quoted_value(card)) s.wat1 += q->raw;
    } else if (key == "CTYPE1" || key == "CUNIT1") {
      auto q = find_quoted_value(card);
      (key == "CTYPE1" ? s.ctype1 : s.cunit1) = q ? q->text : std::string();
    } else if (key == "HISTORY" && card.size() >= 26 && card.compare(19, 7, "D1,2,3:") == 0) {
      // Coefficients 1-3 at columns 27, 43, 63 of this card, 4-6 and 7-9 on the next two.
      for (int line = 0; line < 3 && n + line < h.end_card; ++line) {
        const std::string& c = h.card(n + line);
        const size_t columns[3] = {27, 43, 63};
        for (int k = 0; k < 3; ++k) s.coef[static_cast<size_t>(line * 3 + k)] = leading_number(c.substr(columns[k] - 1, 18));
      }
      s.multispec = false;
    }
  }
  if (s.system == WcsSystem::physical) {
    s.multispec = false;
    s.apnum1 = false;
  }
  for (size_t at = s.wat2.find('"'); at != std::string::npos; at = s.wat2.find('"', at + 1)) s.quotes.push_back(at);
  // Each entry's number ("specN = " in front of its opening quote) and its place among the entries.
  for (size_t q = 0; q < s.quotes.size(); q += 2) {
    size_t at = s.quotes[q];
    while (at > 0 && s.wat2[at - 1] == ' ') --at;
    if (at == 0 || s.wat2[at - 1] != '=') continue;
    --at;
    while (at > 0 && s.wat2[at - 1] == ' ') --at;
    const size_t digits_end = at;
    while (at > 0 && std::isdigit(static_cast<unsigned char>(s.wat2[at - 1]))) --at;
    if (at == digits_end || digits_end - at > 9 || at < 4 || s.wat2.compare(at - 4, 4, "spec") != 0) continue;
    s.entry_places.emplace(std::stol(s.wat2.substr(at, digits_end - at)), static_cast<int>(q / 2 + 1));
  }
  read_units(s);
  return s;
}

std::string WavelengthScaleRefusal(const HeaderCards& header) { return ReadWavelengthKeywords(header).refusal; }

std::string WavelengthScaleRefusal(const HeaderCards& header, long pixels, long lines, double largest_A) {
  const WavelengthKeywords s = ReadWavelengthKeywords(header);
  if (!s.refusal.empty() || !s.ok || pixels < 1) return s.refusal;
  std::vector<double> lambda(static_cast<size_t>(pixels));
  for (long line = 1; line <= lines; ++line) {
    int16_t function_order = 0;
    std::string problem;
    const LineReading reading = LineWavelengths(lambda, s, line, pixels, 0, function_order, &problem);
    if (reading.scale == LineScale::refused)
      return "the wavelength scale of line " + std::to_string(line) + " cannot be read: " + problem;
    if (reading.scale != LineScale::wavelengths) continue;
    for (long p = reading.first; p <= reading.last; ++p) {
      const double v = lambda[static_cast<size_t>(p - 1)];
      if (std::isfinite(v) && std::fabs(v) <= largest_A) continue;
      return "the wavelengths of line " + std::to_string(line) + " reach " + shortest(v) + " A" +
             (std::isfinite(v) ? " (" + shortest(v / 1e4) + " um)" : "") + " at pixel " + std::to_string(p) +
             "; the spectrum workbench holds wavelengths up to " + shortest(largest_A) +
             " A (10000 x lambda in 32 bits)";
    }
  }
  return {};
}

namespace {

// One nonlinear function of a multispec entry: its type (1 Chebyshev, 2 Legendre, 3 cubic spline, 4 linear
// spline), order, pixel range and coefficients (words of the entry).
struct NonlinearFunction {
  int type = 0, order = 0;
  double pmin = 0, pmax = 0;
  const double* c = nullptr;
  size_t ncoef = 0;
};

// The function whose words begin at `at` (moved past them); nothing for an unknown type or too few words.
std::optional<NonlinearFunction> nonlinear_function(const std::vector<double>& w, size_t& at) {
  if (at + 4 > w.size()) return std::nullopt;
  NonlinearFunction f;
  f.type = whole(w[at]);
  f.order = whole(w[at + 1]);
  f.pmin = w[at + 2];
  f.pmax = w[at + 3];
  at += 4;
  switch (f.type) {
    case 1:
    case 2:
      f.ncoef = static_cast<size_t>(std::max(f.order, 0));
      break;
    case 3:
      if (f.order > 1000000) return std::nullopt;
      f.ncoef = static_cast<size_t>(std::max(f.order, 0)) + 3;
      break;
    case 4:
      f.ncoef = static_cast<size_t>(std::max(f.order, 0)) + 1;
      break;
    default:
      return std::nullopt;
  }
  if (f.order < 1 || at + f.ncoef > w.size() || f.pmax == f.pmin) return std::nullopt;
  f.c = w.data() + at;
  at += f.ncoef;
  return f;
}

// The function at physical pixel p.
double evaluate(const NonlinearFunction& f, double p) {
  const double* c = f.c;
  const double pmin = f.pmin, pmax = f.pmax;
  if (f.type == 1 || f.type == 2) {
    const double x = (2.0 * p - (pmax + pmin)) / (pmax - pmin);
    double p_prev = 1.0, p_cur = x;
    double sum = c[0];
    if (f.ncoef >= 2) sum += c[1] * x;
    for (size_t m = 3; m <= f.ncoef; ++m) {
      double next;
      if (f.type == 1) {
        next = 2.0 * x * p_cur - p_prev;
      } else {
        const double k = static_cast<double>(m);
        next = ((2.0 * k - 3.0) * x * p_cur - (k - 2.0) * p_prev) / (k - 1.0);
      }
      sum += c[m - 1] * next;
      p_prev = p_cur;
      p_cur = next;
    }
    return sum;
  }
  // Splines: the pixel range is cut into `order` pieces.
  const int order = f.order;
  const double s = (p - pmin) / (pmax - pmin) * order;
  const int j = std::isfinite(s) ? static_cast<int>(std::clamp(std::floor(s), 0.0, order - 1.0)) : 0;
  const double a = (j + 1) - s, b = s - j;
  if (f.type == 4) return a * c[j] + b * c[j + 1];
  const double x0 = a * a * a;
  const double x1 = 1.0 + 3.0 * a * (1.0 + a * b);
  const double x2 = 1.0 + 3.0 * b * (1.0 + a * b);
  const double x3 = b * b * b;
  return x0 * c[j] + x1 * c[j + 1] + x2 * c[j + 2] + x3 * c[j + 3];
}


// Pixels whose wavelengths are computed together: the arrays of one block stay in the first-level cache, and each
// step of a computation is one loop over the block that the compiler vectorises.
constexpr size_t kBlock = 256;

// Fills lambda with fill(lambda, first pixel, count) for the pixels of one block at a time.
template <typename F>
void fill_blocks(std::span<double> lambda, F fill) {
  for (size_t l0 = 0; l0 < lambda.size(); l0 += kBlock) fill(lambda.data() + l0, l0 + 1, std::min(kBlock, lambda.size() - l0));
}

// The same with lambda_of(pixel) for one pixel at a time.
template <typename F>
void fill(std::span<double> lambda, F lambda_of) {
  fill_blocks(lambda, [&](double* out, size_t first, size_t count) {
    for (size_t k = 0; k < count; ++k) out[k] = lambda_of(static_cast<double>(static_cast<int32_t>(first + k)));
  });
}

// A function at the physical pixels p[0..count) of one block (count <= kBlock): the polynomials term by term over
// the whole block, with the arithmetic of evaluate() for each pixel; the splines pixel by pixel.
void evaluate_block(const NonlinearFunction& f, const double* p, double* value, size_t count) {
  if (f.type != 1 && f.type != 2) {
    for (size_t k = 0; k < count; ++k) value[k] = evaluate(f, p[k]);
    return;
  }
  const double* c = f.c;
  const double pmin = f.pmin, pmax = f.pmax;
  double x[kBlock], p_prev[kBlock], p_cur[kBlock];
  for (size_t k = 0; k < count; ++k) {
    x[k] = (2.0 * p[k] - (pmax + pmin)) / (pmax - pmin);
    p_prev[k] = 1.0;
    p_cur[k] = x[k];
    value[k] = c[0];
  }
  if (f.ncoef >= 2)
    for (size_t k = 0; k < count; ++k) value[k] += c[1] * x[k];
  for (size_t m = 3; m <= f.ncoef; ++m) {
    const double cm = c[m - 1];
    if (f.type == 1) {
      for (size_t k = 0; k < count; ++k) {
        const double next = 2.0 * x[k] * p_cur[k] - p_prev[k];
        value[k] += cm * next;
        p_prev[k] = p_cur[k];
        p_cur[k] = next;
      }
    } else {
      const double km = static_cast<double>(m);
      for (size_t k = 0; k < count; ++k) {
        const double next = ((2.0 * km - 3.0) * x[k] * p_cur[k] - (km - 2.0) * p_prev[k]) / (km - 1.0);
        value[k] += cm * next;
        p_prev[k] = p_cur[k];
        p_cur[k] = next;
      }
    }
  }
}

}  // namespace

double EvaluateDispersionPolynomial(double x, std::span<const double> c, uint8_t wavenumber) {
  if (c.size() < 2 || c[0] == 0.0 || c[1] == 0.0) return x + 1.0;
  double v = 0.0, power = 1.0;
  for (size_t k = 0; k < 6 && k < c.size(); ++k) {
    v += c[k] * power;
    power *= x;
  }
  return wavenumber == 1 ? 1e8 / v : v;
}

namespace {

// The scale of one line into `result`; the entry's aperture and length (nw) into `reading`.
LineScale line_scale(std::span<double> result, const WavelengthKeywords& s, long line, uint8_t wavenumber,
                     int16_t& functionOrder, std::string* problem, LineReading& reading) {
  auto unreadable = [&](const std::string& why) {
    if (problem) *problem = why;
    return LineScale::refused;
  };
  if (!s.ok) return LineScale::pixel_numbers;
  if (!s.not_spectral.empty()) return LineScale::pixel_numbers;  // a sky image's axis, a time: no wavelengths
  if (s.classic && s.dc_flag == 1) return LineScale::pixel_numbers;  // logarithms it cannot read
  if (!s.refusal.empty()) return LineScale::refused;

  auto polynomial = [&](std::vector<double> coef) {
    if (coef[1] == 0.0) coef[1] = 1.0;
    fill(result, [&](double l) { return EvaluateDispersionPolynomial(l - 1.0, coef, wavenumber); });
    return LineScale::wavelengths;
  };

  if (s.system == WcsSystem::equispec) {
    // IRAF writes CD1_1; a header with only CDELT1 gives its step there.
    const double step = linear_step(s);
    if (s.dc_flag == 0) {
      fill(result, [&](double l) { return s.crval1 + step * (l - s.crpix1); });
    } else if (s.dc_flag == 1) {
      fill(result, [&](double l) { return std::pow(10.0, s.crval1 + step * (l - s.crpix1)); });
    } else {
      return LineScale::unchanged;
    }
    to_angstrom(result, s);
    return LineScale::wavelengths;
  }
  if (s.crval1 != 0.0) {
    // The classic reader knows only CDELT1 (CD1_1 where it is alone).
    const double step = s.classic ? (s.cdelt1 != 0.0 ? s.cdelt1 : s.cd1_1) : linear_step(s);
    if (s.log_axis) {
      fill(result, [&](double l) { return s.crval1 * std::exp(step * (l - s.crpix1) / s.crval1); });
      to_angstrom(result, s);
      return LineScale::wavelengths;
    }
    std::vector<double> coef = s.coef;
    coef[0] = s.crval1 - (s.crpix1 - 1.0) * step;
    coef[1] = step;
    polynomial(coef);
    to_angstrom(result, s);
    return LineScale::wavelengths;
  }
  if (s.multispec) {
    // The line is line p of the whole image the file may be a section of (IRAF's imcopy of some lines, a row
    // section): its entry is the one numbered p, or, in a text without that number, the p-th: the text between
    // the (2p - 1)-th and the 2p-th double quote (to the end of the text when the closing quote is missing; a
    // line below 1 takes the first entry).
    line = std::max(line, 1L);
    if (s.ltv2 != 0.0 || s.ltm2_2 != 1.0) {
      line = PhysicalLine(line, s.ltv2, s.ltm2_2);
      if (line == 0) return LineScale::pixel_numbers;  // no line of the image
    }
    if (const auto named = s.entry_places.find(line); named != s.entry_places.end()) line = named->second;
    std::string entry;
    const size_t open_quote = 2 * static_cast<size_t>(std::min<long>(line, 1L << 30)) - 2;
    if (open_quote < s.quotes.size()) {
      const size_t open = s.quotes[open_quote];
      const size_t close = open_quote + 1 < s.quotes.size() ? s.quotes[open_quote + 1] : std::string::npos;
      entry = s.wat2.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    std::vector<double> w;
    const std::vector<std::string> words = MultispecWords(entry, 32767);
    for (const std::string& word : words) w.push_back(text::parse_leading_number(word).value);
    const size_t word_count = w.size();
    if (word_count >= 1) reading.aperture = whole(w[0]);
    if (word_count >= 6) reading.length = whole(w[5]) == w[5] ? whole(w[5]) : 0;
    const std::string entry_name = "its multispec entry of line " + std::to_string(line);
    w.resize(std::max<size_t>(w.size(), 15), 0.0);
    const double dtype = w[2];
    const double w1 = w[3], dw = w[4], z = w[6];
    const double ltm = s.ltm1_1 != 0.0 ? s.ltm1_1 : 1.0;
    // The physical pixel numbers (l - LTV1) / LTM1_1 of the pixels of one block (a division by 1 is left out: it
    // changes no value), and the rest frame's wavelengths: lambda / (1 + z) (likewise).
    auto physical = [&](double* p, size_t first, size_t count) {
      for (size_t k = 0; k < count; ++k) p[k] = static_cast<double>(static_cast<int32_t>(first + k)) - s.ltv1;
      if (ltm != 1.0)
        for (size_t k = 0; k < count; ++k) p[k] /= ltm;
    };
    const double redshift = 1.0 + z;
    auto rest_frame = [&](double* lambda, size_t count) {
      if (redshift != 1.0)
        for (size_t k = 0; k < count; ++k) lambda[k] /= redshift;
    };
    if (dtype < 0) {
      reading.length = 0;  // the entry gives no scale, and so no length of one
      return polynomial(s.coef);
    }
    // A missing entry and a linear one without a start or a step give the pixel numbers (the suite's own
    // spectra without a scale); an entry that is there but cannot be read is refused with the reason.
    if (entry.empty() || (dtype <= 1 && (w1 == 0.0 || dw == 0.0))) return LineScale::pixel_numbers;
    for (size_t k = 0; k < word_count; ++k) {
      if (!std::isfinite(w[k]))
        return unreadable(entry_name + " has \"" + words[k] + "\" as word " + std::to_string(k + 1) +
                          ", which is no finite number");
    }
    if (!(1.0 + z > 0.0)) return unreadable(entry_name + " gives the redshift " + shortest(z) + " (below -1)");
    if (dtype == 0 || dtype == 1) {
      fill_blocks(result, [&](double* lambda, size_t first, size_t count) {
        physical(lambda, first, count);
        for (size_t k = 0; k < count; ++k) lambda[k] = w1 + dw * (lambda[k] - 1.0);
        if (dtype == 1)
          for (size_t k = 0; k < count; ++k) lambda[k] = std::pow(10.0, lambda[k]);
        rest_frame(lambda, count);
      });
      to_angstrom(result, s);
      return LineScale::wavelengths;
    }
    if (dtype != 2) return unreadable(entry_name + " has the dispersion type " + shortest(dtype) + " (0, 1 or 2)");
    if (word_count >= 12 && w[11] == 5.0) {
      // A table (IRAF's "sampled" function, as rspectext writes it): npts, then the wavelengths at physical
      // pixels 1 .. npts. It is indexed by the physical pixel like every other function, so that a section or a
      // shifted copy of the image (LTV1, LTM1_1) finds its own entries.
      const double npts_value = w.size() > 12 ? w[12] : 0.0;
      if (!(npts_value >= 1.0 && npts_value == std::floor(npts_value)) || 13 + npts_value > word_count + 0.5)
        return unreadable(entry_name + " is a table of " + shortest(npts_value) + " wavelengths, but holds " +
                          std::to_string(word_count > 13 ? word_count - 13 : 0));
      const size_t npts = static_cast<size_t>(npts_value);
      if (npts < 2) return unreadable(entry_name + " is a table of one wavelength, which gives no scale");
      const double* table = w.data() + 13;
      const double weight = w[9], zero = w[10];
      const double ltm = s.ltm1_1 != 0.0 ? s.ltm1_1 : 1.0;
      fill(result, [&](double l) {
        // Linear between the entries that bracket p; IRAF takes a pixel beyond the table as the table's edge,
        // half a pixel past its first or last entry along its first or last two entries.
        const double p = std::clamp((l - s.ltv1) / ltm, 0.5, static_cast<double>(npts) + 0.5);
        const double below = std::clamp(std::floor(p), 1.0, static_cast<double>(npts - 1));
        const size_t i = static_cast<size_t>(below) - 1;
        const double t = p - below;
        const double value = table[i] + t * (table[i + 1] - table[i]);
        return weight * (zero + value) / (weight != 0.0 ? weight : 1.0) / (1.0 + z);
      });
      to_angstrom(result, s);
      return LineScale::wavelengths;
    }
    const int forder = whole(w[12]);
    functionOrder = static_cast<int16_t>(std::clamp(forder, -32768, 32767));
    // Several functions may follow one another, each with its weight and zero point; the wavelength is their
    // weighted mean (the weighted sum over the sum of the weights, as IRAF reads it: one function of weight 2
    // is that function). Their words are taken once; one that cannot be read gives the pixel numbers.
    struct Term {
      double weight, zero;
      NonlinearFunction f;
    };
    std::vector<Term> terms;
    size_t at = 9;
    do {
      const double weight = w[at], zero = w[at + 1];
      size_t next = at + 2;
      const std::optional<NonlinearFunction> f = nonlinear_function(w, next);
      if (!f)
        return unreadable(entry_name + " has a function that cannot be read (type " +
                          shortest(at + 2 < w.size() ? w[at + 2] : 0.0) + ", order " +
                          shortest(at + 3 < w.size() ? w[at + 3] : 0.0) + ", " + std::to_string(word_count) +
                          " words)");
      terms.push_back({weight, zero, *f});
      at = next;
    } while (at + 6 <= word_count);
    fill_blocks(result, [&](double* lambda, size_t first, size_t count) {
      double p[kBlock], value[kBlock];
      physical(p, first, count);
      std::fill_n(lambda, count, 0.0);
      double weights = 0.0;
      for (const Term& t : terms) {
        evaluate_block(t.f, p, value, count);
        for (size_t k = 0; k < count; ++k) lambda[k] += t.weight * (t.zero + value[k]);
        weights += t.weight;
      }
      // Weights of 1 (every writer's) leave the sum as it is; weights that cancel leave it undivided.
      if (weights != 1.0 && weights != 0.0)
        for (size_t k = 0; k < count; ++k) lambda[k] /= weights;
      rest_frame(lambda, count);
    });
    to_angstrom(result, s);
    return LineScale::wavelengths;
  }
  if (s.apnum1 && !s.onedspec) return LineScale::pixel_numbers;
  return polynomial(s.coef);
}

}  // namespace

LineReading LineWavelengths(std::span<double> result, const WavelengthKeywords& s, long line, long /*pixelCount*/,
                            uint8_t wavenumber, int16_t& functionOrder, std::string* problem, bool noDataAsNan) {
  LineReading reading;
  reading.pixels = static_cast<long>(result.size());
  reading.last = reading.pixels;
  reading.scale = line_scale(result, s, line, wavenumber, functionOrder, problem, reading);
  if (reading.scale != LineScale::wavelengths || reading.length < 1) return reading;
  // The pixels whose physical centre (l - LTV1) / LTM1_1 lies on the aperture's own pixels 1 .. nw.
  const double ltm = s.ltm1_1 != 0.0 ? s.ltm1_1 : 1.0;
  const double nw = static_cast<double>(reading.length);
  long first = 0, last = -1;
  for (long l = 1; l <= reading.pixels; ++l) {
    const double p = (static_cast<double>(l) - s.ltv1) / ltm;
    if (!(p >= 0.5 && p <= nw + 0.5)) continue;
    if (first == 0) first = l;
    last = l;
  }
  if (first == 0) first = 1;  // no pixel of the line holds data: first > last
  if (noDataAsNan)
    for (long l = 1; l <= reading.pixels; ++l)
      if (l < first || l > last) result[static_cast<size_t>(l - 1)] = std::numeric_limits<double>::quiet_NaN();
  reading.first = first;
  reading.last = last;
  return reading;
}

HeldWavelengths LineHeldWavelengths(const WavelengthKeywords& s, long line, const LineReading& reading,
                                    uint8_t wavenumber) {
  HeldWavelengths held;
  if (reading.scale != LineScale::wavelengths || reading.length < 1) return held;
  // The scale at a physical pixel: the same keywords with logical pixel 1 put there.
  WavelengthKeywords at = s;
  at.ltm1_1 = 1.0;
  const auto scale_at = [&](double physical) {
    at.ltv1 = 1.0 - physical;
    double value = std::numeric_limits<double>::quiet_NaN();
    int16_t ignored = 0;
    LineReading one;
    if (line_scale(std::span<double>(&value, 1), at, line, wavenumber, ignored, nullptr, one) != LineScale::wavelengths)
      return std::numeric_limits<double>::quiet_NaN();
    return value;
  };
  const double low = scale_at(0.5), high = scale_at(static_cast<double>(reading.length) + 0.5);
  const bool rising = (s.ltm1_1 != 0.0 ? s.ltm1_1 : 1.0) > 0.0;
  held.before = rising ? low : high;
  held.after = rising ? high : low;
  return held;
}

}  // namespace telk::fits
