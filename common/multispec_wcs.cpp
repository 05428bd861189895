// CompactFitsHeader, WriteMultispecWcs, WriteWat2Cards and JoinWat2Cards: the IRAF multispec wavelength cards.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/local_time.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"

namespace telk::fits {

namespace {

// Reads `count` bytes at `offset`; false when the file holds fewer.
bool read_bytes(const std::filesystem::path& path, int64_t offset, int64_t count, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(static_cast<size_t>(count), '\0');
  file.seekg(offset);
  file.read(bytes.data(), count);
  return file.gcount() == count;
}

bool is_coordinate_card(const std::string& trimmed) {
  std::string keyword = fits::card_keyword(trimmed);
  // CUNIT1 goes with CRVAL1: the new scale is in Angstrom, as its WAT1 says.
  if (keyword == "WCSDIM" || keyword == "CRVAL1" || keyword == "CUNIT1" || keyword == "TELK-FDS-FILE") return true;
  // The multispec scale is written as CD1_1 and CD2_2: a PC matrix of the first two axes, or terms of the CD matrix
  // that tie them, would stand beside it in a second form (FITS forbids PC beside CD) and turn its axes.
  for (const char* matrix : {"PC1_1", "PC1_2", "PC2_1", "PC2_2", "CD1_2", "CD2_1"})
    if (keyword == matrix) return true;
  // Numbered families: WAT0_001, WAT2_012, APNUM7, ...
  for (const char* family : {"WAT0_", "WAT1_", "WAT2_", "APNUM"}) {
    if (keyword.rfind(family, 0) == 0) return true;
  }
  return false;
}

// The multispec text of WAT2_001, WAT2_002, ... among `count` cards (cards out of sequence are passed over), each
// card's text between its first two apostrophes taken untrimmed.
template <typename CardAt>
std::string joined_wat2_text(int64_t count, CardAt card_at) {
  std::string text;
  int expected = 1;
  for (int64_t n = 0; n < count; ++n) {
    const std::string_view card = card_at(n);
    char name[16];
    std::snprintf(name, sizeof name, "WAT2_%03d", expected);
    if (card.substr(0, 8) != name) continue;
    const size_t open = card.find('\'');
    if (open != std::string_view::npos) {
      const size_t close = card.find('\'', open + 1);
      if (close != std::string_view::npos) text.append(card.substr(open + 1, close - open - 1));
    }
    ++expected;
  }
  return text;
}

// One " specN = \"...\"" entry of a multispec text: its number and where the text between its quotes lies.
struct MultispecEntry {
  long number;
  size_t begin, end;
};

// The entries of a multispec text in the order they stand (blanks around "=" allowed); empty for another text.
std::vector<MultispecEntry> multispec_entries(const std::string& text) {
  std::vector<MultispecEntry> entries;
  if (text.rfind("wtype=multispec", 0) != 0) return entries;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t at = text.find("spec", 15); at != std::string::npos; at = text.find("spec", at + 1)) {
    if (text[at - 1] != ' ') continue;
    size_t p = at + 4;
    while (p < text.size() && is_digit(text[p])) ++p;
    if (p == at + 4 || p - (at + 4) > 9) continue;
    const long number = std::stol(text.substr(at + 4, p - (at + 4)));
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && text[p] == ' ') ++p;
    if (p >= text.size() || text[p] != '"') continue;
    const size_t close = text.find('"', p + 1);
    if (close == std::string::npos) break;
    entries.push_back({number, p + 1, close});
    at = close;
  }
  return entries;
}

struct Word {
  size_t at, length;
};

std::vector<Word> blank_separated_words(std::string_view text) {
  std::vector<Word> words;
  for (size_t at = text.find_first_not_of(' '); at != std::string_view::npos;) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back({at, end - at});
    at = text.find_first_not_of(' ', end);
  }
  return words;
}

bool whole_number_word(std::string_view word) {
  if (!word.empty() && word[0] == '-') word.remove_prefix(1);
  return !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string_view::npos;
}

bool number_word(std::string_view word) {
  if (word == "INDEF") return true;
  double v = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  return r.ec == std::errc() && r.ptr == word.data() + word.size() && std::isfinite(v);
}

std::string short_date_and_time(const LocalTimeSource& now) {
  std::tm local{};
  local = now ? now() : local_time_now();
  char text[64];
  std::strftime(text, sizeof text, "%x %H:%M", &local);
  return text;
}

}  // namespace

std::string NumberMultispecEntries(const std::string& text) {
  if (text.rfind("wtype=multispec", 0) != 0) return text;
  // Each " spec<digits> = " in turn, left to right, becomes " spec<n> = " (scanned, so a long run of digits
  // costs no stack).
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string numbered;
  int number = 0;
  size_t last = 0, at = 0;
  while ((at = text.find(" spec", at)) != std::string::npos) {
    size_t end = at + 5;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == at + 5 || text.compare(end, 3, " = ") != 0) {
      ++at;
      continue;
    }
    numbered.append(text, last, at - last);
    numbered += " spec" + std::to_string(++number) + " = ";
    last = at = end + 3;
  }
  numbered.append(text, last, std::string::npos);
  return numbered;
}

