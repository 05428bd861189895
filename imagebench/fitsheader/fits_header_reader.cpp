// ReadFitsHeaderInfo and getFitsHeaderInfo of the FITS module.
#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>

#include "common/fits_card.hpp"
#include "common/fits_content.hpp"
#include "common/fits_header.hpp"
#include "common/fits_header_info.hpp"
#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "common/wavelength_keywords.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"

namespace telk::imagebench {

namespace {

constexpr const char* kAverageJob = "Select Extracted Spectra to Average";

double card_number(const fits::HeaderCards& h, int n) {
  return detail::parse_card_number(fits::trim_blanks(h.card(n))).value;
}

std::string replace_all(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The quoted value of card n, empty when it has none.
std::string quoted_or_empty(const fits::HeaderCards& h, int n) {
  auto q = fits::find_quoted_value(h.card(n));
  return q ? q->text : std::string();
}

}  // namespace

FitsModule::FitsModule(ShowMessage show_message) : show_message_(std::move(show_message)) {
  now = local_time_now;
}

void FitsModule::show(std::string_view text) const {
  if (show_message_) show_message_(text);
}

namespace {

// What ReadFitsHeaderInfo returns through its arguments, gathered for its steps.
struct HeaderValues {
  int16_t& ok;
  int32_t& headerLength;
  int32_t& naxis1;
  int32_t& naxis2;
  std::string& object;
  std::string& date;
  int16_t& bitpix;
  double& bscale;
  double& bzero;
  double& exposure;
  std::string& time;
  double& jd;
  double& crval1;
  double& cdelt1;
};

// The defaults every way out of the reader leaves: an object without a name is "NoName", a zero BSCALE is 1.
void finish_values(HeaderValues& v) {
  if (v.object.empty()) v.object = "NoName";
  if (v.bscale == 0.0) v.bscale = 1.0;
}

// A ".100" file (extracted spectra): 10 bytes of object name, then the order count and the points per order as
// little-endian 16-bit integers. Read only for the averaging job; anything else refuses it (ok = 0).
void read_100_head(const FitsModule& module, const std::filesystem::path& path, HeaderValues& v) {
  if (module.ChosenFilesJob != kAverageJob) {
    v.ok = 0;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  char head[14] = {};
  if (!file || !file.read(head, sizeof head)) {
    v.ok = 0;  // missing, empty, or too short to hold the 14 header bytes
    return;
  }
  std::string label(head, 10);
  std::replace(label.begin(), label.end(), '\0', ' ');
  v.object = fits::trim_blanks(label);
  auto little_endian_16 = [&](int at) {
    return static_cast<int16_t>(static_cast<uint8_t>(head[at]) | (static_cast<uint8_t>(head[at + 1]) << 8));
  };
  v.naxis2 = little_endian_16(10);
  v.naxis1 = little_endian_16(12);
  v.headerLength = 14;
}

// Whether the primary header could be read; a file that cannot be read is said; every failure sets ok = 0.
bool primary_header_read(const FitsModule& module, const fits::HeaderCards& h, const std::string& name,
                         HeaderValues& v) {
  switch (h.status) {
    case fits::HeaderStatus::Ok:
      return true;
    case fits::HeaderStatus::NotSimple:
      v.headerLength = 0;
      break;
    case fits::HeaderStatus::ReadError:
      module.show_text("Cannot read " + name);
      break;
    case fits::HeaderStatus::Empty:
    case fits::HeaderStatus::NoEnd:
      break;
  }
  v.ok = 0;
  return false;
}

// An image (NAXIS >= 1): NAXIS1, NAXIS2 (1 for a single axis), BITPIX and BSCALE; ok = 1, or 0 and false when a
// required card is missing.
bool read_image_axes(const fits::HeaderCards& h, int64_t naxis, HeaderValues& v) {
  int n = h.find("NAXIS1");
  if (n == 0) {
    v.ok = 0;
    return false;
  }
  v.naxis1 = detail::to_variable<int32_t>(card_number(h, n));
  if (naxis == 1) {
    v.naxis2 = 1;
  } else {
    if ((n = h.find("NAXIS2")) == 0) {
      v.ok = 0;
      return false;
    }
    v.naxis2 = detail::to_variable<int32_t>(card_number(h, n));
  }
  v.ok = 1;
  if ((n = h.find("BITPIX")) == 0) {
    v.ok = 0;
    return false;
  }
  v.bitpix = detail::to_variable<int16_t>(card_number(h, n));
  if ((n = h.find("BSCALE")) != 0) v.bscale = card_number(h, n);
  return true;
}

// Refuses the binary table with its message, after the file's name (the pickers read many files): ok = 0, and
// false for the caller to return.
bool refuse_bintable(const FitsModule& module, const std::filesystem::path& path, HeaderValues& v,
                     const std::string& message) {
  v.ok = 0;
  module.show_text(path.string() + ": " + message);
  return false;
}

// The columns of a binary table (TFIELDS, TTYPEk, TUNITk, TFORMk) into `t`: names, units, type codes and value
// counts. False (ok = 0, said) for a missing or unsupported field.
using ExtensionText = std::function<std::string(const std::string& keyword, int16_t quoted)>;

bool read_bintable_columns(const FitsModule& module, const std::filesystem::path& path, const ExtensionText& ext_text,
                           HeaderValues& v, BintableLayoutInfo& t, int64_t& fields) {
  auto ext_number = [&](const std::string& keyword) { return text::leading_number(ext_text(keyword, 0)); };
  fields = text::round_half_even(ext_number("TFIELDS"));
  if (ext_text("TFIELDS", 0).empty() || fields < 1)
    return refuse_bintable(module, path, v, "No TFIELDS found in the FITS-header Extension");
  if (fields > 255) return refuse_bintable(module, path, v, "Too many fields (TFIELDS) in the FITS-header Extension");
  t.column_count = static_cast<uint8_t>(fields);
  t.names.assign(static_cast<size_t>(fields), "");
  t.units.assign(static_cast<size_t>(fields), "");
  t.type_codes.assign(static_cast<size_t>(fields), 0);
  t.value_counts.assign(static_cast<size_t>(fields), 0);
  t.offsets.assign(static_cast<size_t>(fields), 0);
  const int64_t rows = text::round_half_even(ext_number("NAXIS2"));
  for (int64_t k = 1; k <= fields; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    const std::string number = std::to_string(k);
    t.names[i] = ext_text("TTYPE" + number, 0);
    t.units[i] = ext_text("TUNIT" + number, 1);
    if (t.units[i].empty()) t.units[i] = "n/a";
    const std::string keyword = "TFORM" + number;
    std::string form = fits::trim_blanks(ext_text(keyword, 0));
    if (form.empty())
      return refuse_bintable(module, path, v, "There is no entry for " + keyword + " field in the FITS-header Extension");
    switch (form.back()) {
      case 'D': t.type_codes[i] = -64; break;
      case 'K': t.type_codes[i] = 64; break;
      case 'E': t.type_codes[i] = -32; break;
      case 'J': t.type_codes[i] = 32; break;
      case 'I': t.type_codes[i] = 16; break;
      case 'B': t.type_codes[i] = 8; break;
      default:
        return refuse_bintable(module, path, v, "Not Supported type of " + keyword + " in BINTABLE");
    }
    int64_t count = text::round_half_even(text::leading_number(form.substr(0, form.size() - 1)));
    if (count == 1) count = rows;
    if (count == 0) count = 1;
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
      return refuse_bintable(module, path, v, "Not Supported type of " + keyword + " in BINTABLE");
    t.value_counts[i] = static_cast<int32_t>(count);
  }
  return true;
}

// A binary-table extension behind an empty primary array (NAXIS = 0): the layout of its columns into `t`, the sizes
// into naxis1/naxis2, ok = -1. False (ok = 0, said where the table is at fault) when it cannot be read.
bool read_bintable_extension(FitsModule& module, const std::filesystem::path& path, HeaderValues& v) {
  const int32_t primary = module.PrimaryHeaderLength;
  if (FindCardValueInRange(path, 0, primary, "EXTEND", 0) != "T") {
    v.ok = 0;
    return false;
  }
  fits::HeaderCards ext = fits::read_header(path, primary, {.require_simple = false});
  if (!ext.ok()) {
    v.ok = 0;
    return false;
  }
  v.headerLength = static_cast<int32_t>(primary + ext.header_length());
  const int32_t from = primary;
  const int32_t to = v.headerLength;
  auto ext_text = [&](const std::string& keyword, int16_t quoted) {
    return FindCardValueInRange(path, from, to, keyword, quoted);
  };
  auto ext_number = [&](const std::string& keyword) { return text::leading_number(ext_text(keyword, 0)); };
  // Another kind of extension, or an image stored tile-compressed in a binary table, is said for what it is.
  switch (fits::extension_kind(ext)) {
    case fits::ExtensionKind::Image:
      return refuse_bintable(module, path, v,
                             "extension 1 is an IMAGE, not a BINTABLE table; images in extensions are not read");
    case fits::ExtensionKind::AsciiTable:
      return refuse_bintable(module, path, v, "extension 1 is an ASCII TABLE, not a BINTABLE table");
    case fits::ExtensionKind::Other:
      return refuse_bintable(module, path, v, "extension 1 is '" + ext_text("XTENSION", 0) + "', not a BINTABLE table");
    case fits::ExtensionKind::CompressedImage:
      return refuse_bintable(module, path, v,
                             "extension 1 is a tile-compressed image (ZIMAGE = T), not a BINTABLE table; compressed "
                             "images are not read");
    case fits::ExtensionKind::BinaryTable: break;
  }
  BintableLayoutInfo& t = module.BintableLayout;
  int64_t fields = 0;
  if (!read_bintable_columns(module, path, ext_text, v, t, fields)) return false;
  if (text::round_half_even(ext_number("NAXIS")) == 2) {
    t.extension_bitpix = detail::to_variable<int16_t>(ext_number("BITPIX"));
    v.naxis1 = detail::to_variable<int32_t>(ext_number("NAXIS1"));
    v.naxis2 = detail::to_variable<int32_t>(ext_number("NAXIS2"));
    t.offsets[0] = 0;
  } else {
    v.naxis1 = t.value_counts[0];
    v.naxis2 = 1;
    v.bitpix = -32;
    t.offsets[0] = v.headerLength;
  }
  for (size_t i = 1; i < static_cast<size_t>(fields); ++i) {
    int64_t offset = static_cast<int64_t>(t.offsets[i - 1]) +
                     static_cast<int64_t>(std::abs(t.type_codes[i - 1]) / 8) * t.value_counts[i - 1];
    if (offset > std::numeric_limits<int32_t>::max())
      return refuse_bintable(module, path, v, "Not Supported type of TFORM" + std::to_string(i + 1) + " in BINTABLE");
    t.offsets[i] = static_cast<int32_t>(offset);
  }
  v.bscale = 1.0;
  v.bzero = 0.0;
  t.found = "TRUE";
  v.ok = -1;
  return true;
}

// Exposure, JD, CRVAL1, CDELT1 (0 when absent, and when axis 1 is no spectral axis: a sky image's CRVAL1 is an
// angle, which the extracted orders must not take for a wavelength) and BZERO (kept when absent) of the primary
// header.
void read_primary_numbers(const fits::HeaderCards& h, HeaderValues& v) {
  int n = 0;
  v.exposure = (n = h.find("EXPTIME")) != 0 ? card_number(h, n) : 0.0;
  v.jd = (n = h.find("JD")) != 0 ? card_number(h, n) : 0.0;
  const bool spectral_axis = fits::ReadWavelengthKeywords(h).not_spectral.empty();
  v.crval1 = spectral_axis && (n = h.find("CRVAL1")) != 0 ? card_number(h, n) : 0.0;
  v.cdelt1 = spectral_axis && (n = h.find("CDELT1")) != 0 ? card_number(h, n) : 0.0;
  if ((n = h.find("BZERO")) != 0) v.bzero = card_number(h, n);
}

// Object: the last OBJECT card decides, its blanks turned into "_". Without one, the last IDENT card taken as it is,
// and false: the reader stops there.
bool read_object(const fits::HeaderCards& h, HeaderValues& v) {
  v.object.clear();
  for (int card : h.find_all("OBJECT")) v.object = quoted_or_empty(h, card);
  if (v.object.empty()) {
    for (int card : h.find_all("IDENT")) v.object = quoted_or_empty(h, card);
    return false;
  }
  v.object = fits::trim_blanks(replace_all(v.object, '\0', ' '));
  v.object = replace_all(v.object, ' ', '_');
  return true;
}

// Date (DATE-OBS, DATE-OB1 or UT-DATE, the first non-empty) and time (the earlier of UT-TIME and UT) of the
// observation, ":" turned into "_".
void read_date_and_time(const fits::HeaderCards& h, HeaderValues& v) {
  int n = 0;
  v.date.clear();
  for (const char* keyword : {"DATE-OBS", "DATE-OB1", "UT-DATE"}) {
    if ((n = h.find(keyword)) != 0) v.date = quoted_or_empty(h, n);
    if (!v.date.empty()) break;
  }
  v.date = replace_all(v.date, ':', '_');
  v.time.clear();
  int ut_time = h.find("UT-TIME");
  int ut = h.find("UT");
  int time_card = (ut_time != 0 && ut != 0) ? std::min(ut_time, ut) : std::max(ut_time, ut);
  if (time_card != 0) v.time = replace_all(quoted_or_empty(h, time_card), ':', '_');
}

// The COLk cards from card `col1` on: each column's quoted name, with the card's comment from its "/" on.
void read_column_names(const fits::HeaderCards& h, int col1, int columns, EspadonsTableDescription& e) {
  e.names.assign(static_cast<size_t>(columns), "");
  for (int k = 1; k <= columns; ++k) {
    int c = col1 + k - 1;
    if (c > static_cast<int>(h.cards.size())) break;
    std::string trimmed = fits::trim_blanks(h.card(c));
    std::string column = quoted_or_empty(h, c);
    size_t slash = trimmed.find('/');
    if (slash != std::string::npos && slash + 1 < trimmed.size()) column += trimmed.substr(slash);
    e.names[static_cast<size_t>(k - 1)] = column;
  }
}

bool is_order_comment(const fits::HeaderCards& h, int c) {
  const std::string& image = h.card(c);
  return fits::card_has_keyword(image, "COMMENT") && contains(image, "#") && contains(image, "Order");
}

bool is_snr_comment(const fits::HeaderCards& h, int c) {
  const std::string& image = h.card(c);
  return fits::card_has_keyword(image, "COMMENT") && contains(image, "spec/ccd") && contains(image, "SNR");
}

// The order count: the run of "# ... Order" COMMENT cards from the first one (held to 16 bits).
int16_t count_order_comments(const fits::HeaderCards& h) {
  const int last = h.end_card - 1;
  int first_order = 0;
  for (int c = 1; c <= last && first_order == 0; ++c) {
    if (is_order_comment(h, c)) first_order = c;
  }
  if (first_order == 0) return 0;
  int count = 0;
  for (int c = first_order; c <= last && is_order_comment(h, c); ++c) ++count;
  return static_cast<int16_t>(std::min(count, 32767));
}

// The signal-to-noise of the middle order: the SNR COMMENT card past half the order count (COMMENT "I>" cards may
// lie between), its number after the last "/" (or after the "/" of the next card when that text is long); 0 when
// there is none.
int16_t middle_order_signal_to_noise(const fits::HeaderCards& h, int16_t order_count) {
  const int last = h.end_card - 1;
  int first_snr = 0;
  for (int c = 1; c <= last && first_snr == 0; ++c) {
    if (is_snr_comment(h, c)) first_snr = c;
  }
  if (first_snr == 0) return 0;
  const int half = order_count / 2;
  int count = 1;
  int chosen = 0;
  for (int c = first_snr + 1; c <= last && chosen == 0; ++c) {
    if (is_snr_comment(h, c)) {
      if (++count > half) chosen = c;
    } else if (!(fits::card_has_keyword(h.card(c), "COMMENT") && contains(h.card(c), "I>"))) {
      break;
    }
  }
  if (chosen == 0) return 0;
  std::string text;
  bool found = false;
  const std::string trimmed = fits::trim_blanks(h.card(chosen));
  const size_t slash = trimmed.rfind('/');
  if (slash != std::string::npos) text = trimmed.substr(slash + 1);
  if (slash != std::string::npos && text.size() < 10) {
    found = true;
  } else if (chosen + 1 <= last) {
    std::string next = fits::trim_blanks(h.card(chosen + 1));
    size_t next_slash = next.rfind('/');
    if (next_slash != std::string::npos && next_slash + 1 < next.size()) {
      text = next.substr(next_slash + 1);
      found = true;
    }
  }
  return found ? detail::to_variable<int16_t>(telk::text::leading_number(text)) : 0;
}

// The column table of a text-table product (COL1 on): its names, the order count and the middle order's
// signal-to-noise into `e`. A table of more than 255 columns is refused (ok = 0).
void read_column_table(const fits::HeaderCards& h, HeaderValues& v, EspadonsTableDescription& e) {
  const int col1 = h.find("COL1");
  if (col1 == 0) return;
  if (v.naxis2 < 1 || v.naxis2 > 255) {
    v.ok = 0;  // the column count is 8-bit: such a table is refused
    return;
  }
  e.found = "TRUE";
  e.header_length = v.headerLength;
  e.points_per_column = v.naxis1;
  e.column_count = static_cast<uint8_t>(v.naxis2);
  e.order_count = 0;
  e.signal_to_noise = 0;
  read_column_names(h, col1, v.naxis2, e);
  e.order_count = count_order_comments(h);
  if (e.order_count < 3) return;
  e.signal_to_noise = middle_order_signal_to_noise(h, e.order_count);
}

// The steps of ReadFitsHeaderInfo; a step that returns false ends the reading.
void read_header_steps(FitsModule& module, const std::filesystem::path& path, HeaderValues& v) {
  const std::string name = path.string();
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "100") == 0) return read_100_head(module, path, v);
  const fits::HeaderCards h = fits::read_header(path);
  if (!primary_header_read(module, h, name, v)) return;
  v.headerLength = static_cast<int32_t>(h.header_length());
  module.PrimaryHeaderLength = v.headerLength;
  const int n = h.find("NAXIS");
  if (n == 0) {
    v.ok = 0;
    return;
  }
  const int64_t naxis = text::round_half_even(card_number(h, n));
  if (naxis >= 1 ? !read_image_axes(h, naxis, v) : !read_bintable_extension(module, path, v)) return;
  read_primary_numbers(h, v);
  if (!read_object(h, v)) return;
  read_date_and_time(h, v);
  read_column_table(h, v, module.EspadonsTableInfo);
}

}  // namespace

void FitsModule::ReadFitsHeaderInfo(int16_t& ok, const std::filesystem::path& path, int32_t& headerLength,
                                    int32_t& naxis1, int32_t& naxis2, std::string& object, std::string& date,
                                    int16_t& bitpix, double& bscale, double& bzero, double& exposure,
                                    std::string& time, double& jd, double& crval1, double& cdelt1) {
  BintableLayout.found = "FALSE";
  EspadonsTableInfo.found = "FALSE";
  HeaderValues v{ok, headerLength, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure, time, jd, crval1,
                 cdelt1};
  read_header_steps(*this, path, v);
  finish_values(v);
}

void FitsModule::getFitsHeaderInfo(uint8_t& ok, const std::filesystem::path& path, int32_t& headerLength,
                                   int32_t& naxis1, int32_t& naxis2, uint8_t& naxis3, std::string& object,
                                   std::string& fdsFile, int16_t& bitpix, double& bscale, double& bzero,
                                   double& helioCorrection, double& lsrCorrection, double& jdObs, double& hjdObs,
                                   double& resvel, double& rvShift, std::string& refRvShift) {
  fits::FitsHeaderInfo info;
  info.ok = ok;
  info.header_length = headerLength;
  info.naxis1 = naxis1;
  info.naxis2 = naxis2;
  info.naxis3 = naxis3;
  info.object = object;
  info.fds_file = fdsFile;
  info.bitpix = bitpix;
  info.bscale = bscale;
  info.bzero = bzero;
  info.helio_correction_kms = helioCorrection;
  info.lsr_correction_kms = lsrCorrection;
  info.jd_obs = jdObs;
  info.hjd_obs = hjdObs;
  info.resvel = resvel;
  info.rv_shift_kms = rvShift;
  info.ref_rv_shift = refRvShift;
  fits::getFitsHeaderInfo(info, path, [this](std::string_view text) { show(text); });
  ok = info.ok;
  headerLength = info.header_length;
  naxis1 = info.naxis1;
  naxis2 = info.naxis2;
  naxis3 = info.naxis3;
  object = info.object;
  fdsFile = info.fds_file;
  bitpix = info.bitpix;
  bscale = info.bscale;
  bzero = info.bzero;
  helioCorrection = info.helio_correction_kms;
  lsrCorrection = info.lsr_correction_kms;
  jdObs = info.jd_obs;
  hjdObs = info.hjd_obs;
  resvel = info.resvel;
  rvShift = info.rv_shift_kms;
  refRvShift = info.ref_rv_shift;
}

void FitsModule::CompactFitsHeader(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                                   int32_t& pixelCount, int16_t& orderCount, bool removeCoordinateCards) {
  fits::CompactFitsHeader(held, path, headerBytes, pixelCount, orderCount, removeCoordinateCards,
                          [this](std::string_view text) { show(text); });
}

void FitsModule::WriteMultispecWcs(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                                   int32_t& pixelCount, int16_t& orderCount) {
  fits::WriteMultispecWcs(held, path, headerBytes, pixelCount, orderCount,
                          [this](std::string_view text) { show(text); });
}

void FitsModule::WriteWat2Cards(const PairRewrite& held, bool& ok, const std::filesystem::path& path,
                                int32_t& headerBytes, const std::string& text) {
  fits::WriteWat2Cards(held, ok, path, headerBytes, text, [this](std::string_view message) { show(message); });
}

}  // namespace telk::imagebench
