// ReadFitsHeaderInfo and getFitsHeaderInfo of the FITS module.
#include <algorithm>
#include <fstream>
#include <limits>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_header_info.hpp"
#include "common/local_time.hpp"
#include "common/number_text.hpp"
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

void FitsModule::ReadFitsHeaderInfo(int16_t& ok, const std::filesystem::path& path, int32_t& headerLength,
                                    int32_t& naxis1, int32_t& naxis2, std::string& object, std::string& date,
                                    int16_t& bitpix, double& bscale, double& bzero, double& exposure,
                                    std::string& time, double& jd, double& crval1, double& cdelt1) {
  BintableLayout.found = "FALSE";
  EspadonsTableInfo.found = "FALSE";
  auto finish = [&] {
    if (object.empty()) object = "NoName";
    if (bscale == 0.0) bscale = 1.0;
  };

  const std::string name = path.string();
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "100") == 0) {
    if (ChosenFilesJob != kAverageJob) {
      ok = 0;
      finish();
      return;
    }
    std::ifstream file(path, std::ios::binary);
    char head[14] = {};
    if (!file || !file.read(head, sizeof head)) {
      ok = 0;  // missing, empty, or too short to hold the 14 header bytes
      finish();
      return;
    }
    std::string label(head, 10);
    std::replace(label.begin(), label.end(), '\0', ' ');
    object = fits::trim_blanks(label);
    auto little_endian_16 = [&](int at) {
      return static_cast<int16_t>(static_cast<uint8_t>(head[at]) | (static_cast<uint8_t>(head[at + 1]) << 8));
    };
    naxis2 = little_endian_16(10);
    naxis1 = little_endian_16(12);
    headerLength = 14;
    finish();
    return;
  }

  fits::HeaderCards h = fits::read_header(path);
  switch (h.status) {
    case fits::HeaderStatus::Ok:
      break;
    case fits::HeaderStatus::NotSimple:
      headerLength = 0;
      ok = 0;
      finish();
      return;
    case fits::HeaderStatus::ReadError:
      show("Cannot read " + name);
      ok = 0;
      finish();
      return;
    case fits::HeaderStatus::Empty:
    case fits::HeaderStatus::NoEnd:
      ok = 0;
      finish();
      return;
  }
  headerLength = static_cast<int32_t>(h.header_length());
  PrimaryHeaderLength = headerLength;

  int n = h.find("NAXIS");
  if (n == 0) {
    ok = 0;
    finish();
    return;
  }
  int64_t naxis = text::round_half_even(card_number(h, n));
  if (naxis >= 1) {
    if ((n = h.find("NAXIS1")) == 0) {
      ok = 0;
      finish();
      return;
    }
    naxis1 = detail::to_variable<int32_t>(card_number(h, n));
    if (naxis == 1) {
      naxis2 = 1;
    } else {
      if ((n = h.find("NAXIS2")) == 0) {
        ok = 0;
        finish();
        return;
      }
      naxis2 = detail::to_variable<int32_t>(card_number(h, n));
    }
    ok = 1;
    if ((n = h.find("BITPIX")) == 0) {
      ok = 0;
      finish();
      return;
    }
    bitpix = detail::to_variable<int16_t>(card_number(h, n));
    if ((n = h.find("BSCALE")) != 0) bscale = card_number(h, n);
  } else {
    // Binary-table extension behind an empty primary array.
    if (FindCardValueInRange(path, 0, PrimaryHeaderLength, "EXTEND", 0) != "T") {
      ok = 0;
      finish();
      return;
    }
    fits::HeaderCards ext = fits::read_header(path, PrimaryHeaderLength, {.require_simple = false});
    if (!ext.ok()) {
      ok = 0;
      finish();
      return;
    }
    headerLength = static_cast<int32_t>(PrimaryHeaderLength + ext.header_length());
    const int32_t from = PrimaryHeaderLength;
    const int32_t to = headerLength;
    auto ext_text = [&](const std::string& keyword, int16_t quoted) {
      return FindCardValueInRange(path, from, to, keyword, quoted);
    };
    auto ext_number = [&](const std::string& keyword) { return text::leading_number(ext_text(keyword, 0)); };
    if (ext_text("XTENSION", 0) != "BINTABLE") {
      ok = 0;
      show("No BINTABLE In File with Extension");
      finish();
      return;
    }
    int64_t fields = text::round_half_even(ext_number("TFIELDS"));
    if (ext_text("TFIELDS", 0).empty() || fields < 1) {
      ok = 0;
      show("No TFIELDS found in the FITS-header Extension");
      finish();
      return;
    }
    if (fields > 255) {
      ok = 0;
      show("Too many fields (TFIELDS) in the FITS-header Extension");
      finish();
      return;
    }
    BintableLayoutInfo& t = BintableLayout;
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
      if (form.empty()) {
        ok = 0;
        show("There is no entry for " + keyword + " field in the FITS-header Extension");
        finish();
        return;
      }
      switch (form.back()) {
        case 'D': t.type_codes[i] = -64; break;
        case 'K': t.type_codes[i] = 64; break;
        case 'E': t.type_codes[i] = -32; break;
        case 'J': t.type_codes[i] = 32; break;
        case 'I': t.type_codes[i] = 16; break;
        case 'B': t.type_codes[i] = 8; break;
        default:
          ok = 0;
          show("Not Supported type of " + keyword + " in BINTABLE");
          finish();
          return;
      }
      int64_t count = text::round_half_even(text::leading_number(form.substr(0, form.size() - 1)));
      if (count == 1) count = rows;
      if (count == 0) count = 1;
      if (count < 0 || count > std::numeric_limits<int32_t>::max()) {
        ok = 0;
        show("Not Supported type of " + keyword + " in BINTABLE");
        finish();
        return;
      }
      t.value_counts[i] = static_cast<int32_t>(count);
    }
    if (text::round_half_even(ext_number("NAXIS")) == 2) {
      t.extension_bitpix = detail::to_variable<int16_t>(ext_number("BITPIX"));
      naxis1 = detail::to_variable<int32_t>(ext_number("NAXIS1"));
      naxis2 = detail::to_variable<int32_t>(ext_number("NAXIS2"));
      t.offsets[0] = 0;
    } else {
      naxis1 = t.value_counts[0];
      naxis2 = 1;
      bitpix = -32;
      t.offsets[0] = headerLength;
    }
    for (size_t i = 1; i < static_cast<size_t>(fields); ++i) {
      int64_t offset = static_cast<int64_t>(t.offsets[i - 1]) +
                       static_cast<int64_t>(std::abs(t.type_codes[i - 1]) / 8) * t.value_counts[i - 1];
      if (offset > std::numeric_limits<int32_t>::max()) {
        ok = 0;
        show("Not Supported type of TFORM" + std::to_string(i + 1) + " in BINTABLE");
        finish();
        return;
      }
      t.offsets[i] = static_cast<int32_t>(offset);
    }
    bscale = 1.0;
    bzero = 0.0;
    t.found = "TRUE";
    ok = -1;
  }

  // Values of the primary header.
  exposure = (n = h.find("EXPTIME")) != 0 ? card_number(h, n) : 0.0;
  jd = (n = h.find("JD")) != 0 ? card_number(h, n) : 0.0;
  crval1 = (n = h.find("CRVAL1")) != 0 ? card_number(h, n) : 0.0;
  cdelt1 = (n = h.find("CDELT1")) != 0 ? card_number(h, n) : 0.0;
  if ((n = h.find("BZERO")) != 0) bzero = card_number(h, n);

  // Object: the last OBJECT card decides; without one, the last IDENT card (taken as it is, and the reader stops).
  object.clear();
  for (int card : h.find_all("OBJECT")) object = quoted_or_empty(h, card);
  if (object.empty()) {
    for (int card : h.find_all("IDENT")) object = quoted_or_empty(h, card);
    finish();
    return;
  }
  object = fits::trim_blanks(replace_all(object, '\0', ' '));
  object = replace_all(object, ' ', '_');

  // Date and time of the observation.
  date.clear();
  for (const char* keyword : {"DATE-OBS", "DATE-OB1", "UT-DATE"}) {
    if ((n = h.find(keyword)) != 0) date = quoted_or_empty(h, n);
    if (!date.empty()) break;
  }
  date = replace_all(date, ':', '_');
  time.clear();
  int ut_time = h.find("UT-TIME");
  int ut = h.find("UT");
  int time_card = (ut_time != 0 && ut != 0) ? std::min(ut_time, ut) : std::max(ut_time, ut);
  if (time_card != 0) time = replace_all(quoted_or_empty(h, time_card), ':', '_');

  // Column table of a text-table product.
  int col1 = h.find("COL1");
  if (col1 == 0) {
    finish();
    return;
  }
  if (naxis2 < 1 || naxis2 > 255) {
    ok = 0;  // the column count is 8-bit: such a table is refused
    finish();
    return;
  }
  EspadonsTableDescription& e = EspadonsTableInfo;
  e.found = "TRUE";
  e.header_length = headerLength;
  e.points_per_column = naxis1;
  e.column_count = static_cast<uint8_t>(naxis2);
  e.order_count = 0;
  e.signal_to_noise = 0;
  e.names.assign(static_cast<size_t>(naxis2), "");
  for (int k = 1; k <= naxis2; ++k) {
    int c = col1 + k - 1;
    if (c > static_cast<int>(h.cards.size())) break;
    std::string trimmed = fits::trim_blanks(h.card(c));
    std::string column = quoted_or_empty(h, c);
    size_t slash = trimmed.find('/');
    if (slash != std::string::npos && slash + 1 < trimmed.size()) column += trimmed.substr(slash);
    e.names[static_cast<size_t>(k - 1)] = column;
  }

  auto is_order_comment = [&](int c) {
    const std::string& image = h.card(c);
    return fits::card_has_keyword(image, "COMMENT") && contains(image, "#") && contains(image, "Order");
  };
  auto is_snr_comment = [&](int c) {
    const std::string& image = h.card(c);
    return fits::card_has_keyword(image, "COMMENT") && contains(image, "spec/ccd") && contains(image, "SNR");
  };
  const int last = h.end_card - 1;
  int first_order = 0;
  for (int c = 1; c <= last && first_order == 0; ++c) {
    if (is_order_comment(c)) first_order = c;
  }
  if (first_order != 0) {
    int count = 0;
    for (int c = first_order; c <= last && is_order_comment(c); ++c) ++count;
    e.order_count = static_cast<int16_t>(std::min(count, 32767));
  }
  if (e.order_count < 3) {
    finish();
    return;
  }
  int first_snr = 0;
  for (int c = 1; c <= last && first_snr == 0; ++c) {
    if (is_snr_comment(c)) first_snr = c;
  }
  if (first_snr == 0) {
    finish();
    return;
  }
  const int half = e.order_count / 2;
  int count = 1;
  int chosen = 0;
  for (int c = first_snr + 1; c <= last && chosen == 0; ++c) {
    if (is_snr_comment(c)) {
      if (++count > half) chosen = c;
    } else if (!(fits::card_has_keyword(h.card(c), "COMMENT") && contains(h.card(c), "I>"))) {
      break;
    }
  }
  if (chosen != 0) {
    auto text_after_last_slash = [&](int c, std::string& text) {
      std::string trimmed = fits::trim_blanks(h.card(c));
      size_t slash = trimmed.rfind('/');
      if (slash == std::string::npos) return false;
      text = trimmed.substr(slash + 1);
      return true;
    };
    std::string text;
    bool has_slash = text_after_last_slash(chosen, text);
    bool found = false;
    if (has_slash && text.size() < 10) {
      found = true;
    } else if (chosen + 1 <= last) {
      std::string next = fits::trim_blanks(h.card(chosen + 1));
      size_t slash = next.rfind('/');
      if (slash != std::string::npos && slash + 1 < next.size()) {
        text = next.substr(slash + 1);
        found = true;
      }
    }
    if (found) e.signal_to_noise = detail::to_variable<int16_t>(telk::text::leading_number(text));
  }
  finish();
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

void FitsModule::CompactFitsHeader(const std::filesystem::path& path, int32_t& headerBytes, int32_t& pixelCount,
                                   int16_t& orderCount, bool removeCoordinateCards) {
  fits::CompactFitsHeader(path, headerBytes, pixelCount, orderCount, removeCoordinateCards,
                          [this](std::string_view text) { show(text); });
}

void FitsModule::WriteMultispecWcs(const std::filesystem::path& path, int32_t& headerBytes, int32_t& pixelCount,
                                   int16_t& orderCount) {
  fits::WriteMultispecWcs(path, headerBytes, pixelCount, orderCount, [this](std::string_view text) { show(text); });
}

void FitsModule::WriteWat2Cards(bool& ok, const std::filesystem::path& path, int32_t& headerBytes,
                                const std::string& text) {
  fits::WriteWat2Cards(ok, path, headerBytes, text, [this](std::string_view message) { show(message); });
}

}  // namespace telk::imagebench