namespace {

enum class Compaction { Done, Unreadable, Refused };

// The file's header with its cards trimmed and blank cards dropped (and, when asked, the old coordinate cards), in
// whole blocks, and its data unit padded to whole blocks with the units behind it (extensions such as IRAF's SIGMA
// image) as they were: the new file's bytes, built in memory so that it can be written once. `wcsDim`: the
// dimension its world coordinates keep, the larger of 2, NAXIS and the old WCSDIM (a band or line axis of a cube
// keeps its own coordinates). Unreadable: the header could not be read (nothing to do); Refused: sizes that do not match the
// data (the message is shown).
Compaction compact_in_memory(const std::filesystem::path& path, int32_t& headerBytes, int32_t& pixelCount,
                             int16_t& orderCount, bool removeCoordinateCards, const MessageSink& show_message,
                             std::string& header, std::string& data, std::vector<ApertureId>* oldIds = nullptr,
                             int* wcsDim = nullptr) {
  auto show = [&](const std::string& text) {
    if (show_message) show_message(text);
  };
  FitsHeaderInfo info;
  info.header_length = headerBytes;
  info.naxis1 = pixelCount;
  info.bscale = 1.0;
  getFitsHeaderInfo(info, path, show_message);
  headerBytes = info.header_length;
  pixelCount = info.naxis1;
  if (info.ok == 0) return Compaction::Unreadable;
  const int32_t naxis2 = info.naxis2;
  const int16_t bitpix = info.bitpix;
  uint8_t naxis3 = info.naxis3;
  if (naxis3 == 0) naxis3 = 1;
  const int64_t value_bytes = std::abs(static_cast<int>(bitpix)) / 8;
  const bool sizes_ok = (value_bytes == 1 || value_bytes == 2 || value_bytes == 4 || value_bytes == 8) &&
                        std::abs(static_cast<int>(bitpix)) % 8 == 0 && pixelCount >= 0 && naxis2 >= 0 &&
                        naxis2 <= 32767;
  const int64_t data_bytes = sizes_ok ? static_cast<int64_t>(pixelCount) * naxis2 * naxis3 * value_bytes : 0;
  std::error_code ec;
  const int64_t file_size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  if (!sizes_ok || ec || file_size < headerBytes + data_bytes) {
    show(path.string() + "\r\nThe data unit is shorter than the FITS header says; the file was not changed");
    return Compaction::Refused;
  }
  orderCount = static_cast<int16_t>(naxis2);

  fits::HeaderCards h = fits::read_header(path);
  std::string content;
  if (!h.ok() || !read_bytes(path, 0, file_size, content)) {
    show(path.string() + "\r\nThe data unit is shorter than the FITS header says; the file was not changed");
    return Compaction::Refused;
  }
  data = content.substr(static_cast<size_t>(headerBytes), static_cast<size_t>(data_bytes));
  const std::string behind =
      units_behind_primary(content, static_cast<uint64_t>(headerBytes), static_cast<uint64_t>(data_bytes));
  content = std::string();
  if (wcsDim) {
    auto whole_value = [&](const char* keyword) {
      const double v = h.number(keyword).value_or(0.0);
      return v >= 0.0 && v <= 999.0 ? static_cast<int>(v) : 0;
    };
    *wcsDim = std::max({2, whole_value("NAXIS"), whole_value("WCSDIM")});
  }
  if (oldIds) *oldIds = HeaderApertureIds(std::span<const std::string>(h.cards).first(static_cast<size_t>(h.end_card)));
  header.clear();
  for (int n = 1; n <= h.end_card; ++n) {
    std::string trimmed = fits::trim_blanks(h.card(n));
    if (trimmed.empty()) continue;
    if (n != h.end_card && removeCoordinateCards && is_coordinate_card(trimmed)) continue;
    header += fits::pad_card(trimmed);
  }
  header.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(header.size()))), ' ');
  data.resize(static_cast<size_t>(fits::round_up_to_block(data_bytes)), '\0');
  data += behind;
  return Compaction::Done;
}

enum class Wat2Cards { Made, NoEnd, TooMany };

