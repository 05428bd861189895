// ReadSpectralFrame and ScaleLookalikeKeywords: the medium, the rest frame and the would-be scales of a header.
#include "common/spectral_frame.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "common/fits_card.hpp"
#include "common/fits_keyword_writer.hpp"

namespace telk::fits {

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text of a card's value: its quoted text, else its bare word (a logical T or F); trimmed.
std::string value_text(const std::string& card) {
  if (const auto q = find_quoted_value(card)) return trim_blanks(q->text);
  const size_t equals = card.find('=');
  if (equals == std::string::npos) return {};
  std::string value = card.substr(equals + 1);
  if (const size_t slash = value.find('/'); slash != std::string::npos) value.resize(slash);
  return trim_blanks(value);
}

// A card's text as a message quotes it; a text that no header could hold (read from a damaged file) is shown as it
// stands between apostrophes.
std::string quoted_for_message(const std::string& text) {
  ResultOf<std::string> quoted = quote_text(text);
  return quoted ? quoted.value() : "'" + text + "'";
}

// The card as a message names it: KEYWORD = 'text'.
std::string named_card(const std::string& keyword, const std::string& text, bool quoted) {
  return keyword + " = " + (quoted ? quoted_for_message(text) : text);
}

// The keyword of a card for the look-alike list: the whole name of a HIERARCH card, else the standard keyword.
std::string lookalike_name(const std::string& card) {
  if (card.rfind("HIERARCH ", 0) == 0) {
    const size_t equals = card.find('=');
    if (equals == std::string::npos) return {};
    return trim_blanks(card.substr(0, equals));
  }
  return card_keyword(card);
}

// The medium an upper-cased CTYPE1 names: AWAV or WAVE, linear or -LOG. Any other text, a shorter one ("AB", an
// empty value) included, names none.
Medium ctype_medium(const std::string& type) {
  if (type.size() != 4 && !(type.size() == 8 && type.compare(4, 4, "-LOG") == 0)) return Medium::unknown;
  if (type.compare(0, 4, "AWAV") == 0) return Medium::air;
  if (type.compare(0, 4, "WAVE") == 0) return Medium::vacuum;
  return Medium::unknown;
}

bool looks_like_scale(const std::string& name) {
  const std::string u = upper(name);
  if (u.rfind("WAT", 0) == 0 && u.size() >= 5 && u[4] == '_') return true;
  for (const char* word : {"WAVE", "WLEN", "LAMBDA", "COEF", "CRVAL", "CDELT", "CD1_1"})
    if (u.find(word) != std::string::npos) return true;
  return u.find("DISP") != std::string::npos && u.find("DISPAXIS") == std::string::npos;
}

}  // namespace

const char* MediumName(Medium medium) {
  switch (medium) {
    case Medium::air:
      return "air";
    case Medium::vacuum:
      return "vacuum";
    case Medium::unknown:
      break;
  }
  return "unknown";
}

std::string MediumCardValue(Medium medium) {
  if (medium == Medium::air) return "air";
  if (medium == Medium::vacuum) return "vac";
  return {};
}

SpectralFrame ReadSpectralFrame(const HeaderCards& h) {
  SpectralFrame f;
  if (!h.ok()) return f;
  // Each card says a medium, or nothing; the first card of each keyword counts, as every reader takes it.
  struct Said {
    Medium medium = Medium::unknown;
    std::string source;
  };
  Said by_ctype, by_airorvac, by_vacuum;
  bool ctype_seen = false, airorvac_seen = false, vacuum_seen = false, specsys_seen = false, ssysobs_seen = false;
  for (int n = 1; n < h.end_card; ++n) {
    const std::string& card = h.card(n);
    const std::string key = card_keyword(card);
    if (key == "CTYPE1" && !ctype_seen) {
      ctype_seen = true;
      const std::string type = upper(value_text(card));
      if (const Medium m = ctype_medium(type); m != Medium::unknown)
        by_ctype = {m, named_card("CTYPE1", value_text(card), true)};
    } else if (key == "AIRORVAC" && !airorvac_seen) {
      airorvac_seen = true;
      const std::string v = upper(value_text(card));
      if (v == "AIR") by_airorvac = {Medium::air, named_card(key, value_text(card), true)};
      else if (v == "VAC" || v == "VACUUM") by_airorvac = {Medium::vacuum, named_card(key, value_text(card), true)};
    } else if (key == "VACUUM" && !vacuum_seen) {
      vacuum_seen = true;
      const bool quoted = find_quoted_value(card).has_value();
      const std::string v = upper(value_text(card));
      if (v == "YES" || v == "Y" || v == "T" || v == "TRUE")
        by_vacuum = {Medium::vacuum, named_card(key, value_text(card), quoted)};
      else if (v == "NO" || v == "N" || v == "F" || v == "FALSE")
        by_vacuum = {Medium::air, named_card(key, value_text(card), quoted)};
    } else if (key == "SPECSYS" && !specsys_seen) {
      specsys_seen = true;
      f.specsys = upper(value_text(card));
    } else if (key == "SSYSOBS" && !ssysobs_seen) {
      ssysobs_seen = true;
      f.ssysobs = upper(value_text(card));
    } else if (key == "VELOSYS" && !f.velosys_ms) {
      const std::string v = value_text(card);
      double number = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), number);
      if (r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(number)) f.velosys_ms = number;
    }
  }
  for (const Said* said : {&by_ctype, &by_airorvac, &by_vacuum}) {
    if (said->medium == Medium::unknown) continue;
    if (f.medium == Medium::unknown) {
      f.medium = said->medium;
      f.medium_source = said->source;
      f.medium_from_ctype = said == &by_ctype;
    } else if (said->medium != f.medium && f.conflict.empty()) {
      f.conflict = said->source;
    }
  }
  return f;
}

