/*
 * Turns box texts into a velocity correction and stores it in the spectrum record, the settings
 * and the FITS header. The boxes are the working state: load() fills them from header, clock and
 * settings; journal rows, pasted text and SIMBAD replies overwrite some of them; calc() parses
 * them afresh on every run. A successful calc() sets calculated_, and ok() uses that flag to
 * decide between the full set of cards and the velocity cards alone. Look-ups are asynchronous, so
 * their replies enter through a callback that first checks whether the window still exists.
 */
#include "specbench/velocity/helio_window.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "common/number_text.hpp"
#include "numlib/include/telk95.h"
#include "numlib/include/velocity.h"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/julian_date.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/lines/report_text.hpp"
#include "specbench/shell/activity_log.hpp"
#include "specbench/shell/journal.hpp"

namespace telk::specbench {

namespace {

// The settings section shared by last_observatory(), which reads it, and ok(), which writes it;
// the key spellings in both must stay identical or the remembered site is lost.
constexpr const char* kHelioSection = "HelioCorrection";
// Multiplied by 3600 this is one degree in radians, about 0.0174533, which is how calc() converts
// the site's degrees.
constexpr double kArcsecond = 4.84813681109536e-6;  // radians

std::string trimmed_text(std::string_view t) { return std::string(text::trim_blanks(t)); }
// Numbers for boxes and cards: at most 15 (7 for 32-bit values) significant digits, no trailing zeros, a zero
// before the point of values below 1 (FITS readers expect a digit there).
std::string helio_leading_zero_text(double v) { return text::general_text_leading_zero(v); }
std::string leading_zero_text32(float v) { return text::general_text_leading_zero(v, text::FloatWidth::Single); }
// Reads the number at the start of the box and ignores what follows it, so "12abc" counts as 12.
// Where trailing text must be refused, wholly_number() is the test to use.
double box_number(const std::string& box) { return text::leading_number(box); }
int box_whole(const std::string& box) { return text::round_to_int(box_number(box)); }
std::string two(double v) { return text::format_pattern(v, "00"); }

// Whether a box holds nothing but one finite number (blanks around it allowed).
bool wholly_number(const std::string& box) {
  // The number must span the whole trimmed text: in "12a" it covers 2 of 3 characters, so the box
  // is refused, while " 12 " passes. An empty box is refused as well, which ok() relies on.
  const std::string_view t = text::trim_blanks(box);
  if (t.empty() || text::leading_number_length(t) != t.size()) return false;
  // The reader holds a magnitude beyond the double range at the largest double: such a text is no usable number.
  const double v = text::leading_number(t);
  return std::isfinite(v) && std::fabs(v) < std::numeric_limits<double>::max();
}

// Used when mid-exposure falls on the following day. A month outside 1..12 gets 31 days, so
// callers must not take the result as a check of the month.
int days_in_month(int year, int month) {
  if (month == 2) return CalendarIsLeapYear(static_cast<int16_t>(year)) ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

std::string padded40(std::string_view name) { return text::fixed_width(name, 40); }

}  // namespace

HelioClock UtcClockNow() {
  // gmtime_r counts years from 1900 and months from 0, hence the two offsets below.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return HelioClock{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min};
}

// Keeps references to the records, settings, dialogs and shared state, so all four must outlive
// the window. No header is read here; the boxes hold their default texts until load() runs.
HelioWindow::HelioWindow(SpectrumSlots& records, int16_t slot, platform::Profile& settings,
                         platform::Dialogs& dialogs, HelioSharedState& shared, HelioCardSet cards,
                         HelioServices services)
    : records_(records), slot_(slot), settings_(settings), dialogs_(dialogs), shared_(shared), cards_(cards),
      services_(std::move(services)) {}

// Looks for the card first, so that an absent keyword gives no value without the reader being
// called. An empty value counts as absent too, which lets callers go on to their next keyword. The
// -1 passed to the reader selects text, where read_number() passes 0.
std::optional<std::string> HelioWindow::read_text(const std::string& keyword) {
  const SpectrumRecord& r = records_.record(slot_);
  if (FindFitsCardPosition(r.FilePath, r.HeaderBytes, keyword) == 0) return std::nullopt;
  std::string value;
  uint8_t status = 1;
  GetFitsKeyword(r.FilePath, status, keyword, value, -1, [&](std::string_view m) {
    dialogs_.message(std::string(m));
  });
  if (value.empty()) return std::nullopt;
  return value;
}

// Returns the number as normalized box text, not as a value: callers that calculate with it parse
// it once more. A card that exists but holds no number gives nothing, the same as a missing one.
std::optional<std::string> HelioWindow::read_number(const std::string& keyword) {
  const SpectrumRecord& r = records_.record(slot_);
  if (FindFitsCardPosition(r.FilePath, r.HeaderBytes, keyword) == 0) return std::nullopt;
  std::string value;
  uint8_t status = 1;
  GetFitsKeyword(r.FilePath, status, keyword, value, 0, [&](std::string_view m) {
    dialogs_.message(std::string(m));
  });
  // A card without a number was reported by the reader; the value stays empty.
  if (!text::has_leading_number(value)) return std::nullopt;
  return helio_leading_zero_text(text::leading_number(value));
}

// The order of the steps matters. The first table row goes in as a start, read_position_and_site()
// then replaces or empties the site boxes, the clock fills just those time boxes that are still
// empty, and last_observatory() steps in if the header named no site. Clearing calculated_ keeps
// an earlier result from being written for this spectrum.
void HelioWindow::load() {
  SpectrumRecord& r = records_.record(slot_);
  shared_.HelioCorrectionWindowOpen = true;
  calculated_ = false;
  choose_row(0);
  boxes_.object = trimmed_text(r.ObjectName);

  header_listing_.clear();
  {
    std::ifstream in(r.FilePath, std::ios::binary);
    std::string card(80, ' ');
    // Cards are 80 bytes without separators, so the file is read in fixed blocks. With 2880 header
    // bytes the limit is 35, which leaves the last of the 36 cards out of the listing.
    for (int32_t i = 0; i < r.HeaderBytes / 80 - 1 && in.read(card.data(), 80); ++i) {
      if (card.find("DATE") != std::string::npos || card.find("TIME") != std::string::npos ||
          card.find("UT") != std::string::npos || card.find("TELK") != std::string::npos)
        header_listing_ += card + kReportLineEnd;
    }
  }
  read_time_and_date();
  read_position_and_site();
  clock_defaults_and_jd();
  last_observatory();
}

// Works in three stages: find a time, move a start time to mid-exposure, then find the date and
// carry a passed midnight into it. The date must come last because next_day is known only after
// the shift.
void HelioWindow::read_time_and_date() {
  bool shift = false;  // the exposure shift applies (the time is a start time)
  // Cuts by position, not by separator: "12:34:56.7" gives "12", "34" and "56.7". The size tests
  // keep substr from starting beyond the end of a short value; the missing boxes become empty and
  // clock_defaults_and_jd() fills them.
  auto split_fixed = [&](const std::string& v) {
    boxes_.hour = v.substr(0, 2);
    boxes_.minutes = v.size() > 3 ? v.substr(3, 2) : std::string();
    boxes_.sec = v.size() > 6 ? v.substr(6) : std::string();
  };
  // A mid-exposure time is taken as it stands. The other sources set shift, because half the
  // exposure time still has to be added to them.
  if (auto v = read_text("TELK-TIME-OBS-MID")) {
    split_fixed(*v);
  } else if (auto v = read_text("TELK-TIME-OBS")) {
    split_fixed(*v);
    shift = true;
  } else {
    std::optional<std::string> ut = read_text("UT");
    if (!ut) ut = read_number("UTC");
    if (!ut) ut = read_number("UT-START");
    const std::vector<std::string> f = ut ? SplitDateTimeFields(*ut, 3) : std::vector<std::string>{};
    if (f.size() >= 2) {
      boxes_.hour = trimmed_text(f[0]);
      boxes_.minutes = trimmed_text(f[1]);
      boxes_.sec = f.size() > 2 ? trimmed_text(f[2]) : std::string();
      shift = true;
    } else if (f.size() == 1) {
      // A single field is read as seconds since midnight. For 45296 the hours are 12, the minutes
      // 754.93 - 720 = 34.93, cut to 34, and the seconds 45296 - 43200 - 2040 = 56.
      const float s = static_cast<float>(text::leading_number(f[0]));
      const int64_t h = text::truncate_toward_zero(s / 3600.0f);
      const int64_t m = text::truncate_toward_zero(s / 60.0f - 60.0f * static_cast<float>(h));
      boxes_.hour = text::integer_text(h);
      boxes_.minutes = text::integer_text(m);
      boxes_.sec = leading_zero_text32(s - 3600.0f * static_cast<float>(h) - 60.0f * static_cast<float>(m));
      shift = true;
    } else {
      // Last resort: a date card that carries the time behind the date. The time starts at the
      // fourth field, so fewer than four fields mean there is none and the boxes stay empty for
      // the clock.
      std::optional<std::string> d = read_text("DATE-OBS");
      if (!d) d = read_text("UT-DATE");
      if (d) {
        const std::vector<std::string> g = SplitDateTimeFields(*d, 6);
        if (g.size() >= 4) {
          boxes_.hour = trimmed_text(g[3]);
          boxes_.minutes = g.size() > 4 ? trimmed_text(g[4]) : std::string();
          boxes_.sec = g.size() > 5 ? trimmed_text(g[5]) : std::string();
          shift = true;
        }
      }
    }
  }

  bool next_day = false;
  if (shift) {
    const std::optional<std::string> e = read_number("EXPTIME");
    const double exptime = e ? text::leading_number(*e) : 0.0;
    // Without a positive exposure time the start time stays in the boxes unchanged, with its
    // fraction of a second.
    if (exptime > 0) {
      const double t =
          box_number(boxes_.sec) + 60.0 * box_number(boxes_.minutes) + 3600.0 * box_number(boxes_.hour) + exptime / 2;
      // Rounding to whole seconds before each integer division carries correctly and avoids a "60"
      // in the boxes. For t = 3659.7 the hour is 3660 / 3600 = 1, the rest 59.7, the minute 60 /
      // 60 = 1 and the second round(-0.3) = 0, giving 1:01:00.
      int64_t h = text::round_half_even(t) / 3600;
      const double rest = t - 3600.0 * static_cast<double>(h);
      const int64_t m = text::round_half_even(rest) / 60;
      const int64_t s = text::round_half_even(rest - 60.0 * static_cast<double>(m));
      // A long exposure may end days later; every whole day moves the date on.
      while (h > 23) {
        h -= 24;
        next_day = true;
      }
      boxes_.hour = text::integer_text(h);
      boxes_.minutes = text::integer_text(m);
      boxes_.sec = text::integer_text(s);
    }
  }

  // The date.
  std::optional<std::string> date;
  // The date is packed as digits: 20240315 gives "2024", "03" and "15". This branch returns before
  // the next_day step, so a date for mid-exposure is not moved on a second time.
  if (auto v = read_number("TELK-DATE-OBS-MID")) {
    const std::string digits = text::integer_text(text::round_half_even(text::leading_number(*v)));
    boxes_.year = digits.substr(0, 4);
    boxes_.month = digits.size() > 4 ? digits.substr(4, 2) : std::string();
    boxes_.day = digits.size() > 6 ? digits.substr(6, 2) : std::string();
    return;
  }
  if (auto v = read_number("TELK-DATE-OBS")) {
    // Splits from the right, so the year may have any length: 20240315 becomes "2024-03-15" and
    // 990315 becomes "99-03-15". Fewer than five digits leave no room for a year, and the date
    // stays unset.
    const std::string digits = text::integer_text(text::round_half_even(text::leading_number(*v)));
    if (digits.size() >= 5) date = digits.substr(0, digits.size() - 4) + "-" + digits.substr(digits.size() - 4, 2) +
                                   "-" + digits.substr(digits.size() - 2);
  } else if (auto d = read_text("DATE-OBS")) {
    date = d;
  } else if (auto u = read_text("UTDATE")) {
    date = u;
  }
  if (!date) return;
  const std::vector<std::string> f = SplitDateTimeFields(*date, 3);
  if (f.size() != 3) return;
  boxes_.year = f[0];
  boxes_.month = f[1];
  // The third field may still have a time attached, so the day is cut to two characters.
  boxes_.day = trimmed_text(f[2]).substr(0, 2);
  if (next_day) {
    // Carries the day through month and year: 2023-12-31 gives day 32, which exceeds 31, so the
    // day becomes 1, month 13 becomes 1 and the year 2024.
    int y = box_whole(boxes_.year), m = box_whole(boxes_.month), d = box_whole(boxes_.day) + 1;
    if (d > days_in_month(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    boxes_.year = text::integer_text(y);
    boxes_.month = two(m);
    boxes_.day = two(d);
  }
}

// For each coordinate the first keyword present wins, and it must split into at least two fields
// to change the boxes. There is no return to a later keyword if the chosen one fails to split.
void HelioWindow::read_position_and_site() {
  std::optional<std::string> ra = read_text("TELK-RA");
  if (!ra) ra = read_text("RA-OBS");
  if (!ra) ra = read_text("RA");
  if (ra) {
    const std::vector<std::string> f = SplitDateTimeFields(*ra, 3);
    if (f.size() >= 2) {
      boxes_.ra_hour = trimmed_text(f[0]);
      boxes_.ra_min = trimmed_text(f[1]);
      boxes_.ra_sec = f.size() > 2 ? trimmed_text(f[2]) : std::string();
    }
  }
  std::optional<std::string> dec = read_text("TELK-DEC");
  if (!dec) dec = read_text("DEC-OBS");
  if (!dec) dec = read_text("DEC");
  if (dec) {
    const std::vector<std::string> f = SplitDateTimeFields(*dec, 3);
    if (f.size() >= 2) {
      boxes_.dec_sec = f.size() > 2 ? f[2] : std::string();
      boxes_.dec_min = f[1];
      // The splitter drops a leading "-": the sign is taken from the whole value. A one-digit degree field
      // ("-5:12:33") is taken over as well.
      std::string deg = trimmed_text(f[0]);
      const std::string value = trimmed_text(*dec);
      // The sign is kept apart from the degrees because a whole number cannot hold it for
      // -00:30:00. For "-05:12:33" the splitter gives "05", the sign is put back to make "-05",
      // and the next step moves it into the negative flag. A value without a sign leaves the flag
      // as it was.
      if (!value.empty() && (value[0] == '-' || value[0] == '+') && deg[0] != value[0]) deg = value[0] + deg;
      if (deg[0] == '-' || deg[0] == '+') {
        boxes_.negative = deg[0] == '-';
        deg.erase(0, 1);
      }
      boxes_.dec_deg = trimmed_text(deg);
    }
  }
  if (auto e = read_number("TELK-EQUINOX"))
    boxes_.epoch = *e;
  else if (auto p = read_number("EPOCH"))
    boxes_.epoch = *p;
  else
    boxes_.epoch = "2000.0";

  // The observatory name decides for the whole site. With it, a missing coordinate card empties
  // its box; without it all four boxes are emptied, which drops the table row put in by load() and
  // opens the way for last_observatory().
  if (auto o = read_text("TELK-OBSERVAT")) {
    boxes_.observatory = trimmed_text(*o);
    boxes_.latitude = read_number("TELK-LATITUDE").value_or("");
    boxes_.longitude = read_number("TELK-LONGITUDE").value_or("");
    boxes_.altitude = read_number("TELK-ALTITUDE").value_or("");
  } else {
    clear_observatory();
  }
}

// Fills each empty box on its own, so a header with a date but no time is combined with the
// clock's time. The JD worked out here is a preliminary one: calculated_ stays false, so ok() does
// not store it in the record.
void HelioWindow::clock_defaults_and_jd() {
  const HelioClock now = services_.clock ? services_.clock() : UtcClockNow();
  // Date and hour both from the UTC clock: the hour never leaves 0..23 and matches the date.
  if (boxes_.day.empty()) boxes_.day = text::integer_text(now.day);
  if (boxes_.month.empty()) boxes_.month = text::integer_text(now.month);
  if (boxes_.year.empty()) boxes_.year = text::integer_text(now.year);
  if (boxes_.hour.empty()) boxes_.hour = text::integer_text(now.hour);
  if (boxes_.minutes.empty()) boxes_.minutes = text::integer_text(now.minute);
  if (boxes_.sec.empty()) boxes_.sec = "0";
  boxes_.va = trimmed_text(helio_leading_zero_text(records_.record(slot_).HelioCorrection));
  // These are whole numbers, seconds included; calc() hands the library the seconds with their
  // fraction. If no date can be formed, the JD is set to 0.
  const int16_t y = text::round_to_int16(box_number(boxes_.year)), mo = text::round_to_int16(box_number(boxes_.month)),
                d = text::round_to_int16(box_number(boxes_.day)), h = text::round_to_int16(box_number(boxes_.hour)),
                mi = text::round_to_int16(box_number(boxes_.minutes)), s = text::round_to_int16(box_number(boxes_.sec));
  double jd = 0;
  jd_ = CalcJulianDate(y, mo, d, h, mi, s, jd) ? jd : 0.0;
  boxes_.result = text::integer_text(y) + "/" + text::integer_text(mo) + "/" + text::integer_text(d) + " " +
                  text::integer_text(h) + ":" + text::integer_text(mi) + ":" + text::integer_text(s) + " " +
                  kReportLineEnd + "JD= " + helio_leading_zero_text(jd_);
}

// Must run after read_position_and_site(), since a non-empty observatory box is the sign that the
// header named a site. In that case the remembered texts are cleared, so choose_row() cannot bring
// back a site from an earlier load.
void HelioWindow::last_observatory() {
  const std::string name = settings_.get(kHelioSection, "Observatory", "", 255);
  if (name.empty() || !boxes_.observatory.empty()) {
    remembered_name_.clear();
    remembered_longitude_.clear();
    remembered_latitude_.clear();
    remembered_altitude_.clear();
    return;
  }
  boxes_.observatory = name;
  remembered_name_ = name;
  // Box and remembered text are set together, so that choose_row() can restore the same values
  // later. A key missing from the settings leaves the box alone.
  auto take = [&](const char* key, std::string& box, std::string& remembered) {
    if (auto v = settings_.find(kHelioSection, key)) {
      box = helio_leading_zero_text(text::leading_number(*v));
      remembered = box;
    } else {
      remembered.clear();
    }
  };
  take("Longitude", boxes_.longitude, remembered_longitude_);
  take("Latutude", boxes_.latitude, remembered_latitude_);
  take("Altitude", boxes_.altitude, remembered_altitude_);
  selected_row_.reset();
}

// Rows below kLastEntryRow come from the table. That row, those beyond it and no row at all bring
// back the remembered observatory; if none is remembered, the four boxes become empty.
void HelioWindow::choose_row(std::optional<int> row) {
  selected_row_ = row;
  if (row && *row >= 0 && *row < kLastEntryRow) {
    const ObservatoryRow& o = ObservatoryTable()[static_cast<std::size_t>(*row)];
    boxes_.longitude = helio_leading_zero_text(o.longitude_deg);
    boxes_.latitude = helio_leading_zero_text(o.latitude_deg);
    boxes_.altitude = helio_leading_zero_text(o.altitude_km);
    boxes_.observatory = o.name;
    return;
  }
  boxes_.longitude = remembered_longitude_;
  boxes_.latitude = remembered_latitude_;
  boxes_.altitude = remembered_altitude_;
  boxes_.observatory = remembered_name_;
}

void HelioWindow::clear_observatory() {
  boxes_.observatory.clear();
  boxes_.longitude.clear();
  boxes_.latitude.clear();
  boxes_.altitude.clear();
}

// Parses the boxes into library input, has the correction computed and writes the outcome back.
// Members and boxes are assigned only after the library has succeeded, so a failed run leaves the
// previous result and its calculated_ flag in force. The day test is a coarse 1..31; whether the
// day exists in that month is left to the library.
bool HelioWindow::calc() {
  const int month = box_whole(boxes_.month), day = box_whole(boxes_.day);
  if (month < 1 || month > 12) {
    dialogs_.message("Incorrect Month");
    return false;
  }
  if (day < 1 || day > 31) {
    dialogs_.message("Incorrect Day");
    return false;
  }
  telk95::VelocityInput in;
  in.year = box_whole(boxes_.year);
  in.month = month;
  in.day = day;
  in.hour = box_whole(boxes_.hour);
  in.minute = box_whole(boxes_.minutes);
  in.second = box_number(boxes_.sec);
  in.equinox = box_number(boxes_.epoch);
  in.ra = {1, box_whole(boxes_.ra_hour), box_whole(boxes_.ra_min), box_number(boxes_.ra_sec)};
  // The sign travels as its own member, so a declination such as -00:30 keeps it although its
  // degrees are 0.
  in.dec = {boxes_.negative ? -1 : 1, box_whole(boxes_.dec_deg), box_whole(boxes_.dec_min), box_number(boxes_.dec_sec)};
  // The box counts longitude positive to the east and the library positive to the west, hence the
  // minus: 41.44125 degrees become about -0.7233 rad. Altitude goes from kilometres to metres, so
  // 2.07 becomes 2070.
  in.site.west_rad = -box_number(boxes_.longitude) * kArcsecond * 3600;
  in.site.lat_rad = box_number(boxes_.latitude) * kArcsecond * 3600;
  in.site.height_m = box_number(boxes_.altitude) * 1000;
  const std::string name40 = padded40(boxes_.observatory);
  in.station = trimmed_text(name40);

  auto sexagesimal = [](const telk95::Sexagesimal& a) {
    return two(a.whole) + ":" + two(a.minutes) + ":" + text::format_pattern(a.seconds, "00.000");
  };
  // The input half of the report is built in a local string; boxes_.result is replaced at the end,
  // once the second half exists.
  std::string report =
      std::string("Input Data: ") + kReportLineEnd + text::integer_text(in.year) + "/" + text::integer_text(in.month) +
      "/" + text::integer_text(in.day) + " " + text::integer_text(in.hour) + "h" + text::integer_text(in.minute) + "m" +
      helio_leading_zero_text(in.second) + "s" + kReportLineEnd + "Epoch: " + helio_leading_zero_text(in.equinox) + kReportLineEnd +
      "RA " + sexagesimal(in.ra) + kReportLineEnd + (in.dec.sign < 0 ? "Dec -" : "Dec +") + sexagesimal(in.dec) +
      kReportLineEnd + "  From " + helio_leading_zero_text(in.equinox) + " to " + text::integer_text(in.year) + "/" +
      text::integer_text(in.month) + kReportLineEnd;

  // The failure state outlives a call, so it is cleared first; otherwise an old failure would make
  // the test below reject a good result.
  telk95_clear_failure();
  const std::optional<telk95::VelocityResult> out = telk95::velocity_correction(in);
  if (!out || telk95_failed()) {
    // The library could not form the date or time (an hour outside 0..23, for example): nothing it returned
    // may be taken for a result.
    const std::string why = telk95_failed() ? std::string(telk95_failure_text()) : std::string();
    dialogs_.message("Incorrect Date or Time" + (why.empty() ? std::string() : std::string(kReportLineEnd) + why));
    return false;
  }
  jd_ = out->jd;
  hjd_ = out->hjd;
  std::string returned_name = name40;
  // When the library looked the site up by name, the report shows the name it found; "?" stands
  // for a name it did not find and is tested for below.
  if (out->looked_up) returned_name = padded40(out->station ? out->station->name : std::string("?"));

  const std::string lon_before = trimmed_text(boxes_.longitude), lat_before = trimmed_text(boxes_.latitude);
  // An empty box or exactly "0" means that the coordinate was not given, so the site the library
  // used is shown instead, with its altitude. The comparison is on the text: "0.0" counts as a
  // given value and stays.
  if (lon_before.empty() || lon_before == "0") {
    boxes_.longitude = helio_leading_zero_text(-180 * out->site.west_rad / 3.14159265359);
    boxes_.altitude = helio_leading_zero_text(out->site.height_m / 1000);
  }
  if (lat_before.empty() || lat_before == "0") {
    boxes_.latitude = helio_leading_zero_text(180 * out->site.lat_rad / 3.14159265359);
    boxes_.altitude = helio_leading_zero_text(out->site.height_m / 1000);
  }
  // Emptying the coordinates has a second effect: calculated_ still becomes true, but ok() refuses
  // empty number boxes, so nothing is stored until the site is filled in.
  if (trimmed_text(returned_name) == "?") {
    boxes_.observatory = "ERROR!";
    boxes_.longitude.clear();
    boxes_.latitude.clear();
    boxes_.altitude.clear();
  }
  const double total = -out->total_kms;
  // The box gets four decimals: 12.34567 becomes 123457 / 10000 = 12.3457. The LSR value below
  // starts from the unrounded total, so the rounding does not enter it.
  const double va = static_cast<double>(text::round_half_even(10000 * total)) / 10000;
  boxes_.va = helio_leading_zero_text(va);
  lsr_ = static_cast<float>(total + -static_cast<double>(out->lsr_kms));
  calculated_ = true;

  const auto four = [](double v) {
    return helio_leading_zero_text(static_cast<double>(text::round_half_even(10000 * v)) / 10000);
  };
  report += "RA=" + sexagesimal(out->ra_of_date) + kReportLineEnd + (out->dec_of_date.sign < 0 ? "Dec -" : "Dec +") +
            sexagesimal(out->dec_of_date) + kReportLineEnd + "Observatory=" + returned_name + kReportLineEnd +
            "Year corr. (km/s)=" + four(-out->annual_kms) + kReportLineEnd +
            "Day corr.  (km/s)=" + four(-out->diurnal_kms) + kReportLineEnd +
            "Time diff.(sec)=" + text::integer_text(text::round_half_even(out->light_time_s)) + kReportLineEnd +
            " JD=" + helio_leading_zero_text(jd_) + kReportLineEnd + "HJD=" + helio_leading_zero_text(hjd_) + kReportLineEnd +
            "LSR corr =" + text::format_pattern(lsr_, "#.0000", text::FloatWidth::Single) + " km/s" + kReportLineEnd +
            "Correction (Va)=" + helio_leading_zero_text(va) + "km/s" + kReportLineEnd;
  boxes_.result = report;
  return true;
}

// Runs in a fixed order: check the boxes, store in the record, save the settings, then ask about
// the header. Answering No therefore still keeps the correction in the record and the site in the
// settings. Only a refused box returns false.
bool HelioWindow::ok() {
  // Box texts become unquoted number cards: each must be a number, or OK refuses before anything is stored.
  if (calculated_) {
    const std::pair<const char*, const std::string*> numeric[] = {
        {"latitude", &boxes_.latitude},
        {"longitude", &boxes_.longitude},
        {"altitude (km)", &boxes_.altitude},
        {"Epoch", &boxes_.epoch},
    };
    for (const auto& [name, box] : numeric) {
      if (!wholly_number(*box)) {
        dialogs_.message(std::string("The box \"") + name + "\" must hold a number: \"" + *box + "\"");
        return false;
      }
    }
    // The text "0" stands for no phase: it passes unchecked here and no phase card is written for
    // it further down.
    if (boxes_.phase != "0" && !wholly_number(boxes_.phase)) {
      dialogs_.message("The box \"Phase\" must hold a number: \"" + boxes_.phase + "\"");
      return false;
    }
  }
  SpectrumRecord& r = records_.record(slot_);
  JDOfVa = jd_;
  HJDOfVa = hjd_;
  // Taken from the box and not from the last calc(), so a correction typed by hand is what gets
  // stored and written.
  VaOfVa = box_number(boxes_.va);
  shared_.DialogResultValue = VaOfVa;
  r.HelioCorrection = VaOfVa;
  // Without a Calc the window holds no JD, HJD or LSR of its own: the record keeps its values.
  if (calculated_) {
    r.LsrCorrection = lsr_;
    r.JdObs = jd_;
    r.HjdObs = hjd_;
  }
  settings_.set(kHelioSection, "Observatory", trimmed_text(boxes_.observatory));
  settings_.set(kHelioSection, "Longitude", trimmed_text(boxes_.longitude));
  settings_.set(kHelioSection, "Latutude", trimmed_text(boxes_.latitude));
  settings_.set(kHelioSection, "Altitude", trimmed_text(boxes_.altitude));
  // A failed save is reported but does not stop OK, since the record already holds the new values.
  if (Result saved = settings_.save(); !saved) dialogs_.message(saved.message());

  const std::string intro = r.FilePath + kReportLineEnd + r.ObjectName + kReportLineEnd;
  uint8_t status = 1;
  const auto sink = [&](std::string_view m) { dialogs_.message(std::string(m)); };
  auto number = [&](const PairRewrite& held, const std::string& key, const std::string& value) {
    SetSpectrumFitsKeyword(held, status, records_, slot_, key, value, 0, sink);
  };
  auto text_card = [&](const PairRewrite& held, const std::string& key, const std::string& value) {
    SetSpectrumFitsKeyword(held, status, records_, slot_, key, value, -1, sink);
  };
  // The cards are written under the spectrum's pair, held from before the first to after the last: a program
  // that changes the pair meanwhile waits, and one that holds it makes the window refuse, naming the file.
  auto under_pair = [&](const std::function<void(const PairRewrite&)>& cards) {
    // The guard lives until the end of this function, so every card written by the callback falls
    // under one hold. On refusal the callback is skipped, the record keeps its new correction and
    // the window still closes.
    const PairRewrite held(r.FilePath);
    if (!held) {
      dialogs_.message(held.problem());
      return;
    }
    cards(held);
  };
  const std::string va_text = trimmed_text(helio_leading_zero_text(r.HelioCorrection));
  if (calculated_) {
    // The same marker value is what cancel() hands back, so a correction equal to it is not
    // offered for writing.
    if (VaOfVa != kDialogResultNotSet &&
        dialogs_.message(intro + "Update FITS header fields ?", "WARNING: Unrecoverable operation",
                         platform::MessageButtons::YesNo, platform::MessageIcon::None, 2) == platform::Answer::Yes) {
      under_pair([&](const PairRewrite& held) {
        const int y = box_whole(boxes_.year), mo = box_whole(boxes_.month), d = box_whole(boxes_.day);
        number(held, "TELK-HELIOCORRECTION", va_text);
        if (cards_ == HelioCardSet::Standard) number(held, "VHELIO", va_text);
        number(held, "TELK-LSR-CORR", leading_zero_text32(lsr_));
        number(held, "TELK-JD-OBS", helio_leading_zero_text(jd_));
        number(held, "TELK-HJD-OBS", helio_leading_zero_text(hjd_));
        text_card(held, "TELK-OBSERVAT", boxes_.observatory);
        number(held, "TELK-LATITUDE", boxes_.latitude);
        number(held, "TELK-LONGITUDE", boxes_.longitude);
        number(held, "TELK-ALTITUDE", boxes_.altitude);
        // Packs the date into one number: 2024, 3 and 15 give 20240315, the form
        // read_time_and_date() takes apart again. The record's date and time change only here,
        // after a Yes and with the pair held.
        r.DateObs = y * 10000 + mo * 100 + d;
        number(held, "TELK-DATE-OBS", text::integer_text(r.DateObs));
        if (cards_ == HelioCardSet::Standard) {
          r.TimeObs = two(box_whole(boxes_.hour)) + ":" + two(box_whole(boxes_.minutes)) + ":" +
                      text::format_pattern(box_number(boxes_.sec), "00.00");
          text_card(held, "TELK-TIME-OBS-MID", r.TimeObs);
        } else {
          r.TimeObs =
              two(box_whole(boxes_.hour)) + ":" + two(box_whole(boxes_.minutes)) + ":" + two(box_whole(boxes_.sec));
          text_card(held, "TELK-TIME-OBS", r.TimeObs);
        }
        number(held, "TELK-EQUINOX", boxes_.epoch);
        text_card(held, "TELK-RA", two(box_whole(boxes_.ra_hour)) + ":" + two(box_whole(boxes_.ra_min)) + ":" +
                                 text::format_pattern(box_number(boxes_.ra_sec), "00.0000"));
        // The sign is written as text in front of the degrees, since two() of 0 could not show it:
        // -00:30 stays negative when read back.
        text_card(held, "TELK-DEC", std::string(boxes_.negative ? "-" : "") + two(box_whole(boxes_.dec_deg)) + ":" +
                                  two(box_whole(boxes_.dec_min)) + ":" +
                                  text::format_pattern(box_number(boxes_.dec_sec), "00.0000"));
        if (boxes_.phase != "0") number(held, "TELK-PHASE", boxes_.phase);
      });
    }
  } else if (dialogs_.message(intro + "Update FITS's TELK-HELIOCORRECTION field?", "WARNING: Unrecoverable operation",
                              platform::MessageButtons::YesNo, platform::MessageIcon::None,
                              2) == platform::Answer::Yes) {
    under_pair([&](const PairRewrite& held) {
      number(held, "TELK-HELIOCORRECTION", va_text);
      if (cards_ == HelioCardSet::Standard) number(held, "VHELIO", va_text);
    });
  }
  query_unload(false);
  return true;
}

// The marker tells the reader of the shared result that no correction was chosen; the record and
// the header are left alone.
void HelioWindow::cancel() {
  shared_.DialogResultValue = kDialogResultNotSet;
  query_unload(false);
}

// Leaves the shared result alone after OK, so the value ok() stored there survives the closing.
// Closing by the system menu counts as a cancel and overwrites it with the marker.
void HelioWindow::query_unload(bool system_close) {
  shared_.HelioCorrectionWindowOpen = false;
  if (system_close) shared_.DialogResultValue = kDialogResultNotSet;
}

void HelioWindow::do_phase() {
  if (boxes_.jd0.empty() || boxes_.period.empty()) return;
  const double jd0 = box_number(boxes_.jd0), period = box_number(boxes_.period);
  // The product is zero when either box is zero, which covers the default texts and prevents a
  // division by a zero period.
  if (jd0 * period == 0) return;
  if (!calculated_) {
    // The phase needs the HJD of a Calc; an HJD of 0 would give a meaningless phase.
    dialogs_.message("Press Calc first: the phase needs the HJD.");
    return;
  }
  // With an HJD of 2460000.5, a start of 2459990 and a period of 4 the phase is 10.5 / 4 = 2.625:
  // the text shows 2 cycles and 0.6250. Truncation goes toward zero, so an HJD shortly before the
  // start gives 0 cycles and a negative phase.
  const double phase = (hjd_ - jd0) / period;
  const double cycles = static_cast<double>(text::truncate_toward_zero(phase));
  boxes_.result += std::string(kReportLineEnd) +
                   " Phase = " + trimmed_text(text::format_pattern(phase - cycles, "##0.0000")) + kReportLineEnd +
                   " Cycle(s)= " + helio_leading_zero_text(cycles) + kReportLineEnd;
  boxes_.phase = helio_leading_zero_text(phase);
}

void HelioWindow::edit_star_name() {
  const std::string old = boxes_.object;
  const platform::InputAnswer a = dialogs_.input("Change the Object Name", "Telk30", old);
  // An empty answer changes nothing, so a name cannot be erased this way. The same name again ends
  // before any write to the header.
  if (a.text.empty()) return;
  boxes_.object = a.text;
  if (a.text == old) return;
  SpectrumRecord& r = records_.record(slot_);
  uint8_t status = 1;
  int32_t length = r.HeaderBytes;
  {
    const PairRewrite held(r.FilePath);
    if (!held) dialogs_.message(held.problem());
    SetFitsKeyword(held, status, "OBJECT", a.text, -1, r.FilePath, length);
  }
  // A new card can lengthen the header. The record must follow, because keyword searches and the
  // listing in load() are bounded by HeaderBytes.
  if (length > r.HeaderBytes) r.HeaderBytes = length;
  SetObjectName(r, a.text);
}

// Copies the fields the row has and leaves the boxes of the missing ones as they are. Nothing is
// computed here; the new values count from the next calc() on.
void HelioWindow::take_journal(const VelocityHandOver& row) {
  if (row.date.year) boxes_.year = *row.date.year;
  if (row.date.month) boxes_.month = *row.date.month;
  if (row.date.day) boxes_.day = *row.date.day;
  if (row.time.hour) boxes_.hour = *row.time.hour;
  if (row.time.minutes) boxes_.minutes = *row.time.minutes;
  if (row.time.seconds) boxes_.sec = *row.time.seconds;
  if (row.ra) {
    boxes_.ra_hour = row.ra->high;
    boxes_.ra_min = row.ra->minutes;
    boxes_.ra_sec = row.ra->seconds;
  }
  if (row.dec) {
    boxes_.dec_deg = row.dec->high;
    boxes_.dec_min = row.dec->minutes;
    boxes_.dec_sec = row.dec->seconds;
  }
  boxes_.negative = row.negative;
}

// Shared by pasting and by the SIMBAD reply. It sets the sign together with the degrees, so the
// sign of a former object cannot remain.
void HelioWindow::set_position(const PastedPosition& p) {
  boxes_.ra_hour = p.ra_hour;
  boxes_.ra_min = p.ra_min;
  boxes_.ra_sec = p.ra_sec;
  boxes_.negative = p.negative;
  boxes_.dec_deg = p.dec_deg;
  boxes_.dec_min = p.dec_min;
  boxes_.dec_sec = p.dec_sec;
}

void HelioWindow::paste_coordinates() {
  // The pasted text sits in the RA-hours box, so that box is both source and target. If it does
  // not parse as a position, it keeps its text.
  const std::optional<PastedPosition> p = PasteCoordinates(boxes_.ra_hour);
  if (!p) return;
  set_position(*p);
}

std::string HelioWindow::simbad_base() const { return settings_.get_nonempty("Simbad", "BaseURL", kSimbadDefaultBase); }

std::filesystem::path HelioWindow::answer_folder() const {
  return services_.answer_folder.empty() ? platform::beside_program_dir() : services_.answer_folder;
}

void HelioWindow::open_simbad_page() {
  const std::string id = trimmed_text(boxes_.object);
  if (HasControlCharacter(id)) {
    dialogs_.message("The object name holds a control character: no look-up.");
    return;
  }
  const std::string url = SimbadPageUrl(simbad_base(), id);
  // An opener set in the services takes precedence over the platform's; either way a failure is
  // shown together with the address that could not be opened.
  const std::error_code ec = services_.open_url ? services_.open_url(url) : platform::open_url(url);
  if (ec) dialogs_.message(platform::opener_failure_message(url, ec));
}

// A second call during a running query is refused without a message; the other refusals are
// explained in a dialog.
bool HelioWindow::start_coordinate_query() {
  const std::string id = trimmed_text(boxes_.object);
  if (query_running_) return false;
  if (HasControlCharacter(id)) {
    dialogs_.message("The object name holds a control character: no look-up.");
    return false;
  }
  if (!services_.fetcher) {
    dialogs_.message("No network access for the look-up.");
    return false;
  }
  // An old answer must never be read for this query.
  std::error_code ec;
  std::filesystem::remove(answer_folder() / "simbadquery", ec);
  std::filesystem::remove(answer_folder() / "simbadquery.txt", ec);
  // Set before the request goes out: if the fetcher answered within get(), finish_query() would
  // clear the flag, and setting it afterwards would block all later queries.
  query_running_ = true;
  // The callback holds a weak reference, so it does not prolong the window's life. Once the window
  // is destroyed the reference has expired and the reply is dropped before `this` is used. No lock
  // protects the check, so replies must not run concurrently with the destructor.
  std::weak_ptr<bool> alive = alive_;
  services_.fetcher->get(SimbadScriptUrl(simbad_base(), id), [this, alive](const FetchReply& reply) {
    if (alive.expired()) return;
    // Must come before finish_query(), which writes the position boxes: texts typed but not yet
    // taken over would otherwise be collected afterwards and replace the answer.
    if (before_reply) before_reply();
    finish_query(reply);
    if (after_reply) after_reply();
  });
  return true;
}

void HelioWindow::finish_query(const FetchReply& reply) {
  // Cleared before any early return, so that a failed look-up can be tried again.
  query_running_ = false;
  if (!reply.error.empty() || reply.http_status != 200 || reply.body.empty()) {
    std::string why = !reply.error.empty() ? reply.error
                      : reply.http_status != 200 ? "HTTP status " + text::integer_text(reply.http_status)
                                                 : std::string("empty answer");
    dialogs_.message("SIMBAD look-up failed: " + why);
    return;
  }
  const std::filesystem::path raw = answer_folder() / "simbadquery";
  const std::filesystem::path converted = answer_folder() / "simbadquery.txt";
  {
    // The inner block closes the stream, and thereby flushes it, before the conversion opens the
    // same file.
    std::ofstream out(raw, std::ios::binary | std::ios::trunc);
    out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    if (!out) {
      dialogs_.message("Cannot write " + raw.string());
      return;
    }
  }
  ConvertTextFileLineEnds(raw, converted, 1, -1, [&](std::string_view m) { dialogs_.message(std::string(m)); });
  std::ifstream in(converted, std::ios::binary);
  const std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::optional<LookedUpPosition> p = ParseSimbadAnswer(answer);
  if (!p) {
    dialogs_.message("Probably Incorrect Identification. Try to Change Object Name.");
    return;
  }
  // Reached only with a parsed answer, so a failed look-up leaves the position as it was. Position
  // and epoch are replaced together, because the coordinates hold for that equinox alone.
  set_position(*p);
  boxes_.epoch = p->epoch;
}

}  // namespace telk::specbench