// The header image (cards through END) with the multispec text as WAT2_001, WAT2_002, ... cards in front of its
// END card, padded to whole blocks, into `cards`. The entries are numbered in the order they stand, take the
// aperture numbers, beams and aperture limits of the lines as the file had them (`oldIds`, see KeepApertureIds)
// and are given apertures that differ (see DistinctMultispecApertures). NoEnd: the image has no END card;
// TooMany: the text needs more WAT2 cards than three digits can number (`count` of them). Nothing is made then.
Wat2Cards header_with_wat2(std::string_view header, const std::string& text, const std::vector<ApertureId>& oldIds,
                           std::string& cards, size_t& count) {
  const int64_t n = static_cast<int64_t>(header.size()) / fits::kCardLength;
  int64_t end = 0;
  for (int64_t c = n; c >= 1; --c) {
    if (fits::is_end_card(header.substr(static_cast<size_t>(c - 1) * fits::kCardLength, fits::kCardLength))) {
      end = c;
      break;
    }
  }
  if (end == 0) return Wat2Cards::NoEnd;
  const std::string numbered =
      DistinctMultispecApertures(KeepApertureIds(NumberMultispecEntries(text), oldIds));
  const size_t k = (numbered.size() + kWat2TextPerCard - 1) / kWat2TextPerCard;
  count = k;
  if (k > static_cast<size_t>(kMaxWat2Cards)) return Wat2Cards::TooMany;
  cards.assign(header.substr(0, static_cast<size_t>(end - 1) * fits::kCardLength));
  for (size_t j = 1; j <= k; ++j) {
    char keyword[32];
    std::snprintf(keyword, sizeof keyword, "WAT2_%03zu", j);
    cards += fits::pad_card(std::string(keyword) + "= '" + numbered.substr((j - 1) * kWat2TextPerCard, kWat2TextPerCard) +
                            "'");
  }
  cards += fits::end_card();
  cards.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(cards.size()))), ' ');
  return Wat2Cards::Made;
}

// A keyword has eight characters: WAT2_1000 would be read by no FITS reader, and the entries in it would be lost.
std::string too_many_cards_message(const std::filesystem::path& path, size_t count) {
  return path.string() + "\r\nThe wavelength scale needs " + std::to_string(count) +
         " WAT2 cards; a FITS header holds at most " + std::to_string(kMaxWat2Cards) +
         " (WAT2_001 to WAT2_999). The file was not changed";
}

// True when a card of the header image before its END card has the keyword.
bool header_has_card(std::string_view header, std::string_view keyword) {
  for (size_t at = 0; at + fits::kCardLength <= header.size(); at += fits::kCardLength) {
    const std::string_view card = header.substr(at, fits::kCardLength);
    if (fits::is_end_card(card)) break;
    if (fits::card_keyword(card) == keyword) return true;
  }
  return false;
}

// Sets the fixed multispec cards in a header image. Axis 2 of a multispec image numbers the spectra, line r being
// the r-th entry of WAT2: linear cards of axis 2 left from an earlier scale (an equispec CRVAL2 and CRPIX2, a
// shifted LTV2) would make IRAF read line r as another entry, so they go. WCSDIM = 2 is stated even for a single
// line, since IRAF cannot compile the transformation of a one-axis image whose dispersion axis 2 is excluded; a
// cube (IRAF's bands of apall, or lines of a long slit) keeps WCSDIM = 3 and the cards of its third axis.
bool set_multispec_cards(std::string& header, int wcsDim, const MessageSink& show, const LocalTimeSource& now) {
  struct Card {
    const char* keyword;
    std::string value;
    bool quoted;
  };
  const Card cards[] = {
      {"HISTORY", "TELK30 wavelength applied " + short_date_and_time(now), true},
      {"WCSDIM", std::to_string(wcsDim), false},
      {"LTM1_1", "1.", false},
      {"LTM2_2", "1.", false},
      {"WAT0_001", "system=multispec", true},
      {"WAT1_001", "wtype=multispec label=Wavelength units=angstroms", true},
      {"BANDID1", "spectrum - ", true},
      {"CTYPE1", "MULTISPE", true},
      {"CTYPE2", "MULTISPE", true},
      {"CDELT1", "1.", false},
      {"CDELT2", "1.", false},
      // IRAF shifts the pixel coordinate of the multispec functions by CRPIX1: with CRPIX1 = 1 it would read every
      // wavelength one pixel early. With 0 it evaluates them at the pixel numbers they were fitted to, as our own
      // reader of these cards does.
      {"CRPIX1", "0.", false},
      {"LTV1", "0.", false},
      {"CD1_1", "1.", false},
      {"CD2_2", "1.", false},
  };
  // A card set twice would be read from the first card by IRAF and from whichever the reader takes by others: each
  // of the set is left once, the first of its cards, which the writes below replace.
  std::set<std::string, std::less<>> seen;
  header = fits::without_cards(header, [&](std::string_view keyword) {
    if (keyword == "CRVAL2" || keyword == "CRPIX2" || keyword == "LTV2") return true;
    const bool in_set = std::any_of(std::begin(cards), std::end(cards), [&](const Card& c) {
      return keyword == c.keyword && keyword != "HISTORY";
    });
    return in_set && !seen.emplace(keyword).second;
  });
  // A card of the set that stays keeps its place but not its comment: the comment spoke of the old value and form
  // (astropy's "[m] Coordinate increment at reference point" beside CDELT1 = 1. of the multispec scale).
  for (size_t at = 0; at + fits::kCardLength <= header.size(); at += fits::kCardLength) {
    const std::string card = header.substr(at, fits::kCardLength);
    if (fits::is_end_card(card)) break;
    const std::string keyword = fits::card_keyword(card);
    if (keyword == "HISTORY" || std::none_of(std::begin(cards), std::end(cards),
                                             [&](const Card& c) { return keyword == c.keyword; }))
      continue;
    const size_t equals = card.find('=');
    if (equals == std::string::npos) continue;
    size_t after_value = equals + 1;
    if (const auto q = fits::find_quoted_value(card)) after_value = static_cast<size_t>(q->close_column);
    const size_t slash = card.find('/', after_value);
    if (slash != std::string::npos) header.replace(at + slash, fits::kCardLength - slash, fits::kCardLength - slash, ' ');
  }
  bool all_written = true;
  // WCSAXES, the FITS keywords' count of world axes, stands where a writer of that form (astropy) gave it: left at
  // 1 beside CTYPE2 it makes the header wrong. It counts the axes written, as WCSDIM does, and the reference
  // values and pixels of those axes that the multispec form leaves to their default 0 are written as 0, so that
  // a reader of the FITS form finds each axis whole; IRAF reads the same transformation.
  if (header_has_card(header, "WCSAXES")) {
    KeywordWriteOptions options;
    options.blank_apostrophes_for_number = true;
    auto put = [&](const std::string& keyword, const std::string& value) {
      KeywordWriteResult r = write_keyword_in_header(header, keyword, value, false, options);
      if (!r.ok()) {
        all_written = false;
        if (!r.message.empty() && show) show(r.message);
      }
    };
    put("WCSAXES", std::to_string(wcsDim));
    for (int axis = 1; axis <= wcsDim; ++axis) {
      for (const char* family : {"CRPIX", "CRVAL"}) {
        const std::string keyword = family + std::to_string(axis);
        if (!header_has_card(header, keyword)) put(keyword, "0.");
      }
    }
  }
  HeaderCardEditor editor(header);
  for (const Card& c : cards) {
    // A number replaces the old value even when that was once written as a text.
    KeywordWriteOptions options;
    options.blank_apostrophes_for_number = true;
    KeywordWriteResult r = editor.set(c.keyword, c.value, c.quoted, options);
    if (!r.ok()) {
      all_written = false;
      if (!r.message.empty() && show) show(r.message);
    }
  }
  return all_written;
}

