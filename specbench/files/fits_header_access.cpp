#include "specbench/files/fits_header_access.hpp"

#include "common/wavelength_keywords.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

#include "common/number_text.hpp"
#include "common/fits_card.hpp"
#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/wavelength_keywords.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

namespace {

// One keyword write with the rules of these routines: numbers replace a value once written as a text; NAXIS3 is
// never added.
fits::KeywordWriteResult write(const PairRewrite& held, const std::filesystem::path& path, const std::string& keyword,
                               const std::string& value, bool is_text) {
  fits::KeywordWriteOptions options;
  options.blank_apostrophes_for_number = true;
  options.add_when_missing = fits::trim_blanks(keyword) != "NAXIS3";
  return fits::write_keyword(held, path, fits::trim_blanks(keyword), value, is_text, options);
}

// The card of `keyword` in the header of `path` (whole-keyword match), empty when absent or unreadable.
std::string find_card(const std::filesystem::path& path, const std::string& keyword) {
  fits::HeaderCards h = fits::read_header(path);
  if (!h.ok()) return {};
  const int n = h.find(fits::trim_blanks(keyword));
  return n == 0 ? std::string() : h.card(n);
}

// True when a numeric write must be refused: the keyword's card exists but holds no number.
bool numeric_card_without_number(const std::filesystem::path& path, const std::string& keyword,
                                 const fits::MessageSink& show) {
  std::string card = find_card(path, keyword);
  if (card.empty() || fits::trim_blanks(keyword) == "TELK-DATE-OBS") return false;
  std::string scanned = card;
  if (fits::get_card_number(scanned).found) return false;
  if (show) show("Error in FITS header \r\n" + card);
  return true;
}

}  // namespace

int32_t FitsHeaderLength(const std::filesystem::path& path) {
  fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = false});
  return h.ok() ? static_cast<int32_t>(h.header_length()) : 0;
}

int32_t FindFitsCardPosition(const std::filesystem::path& path, int32_t headerLength, const std::string& keyword) {
  fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = false});
  const int last = headerLength / fits::kCardLength - 1;
  for (int k = 1; k <= last && k <= static_cast<int>(h.cards.size()); ++k) {
    if (fits::card_begins_with_keyword(h.card(k), keyword)) return fits::kCardLength * (k - 1) + 1;
  }
  return 0;
}

bool StartsLikeFits(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char start[9] = {};
  return in.read(start, sizeof start) && std::string_view(start, sizeof start) == "SIMPLE  =";
}

void Check100File(const std::filesystem::path& path, int32_t& headerLength, std::string& object, int32_t& naxis2,
                  int32_t& naxis1, int16_t& verdict, const fits::MessageSink& show, Edition edition) {
  verdict = -1;
  const std::string name = path.string();
  const std::string ending = text::upper_ascii(name.size() >= 4 ? name.substr(name.size() - 4) : name);
  const bool classic = edition == Edition::Classic;
  // A file that starts like FITS is read as FITS whatever its name (a compressed ".fz" file then gets the
  // refusal that names what it holds).
  if (classic ? !HasName200(path) : ending != "FITS" && ending != ".200" && !StartsLikeFits(path)) {
    verdict = 0;
    return;
  }
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, path, show);
  headerLength = info.header_length;
  object = info.object;
  naxis2 = info.naxis2;
  naxis1 = info.naxis1;
  if (info.ok == 0 || (!classic && naxis2 <= 0) || naxis1 < 2) verdict = 0;
}

