/* velocity.h - radial-velocity correction of one observation, and the calendar routines of the library
 *
 * CALCVA turns the UTC date and time of an observation, the object's mean position and the observatory into the
 * velocity correction of the Earth's motion (annual part, barycentric, from the Earth's orbital velocity; diurnal
 * part from the Earth's rotation), the light time to the Solar System barycentre, the Julian Date and its
 * light-time-corrected value, and the velocity component towards the local standard of rest. The positional
 * astronomy is Starlink PAL on ERFA (palCaldj, palDtf2d, palDtt, palPreces, palDcs2c, palEvp, palRvlsrk,
 * palObs, palGmst, palEqeqx, palPvobs, palDr2tf, palDr2af); the day in the year is our own calendar_day_in_year().
 *
 * Sign convention: the corrections are the observer's velocity component AWAY from the object,
 * -(unit vector to the object . observer's barycentric velocity). A velocity corrected to the barycentre is the
 * measured velocity MINUS the total; the callers write the negated value into headers.
 *
 * SLA_CALDJ, SLA_DJCAL and SLA_GMST are PAL's calendar-to-MJD, MJD-to-calendar and mean sidereal time, with the
 * classic status numbers (0 success, positive for a bad argument).
 *
 * Units: angles in radians inside; velocities [km/s]; astronomical unit 149597870 km; light time for one
 * astronomical unit 499.0047837 s; MJD = JD - 2400000.5.
 */
#ifndef TELK_NUMLIB_VELOCITY_H
#define TELK_NUMLIB_VELOCITY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" {

/* CALCVA - velocity correction, light time and Julian Dates of one observation (26 words)
 * Given:    year, month, day           int32   UTC calendar date (years 0-49 mean 2000-2049, 50-99 1950-1999)
 *           hour, minute               int32   UTC time of day
 *           second                     double  UTC seconds
 *           equinox                    double  equinox of the position, Julian years (2000, 1950, ...), FK5
 *           ra_h, ra_m, ra_s           int32, int32, double   right ascension [h, min, s]
 *           dec_sign                   int32   +1 or -1, applies to the whole declination
 *           dec_d, dec_m, dec_s        int32, int32, double   declination [deg, arcmin, arcsec], absolute values
 *           longitude, latitude        double  observatory [rad], longitude positive WEST
 *           height                     double  observatory height above sea level [m]
 *           ident, ident_len           char*, int32 (by value)  station identifier, blank padded, case-sensitive
 * Returned: ra_h .. dec_s                      position precessed (FK5) to the epoch of the observation, seconds
 *                                              rounded to 0.001 (from a 32-bit copy of the angles)
 *           jd                         double  Julian Date (UTC) of the observation
 *           hjd                        double  jd + light_time_s / 86400 (barycentric light time, UTC scale)
 *           total                      double  annual + diurnal [km/s]
 *           annual                     double  -(unit vector . Earth's barycentric velocity, J2000) [km/s]
 *           diurnal                    double  -(unit vector . observatory's rotation velocity) [km/s]
 *           light_time_s               double  unit vector . Earth's barycentric position x 499.0047837 [s]
 *           longitude, latitude, height        set from the station table when looked up
 *           ident                              the station's full name (cut or blank padded to ident_len), or "?"
 *                                              padded with blanks when the table lacks the identifier
 *           v_lsr                      float   kinematic LSR component for the position of date [km/s]
 * Note 1: longitude + latitude exactly 0 asks for the look-up by identifier: PAL's stations first (compared
 *         exactly, also in case), then SAO, TERSKOL and BOAO. An identifier length of 0 finds nothing and writes
 *         no text.
 * Note 2: UT1 - UTC is taken as -0.152 s; the Earth's motion is evaluated at TT = UTC + (TT - UTC).
 * Note 3: a time of day out of range writes the diagnostic line "0. Error in DTF2D <status>" (status 1 hour,
 *         2 minute, 3 second) and a day out of range "1. Error in CALYD 3"; both also record a failure
 *         (telk95_failed()), and the results computed from the converted values are returned. A year before
 *         -4711 or a month out of range writes "1. Error in CALYD 1" or "... 2", records the failure and returns
 *         leaving every output argument unchanged, since no date can be formed.
 */
void CALCVA(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute, double* second,
            double* equinox, int32_t* ra_h, int32_t* ra_m, double* ra_s, int32_t* dec_sign, int32_t* dec_d,
            int32_t* dec_m, double* dec_s, double* jd, double* hjd, double* total, double* annual, double* diurnal,
            double* light_time_s, double* longitude, double* latitude, double* height, char* ident,
            int32_t ident_len, float* v_lsr);

