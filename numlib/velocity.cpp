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
  // A NaN passes PAL's range test and would then be turned into integers.
  if (!std::isfinite(*mjd)) {
    *status = 1;
    return;
  }
  int out[4] = {iymdf[0], iymdf[1], iymdf[2], iymdf[3]};
  int j = 0;
  palDjcal(*ndp, *mjd, out, &j);
  *status = classic_status(j);
  if (*status == 0) std::copy(out, out + 4, iymdf);
}

double SLA_GMST(double* ut1) { return palGmst(*ut1); }

void CALCVA(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, double* second,
            double* equinox, int32_t* ra_h, int32_t* ra_m, double* ra_s, int32_t* dec_sign, int32_t* dec_d,
            int32_t* dec_m, double* dec_s, double* jd, double* hjd, double* total, double* annual, double* diurnal,
            double* light_time_s, double* longitude, double* latitude, double* height, char* ident,
            int32_t ident_len, float* v_lsr) {
  // Mean position at the given equinox.
  const double ra_in = ((*ra_h * 60.0 + *ra_m) * 60.0 + *ra_s) * kTimeSecRad;
  const double dec_in = ((*dec_d * 60.0 + *dec_m) * 60.0 + *dec_s) * (*dec_sign * kArcsecRad);

  // Date and time. A month or year out of range leaves no date to work with; a day or time of day out of range
  // is converted all the same (February 30 is March 1 or 2, 24:00 the next midnight) and only reported.
  int caldj_status = 0;
  double mjd_date = 0;
  palCaldj(*year, *month, *day, &mjd_date, &caldj_status);
  double day_fraction = 0;
  int dtf_status = 0;
  palDtf2d(*hour, *minute, *second, &day_fraction, &dtf_status);
  if (dtf_status != 0) report("0. Error in DTF2D " + std::to_string(dtf_status));
  int year_full = 0, day_in_year = 0;
  const int calyd_status = telk95::calendar_day_in_year(*year, *month, *day, &year_full, &day_in_year);
  if (calyd_status != 0) report("1. Error in CALYD " + std::to_string(calyd_status));
  if (calyd_status == 1 || calyd_status == 2 || caldj_status == -1 || caldj_status == -2) return;

  const double jd_obs = (*minute * 60 + *hour * 3600 + *second) / 86400.0 + mjd_date + 2400000.5;
  const double epoch = year_full + (day_in_year + day_fraction) / 365.2425;

  // Position of date (FK5 mean equator and equinox of the epoch of observation).
  double ra_date = ra_in, dec_date = dec_in;
  palPreces("FK5", *equinox, epoch, &ra_date, &dec_date);
  const float ra_date_f = static_cast<float>(ra_date);
  const float dec_date_f = static_cast<float>(dec_date);
  const float lsr = static_cast<float>(palRvlsrk(ra_date_f, dec_date_f));

  // Direction for the Earth's motion, in the J2000 frame of the ephemeris.
  double ra2000 = ra_in, dec2000 = dec_in;
  if (*equinox != 2000.0) palPreces("FK5", *equinox, 2000.0, &ra2000, &dec2000);
  double v[3];
  palDcs2c(ra2000, dec2000, v);

  const double mjd_obs = jd_obs - 2400000.5;
  const double tt_minus_utc_s = palDtt(mjd_obs);
  double dvb[3], dpb[3], dvh[3], dph[3];
  palEvp(mjd_obs + tt_minus_utc_s / 86400.0, 2000.0, dvb, dpb, dvh, dph);
  const double annual_kms = -dot(v, dvb) * kAuKm;
  const double light_s = dot(v, dpb) * kAuLightTimeS;

  // Observatory from the station table when asked for.
  if (*longitude + *latitude == 0.0) {
    const std::string wanted = telk95::text_argument(ident, ident_len);
    const auto station = telk95::find_station(wanted);
    std::string text = "?";
    if (station) {
      *longitude = station->west_rad;
      *latitude = station->lat_rad;
      *height = station->height_m;
      text = station->name;
    }
    if (ident_len > 0) {
      const size_t len = static_cast<size_t>(ident_len);
      if (text.size() > len) text.resize(len);
      std::memset(ident, ' ', len);
      std::memcpy(ident, text.data(), text.size());
    }
  }

  // Diurnal part from the rotation of the observatory about the Earth's axis.
  // UTC from the same date conversion as the Julian Date, so that a two-digit year means the same year here.
  const double utc = mjd_date + day_fraction;
  const double ut1 = utc - kUt1MinusUtcDays;
  const double last = palGmst(ut1) - *longitude + palEqeqx(utc + tt_minus_utc_s / 86400.0);
  double pv[6];
  palPvobs(*latitude, *height, last, pv);
  const double diurnal_kms = -dot(v, pv + 3) * kAuKm;

  *total = annual_kms + diurnal_kms;
  *annual = annual_kms;
  *diurnal = diurnal_kms;
  *light_time_s = light_s;
  *hjd = jd_obs + light_s / 86400.0;
  *v_lsr = lsr;

  // Position of date back into the arguments, from its 32-bit copy.
  char sign = '+';
  int hmsf[4];
  palDr2tf(3, static_cast<double>(ra_date_f), &sign, hmsf);
  // The 32-bit copy of an angle just below 2 pi may round up to it: that is 0h, not 24h.
  if (hmsf[0] >= 24) hmsf[0] -= 24;
  *ra_h = hmsf[0];
  *ra_m = hmsf[1];
  *ra_s = hmsf[2] + hmsf[3] / 1000.0;
  int dmsf[4];
  palDr2af(3, static_cast<double>(dec_date_f), &sign, dmsf);
  *dec_sign = sign == '+' ? 1 : -1;
  *dec_d = dmsf[0];
  *dec_m = dmsf[1];
  *dec_s = dmsf[2] + dmsf[3] / 1000.0;

  *jd = jd_obs;
}

}  // extern "C"
