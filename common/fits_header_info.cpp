// getFitsHeaderInfo: the header summary shared by the workbenches.
#include "common/fits_header_info.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"

namespace telk::fits {

namespace {

template <typename T>
T to_integer(double value) {
  int64_t whole = text::round_half_even(value);
  whole = std::clamp<int64_t>(whole, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  return static_cast<T>(whole);
}

double number_of(const HeaderCards& h, int n) {
  std::string card = h.card(n);
  return get_card_number(card).value;
}

}  // namespace

CardNumber get_card_number(std::string& card) {
  std::replace(card.begin(), card.end(), '\'', ' ');
  return scan_card_number(card, PlusSign::NotTaken);
}

void getFitsHeaderInfo(FitsHeaderInfo& info, const std::filesystem::path& path, const MessageSink& show) {
  getFitsHeaderInfo(info, read_header(path, 0, {.require_simple = true, .end_ignore_case = true}), path, show);
}

void getFitsHeaderInfo(FitsHeaderInfo& info, const HeaderCards& h, const std::filesystem::path& path,
                       const MessageSink& show) {
  auto say = [&](const std::string& text) {
    if (show) show(text);
  };
  auto finish = [&] {
    if (info.bscale == 0.0) info.bscale = 1.0;
  };
  switch (h.status) {
    case HeaderStatus::Ok:
      break;
    case HeaderStatus::Empty:
      info.ok = 0;
      finish();
      return;
    case HeaderStatus::NotSimple:
      info.header_length = 0;
      info.ok = 0;
      // The file is named: the reader runs for files the user did not pick one by one (command lines, projects).
      say(path.string() + ": SIMPLE keyword ? (the file does not begin with a FITS header)");
      finish();
      return;
    case HeaderStatus::NoEnd:
      info.ok = 0;
      say(path.string() + " END keyword ? " + std::to_string(h.reads));
      finish();
      return;
    case HeaderStatus::ReadError:
      info.ok = 0;
      say("Cannot read " + path.string());
      finish();
      return;
  }
  info.header_length = static_cast<int32_t>(h.header_length());
  auto invalid = [&] {
    info.ok = 0;
    finish();
  };
  int n = h.find("NAXIS");
  const int64_t naxis = n != 0 ? text::round_half_even(number_of(h, n)) : 0;
  if (naxis < 1) return invalid();
  if ((n = h.find("NAXIS1")) == 0) return invalid();
  info.naxis1 = to_integer<int32_t>(number_of(h, n));
  if (naxis == 1) {
    info.naxis2 = 1;
  } else {
    if ((n = h.find("NAXIS2")) == 0) return invalid();
    info.naxis2 = to_integer<int32_t>(number_of(h, n));
    if (naxis >= 3) {
      // Axes 3, 4, ... are planes of lines: an image of four or more axes holds NAXIS3 x NAXIS4 x ... planes, all
      // kept by whoever rewrites the file, as for a cube.
      int64_t planes = 1;
      for (int64_t axis = 3; axis <= naxis && axis <= 999; ++axis) {
        if ((n = h.find("NAXIS" + std::to_string(axis))) == 0) return invalid();
        const int64_t count = text::round_half_even(number_of(h, n));
        if (count < 0 || count > 255) return invalid();
        planes *= count;
        // More planes than the 8-bit count holds would be read as a wrong count: refused.
        if (planes > 255) return invalid();
      }
      if (naxis > 999) return invalid();
      info.naxis3 = static_cast<uint8_t>(planes);
    }
    if (info.naxis3 == 0) info.naxis3 = 1;
  }
  info.ok = 1;
  if ((n = h.find("BITPIX")) == 0) {
    finish();
    return;
  }
  info.bitpix = to_integer<int16_t>(number_of(h, n));
  auto value_or = [&](const char* keyword, double fallback) {
    const int c = h.find(keyword);
    return c != 0 ? number_of(h, c) : fallback;
  };
  info.bscale = value_or("BSCALE", 1.0);
  info.bzero = value_or("BZERO", 0.0);
  info.jd_obs = value_or("TELK-JD-OBS", 0.0);
  info.hjd_obs = value_or("TELK-HJD-OBS", 0.0);
  info.date_obs = to_integer<int32_t>(value_or("TELK-DATE-OBS", 0.0));
  info.autoreplot_lin = 0;
  // This one keyword is found in any letter case.
  for (int c = 1; c < h.end_card; ++c) {
    const std::string card = text::upper_ascii(trim_blanks(h.card(c)));
    if (card_keyword(card) != "TELK-AUTOREPLOT-LIN") continue;
    if (card.size() > 20 && card.find("TRUE", 20) != std::string::npos) info.autoreplot_lin = -1;
    break;
  }
  info.helio_correction_kms = value_or("TELK-HELIOCORRECTION", 0.0);
  info.lsr_correction_kms = value_or("TELK-LSR-CORR", 0.0);
  info.resvel = value_or("RESVEL", -1.0);
  info.rv_shift_kms = value_or("TELK-RVSHIFT", 0.0);

  // Texts: every matching card in turn, so the last one decides; an unquoted card ends the pass with a fallback.
  for (int c : h.find_all("TELK-REFRVSHIFT")) {
    auto q = find_quoted_value(h.card(c));
    if (!q) {
      info.ref_rv_shift = text::general_text(number_of(h, c), text::FloatWidth::Double);
      break;
    }
    info.ref_rv_shift = q->text;
  }
  auto text_pass = [&](const char* keyword, std::string& target, const char* fallback) {
    for (int c : h.find_all(keyword)) {
      auto q = find_quoted_value(h.card(c));
      if (!q) {
        target = fallback;
        break;
      }
      target = q->text;
    }
  };
  text_pass("OBJECT", info.object, "NoName");
  text_pass("TELK-TIME-OBS", info.time_obs, "");
  text_pass("TELK-FDS-FILE", info.fds_file, "");
  finish();
}

}  // namespace telk::fits