bool AlreadyCorrectedFrame(const SpectralFrame& frame) {
  return !frame.specsys.empty() && frame.specsys != "TOPOCENT" && frame.specsys != "GEOCENTR";
}

std::string CorrectedFrameText(const SpectralFrame& frame) {
  if (!AlreadyCorrectedFrame(frame)) return {};
  std::string text = "SPECSYS = " + quoted_for_message(frame.specsys);
  if (frame.velosys_ms) {
    char number[40];
    const auto r = std::to_chars(number, number + sizeof number, *frame.velosys_ms, std::chars_format::general, 10);
    text += " (VELOSYS = " + std::string(number, r.ptr) + " m/s)";
  }
  return text + ": its wavelengths are already in that rest frame";
}

std::string FileCorrectedFrameText(const std::filesystem::path& file) {
  return CorrectedFrameText(ReadSpectralFrame(read_header(file)));
}

bool SetMediumCards(std::string& image, Medium medium) {
  // The cards as they stand: where CTYPE1 names a medium, and the VACUUM card's form.
  bool ctype_names_medium = false, vacuum_card = false, vacuum_logical = false;
  std::string ctype;
  for (size_t at = 0; at + kCardLength <= image.size(); at += kCardLength) {
    const std::string card = image.substr(at, kCardLength);
    if (is_end_card(card)) break;
    const std::string key = card_keyword(card);
    if (key == "CTYPE1" && ctype.empty()) {
      ctype = upper(value_text(card));
      ctype_names_medium = ctype_medium(ctype) != Medium::unknown;
    } else if (key == "VACUUM" && !vacuum_card) {
      vacuum_card = true;
      vacuum_logical = !find_quoted_value(card).has_value();
    }
  }
  KeywordWriteOptions existing;
  existing.add_when_missing = false;
  if (medium == Medium::unknown) {
    // Orders of different media: no card may say one medium for all. The cards go whole; the header keeps its
    // length (blank cards after END).
    for (size_t at = 0; at + kCardLength <= image.size();) {
      const std::string card = image.substr(at, kCardLength);
      if (is_end_card(card)) break;
      const std::string key = card_keyword(card);
      if (key == "AIRORVAC" || key == "VACUUM") {
        image.erase(at, kCardLength);
        image.append(kCardLength, ' ');
      } else {
        at += kCardLength;
      }
    }
    return true;
  }
  const bool air = medium == Medium::air;
  if (ctype_names_medium &&
      !write_keyword_in_header(image, "CTYPE1", (air ? "AWAV" : "WAVE") + ctype.substr(4), true, existing).ok())
    return false;
  if (vacuum_card &&
      !write_keyword_in_header(image, "VACUUM", vacuum_logical ? (air ? "F" : "T") : (air ? "no" : "yes"),
                               !vacuum_logical, existing)
           .ok())
    return false;
  KeywordWriteOptions airorvac;
  airorvac.add_when_missing = !ctype_names_medium && !vacuum_card;
  return write_keyword_in_header(image, "AIRORVAC", MediumCardValue(medium), true, airorvac).ok();
}

std::vector<std::string> ScaleLookalikeKeywords(const HeaderCards& h) {
  std::vector<std::string> families;
  std::map<std::string, int> counts;
  std::map<std::string, std::string> first_name;
  if (!h.ok()) return {};
  for (int n = 1; n < h.end_card; ++n) {
    const std::string name = lookalike_name(h.card(n));
    if (name.empty() || is_commentary_keyword(name) || !looks_like_scale(name)) continue;
    size_t stem = name.size();
    while (stem > 0 && std::isdigit(static_cast<unsigned char>(name[stem - 1]))) --stem;
    const std::string family = stem < name.size() && stem > 0 ? name.substr(0, stem) + "*" : name;
    if (counts[family]++ == 0) {
      families.push_back(family);
      first_name[family] = name;
    }
  }
  std::vector<std::string> out;
  for (const std::string& family : families) {
    const int count = counts[family];
    out.push_back(count > 1 ? family + " (" + std::to_string(count) + " cards)" : first_name[family]);
  }
  return out;
}

}  // namespace telk::fits