// The whole multispec scale (the further cards that belong to it, the fixed cards and, when the text is not empty,
// its WAT2 cards; when an FDS file is named, its TELK-FDS-FILE card) written into the file at once: a kill or a
// full disk leaves the file with its old scale or with the new one, never between.
// A write asked under a transaction that is not held (another program keeps the folder): nothing is written, and
// the transaction's problem, which names the file, is shown.
bool refused_without_the_pair(const Result& held, const MessageSink& show) {
  if (show) show(held.message());
  return false;
}

// The entries a file whose wavelengths an FDS file gives keeps: where the old scale gave a line a length shorter
// than the image (nw), one entry of type -1 (no dispersion function) for every line, with that length (the image's
// width for a line without one); the aperture, beam and limits go in from `ids` as the cards are made. Empty where
// no line is short.
std::string fds_reference_entries(const std::vector<ApertureId>& ids, int32_t pixels) {
  std::vector<long> lengths;
  bool short_line = false;
  for (const ApertureId& id : ids) {
    const long n = id.length.empty() ? 0 : std::stol(id.length);
    lengths.push_back(n >= 1 && n < pixels ? n : pixels);
    short_line = short_line || lengths.back() < pixels;
  }
  if (!short_line) return {};
  std::string text = "wtype=multispec";
  for (size_t k = 0; k < lengths.size(); ++k) {
    const std::string line = std::to_string(k + 1);
    text += " spec" + line + " = \"" + line + " 1 -1 1. 1. " + std::to_string(lengths[k]) + " 0. 0. 0.\"";
  }
  return text;
}

bool write_multispec_file(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                          int32_t& pixelCount, int16_t& orderCount, const std::string& wat2Text,
                          const std::string& fdsName, const std::vector<ScaleCard>& further, const MessageSink& show,
                          const LocalTimeSource& now) {
  std::string header, data;
  std::vector<ApertureId> old_ids;
  const SpectralFrame medium = ReadSpectralFrame(fits::read_header(path));
  // A file whose sizes do not match its data is left alone rather than given a wavelength scale.
  int wcs_dim = 2;
  if (compact_in_memory(path, headerBytes, pixelCount, orderCount, true, show, header, data, &old_ids, &wcs_dim) !=
      Compaction::Done) {
    return false;
  }
  KeywordWriteOptions options;
  options.blank_apostrophes_for_number = true;
  auto set_card = [&](const std::string& keyword, const std::string& value, bool quoted) {
    KeywordWriteResult r = write_keyword_in_header(header, keyword, value, quoted, options);
    if (!r.ok() && !r.message.empty() && show) show(r.message);
    return r.ok();
  };
  // The further cards stand where card-by-card writes before the scale would have put them.
  for (const ScaleCard& c : further) {
    if (!set_card(c.keyword, c.value, c.quoted)) return false;
  }
  // A medium that only CTYPE1 gave ('AWAV' air, 'WAVE' vacuum) would go with it: MULTISPE says none. AIRORVAC keeps
  // it, a card IRAF's hselect and astropy read and the loader takes after CTYPE1.
  if (medium.medium_from_ctype && !set_card("AIRORVAC", fits::MediumCardValue(medium.medium), true)) return false;
  if (!set_multispec_cards(header, wcs_dim, show, now)) return false;
  if (!fdsName.empty() && !set_card("TELK-FDS-FILE", fdsName, true)) return false;
  const std::string text = wat2Text.empty() && !fdsName.empty() ? fds_reference_entries(old_ids, pixelCount) : wat2Text;
  if (!text.empty()) {
    std::string with;
    size_t count = 0;
    switch (header_with_wat2(header, text, old_ids, with, count)) {
      case Wat2Cards::Made:
        break;
      case Wat2Cards::TooMany:
        if (show) show(too_many_cards_message(path, count));
        return false;
      case Wat2Cards::NoEnd:
        return false;
    }
    header = std::move(with);
  }
  if (Result written = write_output(held, path, header + data); !written) {
    if (show) show(path.string() + "\r\n" + written.message());
    return false;
  }
  headerBytes = static_cast<int32_t>(header.size());
  return true;
}

}  // namespace