std::string SpectrumRefusal(const std::filesystem::path& path, const fits::FitsHeaderInfo& info,
                            const fits::HeaderCards& header, int minimum_pixels) {
  if (!header.ok()) return {};
  if (std::string held = fits::describe_missing_primary_image(path, header); !held.empty())
    return path.string() + ": " + held;
  if (info.ok == 0) {
    // Planes beyond what a spectrum record counts (axes 3, 4, ... together) are named, not passed over in silence.
    const double naxis = header.number("NAXIS").value_or(0.0);
    if (naxis >= 3.0 && naxis <= 999.0) {
      double planes = 1.0;
      std::string axes;
      for (int axis = 3; axis <= static_cast<int>(naxis); ++axis) {
        const double count = header.number("NAXIS" + std::to_string(axis)).value_or(-1.0);
        if (!(count >= 0.0)) return {};
        planes *= count;
        axes += (axis == 3 ? "NAXIS3" : " x NAXIS" + std::to_string(axis));
      }
      if (planes > 255.0)
        return path.string() + ": " + axes + " = " +
               (planes < 9e15 ? std::to_string(static_cast<long long>(planes)) : std::string("more than 9e15")) +
               " planes; a spectrum file holds at most 255; it was not opened";
    }
    return {};
  }
  if (info.bitpix != -32 && info.bitpix != 32)
    return path.string() + ": BITPIX = " + std::to_string(info.bitpix) +
           ": spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted to it); it was not "
           "opened";
  // A spectrum that runs along the lines of a one-column image (its wavelength axis is axis 2) would be read as
  // that many orders of one pixel at "wavelength" 1.
  if (info.naxis1 == 1 && info.naxis2 > 1) {
    std::string ctype2;
    if (const int n = header.find("CTYPE2"); n != 0)
      if (const auto q = fits::find_quoted_value(header.card(n))) ctype2 = fits::trim_blanks(q->text);
    const std::string type = ctype2.substr(0, 4);
    for (const char* spectral : {"WAVE", "AWAV", "FREQ", "ENER", "WAVN", "VRAD", "VOPT", "ZOPT", "VELO", "BETA"})
      if (type == spectral)
        return path.string() + ": its spectrum runs along axis 2 (CTYPE2 = '" + ctype2 + "', NAXIS1 = 1, NAXIS2 = " +
               std::to_string(info.naxis2) +
               "); spectra are read along axis 1, one order a line; it was not opened";
  }
  if (info.naxis1 < minimum_pixels)
    return path.string() + ": NAXIS1 = " + std::to_string(info.naxis1) + ": a spectrum needs at least " +
           std::to_string(minimum_pixels) + " pixels";
  // A scale in units that are no wavelengths would be shown as pixel numbers, or as Angstrom it is not; the
  // wavelengths of an FDS file named by the header are read instead of the header's.
  if (info.fds_file.empty()) {
    // Every line's scale is read when the file holds the lines its header gives (the loader names other sizes).
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    const bool sizes_held = !ec && info.naxis1 >= 1 && info.naxis2 >= 1 && info.naxis2 <= 32767 &&
                            static_cast<double>(info.naxis1) * info.naxis2 * 4.0 <= static_cast<double>(bytes);
    const std::string why = sizes_held ? fits::WavelengthScaleRefusal(header, info.naxis1, info.naxis2,
                                                                      fits::kLargestHeldWavelength_A)
                                       : fits::WavelengthScaleRefusal(header);
    if (!why.empty()) return path.string() + ": " + why + "; it was not opened";
  }
  return {};
}

std::string SpectrumRefusal(const std::filesystem::path& path, int minimum_pixels) {
  const fits::HeaderCards header = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, header, path, {});
  return SpectrumRefusal(path, info, header, minimum_pixels);
}

void SetFitsKeyword(const PairRewrite& held, uint8_t& status, const std::string& keyword, const std::string& value,
                    int16_t textFlag, const std::filesystem::path& path, int32_t& headerLength, int16_t /*spare*/) {
  const fits::KeywordWriteResult r = write(held, path, keyword, value, textFlag != 0);
  fits::report_keyword_write(r, status, headerLength);
}

void SetSpectrumFitsKeyword(const PairRewrite& held, uint8_t& status, SpectrumSlots& slots, int16_t slot,
                            const std::string& keyword, const std::string& value, int16_t textFlag,
                            const fits::MessageSink& show) {
  SpectrumRecord& r = slots.record(slot);
  if (Result h = held.holds(r.FilePath); !h) {
    if (show) show(h.message());
    status = 0;
    return;
  }
  const std::string key = fits::trim_blanks(keyword);
  if (textFlag == 0 && numeric_card_without_number(r.FilePath, key, show)) return;
  const fits::KeywordWriteResult w = write(held, r.FilePath, key, fits::trim_blanks(value), textFlag != 0);
  if (!w.ok()) {
    status = 0;
    return;
  }
  if (w.grew) r.HeaderBytes += fits::kBlockLength;
}

void SetRecordFitsKeyword(uint8_t& status, SpectrumSlots& slots, int16_t slot, const std::string& keyword,
                          const std::string& value, int16_t textFlag, const fits::MessageSink& show) {
  const PairRewrite held(slots.record(slot).FilePath);
  SetSpectrumFitsKeyword(held, status, slots, slot, keyword, value, textFlag, show);
}

void GetFitsKeyword(const std::filesystem::path& path, uint8_t& status, const std::string& keyword, std::string& value,
                    int16_t textFlag, const fits::MessageSink& show) {
  fits::HeaderCards h = fits::read_header(path);
  if (!h.ok()) {
    status = 0;
    return;
  }
  const std::string key = fits::trim_blanks(keyword);
  const int n = h.find(key);
  if (n == 0) return;
  const std::string& card = h.card(n);
  if (textFlag != 0) {
    auto q = fits::find_quoted_value(card);
    value = q ? q->text : std::string();
    return;
  }
  std::string scanned = card;
  const fits::CardNumber number = fits::get_card_number(scanned);
  if (!number.found) {
    if (key == "TELK-DATE-OBS") {
      if (fits::find_quoted_value(card)) value.clear();
      return;
    }
    if (show) show("Error in FITS header \r\n" + card);
    return;
  }
  value = scanned.substr(static_cast<size_t>(number.first_column - 1),
                         static_cast<size_t>(number.end_column - number.first_column + 1));
}

}  // namespace telk::specbench
