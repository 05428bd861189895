#include "imagebench/averaging/mid_exposure.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "imagebench/averaging/spectrum_rows.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "numlib/include/velocity.h"

namespace telk::imagebench::averaging {

namespace {
std::string two_digits(std::int64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
  return b;
}

// The card of `keyword` with `value` (quoted when `quoted`) and the comment behind it when it fits.
std::string mid_exposure_card(const std::string& keyword, const std::string& value, bool quoted) {
  static const std::string kComment = " / mid-exposure of the combined exposures";
  // Dates, times and numbers made here: header text, never refused.
  std::string c(fits::trim_blanks(fits::compose_card(keyword, value, quoted).value()));
  if (c.size() + kComment.size() <= static_cast<std::size_t>(fits::kCardLength)) c += kComment;
  return fits::pad_card(c);
}
}  // namespace

void MJD2DATE(std::int32_t ndp, double djm, std::string& date, std::string& time) {
  date.clear();
  time.clear();
  std::int32_t iymdf[4] = {0, 0, 0, 0};
  std::int32_t status = 0;
  std::int32_t places = ndp;
  double mjd = djm;
  SLA_DJCAL(&places, &mjd, iymdf, &status);
  if (status != 0 || ndp < 0) return;
  std::int64_t D = 1;
  for (int i = 0; i < ndp; ++i) D *= 10;
  // Centiseconds of the day, exactly from the integer fraction (halves away from zero).
  const std::int64_t day_cs = 8640000;
  std::int64_t cs = (static_cast<std::int64_t>(iymdf[3]) * day_cs * 2 + D) / (2 * D);
  if (cs >= day_cs) {
    // 23:59:59.995 and later round into the next day.
    std::int32_t y = iymdf[0], m = iymdf[1], d = iymdf[2], st = 0;
    double day_mjd = 0;
    SLA_CALDJ(&y, &m, &d, &day_mjd, &st);
    double next = day_mjd + 1;
    std::int32_t zero = 0;
    SLA_DJCAL(&zero, &next, iymdf, &status);
    if (st != 0 || status != 0) return;
    cs -= day_cs;
  }
  char b[32];
  std::snprintf(b, sizeof b, "%04d", iymdf[0]);
  date = std::string(b) + two_digits(iymdf[1]) + two_digits(iymdf[2]);
  const std::int64_t h = cs / 360000;
  const std::int64_t m = (cs / 6000) % 60;
  const std::int64_t s = cs % 6000;
  std::snprintf(b, sizeof b, "%02lld.%02lld", static_cast<long long>(s / 100), static_cast<long long>(s % 100));
  time = two_digits(h) + ":" + two_digits(m) + ":" + b;
}

double MidExposureMjd(const ExposureTimes& t, bool mjd_needs_exposure) {
  const double half = static_cast<double>(t.exposure_s) * 0.5 / 86400.0;
  if (t.mjd_obs > 0 && (!mjd_needs_exposure || t.exposure_s > 0)) return t.mjd_obs + half;
  double m = 0;
  DateTimeToMjd(m, t.date_text, t.time_text);
  if (!(m > 0)) return 0;
  return m + half;
}

std::string MidExposureMjdText(double mjd) {
  return text::general_text_leading_zero(mjd, text::FloatWidth::Double);
}

std::string ExposureSumText(float exposure_s) { return text::general_text(exposure_s, text::FloatWidth::Single); }

Result SetMidExposureKeywords(SpectrumFileBuilder& file, double mjd) {
  if (!(mjd > 0)) return Result::success();
  std::string date, time;
  MJD2DATE(8, mjd, date, time);
  if (date.empty()) return Result::success();
  if (Result r = file.set_keyword("TELK-MJD-OBS-MID", MidExposureMjdText(mjd), false); !r) return r;
  if (Result r = file.set_keyword("TELK-DATE-OBS-MID", date, false); !r) return r;
  return file.set_keyword("TELK-TIME-OBS-MID", time, true);
}

std::string HeaderAtMidExposure(std::string header, double mjd) {
  if (!(mjd > 0)) return header;
  std::string date, time;
  MJD2DATE(8, mjd, date, time);
  if (date.size() < 8 || time.size() != 11) return header;
  const std::size_t y = date.size() - 4;
  const std::string day = date.substr(0, y) + "-" + date.substr(y, 2) + "-" + date.substr(y + 2);
  // hh:mm:ss.ss as centiseconds since 0 h, for a time of day held as one number of seconds.
  const std::int64_t cs = std::stoll(time.substr(0, 2)) * 360000 + std::stoll(time.substr(3, 2)) * 6000 +
                          std::stoll(time.substr(6, 2)) * 100 + std::stoll(time.substr(9, 2));
  const std::string seconds = text::integer_text(cs / 100) + "." + two_digits(cs % 100);
  const fits::HeaderCards cards = fits::parse_header(header, {false, false});
  // value_of(held, quoted) gives the new value and whether it is written as a text.
  auto replace = [&](const char* keyword, auto value_of) {
    for (int n : cards.find_all(keyword)) {
      const std::string& old = cards.card(n);
      const std::optional<fits::QuotedValue> q = fits::find_quoted_value(old);
      const std::string held = q ? q->text : fits::first_value_word(old);
      if (held.empty()) continue;  // no value to go by
      const auto [value, quoted] = value_of(held, q.has_value());
      const std::size_t at = static_cast<std::size_t>(n - 1) * fits::kCardLength;
      header.replace(at, fits::kCardLength, mid_exposure_card(keyword, value, quoted));
    }
  };
  // Dates and times of day are texts; MJD-OBS a number; seconds since 0 h as they were held.
  replace("DATE-OBS", [&](const std::string& held, bool) {
    return std::pair{held.find('T') != std::string::npos ? day + "T" + time : day, true};
  });
  replace("MJD-OBS", [&](const std::string&, bool) { return std::pair{MidExposureMjdText(mjd), false}; });
  for (const char* keyword : {"UT", "UTC", "TIME-OBS"}) {
    replace(keyword, [&](const std::string& held, bool quoted) {
      if (held.find_first_of(": ") != std::string::npos) return std::pair{time, true};
      return std::pair{seconds, quoted};
    });
  }
  return header;
}

}  // namespace telk::imagebench::averaging