long PhysicalLine(long line, double ltv2, double ltm2_2) {
  if (!std::isfinite(ltv2) || !std::isfinite(ltm2_2) || ltm2_2 == 0.0) return 0;
  const double physical = (static_cast<double>(line) - ltv2) / ltm2_2;
  const double nearest = std::round(physical);
  // A section takes whole lines: anything else is no line of the image the header describes.
  if (!(std::fabs(physical - nearest) <= 1e-6) || nearest < 1.0 || nearest > 2147483647.0) return 0;
  return static_cast<long>(nearest);
}

namespace {

// The id of an APNUMn value ('aperture beam low high'); empty where a word is not a number.
ApertureId apnum_id(const std::string& value) {
  const std::vector<Word> words = blank_separated_words(value);
  auto word = [&](size_t w) { return value.substr(words[w].at, words[w].length); };
  ApertureId id;
  if (words.size() >= 2 && whole_number_word(word(0)) && whole_number_word(word(1))) {
    id.aperture = word(0);
    id.beam = word(1);
    if (words.size() >= 4 && number_word(word(2)) && number_word(word(3))) {
      id.low = word(2);
      id.high = word(3);
    }
  }
  return id;
}

}  // namespace

std::vector<ApertureId> HeaderApertureIds(std::span<const std::string> cards) {
  // The lines of the image and, for a section of a multi-line image, the physical line of each (IRAF keeps the
  // whole image's entries and cards, and LTV2 and LTM2_2 say which of them a line is; a line copied alone into a
  // one-dimensional image keeps its LTV2 too). The first card of a keyword counts, as in IRAF.
  std::optional<double> naxis, naxis2, ltv2, ltm2_2;
  std::map<long, std::string> apnum;
  for (const std::string& card : cards) {
    const std::string keyword = fits::card_keyword(card);
    auto first_number = [&](std::optional<double>& into) {
      std::string c = card;
      const CardNumber n = get_card_number(c);
      if (!into && n.found) into = n.value;
    };
    if (keyword == "NAXIS") first_number(naxis);
    else if (keyword == "NAXIS2") first_number(naxis2);
    else if (keyword == "LTV2") first_number(ltv2);
    else if (keyword == "LTM2_2") first_number(ltm2_2);
    if (keyword.size() < 6 || keyword.size() > 10 || keyword.rfind("APNUM", 0) != 0 || keyword[5] == '0' ||
        keyword.find_first_not_of("0123456789", 5) != std::string::npos)
      continue;
    const long line = std::stol(keyword.substr(5));
    if (auto q = fits::find_quoted_value(card); q && !apnum.count(line)) apnum[line] = q->text;
  }
  const bool one_dimensional = naxis == 1.0;
  const double lines_value = one_dimensional ? 1.0 : naxis2.value_or(0.0);
  if (!(lines_value >= 1.0 && lines_value <= 32767.0)) return {};
  const long lines = static_cast<long>(lines_value);
  // Logical line r is physical line (r - LTV2) / LTM2_2; each must be a line the entries or cards describe.
  std::vector<long> physical(static_cast<size_t>(lines));
  for (long r = 1; r <= lines; ++r) {
    physical[static_cast<size_t>(r - 1)] = PhysicalLine(r, ltv2.value_or(0.0), ltm2_2.value_or(1.0));
    if (physical[static_cast<size_t>(r - 1)] == 0) return {};
  }

  std::vector<ApertureId> ids;
  const std::string text = joined_wat2_text(static_cast<int64_t>(cards.size()), [&](int64_t n) {
    return std::string_view(cards[static_cast<size_t>(n)]);
  });
  const std::vector<MultispecEntry> entries = multispec_entries(text);
  if (!entries.empty()) {
    // Entries are found by their number; one that is missing, or given twice, leaves the lines without ids.
    std::map<long, const MultispecEntry*> by_number;
    for (const MultispecEntry& e : entries)
      if (!by_number.emplace(e.number, &e).second) return {};
    for (const long p : physical) {
      const auto found = by_number.find(p);
      if (found == by_number.end()) return {};
      const MultispecEntry& e = *found->second;
      // Words 1, 2, 8 and 9 of an entry: aperture, beam, lower and upper aperture limit.
      const std::string_view entry = std::string_view(text).substr(e.begin, e.end - e.begin);
      const std::vector<Word> words = blank_separated_words(entry);
      auto word = [&](size_t w) { return std::string(entry.substr(words[w].at, words[w].length)); };
      ApertureId& id = ids.emplace_back();
      if (words.size() >= 6 && whole_number_word(word(5)) && word(5)[0] != '-') id.length = word(5);
      if (words.size() < 9 || !whole_number_word(word(0)) || !whole_number_word(word(1))) continue;
      id.aperture = word(0);
      id.beam = word(1);
      if (number_word(word(7)) && number_word(word(8))) {
        id.low = word(7);
        id.high = word(8);
      }
    }
    return ids;
  }
  // Without them, the APNUMn cards of IRAF's equispec form, 'aperture beam low high' for physical line n (a
  // spectrum of one line is a one-dimensional image with APNUM1). The suite's own two-dimensional files carry
  // cards of their own making, which their scales never took: APNUMn = 'n n' of the extracted orders, and
  // APNUM1 = '1 1 25.00 30.00' of the one-line spectra its converters and the common window write. Lines that all
  // have those are left as they are.
  bool own_numbering = !one_dimensional;
  for (const long p : physical) {
    const auto found = apnum.find(p);
    if (found == apnum.end()) return {};
    const std::string value = fits::trim_blanks(found->second);
    const std::string own = std::to_string(p) + " " + std::to_string(p);
    if (value != own && !(p == 1 && value == "1 1 25.00 30.00")) own_numbering = false;
    ids.push_back(apnum_id(found->second));
  }
  if (own_numbering) return {};
  return ids;
}

