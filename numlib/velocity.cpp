// Velocity correction of one observation (CALCVA) and the calendar routines, on Starlink PAL and ERFA.

#include "numlib/include/velocity.h"

#include "numlib/include/telk95.h"

extern "C" {
#include <star/pal.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kAuKm = 149597870.0;              // astronomical unit [km]
constexpr double kAuLightTimeS = 499.0047837;      // light time for one astronomical unit [s]
constexpr double kArcsecRad = 4.84813681109536e-6;  // one arc-second [rad]
constexpr double kTimeSecRad = 7.27220521664304e-5;  // one second of time [rad]
constexpr double kUt1MinusUtcDays = 1.7592592592592592e-6;  // UT1 - UTC taken as -0.152 s
constexpr size_t kNameMax = 40;                    // names longer than this are cut

// Stations that PAL's table lacks, found after all of PAL's own. Longitudes are given east, as arc-seconds.
struct ExtraStation {
  const char* id;
  const char* name;
  double east_arcsec;
  double north_arcsec;
  double height_m;
};
constexpr ExtraStation kExtraStations[] = {
    {"SAO", "Special Astrophys. Obs. 6-m", (41 * 60 + 26) * 60 + 30.0, (43 * 60 + 39) * 60 + 12.0, 2070},
    {"TERSKOL", "Mt.Terskol ICAMER 2-m", (42 * 60 + 30) * 60 + 1.2, (43 * 60 + 16) * 60 + 22.2, 3100},
    {"BOAO", "Bohynsan Optical Astron. Obs. 1.8", (128 * 60 + 58) * 60 + 35.68, (36 * 60 + 9) * 60 + 53.19, 1124},
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The classic routines count their statuses positive; PAL's calendar conversions give them negative.
int32_t classic_status(int j) { return j < 0 ? -j : j; }

void report(const std::string& line) {
  telk95::diagnostic(line);
  telk95::fail("CALCVA: " + line);
}

}  // namespace

namespace telk95 {

std::optional<Station> find_station(std::string_view id) {
  if (id.empty()) return std::nullopt;
  // PAL's own look-up by identifier ignores case; ours must not, so walk its table by number.
  char pal_id[16];
  char pal_name[64];
  double w = 0, p = 0, h = 0;
  for (int n = 1; palObs(static_cast<size_t>(n), nullptr, pal_id, sizeof pal_id, pal_name, sizeof pal_name, &w, &p,
                         &h) == 0;
       ++n) {
    if (id == pal_id) {
      std::string name(pal_name);
      if (name.size() > kNameMax) name.resize(kNameMax);
      return Station{pal_id, name, w, p, h};
    }
  }
  for (const auto& s : kExtraStations)
    if (id == s.id) return Station{s.id, s.name, -s.east_arcsec * kArcsecRad, s.north_arcsec * kArcsecRad, s.height_m};
  return std::nullopt;
}

int calendar_day_in_year(int year, int month, int day, int* out_year, int* out_day) {
  // Two-digit years are taken as 1950-2049, as for the calendar-to-MJD conversion.
  if (year >= 0 && year <= 49)
    year += 2000;
  else if (year >= 50 && year <= 99)
    year += 1900;
  if (year < -4711) return 1;
  if (month < 1 || month > 12) return 2;
  const bool leap = (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
  static constexpr std::array<int, 12> kLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  static constexpr std::array<int, 12> kBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int length = kLength[month - 1] + (leap && month == 2 ? 1 : 0);
  const int status = (day < 1 || day > length) ? 3 : 0;
  *out_year = year;
  *out_day = kBefore[month - 1] + (leap && month > 2 ? 1 : 0) + day;
  return status;
}


std::optional<VelocityResult> velocity_correction(const VelocityInput& in) {
  // Mean position at the given equinox.
  const double ra_in = ((in.ra.whole * 60.0 + in.ra.minutes) * 60.0 + in.ra.seconds) * kTimeSecRad;
  const double dec_in = ((in.dec.whole * 60.0 + in.dec.minutes) * 60.0 + in.dec.seconds) * (in.dec.sign * kArcsecRad);

  // Date and time. A month or year out of range leaves no date to work with; a day or time of day out of range
  // is converted all the same (February 30 is March 1 or 2, 24:00 the next midnight) and only reported.
  int caldj_status = 0;
  double mjd_date = 0;
  palCaldj(in.year, in.month, in.day, &mjd_date, &caldj_status);
  double day_fraction = 0;
  int dtf_status = 0;
  palDtf2d(in.hour, in.minute, in.second, &day_fraction, &dtf_status);
  if (dtf_status != 0) report("0. Error in DTF2D " + std::to_string(dtf_status));
  int year_full = 0, day_in_year = 0;
  const int calyd_status = calendar_day_in_year(in.year, in.month, in.day, &year_full, &day_in_year);
  if (calyd_status != 0) report("1. Error in CALYD " + std::to_string(calyd_status));
  if (calyd_status == 1 || calyd_status == 2 || caldj_status == -1 || caldj_status == -2) return std::nullopt;

  VelocityResult out;
  // In doubles: the hours and minutes of a caller may be any 32-bit values, and their sum in seconds must not overflow.
  out.jd = (in.minute * 60.0 + in.hour * 3600.0 + in.second) / 86400.0 + mjd_date + 2400000.5;
  const double epoch = year_full + (day_in_year + day_fraction) / 365.2425;

  // Position of date (FK5 mean equator and equinox of the epoch of observation), kept as 32-bit values.
  double ra_date = ra_in, dec_date = dec_in;
  palPreces("FK5", in.equinox, epoch, &ra_date, &dec_date);
  const float ra_date_f = static_cast<float>(ra_date);
  const float dec_date_f = static_cast<float>(dec_date);
  out.lsr_kms = static_cast<float>(palRvlsrk(ra_date_f, dec_date_f));

  // Direction for the Earth's motion, in the J2000 frame of the ephemeris.
  double ra2000 = ra_in, dec2000 = dec_in;
  if (in.equinox != 2000.0) palPreces("FK5", in.equinox, 2000.0, &ra2000, &dec2000);
  double v[3];
  palDcs2c(ra2000, dec2000, v);

  const double mjd_obs = out.jd - 2400000.5;
  const double tt_minus_utc_s = palDtt(mjd_obs);
  double dvb[3], dpb[3], dvh[3], dph[3];
  palEvp(mjd_obs + tt_minus_utc_s / 86400.0, 2000.0, dvb, dpb, dvh, dph);
  out.annual_kms = -dot(v, dvb) * kAuKm;
  out.light_time_s = dot(v, dpb) * kAuLightTimeS;
  out.hjd = out.jd + out.light_time_s / 86400.0;

  // Observatory from the station table when asked for.
  out.site = in.site;
  if (in.site.west_rad + in.site.lat_rad == 0.0) {
    out.looked_up = true;
    out.station = find_station(in.station);
    if (out.station) out.site = {out.station->west_rad, out.station->lat_rad, out.station->height_m};
  }

  // Diurnal part from the rotation of the observatory about the Earth's axis. UTC comes from the same date
  // conversion as the Julian Date, so that a two-digit year means the same year here.
  const double utc = mjd_date + day_fraction;
  const double ut1 = utc - kUt1MinusUtcDays;
  const double last = palGmst(ut1) - out.site.west_rad + palEqeqx(utc + tt_minus_utc_s / 86400.0);
  double pv[6];
  palPvobs(out.site.lat_rad, out.site.height_m, last, pv);
  out.diurnal_kms = -dot(v, pv + 3) * kAuKm;
  out.total_kms = out.annual_kms + out.diurnal_kms;

  // Position of date to 0.001 s, from its 32-bit copy.
  char sign = '+';
  int hmsf[4];
  palDr2tf(3, static_cast<double>(ra_date_f), &sign, hmsf);
  // The 32-bit copy of an angle just below 2 pi may round up to it: that is 0h, not 24h.
  if (hmsf[0] >= 24) hmsf[0] -= 24;
  out.ra_of_date = {1, hmsf[0], hmsf[1], hmsf[2] + hmsf[3] / 1000.0};
  int dmsf[4];
  palDr2af(3, static_cast<double>(dec_date_f), &sign, dmsf);
  out.dec_of_date = {sign == '+' ? 1 : -1, dmsf[0], dmsf[1], dmsf[2] + dmsf[3] / 1000.0};
  return out;
}

}  // namespace telk95

extern "C" {

void SLA_CALDJ(int32_t* year, int32_t* month, int32_t* day, double* mjd, int32_t* status) {
  int j = 0;
  double out = *mjd;
  palCaldj(*year, *month, *day, &out, &j);
  *mjd = out;
  *status = classic_status(j);
}

void SLA_DJCAL(int32_t* ndp, double* mjd, int32_t* iymdf, int32_t* status) {
  // The classic conversion refuses a date with -1 (the callers test for 0 only); a NaN fails the range test too.
  // A fraction of more than 9 places cannot be held by its int32, so such a request is refused the same way.
  if (!(*mjd > -2395520.0 && *mjd < 1e9) || *ndp > 9) {
    *status = -1;
    return;
  }
  // The date is rounded to the places asked for before it is split, so 23:59:59.9996 with 3 places is the next
  // day at fraction 0, never the same day at fraction 1000 (which PAL's own conversion can give).
  const double units = std::pow(10.0, std::max(*ndp, 0));
  const double rounded = std::round(*mjd * units);
  double fraction = std::fmod(rounded, units);
  if (fraction < 0) fraction += units;
  const double day = (rounded - fraction) / units;
  int out[4] = {iymdf[0], iymdf[1], iymdf[2], iymdf[3]};
  int j = 0;
  palDjcal(0, day, out, &j);
  if (j != 0) {
    *status = -1;
    return;
  }
  out[3] = static_cast<int>(fraction);
  std::copy(out, out + 4, iymdf);
  *status = 0;
}

double SLA_GMST(double* ut1) { return palGmst(*ut1); }

void CALCVA(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, double* second,
            double* equinox, int32_t* ra_h, int32_t* ra_m, double* ra_s, int32_t* dec_sign, int32_t* dec_d,
            int32_t* dec_m, double* dec_s, double* jd, double* hjd, double* total, double* annual, double* diurnal,
            double* light_time_s, double* longitude, double* latitude, double* height, char* ident,
            int32_t ident_len, float* v_lsr) {
  telk95::VelocityInput in;
  in.year = *year, in.month = *month, in.day = *day, in.hour = *hour, in.minute = *minute, in.second = *second;
  in.equinox = *equinox;
  in.ra = {1, *ra_h, *ra_m, *ra_s};
  in.dec = {*dec_sign, *dec_d, *dec_m, *dec_s};
  in.site = {*longitude, *latitude, *height};
  in.station = telk95::text_argument(ident, ident_len);
  const auto out = telk95::velocity_correction(in);
  if (!out) return;

  if (out->looked_up && ident_len > 0) {
    std::string text = out->station ? out->station->name : "?";
    const size_t len = static_cast<size_t>(ident_len);
    if (text.size() > len) text.resize(len);
    std::memset(ident, ' ', len);
    std::memcpy(ident, text.data(), text.size());
  }
  *longitude = out->site.west_rad;
  *latitude = out->site.lat_rad;
  *height = out->site.height_m;
  *total = out->total_kms;
  *annual = out->annual_kms;
  *diurnal = out->diurnal_kms;
  *light_time_s = out->light_time_s;
  *hjd = out->hjd;
  *v_lsr = out->lsr_kms;
  *ra_h = out->ra_of_date.whole;
  *ra_m = out->ra_of_date.minutes;
  *ra_s = out->ra_of_date.seconds;
  *dec_sign = out->dec_of_date.sign;
  *dec_d = out->dec_of_date.whole;
  *dec_m = out->dec_of_date.minutes;
  *dec_s = out->dec_of_date.seconds;
  *jd = out->jd;
}

}  // extern "C"
