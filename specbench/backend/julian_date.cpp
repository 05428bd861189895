/*
 * Turns a calendar date and time into a Julian Date, and tests for leap years.
 */
#include "specbench/backend/julian_date.hpp"

#include <erfa.h>

namespace telk::specbench {

bool CalcJulianDate(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                    double& jd) {
  // Second 60 admits a leap second.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
  double djm0 = 0.0, djm = 0.0;
  // Noon on 1 January 2000 gives 2400000.5 + 51544 + 0.5 = 2451545.0.
  if (eraCal2jd(year, month, day, &djm0, &djm) != 0) return false;
  // MJD zero point plus the day fraction; JD = MJD + 2400000.5.
  jd = djm0 + djm + hour / 24.0 + minute / 1440.0 + second / 86400.0;
  return true;
}

bool CalendarIsLeapYear(int16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace telk::specbench