std::string KeepApertureIds(const std::string& text, const std::vector<ApertureId>& ids) {
  const std::vector<MultispecEntry> entries = multispec_entries(text);
  if (entries.empty() || entries.size() != ids.size()) return text;
  std::string out = text;
  // From the last entry and word back, so that the places of those before stay where they were.
  for (size_t i = entries.size(); i-- > 0;) {
    const MultispecEntry& e = entries[i];
    if (e.number < 1 || e.number > static_cast<long>(ids.size())) continue;
    const ApertureId& id = ids[static_cast<size_t>(e.number - 1)];
    if (id.aperture.empty()) continue;
    const std::vector<Word> words = blank_separated_words(std::string_view(text).substr(e.begin, e.end - e.begin));
    if (words.size() < 9) continue;
    const std::pair<size_t, const std::string*> kept[] = {
        {8, &id.high}, {7, &id.low}, {1, &id.beam}, {0, &id.aperture}};
    for (const auto& [w, value] : kept) {
      if (!value->empty()) out.replace(e.begin + words[w].at, words[w].length, *value);
    }
  }
  return out;
}

std::string DistinctMultispecApertures(const std::string& text) {
  if (text.rfind("wtype=multispec", 0) != 0) return text;
  // The aperture is the first word after the entry's opening double quote.
  struct Aperture {
    size_t at, length;
    std::string word;
  };
  std::vector<Aperture> apertures;
  for (size_t at = text.find(" spec"); at != std::string::npos; at = text.find(" spec", at + 1)) {
    const size_t equals = text.find(" = \"", at);
    if (equals == std::string::npos) break;
    size_t digits = at + 5;
    while (digits < equals && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits != equals || digits == at + 5) continue;
    const size_t first = text.find_first_not_of(' ', equals + 4);
    if (first == std::string::npos) break;
    size_t last = first;
    while (last < text.size() && text[last] != ' ' && text[last] != '"') ++last;
    apertures.push_back({first, last - first, text.substr(first, last - first)});
    at = last;
  }
  // IRAF finds a spectrum by its aperture number: entries that share one are renumbered, each by its place in the
  // text (1, 2, ...) unless another entry keeps that number, then by the lowest number still free. An aperture
  // no other entry has is kept.
  std::map<std::string, int> uses;
  for (const Aperture& a : apertures) ++uses[a.word];
  std::vector<bool> clashing(apertures.size());
  bool any = false;
  std::set<long> taken;
  for (size_t i = 0; i < apertures.size(); ++i) {
    clashing[i] = uses[apertures[i].word] > 1;
    any = any || clashing[i];
    if (!clashing[i] && whole_number_word(apertures[i].word)) taken.insert(std::stol(apertures[i].word));
  }
  if (!any) return text;
  std::vector<long> numbers(apertures.size());
  for (size_t i = 0; i < apertures.size(); ++i) {
    if (!clashing[i]) continue;
    long n = static_cast<long>(i + 1);
    if (taken.count(n)) {
      n = 1;
      while (taken.count(n)) ++n;
    }
    taken.insert(n);
    numbers[i] = n;
  }
  std::string out = text;
  for (size_t i = apertures.size(); i-- > 0;)
    if (clashing[i]) out.replace(apertures[i].at, apertures[i].length, std::to_string(numbers[i]));
  return out;
}