/* SLA_CALDJ - Gregorian calendar date to Modified Julian Date (5 words)
 * Given:    year, month, day  int32   (years 0-49 mean 2000-2049, 50-99 mean 1950-1999)
 * Returned: mjd               double  MJD at 0h of the date; unchanged when status is 1 or 2
 *           status            int32   0 ok; 1 bad year (before -4799); 2 bad month; 3 bad day (MJD still formed) */
void SLA_CALDJ(int32_t* year, int32_t* month, int32_t* day, double* mjd, int32_t* status);

/* SLA_DJCAL - Modified Julian Date to calendar date and fraction of day (4 words)
 * Given:    ndp     int32     decimal places of the fraction of the day
 *           mjd     double    Modified Julian Date
 * Returned: iymdf   int32[4]  year, month, day, fraction of the day in units of 10^-ndp (the date is rounded to
 *                             ndp places first, so the fraction never reaches 10^ndp); unchanged unless status 0
 *           status  int32     0 ok; -1 refused: date out of range or not a finite number, or ndp above 9 */
void SLA_DJCAL(int32_t* ndp, double* mjd, int32_t* iymdf, int32_t* status);

/* SLA_GMST - Greenwich mean sidereal time (1 word)
 * Given:    ut1     double    UT1 as MJD
 * Returns:  GMST [rad], 0 .. 2 pi */
double SLA_GMST(double* ut1);

}  /* extern "C" */

namespace telk95 {

/* An observatory of the station table. */
struct Station {
  std::string id;        // identifier, as the look-up compares it
  std::string name;      // full name, at most 40 characters
  double west_rad = 0;   // longitude [rad], positive to the west
  double lat_rad = 0;    // geodetic latitude [rad]
  double height_m = 0;   // height above sea level [m]
};

/* The station with exactly this identifier (case-sensitive, no trailing blanks), searching PAL's table first
 * and then SAO, TERSKOL and BOAO; nullopt when none has it. */
std::optional<Station> find_station(std::string_view id);

/* A sexagesimal angle: hours (right ascension) or degrees (declination), minutes and seconds, all of them
 * non-negative, and a sign (+1 or -1) that applies to the whole value. */
struct Sexagesimal {
  int sign = 1;
  int whole = 0;
  int minutes = 0;
  double seconds = 0;
};

/* An observatory's place: longitude [rad] positive to the west, geodetic latitude [rad], height [m]. */
struct Site {
  double west_rad = 0;
  double lat_rad = 0;
  double height_m = 0;
};

/* One observation as CALCVA takes it (see there for the units and the look-up rule). */
struct VelocityInput {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
  double second = 0;
  double equinox = 2000;  // Julian years, FK5
  Sexagesimal ra;         // hours; the sign is not used
  Sexagesimal dec;        // degrees
  Site site;              // west_rad + lat_rad == 0 asks for the station look-up
  std::string station;    // identifier, compared exactly
};

/* What CALCVA returns for it. */
struct VelocityResult {
  double jd = 0, hjd = 0;                                   // UTC Julian Date, and plus the light time
  double total_kms = 0, annual_kms = 0, diurnal_kms = 0;    // observer's velocity away from the object
  double light_time_s = 0;
  float lsr_kms = 0;                                        // kinematic LSR component, position of date
  Sexagesimal ra_of_date, dec_of_date;                      // seconds rounded to 0.001
  Site site;                                                // the observatory used
  bool looked_up = false;                                   // the station table was asked
  std::optional<Station> station;                           // the station found, when looked up
};

/* velocity_correction - the computation of CALCVA on typed values
 * Returns:  the results; nullopt when the year or month is out of range (the diagnostic line is written and
 *           the failure recorded as for CALCVA). */
std::optional<VelocityResult> velocity_correction(const VelocityInput& in);

/* calendar_day_in_year - Gregorian date to year and day in the year (the day-in-year routine PAL lacks)
 * Given:    year, month, day  (years 0-49 mean 2000-2049, 50-99 mean 1950-1999)
 * Returned: out_year          the year with its century
 *           out_day           day in the year, 1 = January 1st; for a bad day the count runs on over the month
 *                             end (February 30 is day 61)
 * Returns:  0 ok; 1 bad year (before -4711): nothing returned; 2 bad month: nothing returned; 3 bad day. */
int calendar_day_in_year(int year, int month, int day, int* out_year, int* out_day);

}  // namespace telk95

#endif