bool CompactFitsHeader(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                       int32_t& pixelCount, int16_t& orderCount, bool removeCoordinateCards,
                       const MessageSink& show_message) {
  if (Result h = held.holds(path); !h) return refused_without_the_pair(h, show_message);
  std::string header, data;
  switch (compact_in_memory(path, headerBytes, pixelCount, orderCount, removeCoordinateCards, show_message, header,
                            data)) {
    case Compaction::Unreadable:
      return true;  // unreadable header: nothing to compact, the caller goes on
    case Compaction::Refused:
      return false;
    case Compaction::Done:
      break;
  }
  if (Result written = write_output(held, path, header + data); !written) {
    if (show_message) show_message(path.string() + "\r\n" + written.message());
    return false;
  }
  return true;
}

bool WriteMultispecWcs(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                       int32_t& pixelCount, int16_t& orderCount, const MessageSink& show, const LocalTimeSource& now) {
  if (Result h = held.holds(path); !h) return refused_without_the_pair(h, show);
  return write_multispec_file(held, path, headerBytes, pixelCount, orderCount, {}, {}, {}, show, now);
}

bool WriteMultispecScale(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                         int32_t& pixelCount, int16_t& orderCount, const std::string& wat2Text,
                         const MessageSink& show, const LocalTimeSource& now) {
  if (Result h = held.holds(path); !h) return refused_without_the_pair(h, show);
  return write_multispec_file(held, path, headerBytes, pixelCount, orderCount, wat2Text, {}, {}, show, now);
}

bool WriteMultispecFdsReference(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                                int32_t& pixelCount, int16_t& orderCount, const std::string& fdsName,
                                const std::vector<ScaleCard>& further, const MessageSink& show,
                                const LocalTimeSource& now) {
  if (Result h = held.holds(path); !h) return refused_without_the_pair(h, show);
  return write_multispec_file(held, path, headerBytes, pixelCount, orderCount, {}, fdsName, further, show, now);
}

void WriteWat2Cards(const PairRewrite& held, bool& ok, const std::filesystem::path& path, int32_t& headerBytes,
                    const std::string& text, const MessageSink& show_message) {
  if (text.empty()) return;
  if (Result h = held.holds(path); !h) {
    ok = refused_without_the_pair(h, show_message);
    return;
  }
  auto show = [&](const std::string& message) {
    if (show_message) show_message(message);
  };
  auto wrong_header = [&] {
    show(path.string() + "\r\nWrite WAT1: Wrong FITS header");
    ok = false;
  };
  std::error_code ec;
  const int64_t file_size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  const int64_t n = (static_cast<int64_t>(headerBytes) + fits::kCardLength / 2) / fits::kCardLength;
  std::string header, rest;
  if (ec || headerBytes <= 0 || n * fits::kCardLength > file_size || headerBytes > file_size ||
      !read_bytes(path, 0, n * fits::kCardLength, header) ||
      !read_bytes(path, headerBytes, file_size - headerBytes, rest)) {
    wrong_header();
    return;
  }
  // The cards of a scale the header still holds give the entries their apertures.
  std::vector<std::string> old_cards;
  for (int64_t c = 0; c < n; ++c)
    old_cards.push_back(header.substr(static_cast<size_t>(c) * fits::kCardLength, fits::kCardLength));
  std::string cards;
  size_t count = 0;
  switch (header_with_wat2(header, text, HeaderApertureIds(old_cards), cards, count)) {
    case Wat2Cards::Made:
      break;
    case Wat2Cards::TooMany:
      show(too_many_cards_message(path, count));
      ok = false;
      return;
    case Wat2Cards::NoEnd:
      wrong_header();
      return;
  }
  if (Result written = write_output(held, path, cards + rest); !written) {
    show(path.string() + "\r\n" + written.message());
    ok = false;
    return;
  }
  headerBytes = static_cast<int32_t>(cards.size());
  ok = true;
}

std::string JoinWat2Cards(const std::filesystem::path& path, int32_t headerBytes, int16_t orderCount,
                          int32_t offset) {
  std::string header;
  std::error_code ec;
  const int64_t file_size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  if (ec || headerBytes <= 0) return {};
  const int64_t length = std::min<int64_t>(headerBytes, file_size) / kCardLength * kCardLength;
  if (length <= 0 || !read_bytes(path, 0, length, header)) return {};
  std::string text = joined_wat2_text(length / kCardLength, [&](int64_t n) {
    return std::string_view(header.data() + n * kCardLength, kCardLength);
  });
  if (offset == 0 || text.empty()) return text;

  // "spec" + k as a whole number (spec1 never finds spec12), searched from where the previous entry ended.
  auto find_entry = [](const std::string& t, long number, size_t from) {
    const std::string word = "spec" + std::to_string(number);
    for (size_t at = t.find(word, from); at != std::string::npos; at = t.find(word, at + 1)) {
      const size_t after = at + word.size();
      if (after >= t.size() || !std::isdigit(static_cast<unsigned char>(t[after]))) return at;
    }
    return std::string::npos;
  };
  size_t from = 0;
  for (long k = 1; k <= orderCount; ++k) {
    const size_t at = find_entry(text, k, from);
    if (at == std::string::npos) break;
    const std::string replacement = "spec" + std::to_string(k + offset);
    text.replace(at, 4 + std::to_string(k).size(), replacement);
    from = at + replacement.size();
  }
  const size_t first = find_entry(text, static_cast<long>(offset) + 1, 0);
  if (first != std::string::npos) text.erase(0, first);
  return text;
}

std::string MultispecChebyshevEntry(const ChebyshevEntry& e) {
  const auto g = [](double v) { return text::general_text(v, text::FloatWidth::Double); };
  const std::string nw = std::to_string(e.length.pixels());
  std::string s = " spec" + std::to_string(e.spec) + " = \"" + e.aperture + " " + e.beam + " 2 " +
                  text::general_text(e.w1, e.w1_width) + " " + g(e.dw) + " " + nw + " 0. " + e.low + " " + e.high +
                  " 1. 0. 1 " + std::to_string(e.coefficients.size()) + " 1. " + nw + ".";
  for (double c : e.coefficients) s += " " + g(c);
  return s + "\"";
}

int LimitApertureLengths(std::string& header, std::span<const long> last) {
  // The cards up to END; the first value of each keyword that places the lines and pixels; the WAT2 text with the
  // place in the header of each of its characters.
  std::optional<double> naxis, naxis2, ltv1, ltm1_1, ltv2, ltm2_2;
  std::string text;
  std::vector<size_t> at;
  int expected = 1;
  for (size_t c = 0; c + 80 <= header.size(); c += 80) {
    const std::string card = header.substr(c, 80);
    const std::string keyword = fits::card_keyword(card);
    if (keyword == "END") break;
    auto first_number = [&](std::optional<double>& into) {
      std::string copy = card;
      const CardNumber n = get_card_number(copy);
      if (!into && n.found) into = n.value;
    };
    if (keyword == "NAXIS") first_number(naxis);
    else if (keyword == "NAXIS2") first_number(naxis2);
    else if (keyword == "LTV1") first_number(ltv1);
    else if (keyword == "LTM1_1") first_number(ltm1_1);
    else if (keyword == "LTV2") first_number(ltv2);
    else if (keyword == "LTM2_2") first_number(ltm2_2);
    char name[16];
    std::snprintf(name, sizeof name, "WAT2_%03d", expected);
    if (card.compare(0, 8, name) != 0) continue;
    const size_t open = card.find('\'');
    const size_t close = open == std::string::npos ? open : card.find('\'', open + 1);
    if (close != std::string::npos)
      for (size_t k = open + 1; k < close; ++k) {
        text += card[k];
        at.push_back(c + k);
      }
    ++expected;
  }
  const double shift = ltv1.value_or(0.0), scale = ltm1_1.value_or(1.0);
  const double lines_value = naxis == 1.0 ? 1.0 : naxis2.value_or(0.0);
  if (scale == 0.0 || !(lines_value >= 1.0 && lines_value <= 32767.0)) return 0;
  std::map<long, MultispecEntry> by_number;
  for (const MultispecEntry& e : multispec_entries(text)) by_number.emplace(e.number, e);
  int changed = 0;
  const long lines = std::min(static_cast<long>(lines_value), static_cast<long>(last.size()));
  for (long line = 1; line <= lines; ++line) {
    const long data = last[static_cast<size_t>(line - 1)];
    const auto found = by_number.find(PhysicalLine(line, ltv2.value_or(0.0), ltm2_2.value_or(1.0)));
    if (data <= 0 || found == by_number.end()) continue;
    const MultispecEntry& e = found->second;
    const std::string_view entry = std::string_view(text).substr(e.begin, e.end - e.begin);
    const std::vector<Word> words = blank_separated_words(entry);
    if (words.size() < 6) continue;
    const std::string_view nw = entry.substr(words[5].at, words[5].length);
    if (!whole_number_word(nw) || nw[0] == '-') continue;
    const double physical = std::floor((static_cast<double>(data) - shift) / scale + 0.5);
    const long old_length = std::stol(std::string(nw));
    if (!(physical >= 1.0 && physical < static_cast<double>(old_length))) continue;
    std::string word = std::to_string(static_cast<long>(physical));
    word.insert(0, nw.size() - word.size(), ' ');
    text.replace(e.begin + words[5].at, word.size(), word);
    ++changed;
  }
  for (size_t k = 0; k < text.size(); ++k) header[at[k]] = text[k];
  return changed;
}

}  // namespace telk::fits
